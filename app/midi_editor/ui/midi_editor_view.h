// The MIDI editor page over its state: in the dialog form with its element, track, chord-variation and pattern
// choices, or embedded in a host page that gives it a context and its own toolbar items. The page only lays out and
// binds; every rule is the state's.
#pragma once

#include "app/midi_editor/midi_editor_page.h"
#include "app/midi_editor/roll_types.h"
#include "app/midi_editor/ui/roll_canvas.h"
#include "app/midi_editor/ui/roll_painters.h"
#include "app/shell/listeners.h"
#include "app/shell/page_context.h"

#include <QDialog>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QFrame;
class QLabel;
class QScrollBar;
class QTimer;
class QVBoxLayout;

namespace brovane::midi_editor {

class MidiEditorState;

// Where the editor pages find the MIDI outputs and inputs: the program's devices unless replaced (a test scripts
// its own); none to go back to the program's.
void setEditorMidiDevices(std::function<void(MidiEditorServices&)> fill);

// The editor's shortcuts dialog over its action table, opened without blocking; `closed` runs when it closes.
void openEditorShortcuts(shell::PageContext& context, QWidget* parent, std::function<void()> closed);
// "Manuali" at the chapter "editor": the keys of every action as the user set them, then the fixed keys.
void openEditorManual(shell::PageContext& context, QWidget* parent);

class MidiEditorView : public QWidget {
    Q_OBJECT
  public:
    MidiEditorView(MidiEditorPage page, shell::PageContext& context, QWidget* parent = nullptr,
                   std::vector<QWidget*> hostToolbarItems = {});
    ~MidiEditorView() override;

    MidiEditorState& state() { return *m_state; }
    const MidiEditorState& state() const { return *m_state; }
    // Rebuilds at once rather than on the next turn of the event loop.
    void renderNow();
    // Asks the discard prompt; true when the page may close.
    bool mayClose();

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Where the keyboard focus sat in the page's body: the widget's name and its place among the widgets of that
    // name, and a field's cursor.
    struct FocusPlace {
        QString name;
        int index = -1;
        int cursor = 0;
        int selectionStart = -1;
        int selectionLength = 0;
    };
    void scheduleRender();
    void render();
    std::optional<FocusPlace> focusPlace(const QWidget& body) const;
    void restoreFocus(QWidget& body, const FocusPlace& place);
    bool gridEvent(QEvent* event);
    bool rulerEvent(QEvent* event);
    bool laneEvent(QEvent* event);
    bool keyColumnEvent(QEvent* event);
    // A press on the grid by any pointer: the mouse and a claimed pointer edit at once, any other waits for a long
    // press.
    void gridPress(PointerKind kind, RollPoint at, HeldKeys keys);
    void gridDragMove(RollPoint at, HeldKeys keys);
    void gridRelease();
    // While a grid drag runs (or a slider is held) only the grid and the lane are painted again: the page keeps its
    // widgets, so the pointer keeps the grid it pressed.
    void paintDragFrame();
    // While playing, the playhead, the position, the count-in and the lit keys are painted again, not the page.
    void paintPlayheadFrame();
    QWidget* buildTransportPanel();
    void updateGridCursor();
    // Only the overlay over the grid follows the mouse: the pencil's note, the resize marker.
    void updateHoverOverlay();
    void showContextMenu(QPoint global, RollPoint at);
    void showDrumRowMenu(QPoint global, double y);
    void popupMenu(const std::vector<RollMenuEntry>& entries, QPoint global, const QString& idPrefix,
                   std::function<void(MidiEditorState&, const std::string&)> choose);
    void pickKey(const std::string& title, std::function<void(std::optional<int>)> answer);
    // The tools panel: one set of widgets, built once while it stays shown and refreshed in place.
    QFrame* buildToolsPanel();
    void refreshToolsPanel(QFrame& card);
    bool openPageCommand(const std::string& id);
    void openShortcutsDialog();
    void openManual();
    void reportAxes();
    void applyPendingOffsets();
    QWidget* buildHeader();
    QWidget* buildToolbar();
    QWidget* buildSharedNotice();
    void openGhostTracksDialog();
    void openChordPads();
    QWidget* buildFilePanel();
    QVBoxLayout* sidePanelCard(QFrame* card, const QString& key, int width, const QString& title,
                               const QString& closeKey, Panel panel, const QString& textWidgets);
    QWidget* buildEditingArea(int height);
    QWidget* buildEventList();
    QWidget* buildViewPanel();
    // A side panel is built once for its set of widgets (its shape) and refreshed in place while that set stays; a
    // panel whose shape is -1 is built again on every change.
    int sidePanelShape(Panel panel) const;
    QFrame* buildSidePanel(Panel panel);
    void refreshSidePanel(Panel panel, QFrame& card);
    void refreshCardTitle(QFrame& card, const QString& title, const char* closeKey);
    int viewPanelShape() const;
    void refreshViewPanel(QFrame& card);
    int filePanelShape() const;
    void refreshFilePanel(QFrame& card);
    int transportPanelShape() const;
    void refreshTransportPanel(QFrame& card);
    void refreshQuantizePanel(QFrame& card);
    QWidget* buildQuantizePanel();
    QWidget* buildEditPanel();
    void openVelocityDialog();
    void openQuantizePresetPicker();
    void openQuantizePresetSave();
    QString translated(std::string_view source, const shell::TextParams& params = {}) const;

    shell::PageContext& m_context;
    std::unique_ptr<MidiEditorState> m_state;
    // The host's own controls, shown in the toolbar and kept across rebuilds.
    std::vector<QPointer<QWidget>> m_hostItems;
    shell::Subscription m_language;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_body = nullptr;
    QScrollArea* m_grid = nullptr;
    QScrollArea* m_keys = nullptr;
    QScrollArea* m_ruler = nullptr;
    QScrollArea* m_lane = nullptr;
    QPointer<PainterCanvas<NoteGridPainter>> m_gridCanvas;
    QPointer<PainterCanvas<VelocityLanePainter>> m_laneCanvas;
    QPointer<PainterCanvas<NoteOverlayPainter>> m_overlay;
    // The open side panel, carried from one body to the next while it stays open with the same widgets.
    QPointer<QFrame> m_sidePanel;
    Panel m_sidePanelKind = Panel::none;
    int m_sidePanelShape = -1;
    QPointer<QFrame> m_toolsPanel;
    int m_hoverSerial = 0;
    QTimer* m_longPress = nullptr;
    RollPoint m_longPressAt;
    std::optional<RollPoint> m_rulerPress;
    QPointF m_touchOrigin;
    bool m_rulerDragging = false;
    bool m_lanePainting = false;
    bool m_renderQueued = false;
    // The edit panel's velocity slider is held: its changes repaint the roll, not the page.
    bool m_sliderHeld = false;
    double m_keepH = 0;
    double m_keepV = -1;
};

// The embedded form as a host page places it: the page at least layoutMinHeight high for the width it is given,
// scrolling vertically inside the space when that is lower. The host hands over its context and toolbar items.
class EmbeddedMidiEditor : public QScrollArea {
    Q_OBJECT
  public:
    EmbeddedMidiEditor(MidiEditorPage page, shell::PageContext& context, std::vector<QWidget*> hostToolbarItems,
                       QWidget* parent = nullptr);
    MidiEditorView& view() { return *m_view; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    MidiEditorView* m_view = nullptr;
};

// The dialog form: the page the main window's size less 80 by 220, its title naming the style, and "Mbyll".
class MidiEditorDialog : public QDialog {
    Q_OBJECT
  public:
    MidiEditorDialog(MidiEditorPage page, shell::PageContext& context, QWidget* parent = nullptr);
    MidiEditorView& view() { return *m_view; }
    void reject() override;

  private:
    MidiEditorView* m_view = nullptr;
};

// Opens the dialog form on a Pa4X slot of SET A (or the given style of SET B, only shown) and waits until it closes.
void openMidiEditorDialog(shell::PageContext& context, merge::MergeWorkspace& workspace, const std::string& bank,
                          int slot, std::optional<formats::KorfItem> fixedStyle, int element, QWidget* parent);

} // namespace brovane::midi_editor
