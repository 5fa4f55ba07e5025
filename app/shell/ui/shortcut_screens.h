// The shortcuts dialog, where the user records a key chord for each action of a screen and sees the fixed keys,
// and the manual viewer, whose chapters the screens give it. The chords are stored in the settings (shortcuts.h).
#pragma once

#include "app/shell/page_context.h"
#include "app/shell/shortcut_presets.h"
#include "app/shell/shortcuts.h"

#include <QDialog>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QKeyEvent;
class QLabel;
class QTableWidget;

namespace brovane::shell {

// The logical key of a key event: the keypad's keys by Qt::KeypadModifier, letters in upper case, named keys by
// name, any other key the character it types; "" for a key without a name (a modifier alone).
std::string logicalKeyName(const QKeyEvent& event);

struct ShortcutActionRow {
    std::string id;
    std::string label; // a source text, translated here
    std::vector<ShortcutChord> defaults;
};

class EditorShortcutsDialog : public QDialog {
    Q_OBJECT
  public:
    // The fixed keys are (keys, effect) with the effect a source text.
    EditorShortcutsDialog(PageContext& context, std::vector<ShortcutActionRow> actions,
                          std::vector<std::pair<std::string, std::string>> fixedKeys, QWidget* parent = nullptr);
    // The action whose next chord is being recorded.
    const std::optional<std::string>& recording() const { return m_recording; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void fill();
    QString translated(std::string_view source) const;
    // Presets (.vexkeys): the file is written and read on a worker; a refused file changes nothing.
    void savePreset();
    void loadPreset();
    void showPresetStatus(const std::string& text, bool ok);
    std::vector<ShortcutActionDefaults> actionDefaults() const;

    PageContext& m_context;
    std::vector<ShortcutActionRow> m_actions;
    QTableWidget* m_table = nullptr;
    QLabel* m_presetStatus = nullptr;
    std::optional<std::string> m_recording;
};

struct ManualChapter {
    std::string id;
    std::string title; // source texts, translated here
    std::vector<std::pair<std::string, std::string>> rows;
};

// "Manuali": the chapters in a list, the chosen one beside it.
class ManualView : public QDialog {
    Q_OBJECT
  public:
    ManualView(PageContext& context, std::vector<ManualChapter> chapters, const std::string& openAt,
               QWidget* parent = nullptr);
};

} // namespace brovane::shell
