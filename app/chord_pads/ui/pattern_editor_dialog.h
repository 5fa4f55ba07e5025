// The step pattern editor: one column per step with its letter, velocity and length, over the pattern's name,
// instrument group, step length, number of steps, meter and arpeggio order.
#pragma once

#include "app/chord_pads/pattern_editor_state.h"
#include "app/shell/text_params.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace brovane::chord_pads {

class PatternEditorDialog : public QDialog {
  public:
    PatternEditorDialog(const ChordPattern& pattern, std::function<void(const ChordPattern&)> listen,
                        const shell::Translator& translator, QWidget* parent = nullptr);

    PatternEditorState& state() { return m_state; }
    // The pattern "Ruaj" closed the dialog with; nothing after "Anulo".
    const std::optional<ChordPattern>& result() const { return m_result; }
    void render();

  private:
    QString tr(std::string_view source, const shell::TextParams& params = {}) const;
    QWidget* buildSettingsRow();
    QWidget* buildStepCell(std::size_t index);

    PatternEditorState m_state;
    std::function<void(const ChordPattern&)> m_listen;
    const shell::Translator& m_translator;
    std::optional<ChordPattern> m_result;
    QVBoxLayout* m_frame = nullptr;
    QPointer<QWidget> m_content;
    int m_scroll = 0;
};

// Runs the editor as a modal dialog; the saved pattern, or nothing.
std::optional<ChordPattern> showPatternEditor(const ChordPattern& pattern,
                                              std::function<void(const ChordPattern&)> listen,
                                              const shell::Translator& translator, QWidget* parent);

} // namespace brovane::chord_pads
