// The home screen's "Style Editor" page over its state (app/style_editor/style_editor_state.h): the toolbar, the
// source buttons, the empty state or the Pa4X or Pa5X view of the selected style, and the message line. Every
// build reads the state; the page keeps no copy of a set.
#pragma once

#include "app/merge/merge_workspace.h"
#include "app/merge_screens/merge_set_window_state.h"
#include "app/shell/page_context.h"
#include "app/style_editor/style_editor_state.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QVBoxLayout;
class QHBoxLayout;
class QLabel;

namespace brovane::shell {
class HomeScreen;
}

namespace brovane::style_editor {

// What the page reaches of the rest of the program, given by the app entry (each may be empty).
struct StyleEditorPageHooks {
    std::function<void()> showAudioMidi;
    std::function<std::optional<std::string>(int)> vstSlotName;
    std::function<void(int)> showVstEditor;
    // The MIDI outputs offered, the program's own among them.
    std::function<std::vector<std::string>()> midiOutputs;
    // The app-wide full-screen flag.
    std::function<void(bool)> fullScreen;
    // The MIDI editor of the Editor tab for an identity key (a new key makes a new editor); none: the MIDI editor
    // embedded for the shown style.
    std::function<QWidget*(StyleEditorState&, const std::string& identityKey, QWidget* parent)> editorFactory;
};

class StyleEditorPage : public QWidget {
    Q_OBJECT
  public:
    StyleEditorPage(std::shared_ptr<merge::MergeWorkspace> workspace, shell::PageContext& context,
                    StyleEditorPageHooks hooks, QWidget* parent = nullptr);
    ~StyleEditorPage() override;

    StyleEditorState& state() { return *m_state; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void render();
    void buildToolbar(QHBoxLayout* row);
    void buildEmpty(QVBoxLayout* column);
    // "New Style": the Pa5X road on KST A, else the Pa4X road.
    void runNewStyle();
    void buildPa4x(QVBoxLayout* column);
    void buildPa5x(QVBoxLayout* column);
    // The track list and the embedded MIDI editor (made by `editorPage` when the key is new).
    void buildEditorRow(QVBoxLayout* column, const std::vector<TrackRow>& tracks, const std::optional<QString>& empty,
                        std::int64_t ticksPerBar, const std::string& editorKey,
                        const std::function<std::optional<midi_editor::MidiEditorPage>()>& editorPage);
    // Ends the embedded editor's page now, so that what it hands back to the shared context is there for the next.
    void closeEmbeddedEditor();
    // The track chips over every tab but "Editor"; on "Editor" in full screen, the full-screen header controls.
    void addTrackControls(QVBoxLayout* column, const std::string& styleName,
                          const std::vector<std::pair<int, std::string>>& elements, const std::string& currentElement,
                          const std::vector<TrackRow>& tracks);
    QWidget* playButton();
    void addOpenForEditing(QHBoxLayout* bar);
    void addMeasureButton(QHBoxLayout* bar);
    void addHeaderEnd(QHBoxLayout* bar);
    void buildImportExport(QVBoxLayout* column);
    void buildPlaceholder(QVBoxLayout* column);
    // The Event Edit tab of both views: the selected track's event list, or what to choose first.
    void buildEventEdit(QVBoxLayout* column, bool chordVariationPresent);
    // An entry of the section menu after the tabs; without a function it shows disabled.
    struct MenuAction {
        QString text;
        QString key;
        std::function<void()> run;
        bool writes = false; // writes into the style: disabled on a read-only one
    };
    QWidget* sectionMenu(const std::vector<const char*>& tabs, const std::vector<MenuAction>& actions);
    // Without `onKey` (root, chord type) the drop-down only shows the key.
    QWidget* keyDropdown(std::optional<std::pair<int, int>> key, std::function<void(int, int)> onKey = {});
    QWidget* meterDropdown(std::pair<int, int> meter, bool pa4x, bool enabled);
    QString translated(std::string_view source, const shell::TextParams& params = {}) const;

    std::shared_ptr<merge::MergeWorkspace> m_workspace;
    shell::PageContext& m_context;
    StyleEditorPageHooks m_hooks;
    std::unique_ptr<StyleEditorState> m_state;
    QVBoxLayout* m_root = nullptr;
    QLabel* m_snack = nullptr;
    QWidget* m_editor = nullptr; // kept over rebuilds while its identity key stays
    std::string m_editorKey;
    bool m_editorPlaced = false;
    shell::Subscription m_rebuilds;
    shell::Subscription m_language;
    bool m_rendering = false;
    bool m_renderAgain = false;
};

// "Redakto" of the Merge SET window: the style's dialog over `window` until that closes, editable on a style of
// SET A (the target without a style of its own), read-only on the SET B style the target carries.
void openStyleFromMerge(shell::HomeScreen& home, merge::MergeWorkspace& workspace,
                        const merge_screens::StyleEditorTarget& target,
                        std::function<void(const formats::KorfItem&)> onPlay, QWidget* window);

// Registers the page with the home screen as "styleEditor".
void registerStyleEditorPage(shell::HomeScreen& home, const std::shared_ptr<merge::MergeWorkspace>& workspace,
                             StyleEditorPageHooks hooks = {});

} // namespace brovane::style_editor
