/*
 * Builds the window that copies styles from a source set B into a target set A and saves A, with
 * both sets side by side and the actions between them. Widgets pass each user action to the shared
 * MergeSetWindowState. The state's change subscription calls render(), which reads captions,
 * enabled states, panes and log back from state and workspace. Dialogs the state needs are opened
 * by the QtWindowDialogs handed to it. Every widget render() touches must exist before the
 * subscription is made, and work that finishes late reaches the state through weak pointers, so
 * closing the window meanwhile is allowed for.
 */
#include "app/merge_screens/ui/merge_set_window.h"

#include "app/devices/midi_devices.h"

#include "app/merge_screens/merge_reports.h"
#include "app/merge_screens/save_set_flow.h"
#include "app/merge_screens/ui/log_panel.h"
#include "app/merge_screens/ui/qt_merge_dialogs.h"
#include "app/merge_screens/ui/set_panel.h"
#include "app/merge_screens/ui/style_rename_dialog.h"
#include "app/players/ui/ear_compare_dialog.h"
#include "app/players/ui/style_player_dialog.h"
#include "app/players/ui/virtual_arranger_screen.h"
#include "app/shell/ui/flow_layout.h"
#include "app/shell/ui/widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace brovane::merge_screens {

namespace {

using shell::qs;

// The window's dialogs as real dialogs over the window, modal while they wait.
class QtWindowDialogs final : public MergeSetWindowDialogs {
  public:
    QtWindowDialogs(QWidget* window, merge::MergeWorkspace& workspace, shell::PageContext& context,
                    MergeSetWindowServices services)
        : m_window(window), m_workspace(workspace), m_context(context), m_services(std::move(services))
    {
    }

    std::optional<std::vector<merge::StyleCopyRequest>>
    showCopyPlanDialog(const std::vector<merge::StyleCopyRequest>& requests) override
    {
        if (!m_window)
            return std::nullopt;
        return m_services.dialogs->showCopyPlanDialog(m_workspace, requests);
    }

    std::optional<std::string> showStyleRenameDialog(const std::string& currentName) override
    {
        if (!m_window)
            return std::nullopt;
        // The namespace must stay in this call and the similar ones below: inside the class the
        // bare name finds the member function of the same name first and hides the free function.
        return merge_screens::showStyleRenameDialog(m_window, m_context.translator, currentName);
    }

    // Starts from the system's player devices and replaces single entries with those of the
    // services, where they are set. An entry without a replacement keeps its system version.
    void showStylePlayer(const StyleAudition& audition) override
    {
        if (!m_window)
            return;
        // The log callback captures the workspace itself instead of this object, so it depends on
        // nothing but the workspace staying alive.
        merge::MergeWorkspace& workspace = m_workspace;
        players::StylePlayerScreen screen{audition.title, audition.style, &m_context.fileDialogs,
                                          [&workspace](const std::string& line) { workspace.log(line); },
                                          audition.soundLines};
        players::StylePlayerDevices devices = players::systemStylePlayerDevices(m_context, m_window);
        if (m_services.listPlayerOutputs)
            devices.listOutputs = m_services.listPlayerOutputs;
        if (m_services.openPlayerOutput)
            devices.openOutput = m_services.openPlayerOutput;
        // The audition is copied into the callback, because the caller's reference may be gone by
        // the time the comparison is asked for.
        devices.openEarCompare = [this, audition] {
            players::EarCompareDevices ear = players::systemEarCompareDevices();
            if (m_services.earCompareDevices)
                m_services.earCompareDevices(ear);
            // The comparison is opened from the player, which can itself be a modal dialog at that
            // moment. Taking the active modal widget as parent puts the comparison above it; the
            // window is the fallback when no modal widget is active.
            QWidget* over = QApplication::activeModalWidget();
            players::showEarCompareDialog(players::earCompareOfOneStyle(audition.title, *audition.style,
                                                                        audition.setName, &m_context.fileDialogs),
                                          std::move(ear), m_context, over ? over : m_window.data());
        };
        // The callback above dereferences audition.style, so it is taken away when the audition
        // has no style.
        if (!audition.style)
            devices.openEarCompare = nullptr;
        // Runs last so that the hook sees the finished set of devices and has the final word on
        // each entry, including the ear comparison set or cleared just above.
        if (m_services.playerDevices)
            m_services.playerDevices(devices);
        players::showStylePlayerDialog(std::move(screen), std::move(devices), m_context, m_window);
    }

    // Does nothing when the window is gone or no style editor was supplied with the services.
    void openStyleEditorDialog(const StyleEditorTarget& target,
                               std::function<void(const formats::KorfItem&)> onPlay) override
    {
        if (m_window && m_services.openStyleEditor)
            m_services.openStyleEditor(m_workspace, target, std::move(onPlay));
    }

    void openVirtualOrganForStyle(const StyleAudition& audition) override
    {
        if (!m_window)
            return;
        players::VirtualArrangerParams params{audition.title, audition.style, audition.soundLines, {}, {}};
        // Unlike in the style player, these two hooks are handed on as they are, even when empty;
        // no system version is filled in here.
        params.outputs.open = m_services.openPlayerPort;
        params.outputs.list = m_services.listPlayerOutputs;
        // A MIDI input is attached only if the settings hold a saved one; otherwise params.input
        // keeps its default.
        if (const std::optional<std::string> saved = m_context.settings.midiIn())
            params.input = {&devices::midiIn(), saved};
        players::openVirtualArranger(std::move(params), m_context.uiThread, m_context.translator, m_window);
    }

    bool offers(std::string_view) const override { return true; }

    void showSetReport() override
    {
        if (m_window)
            merge_screens::showSetReport(*m_services.dialogs, m_workspace, m_context);
    }

    void saveSetAAsNew(MergeSetWindowState& window) override
    {
        if (!m_window || !m_services.dialogs)
            return;
        // weak_from_this() works because the constructor creates the state with make_shared. The
        // flow gets a check that turns false once the state is destroyed or no longer shown, and
        // it does not keep the state alive by itself.
        std::weak_ptr<MergeSetWindowState> weak = window.weak_from_this();
        const BusyRunner runner = window.busyRunner("Duke ruajtur dhe verifikuar...", "Gabim gjatë ruajtjes: {e}");
        merge_screens::saveSetAAsNew(SaveFlow{m_context, *m_services.dialogs, m_workspace, runner, [weak] {
                                                  auto state = weak.lock();
                                                  return state && state->shown();
                                              }});
    }

    void exportStyleMidi(MergeSetWindowState& window, const formats::KorfItem& style) override
    {
        if (m_window)
            merge_screens::exportStyleMidi(&style, m_context, *m_services.dialogs, m_workspace,
                                           window.busyRunner("Duke eksportuar..."));
    }

    // Calls done on both paths, at once when the window is gone and otherwise when the check
    // reports its end. The caller is waiting for it to end its busy display, so a new early return
    // must call it too.
    void checkIntegrityOfBoth(MergeSetWindowState& window, std::function<void()> done) override
    {
        if (!m_window) {
            done();
            return;
        }
        // The window already shows "Duke kontrolluar..." for the whole check: this runner only ends it.
        std::weak_ptr<MergeSetWindowState> weak = window.weak_from_this();
        // The runner starts the action directly and gives it the function to call at the end. That
        // function runs done first, so the busy state ends even if the window's state no longer
        // exists; the failure is passed on only if the state is still alive.
        const BusyRunner runner = [weak, done](const BusyAction& action) {
            action([weak, done](std::exception_ptr error) {
                done();
                if (auto state = weak.lock())
                    state->logFailure(error);
            });
        };
        merge_screens::checkIntegrityOfBoth(m_context, m_workspace, runner);
    }

  private:
    // Turns null by itself when the window is destroyed. The state shares ownership of this object
    // and can outlive the window for a moment, so the methods that open something test this
    // pointer first.
    QPointer<QWidget> m_window;
    merge::MergeWorkspace& m_workspace;
    shell::PageContext& m_context;
    MergeSetWindowServices m_services;
};

// A label that runs a function when the left mouse button is released over it. It takes a plain
// callback instead of declaring a signal, so it needs no Q_OBJECT; an empty callback is allowed.
class ClickableLabel final : public QLabel {
  public:
    ClickableLabel(const QString& text, std::function<void()> onClick) : QLabel(text), m_onClick(std::move(onClick)) {}

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && m_onClick)
            m_onClick();
    }

  private:
    std::function<void()> m_onClick;
};

QLabel* label(const QString& text, const QString& name)
{
    auto* l = new QLabel(text);
    l->setObjectName(name);
    return l;
}

} // namespace

// The order of construction matters: the state needs the dialogs, and the controls need the state
// for their actions. Subscribing and the first render come last, because render() uses the undo
// buttons, busy text, steps, hint, panes and log without testing for null.
MergeSetWindow::MergeSetWindow(std::shared_ptr<merge::MergeWorkspace> workspace, shell::PageContext& context,
                               QWidget* parent, MergeSetWindowServices services)
    : QWidget(parent), m_workspace(std::move(workspace)), m_context(context)
{
    setObjectName("mergeSetWindow");
    setWindowTitle("Brovane  ·  Merge SET  ·  Pa4X");
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    // QtWindowDialogs dereferences services.dialogs, so a default is filled in here, before
    // services is moved into it below and can no longer be used.
    if (!services.dialogs)
        services.dialogs = std::make_shared<QtMergeDialogs>(context, this);
    m_state = std::make_shared<MergeSetWindowState>(
        *m_workspace, context, std::make_shared<QtWindowDialogs>(this, *m_workspace, context, std::move(services)));
    // The copy analysis lets the window answer between two styles.
    m_state->setYield([] { QApplication::processEvents(QEventLoop::AllEvents, 5); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);
    auto* bar = new QHBoxLayout;
    buildTitleBar(bar);
    column->addLayout(bar);

    m_busyStrip = new QWidget;
    m_busyStrip->setObjectName("busyStrip");
    m_busyStrip->setFixedHeight(22);
    auto* busyRow = new QHBoxLayout(m_busyStrip);
    busyRow->setContentsMargins(0, 0, 0, 0);
    auto* progress = new QProgressBar;
    // An equal minimum and maximum of 0 makes Qt show a moving busy bar without a percentage,
    // since the length of the work is not known.
    progress->setRange(0, 0);
    progress->setFixedWidth(160);
    progress->setTextVisible(false);
    busyRow->addWidget(progress);
    m_busyText = label({}, "busyText");
    busyRow->addWidget(m_busyText, 1);
    column->addWidget(m_busyStrip);

    // Index 0 is the target A and index 1 the source B, here and in all the per-side arrays. The
    // header controls are made once and handed to each new panel. Created anew on every render, a
    // search field would lose its text and cursor while the user types.
    for (int side = 0; side < 2; ++side) {
        const bool source = side == 1;
        auto* search = new StyleSearchField(context.translator, [this, source](const std::string& text) {
            if (source)
                m_state->setSourceQuery(text);
            else
                m_state->setTargetQuery(text);
        });
        search->setObjectName(source ? "searchB" : "searchA");
        m_search[side] = search;
        m_headerControls[side].push_back(search);
        auto* open = new QPushButton(qs(context.translate("Hap SET")));
        open->setObjectName(source ? "openSetB" : "openSetA");
        // The buttons refuse keyboard focus so that a click leaves it where it was. A focused
        // button would take the Space key for itself, and keyPressEvent() would not get it to open
        // the player.
        open->setFocusPolicy(Qt::NoFocus);
        connect(open, &QPushButton::clicked, this, [this, source] {
            if (source)
                m_state->openSetB();
            else
                m_state->openSetA();
        });
        m_headerControls[side].push_back(open);
        if (!source) {
            auto* fresh = new QPushButton(qs(context.translate("SET i ri")));
            fresh->setObjectName("newSetA");
            fresh->setFocusPolicy(Qt::NoFocus);
            connect(fresh, &QPushButton::clicked, this, [this] { m_state->startNewSet(); });
            m_headerControls[side].push_back(fresh);
        }
    }

    auto* body = new QHBoxLayout;
    // The holders stay in the layout for the window's whole life; renderPanes() exchanges the
    // panel inside them, so the outer arrangement is not touched by a render.
    for (int side = 0; side < 2; ++side) {
        m_paneHolder[side] = new QWidget;
        auto* holderLayout = new QVBoxLayout(m_paneHolder[side]);
        holderLayout->setContentsMargins(0, 0, 0, 0);
    }
    body->addWidget(m_paneHolder[0], 1);
    body->addWidget(buildMiddle());
    body->addWidget(m_paneHolder[1], 1);
    column->addLayout(body, 1);

    m_log = new LogPanel(context.translator);
    column->addWidget(m_log);

    m_stateChanges = m_state->subscribe([this] { render(); });
    m_languageChanges = context.translator.onLanguageChanged([this] { render(); });
    // With a parent the window is a child widget laid over the parent's whole area, and the event
    // filter keeps it that size. Without one it stands as a window of its own.
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    render();
}

// The subscription goes first: a change announced by setShown(false) would otherwise call render()
// on a window that is being destroyed.
MergeSetWindow::~MergeSetWindow()
{
    m_stateChanges.reset();
    m_state->setShown(false);
}

// Here the window is still whole, so the state may announce the change before the subscription is
// dropped. Deletion is left to the event loop because this runs inside the click signal of the
// back button, which is a child of this window.
void MergeSetWindow::closeWindow()
{
    m_state->setShown(false);
    m_stateChanges.reset();
    hide();
    deleteLater();
}

// Creates a button without a caption and registers it under its key. render() then asks the state
// for that key's text and enabled state, so a button made without this registration would stay
// blank and always enabled. The caller must add it to a layout, which gives it its parent.
QPushButton* MergeSetWindow::actionButton(std::string_view key, const std::function<void()>& action)
{
    auto* button = new QPushButton;
    button->setObjectName(qs(std::string(key)));
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QPushButton::clicked, this, action);
    m_controls.emplace_back(std::string(key), button);
    return button;
}

void MergeSetWindow::buildTitleBar(QHBoxLayout* row)
{
    auto* back = new QToolButton;
    back->setObjectName("backButton");
    back->setText("‹ " + qs(m_context.translate("Kthehu")));
    back->setFocusPolicy(Qt::NoFocus);
    connect(back, &QToolButton::clicked, this, [this] { closeWindow(); });
    row->addWidget(back);
    auto* title = label(windowTitle(), "windowTitle");
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    title->setFont(font);
    row->addWidget(title);
    // The actions wrap onto a second line in a narrow window rather than being cut off.
    auto* actions = new QWidget;
    actions->setObjectName("titleActions");
    auto* flow = new shell::FlowLayout(actions, 6);

    // Registers like actionButton(), but the caption is a fixed glyph. render() therefore has to
    // leave the text of these keys alone and put the words into the tooltip; another key added
    // here needs the same exception there.
    const auto tool = [this](std::string_view key, const QString& glyph, const std::function<void()>& action) {
        auto* button = new QToolButton;
        button->setObjectName(qs(std::string(key)));
        button->setText(glyph);
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QToolButton::clicked, this, action);
        m_controls.emplace_back(std::string(key), button);
        return button;
    };
    m_undo = tool(window_keys::undo, "↶", [this] { m_state->undo(); });
    m_redo = tool(window_keys::redo, "↷", [this] { m_state->redo(); });
    flow->addWidget(m_undo);
    flow->addWidget(m_redo);
    flow->addWidget(tool(window_keys::checkIntegrity, "✔", [this] { m_state->checkIntegrity(); }));
    flow->addWidget(actionButton(window_keys::setReport, [this] { m_state->showSetReport(); }));
    flow->addWidget(actionButton(window_keys::stylePlayer, [this] { m_state->openSelectedStyle(); }));
    flow->addWidget(actionButton(window_keys::exportMidi, [this] { m_state->exportMidi(); }));
    auto* save = actionButton(window_keys::saveSetA, [this] { m_state->saveSetA(); });
    save->setStyleSheet("font-weight: bold;");
    flow->addWidget(save);
    row->addWidget(actions, 1);
}

// Returns the column inside a scroll area, so that its lower buttons stay reachable in a low
// window. The inner widget follows the fixed width of 168 and its labels wrap, which is why no
// horizontal scroll bar is needed.
QWidget* MergeSetWindow::buildMiddle()
{
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(4, 4, 4, 4);
    m_steps = label({}, "steps");
    m_steps->setWordWrap(true);
    column->addWidget(m_steps);
    auto* copy = actionButton(window_keys::copy, [this] { m_state->copySelectedStyles(); });
    copy->setStyleSheet("font-weight: bold;");
    column->addWidget(copy);
    m_copyTarget = label({}, "copyTarget");
    m_copyTarget->setWordWrap(true);
    column->addWidget(m_copyTarget);
    auto* orDrag = label(qs(m_context.translate("ose tërhiq stilet nga B te A")), "orDrag");
    orDrag->setWordWrap(true);
    column->addWidget(orDrag);
    // A check box does not wrap its text: the text stands beside it, wrapped, and toggles it too.
    auto* option = new QHBoxLayout;
    m_noDuplicates = new QCheckBox;
    m_noDuplicates->setObjectName("noDuplicates");
    m_noDuplicates->setFocusPolicy(Qt::NoFocus);
    connect(m_noDuplicates, &QCheckBox::toggled, this, [this](bool on) { m_state->setNoDuplicates(on); });
    option->addWidget(m_noDuplicates, 0, Qt::AlignTop);
    // A click on the text toggles the check box and does not call the state itself. Both ways thus
    // share one path: toggle() emits toggled(true), which calls setNoDuplicates(true).
    auto* optionText = new ClickableLabel(qs(m_context.translate("Mos dyfisho stilet që ekzistojnë te A")),
                                          [this] { m_noDuplicates->toggle(); });
    optionText->setObjectName("noDuplicatesText");
    optionText->setWordWrap(true);
    option->addWidget(optionText, 1);
    column->addLayout(option);
    column->addSpacing(8);
    column->addWidget(actionButton(window_keys::player, [this] { m_state->openSelectedStyle(); }));
    column->addWidget(actionButton(window_keys::virtualOrgan, [this] { m_state->openVirtualOrgan(); }));
    m_hint = label(qs(m_context.translate("Zgjidh një stil te A ose B për Player, Redakto dhe Riemërto")), "focusHint");
    m_hint->setWordWrap(true);
    shell::setTextRole(m_hint, shell::ColourRole::hint);
    column->addWidget(m_hint);
    column->addWidget(actionButton(window_keys::rename, [this] { m_state->renameSelectedStyle(); }));
    column->addWidget(actionButton(window_keys::edit, [this] { m_state->editStyle(); }));
    column->addWidget(actionButton(window_keys::remove, [this] { m_state->removeChosenStyle(); }));
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setObjectName("middleColumn");
    scroll->setWidget(inner);
    scroll->setWidgetResizable(true);
    scroll->setFixedWidth(168);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    return scroll;
}

// Brings every changing part of the window in line with the state, and is called for state changes
// and language changes alike. It must not change the state itself.
void MergeSetWindow::render()
{
    // A render requested while one is running is dropped, not queued. The flag is cleared only at
    // the end, so an early return added further down would block all later renders.
    if (m_rendering)
        return;
    m_rendering = true;
    for (const auto& [key, button] : m_controls) {
        const ControlState control = m_state->control(key);
        button->setEnabled(control.enabled());
        const QString text = qs(m_context.translate(control.text, control.params));
        if (key == window_keys::checkIntegrity)
            button->setToolTip(text); // an icon with its tooltip
        else if (key != window_keys::undo && key != window_keys::redo)
            button->setText(text);
    }
    m_undo->setToolTip(qs(m_state->undoTooltip()));
    m_redo->setToolTip(qs(m_state->redoTooltip()));
    const auto& busy = m_state->busyText();
    m_busyStrip->setVisible(busy.has_value());
    m_busyText->setText(busy ? qs(*busy) : QString());

    m_steps->setVisible(m_state->showSteps());
    m_steps->setText(
        qs(m_context.translate("1. Hap SET A (ku kopjon)") + "\n" + m_context.translate("2. Hap SET B (nga merr)") +
           "\n" + m_context.translate("3. Zgjidh stile te B") + "\n" +
           m_context.translate("4. Kopjo ose tërhiqi te A") + "\n" + m_context.translate("5. Ruaj SET A")));
    m_copyTarget->setText(qs(m_state->copyTargetText()));
    {
        // Without the blocker, setChecked() would emit toggled and send the value back to the
        // state as if the user had clicked.
        const QSignalBlocker quiet(m_noDuplicates);
        m_noDuplicates->setChecked(m_state->noDuplicates());
    }
    m_hint->setVisible(m_state->focusedStyle() == nullptr);
    renderPanes();
    m_log->setLines(m_workspace->logLines());
    m_rendering = false;
}

// Builds both panels anew from the state and swaps them in, while the search fields and header
// buttons move from the old panel to the new one.
void MergeSetWindow::renderPanes()
{
    for (int side = 0; side < 2; ++side) {
        const bool source = side == 1;
        // Focus and cursor must be read before the new panel is built: moving the search field to
        // another parent makes it lose focus.
        const bool searchHadFocus = m_search[side]->hasFocus();
        const int cursor = m_search[side]->cursorPosition();
        SetPanelParams params;
        params.headerControls = m_headerControls[side];
        if (source) {
            params.title = m_context.translate("B  ·  SET-i nga merr");
            params.document = m_workspace->setB().document.get();
            params.bankIndex = m_state->sourceBankIndex();
            params.onBankChosen = [this](int index) { m_state->chooseSourceBank(index); };
            // The callback holds its own copy of the selection as it is at this render. With slots
            // 2 and 5 selected it answers true for 5 and false for 3, until the next render
            // supplies a new copy.
            const std::set<int> selected = m_state->selectedSlotsOfSourceBank();
            params.isSelected = [selected](int slot) { return selected.count(slot) > 0; };
            params.onTap = [this](int slot) { m_state->tapSourceSlot(slot); };
            params.showEmptySlots = false;
            params.filter = m_state->sourceFilter();
            params.onSelectAll = [this] { m_state->selectAll(); };
            params.contentHashesOfA = m_state->contentHashesOfA();
            params.selectionsInOtherBanks = m_state->selectionsInOtherBanks();
            params.dragDataFor = [this](int slot) { return m_state->sourceDragData(slot); };
            params.onContextMenu = [this](int slot, const QPoint& at) { showRowMenu(true, slot, at); };
        }
        else {
            params.title = m_context.translate("A  ·  SET-i ku kopjon");
            params.document = m_workspace->setA().document.get();
            params.bankIndex = m_state->targetBankIndex();
            params.onBankChosen = [this](int index) { m_state->chooseTargetBank(index); };
            const std::optional<int> chosen = m_state->chosenTargetSlot();
            // An empty optional equals no number, so with nothing chosen even slot 0 is not shown
            // as selected.
            params.isSelected = [chosen](int slot) { return chosen == slot; };
            params.onTap = [this](int slot) { m_state->tapTargetSlot(slot); };
            params.filter = m_state->targetFilter();
            params.dragDataFor = [this](int slot) { return m_state->targetDragData(slot); };
            // Only the panel of A accepts drops. The data is copied into the queued call, since
            // the reference need not outlive the drop, and Qt discards the call if this window is
            // deleted first.
            params.onDrop = [this](const StyleDragData& data, int slot) {
                // The drop ends before the copy's dialogs open.
                QMetaObject::invokeMethod(
                    this, [this, data, slot] { m_state->handleStyleDrop(data, slot); }, Qt::QueuedConnection);
            };
            params.onContextMenu = [this](int slot, const QPoint& at) { showRowMenu(false, slot, at); };
        }
        // The new panel takes the header controls over before the old one goes.
        auto* panel = new SetPanel(std::move(params), m_workspace->styleMarks(), m_context.translator);
        panel->setObjectName(source ? "setPanelB" : "setPanelA");
        m_paneHolder[side]->layout()->addWidget(panel);
        // A tap in the old panel may have led to this render, so its code can still be running and
        // it must not be deleted here. Giving it another parent takes it out of the holder's
        // layout at once, leaving the new panel alone there.
        if (QWidget* old = m_panel[side]) {
            old->hide();
            old->setParent(&m_graveyard);
            old->deleteLater();
        }
        m_panel[side] = panel;
        // Lets the user go on typing across the rebuild: after "abc" the cursor was at 3, and the
        // fourth letter lands behind it in the same field.
        if (searchHadFocus) {
            m_search[side]->setFocus();
            m_search[side]->setCursorPosition(cursor);
        }
    }
}

// Shows the menu of one row; rows of B can be viewed and copied, rows of A edited, renamed and
// removed. The position must be in screen coordinates, as QMenu::exec() expects.
void MergeSetWindow::showRowMenu(bool fromSource, int slot, const QPoint& at)
{
    QMenu menu(this);
    menu.setObjectName(fromSource ? "rowMenuB" : "rowMenuA");
    const auto add = [&](const char* key, const std::string& text, std::function<void()> action) {
        QAction* item = menu.addAction(qs(m_context.translate(text)));
        item->setObjectName(key);
        connect(item, &QAction::triggered, this, [action = std::move(action)] { action(); });
    };
    // The actions run after the menu is gone: they may open dialogs of their own.
    const auto later = [this](std::function<void()> action) {
        // The chosen entry only posts its action to the event loop, with this window as context,
        // so the action is dropped if the window is deleted before its turn.
        return [this, action = std::move(action)] { QMetaObject::invokeMethod(this, action, Qt::QueuedConnection); };
    };
    std::weak_ptr<MergeSetWindowState> weak = m_state;
    // Wraps a step on the state so that the check is made when the step runs, not when the menu is
    // built. If the window was closed in between, the step does nothing.
    const auto on = [weak](auto member) {
        return [weak, member] {
            if (auto state = weak.lock(); state && state->shown())
                member(*state);
        };
    };
    add("menuPlay", "Dëgjo", later(on([fromSource, slot](MergeSetWindowState& s) { s.playRow(fromSource, slot); })));
    if (fromSource) {
        add("menuView", "Shiko në editor", later(on([slot](MergeSetWindowState& s) { s.editRow(true, slot); })));
        add("menuCopy", "Kopjo te A", later(on([slot](MergeSetWindowState& s) { s.copySourceRow(slot); })));
    }
    else {
        add("menuEdit", "Redakto", later(on([slot](MergeSetWindowState& s) { s.editRow(false, slot); })));
        // Renaming works on the chosen slot, so the row is chosen first. With slot 4 chosen, the
        // menu on slot 7 taps 7 and then renames; on slot 4 it renames without another tap.
        // Removing below follows the same steps.
        add("menuRename", "Riemërto", later(on([slot](MergeSetWindowState& s) {
                if (s.chosenTargetSlot() != slot)
                    s.tapTargetSlot(slot);
                s.renameSelectedStyle();
            })));
        add("menuRemove", "Hiq nga A", later(on([slot](MergeSetWindowState& s) {
                if (s.chosenTargetSlot() != slot)
                    s.tapTargetSlot(slot);
                s.removeChosenStyle();
            })));
    }
    menu.exec(at);
}

void MergeSetWindow::keyPressEvent(QKeyEvent* event)
{
    // Keeps just the four modifiers that matter and compares them exactly. Delete on the number
    // pad carries Qt's keypad modifier, which is masked out here, so it still removes;
    // Ctrl+Shift+Z is not taken as undo.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    if (mods == Qt::ControlModifier && key == Qt::Key_Z)
        m_state->undo();
    else if (mods == Qt::ControlModifier && key == Qt::Key_Y)
        m_state->redo();
    else if (mods == Qt::ControlModifier && key == Qt::Key_S) {
        // Without an open SET A nothing is saved, yet the key still counts as handled and does not
        // travel on to the parent. Space without a focused style behaves the same way.
        if (m_workspace->setA().document)
            m_state->saveSetA();
    }
    else if (mods == Qt::NoModifier && key == Qt::Key_Delete)
        m_state->removeChosenStyle();
    else if (mods == Qt::NoModifier && key == Qt::Key_F2)
        m_state->renameSelectedStyle();
    else if (mods == Qt::NoModifier && key == Qt::Key_Space) {
        if (m_state->focusedStyle())
            m_state->openSelectedStyle();
    }
    else {
        // Keys not used here go to the base class, and the return skips accept(), so that the
        // parent widget can still receive them.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

// Marks the state as shown, which the delayed steps test before they run, and takes the keyboard
// focus so that the shortcuts work without a click first.
void MergeSetWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_state->setShown(true);
    setFocus();
}

// Follows the parent's size. The parent already has its new rectangle when the Resize event
// arrives, and the event is passed on, so the parent still handles it itself.
bool MergeSetWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

} // namespace brovane::merge_screens
