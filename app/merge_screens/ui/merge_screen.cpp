#include "app/merge_screens/ui/merge_screen.h"

#include "app/analysis/ui/set_scan_dialog.h"
#include "app/formats/hashing.h"
#include "app/merge_screens/element_menu.h"
#include "app/merge_screens/set_container_flows.h"
#include "app/merge_screens/ui/conversion_notes_dialog.h"
#include "app/merge_screens/ui/element_cell.h"
#include "app/merge_screens/ui/merge_set_window.h"
#include "app/merge_screens/ui/name_prompt_dialog.h"
#include "app/merge_screens/ui/organ_view.h"
#include "app/merge_screens/ui/qt_merge_dialogs.h"
#include "app/merge_screens/ui/resource_dialogs_qt.h"
#include "app/merge_screens/ui/row_dialogs_qt.h"
#include "app/players/ui/element_player_panel.h"
#include "app/players/ui/quick_play_panel.h"
#include "app/shell/app_settings.h"
#include "app/shell/ui/flow_layout.h"
#include "app/shell/ui/widgets.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace brovane::merge_screens {

namespace {

using shell::qs;

// The left pane is the source and the right one the destination; the control keys that
// runControl() compares start with the same two prefixes.
const char* prefixOf(bool leftSide)
{
    return leftSide ? "src" : "dst";
}

// Object name of a widget that exists in both panes: key(true, "Grid") gives "srcGrid" and
// key(false, "Grid") gives "dstGrid".
QString key(bool leftSide, const std::string& rest)
{
    return QString(prefixOf(leftSide)) + qs(rest);
}

// Without a parent the label belongs to nobody until it is added to a layout that ends up on a
// widget, which then owns it.
QLabel* label(const QString& text, const QString& name, QWidget* parent = nullptr)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

// Replaces the widget's whole style sheet, so a widget passed here must not carry other styling of
// its own.
void setRed(QWidget* widget, bool red)
{
    widget->setStyleSheet(red ? shell::textStyle(shell::ColourRole::error) : QString());
}

// Works in thousandths, so the fraction is expected between 0 and 1: 0.4567 sets the value 456,
// the rest being cut off. QProgressBar ignores a value outside its range. A width of zero or less
// leaves the width to the layout.
QProgressBar* bar(const QString& name, double fraction, bool red, int width = -1)
{
    auto* b = new QProgressBar;
    b->setObjectName(name);
    b->setRange(0, 1000);
    b->setValue(static_cast<int>(fraction * 1000));
    b->setTextVisible(false);
    b->setFixedHeight(8);
    if (width > 0)
        b->setFixedWidth(width);
    if (red)
        b->setStyleSheet(
            QString("QProgressBar::chunk { background: %1; }").arg(shell::colourName(shell::ColourRole::error)));
    return b;
}

} // namespace

MergeScreen::MergeScreen(MergePageKind page, std::shared_ptr<merge::MergeWorkspace> workspace,
                         shell::PageContext& context, QWidget* parent, const RowActionHooks& hooks)
    : QWidget(parent), m_workspace(std::move(workspace)), m_context(context),
      m_state(std::make_shared<MergeScreenState>(page, *m_workspace, context)),
      m_ownDialogs(std::make_unique<QtMergeDialogs>(context, this)), m_dialogs(m_ownDialogs.get())
{
    setObjectName(page == MergePageKind::pa4x ? "mergePa4x" : "mergePa5x");
    m_controlActions = makeControlActions();
    // A click on a tile or on the page's background gives the page the keys (Ctrl+Z, Ctrl+Y), not the search box.
    setFocusPolicy(Qt::ClickFocus);
    m_state->services().resourceDialogs = std::make_shared<QtResourceDialogs>(context.translator, this);
    m_state->services().namePrompt = std::make_shared<QtNamePrompt>(context.translator, this);
    m_state->services().moveDialog = std::make_shared<QtMoveDialog>(context.translator, this);
    m_openStyleEditor = hooks.styleEditor;
    m_earCompareDevices = hooks.earCompareDevices;
    auto rowHooks = std::make_shared<RowActionHooks>(hooks);
    rowHooks->usageDialog = [this](const std::string& title, const std::vector<std::string>& lines) {
        showUsageDialog(this, m_context.translator, title, lines);
    };
    rowHooks->stylePlayer = [this](const StyleAudition& audition) { showStylePlayer(audition); };
    m_state->services().rowHooks = std::move(rowHooks);
    MergeScreenState& state = *m_state;
    m_cells = std::make_shared<const PaneCellModels>(PaneCellModels{
        m_context, state.panes(), state.quickPlay(), state.rowActions(), state.copies(), state.banks(),
        [&state] { return state.busy(); }, [&state] { state.refresh(); },
        [&state](bool fromSource, const ElementListItem& row) { state.toggleQuickPlay(fromSource, row); },
        [&state](bool leftSide) { return state.buildPane(leftSide); },
        [&state]() -> const std::vector<SoundListItem>& { return state.elementsOfKind(false); },
        [this](bool leftSide, const ElementListItem& row, const QPoint& at) { showElementMenu(leftSide, row, at); },
        m_state});
    m_state->services().scanDialog = [this](std::shared_ptr<const merge::SoundUsageGraph> graph) {
        return analysis::runSetScanDialog(std::move(graph), m_context.translator, this);
    };
    // A style copy of the page goes through the copy preview.
    m_state->services().stylePreview = [this](const std::vector<merge::StyleCopyRequest>& requests) {
        return m_dialogs->showCopyPlanDialog(*m_workspace, requests);
    };
    m_state->services().notesDialog = [this](const std::vector<std::string>& lines) {
        ConversionNotesDialog dialog(lines, m_context.translator, this);
        dialog.exec();
        // The control that started the copy may be gone by now: the keys stay with the page.
        if (QWidget* const back = window()->focusWidget(); !back || (back != this && !isAncestorOf(back)))
            setFocus(Qt::OtherFocusReason);
    };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    m_titleBar = new QWidget(this);
    layout->addWidget(m_titleBar);
    m_busyBar = new QProgressBar(this);
    m_busyBar->setObjectName("busyBar");
    m_busyBar->setRange(0, 0); // indeterminate
    m_busyBar->setFixedHeight(6);
    m_busyBar->setTextVisible(false);
    m_busyBar->hide();
    layout->addWidget(m_busyBar);

    auto* body = new QWidget(this);
    m_sideRow = new QHBoxLayout(body);
    m_sideRow->setContentsMargins(0, 0, 0, 0);
    m_rail = new QWidget(body);
    m_sideRow->addWidget(m_rail);
    auto* divider = new QFrame(body);
    divider->setFrameShape(QFrame::VLine);
    m_sideRow->addWidget(divider);
    for (int i = 0; i < 2; ++i) {
        const bool leftSide = i == 0;
        m_sides[i].holder = new QWidget(body);
        m_sideRow->addWidget(m_sides[i].holder, 1);
        auto* search = new QLineEdit(this);
        search->setObjectName(QString("search") + (leftSide ? "S" : "D"));
        search->setClearButtonEnabled(true);
        connect(search, &QLineEdit::textChanged, this,
                [this, leftSide](const QString& text) { m_state->panes().setSearch(leftSide, text.toStdString()); });
        connect(search, &QLineEdit::textEdited, this, [this, i] { m_sides[i].typedSinceFocus = true; });
        search->installEventFilter(this);
        m_sides[i].search = search;
    }
    layout->addWidget(body, 1);

    m_accountingLine = label({}, "resourceAccounting", this);
    m_accountingLine->setWordWrap(true);
    layout->addWidget(m_accountingLine);
    m_status = label({}, "studioMessage", this);
    m_status->setWordWrap(true);
    m_status->installEventFilter(this);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_status);

    m_stateChanges = m_state->subscribe([this](MergePageChange) { render(); });
    m_languageChanges = m_context.translator.onLanguageChanged([this] { render(); });
    render();
}

// The subscription goes first, so that a change reported by setShown(false) cannot call render()
// on a page that is being destroyed.
MergeScreen::~MergeScreen()
{
    m_stateChanges.reset();
    m_state->setShown(false);
}

// A render notes the settings' save count in m_settingsSeen. When settings were saved while the
// page was hidden the counts differ and the page is drawn again; when setShown() has already led
// to a render they agree and the second one is spared.
void MergeScreen::showEvent(QShowEvent* event)
{
    m_state->setShown(true);
    QWidget::showEvent(event);
    if (m_settingsSeen != shell::settingsSaveCount())
        render();
}

// showElementMenu() reads this flag after its menu closes, so a hidden page does not carry out the
// chosen action.
void MergeScreen::hideEvent(QHideEvent* event)
{
    m_state->setShown(false);
    QWidget::hideEvent(event);
}

// Row heights, the pager's form, the compact layout and the cut of long names are worked out from
// the size during a render, so a new size needs a full one.
void MergeScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    render();
}

void MergeScreen::fitStatus()
{
    // At most four wrapped lines: a longer text ends in an ellipsis at a word's end within them, never cut off
    // mid-line by the label's height; the whole text is its tooltip.
    const QFontMetrics metrics(m_status->font());
    // The floor of 200 pixels covers a label that has not been laid out yet and reports hardly any
    // width; its later resize event brings the real one.
    const int width = std::max(200, m_status->contentsRect().width());
    const int limit = metrics.lineSpacing() * 4;
    // Line breaks and runs of spaces become single spaces for the label, while the tooltip set
    // below keeps the text as it came.
    const QString whole = m_statusText.simplified();
    const auto wrappedHeight = [&](const QString& text) {
        return metrics.boundingRect(QRect(0, 0, width, limit * 10), Qt::TextWordWrap, text).height();
    };
    QString shown = whole;
    // Wrapping leaves the ends of lines unused, so a text cut to four full widths can still need a
    // fifth line. The room therefore shrinks by an eighth of a line until the text fits: at a
    // width of 800 it is cut to 3200 pixels, then 3100, then 3000. A text that fits whole never
    // enters the loop.
    for (int room = width * 4; wrappedHeight(shown) > limit && room > 0; room -= std::max(1, width / 8))
        shown = metrics.elidedText(whole, Qt::ElideRight, room);
    // Setting the text can resize the label, and its resize event calls this method again; leaving
    // an equal text alone ends that round.
    if (shown != m_status->text())
        m_status->setText(shown);
    m_status->setToolTip(m_statusText);
}

// Goes by the height of the whole window, not of the page, so that bars around the page do not
// shift the point where the layout changes.
bool MergeScreen::compact() const
{
    return window()->height() < kCompactHeight;
}

void MergeScreen::render()
{
    if (m_rendering)
        return;
    m_rendering = true;
    m_settingsSeen = shell::settingsSaveCount();
    // The focused control may be one this render replaces (the button just clicked): the page keeps the focus
    // then, so that the keys still reach it. The window's own focus child counts, not the application's: while a
    // dialog is up the render still replaces the control the window gives the focus back to when the dialog closes.
    const auto inside = [this](const QWidget* widget) { return widget && (widget == this || isAncestorOf(widget)); };
    const QPointer<QWidget> focused = window()->focusWidget();
    const bool focusWasInside = inside(focused);
    renderTitleBar();
    m_busyBar->setVisible(m_state->busy());
    renderRail();
    renderSide(true);
    renderSide(false);
    const auto accounting = m_state->accounting().line();
    m_accountingLine->setVisible(accounting.has_value());
    if (accounting)
        m_accountingLine->setText(qs(m_context.translate(accounting->first, accounting->second)));
    renderQuickPlay();
    const auto& status = m_state->status();
    m_status->setVisible(status.has_value());
    if (status) {
        m_statusText = qs(*status);
        m_status->setMaximumHeight(QFontMetrics(m_status->font()).lineSpacing() * 4 + 4);
        fitStatus();
    }
    if (focusWasInside && !inside(window()->focusWidget())) {
        // Back to the control that had it when it lives on (the search box, typing kept), else to the page.
        const bool typed[2] = {m_sides[0].typedSinceFocus, m_sides[1].typedSinceFocus};
        if (focused && inside(focused))
            focused->setFocus(Qt::OtherFocusReason);
        else
            setFocus(Qt::OtherFocusReason);
        m_sides[0].typedSinceFocus = typed[0];
        m_sides[1].typedSinceFocus = typed[1];
    }
    m_rendering = false;
}

// Watches the status label and the two search boxes. Returning true keeps a key from the box;
// other events go on as usual.
bool MergeScreen::eventFilter(QObject* watched, QEvent* event)
{
    // The status fits the width its label has once laid out, not the width it had when the text came.
    if (watched == m_status && event->type() == QEvent::Resize)
        fitStatus();
    for (Side& side : m_sides) {
        if (watched != side.search)
            continue;
        // A fresh visit to the box starts without typing of its own, so undo goes to the set until
        // textEdited sets the mark again.
        if (event->type() == QEvent::FocusIn)
            side.typedSinceFocus = false;
        // The search box undoes its own typing; until something was typed there, Ctrl+Z and Ctrl+Y are the set's.
        if (event->type() == QEvent::KeyPress && !side.typedSinceFocus) {
            auto* key = static_cast<QKeyEvent*>(event);
            // The platform's redo shortcut is not Ctrl+Y everywhere, so that combination is tested
            // by itself.
            if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo) ||
                (key->modifiers() == Qt::ControlModifier && key->key() == Qt::Key_Y)) {
                // The key is handled as if the page had the focus and is then swallowed, so that
                // the box does not undo something as well.
                keyPressEvent(key);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MergeScreen::renderTitleBar()
{
    // A widget takes no second layout, so the old one must be deleted before a new one is made.
    // Deleting a layout leaves its widgets alive, which is why the loop below takes them out one
    // by one.
    delete m_titleBar->layout();
    for (QWidget* child : m_titleBar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        // The button whose click led to this render may be among these children, so it must not be
        // deleted while its handler is still running. deleteLater() waits for the event loop.
        child->setParent(&m_graveyard);
        child->deleteLater();
    }
    auto* row = new QHBoxLayout(m_titleBar);
    row->setContentsMargins(0, 0, 0, 0);
    auto* title =
        label(qs(m_context.translate(m_state->isPa4xPage() ? "Merge Pa4X" : "Merge Pa5X")), "mergeTitle", m_titleBar);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    title->setFont(font);
    row->addWidget(title);
    row->addStretch(1);
    for (const ControlState& control : m_state->titleBarControls()) {
        auto* button = new QPushButton(qs(m_context.translate(control.text, control.params)), m_titleBar);
        button->setObjectName(qs(control.key));
        button->setEnabled(control.enabled());
        // The click comes long after this loop, so the lambda needs its own copy of the key.
        const std::string key = control.key;
        // The side passed is of no account here: runControl() reads it for the select-all controls
        // alone.
        connect(button, &QPushButton::clicked, this, [this, key] { runControl(false, key); });
        row->addWidget(button);
    }
}

void MergeScreen::renderRail()
{
    delete m_rail->layout();
    for (QWidget* child : m_rail->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->setParent(&m_graveyard);
        child->deleteLater();
    }
    m_rail->setObjectName("setContents");
    m_rail->setFixedWidth(190);
    auto* column = new QVBoxLayout(m_rail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* heading = label(qs(m_context.translate("PËRMBAJTJA E SETIT")), "setContentsTitle", m_rail);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    const auto& counts = m_state->elementCountsByKind();
    for (SetElementKind kind : elementKinds(m_state->page())) {
        const auto [leftCount, rightCount] = counts.at(kind);
        const bool any = leftCount > 0 || rightCount > 0;
        QString text = qs(std::string(merge::setElementFolder(kind)));
        if (any)
            text += "\n" + QString::number(leftCount) + " | " + QString::number(rightCount);
        auto* tile = new QToolButton(m_rail);
        tile->setObjectName("cat_" + qs(std::string(merge::setElementKindName(kind))));
        tile->setText(text);
        tile->setCheckable(true);
        tile->setChecked(kind == m_state->panes().kind());
        tile->setToolButtonStyle(Qt::ToolButtonTextOnly);
        tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        tile->setMinimumHeight(any ? 40 : 28);
        QFont font = tile->font();
        font.setWeight(any ? QFont::DemiBold : QFont::Light);
        tile->setFont(font);
        if (!any)
            shell::setTextRole(tile, shell::ColourRole::dim);
        connect(tile, &QToolButton::clicked, this, [this, kind] { m_state->panes().selectKind(kind); });
        column->addWidget(tile);
    }
    column->addStretch(1);
}

void MergeScreen::renderSide(bool leftSide)
{
    Side& side = m_sides[leftSide ? 0 : 1];
    const bool hadFocus = side.search->hasFocus();
    const bool isCompact = compact();
    const PaneView view = m_state->buildPane(leftSide, isCompact);
    const MergePaneState& pane = m_state->panes().pane(leftSide);

    auto* holder = new QWidget;
    holder->setObjectName(key(leftSide, "Side"));
    if (!leftSide) {
        // Rows dropped on the pane go to the bank it shows; a bank keeps its name.
        const std::weak_ptr<MergeScreenState> page = m_state;
        rowDropHighlight(holder, [page](const ElementDragData& data) {
            if (const auto alive = page.lock())
                dropOnRightPane(alive->copies(), alive->panes(), alive->elementsOfKind(false),
                                {DropTarget::Place::pane, {}, 0}, data);
        });
    }
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(4, 0, 4, 0);
    column->setSpacing(4);

    // Header: heading, platform, no-set mark; in compact layout the set's name.
    auto* header = new QHBoxLayout;
    auto* heading =
        label(qs(m_context.translate(leftSide ? "01 / BURIMI" : "02 / DESTINACIONI")), key(leftSide, "Heading"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    header->addWidget(heading);
    auto* platform = label(qs(view.platform), key(leftSide, "Platform"));
    platform->setStyleSheet("color: #5d4037; border: 1px solid #bcaaa4; border-radius: 3px; padding: 0 4px;");
    header->addWidget(platform);
    if (!view.title) {
        header->addWidget(label(qs(m_context.translate("ASNJË SET I HAPUR")), key(leftSide, "NoSet")));
    }
    else if (isCompact) {
        auto* name = label({}, key(leftSide, "SetName"));
        name->setMaximumWidth(260);
        name->setText(name->fontMetrics().elidedText(qs(*view.title), Qt::ElideRight, 260));
        header->addWidget(name);
    }
    header->addStretch(1);
    column->addLayout(header);
    if (!isCompact) {
        const std::string line = view.title ? *view.title
                                            : m_context.translate(leftSide ? "Hap setin nga do të marrësh"
                                                                           : "Hap ose krijo setin ku do të punosh");
        auto* name = label({}, key(leftSide, "SetName"));
        name->setText(name->fontMetrics().elidedText(qs(line), Qt::ElideRight, std::max(120, width() / 2 - 120)));
        if (!view.title)
            shell::setTextRole(name, shell::ColourRole::hint);
        column->addWidget(name);
    }

    // Buttons, then the search field (beside them in compact layout).
    auto* buttons = new QWidget;
    auto* flow = new shell::FlowLayout(buttons);
    std::vector<ControlState> bankControls;
    for (const ControlState& control : view.buttons) {
        if (control.key == "bankAdd" || control.key == "bankRename") {
            bankControls.push_back(control);
            continue;
        }
        auto* button = new QPushButton(qs(m_context.translate(control.text, control.params)));
        button->setObjectName(qs(control.key));
        button->setEnabled(control.enabled());
        const std::string controlKey = control.key;
        connect(button, &QPushButton::clicked, this,
                [this, leftSide, controlKey] { runControl(leftSide, controlKey); });
        flow->addWidget(button);
    }
    side.search->setPlaceholderText(qs(m_context.translate("Kërko...")));
    side.search->setObjectName(QString("search") + (leftSide ? "S" : "D") +
                               qs(std::string(merge::setElementKindName(m_state->panes().kind()))));
    if (side.search->text() != qs(pane.search)) {
        const QSignalBlocker blocker(side.search);
        side.search->setText(qs(pane.search));
    }
    if (isCompact) {
        side.search->setFixedWidth(170);
        flow->addWidget(side.search);
        column->addWidget(buttons);
    }
    else {
        side.search->setMinimumWidth(0);
        side.search->setMaximumWidth(QWIDGETSIZE_MAX);
        column->addWidget(buttons);
        column->addWidget(side.search);
    }

    // Banks and the grid of the selected bank.
    auto* listArea = new QHBoxLayout;
    // Files of the kind that did not read stand named with their reason, never silently absent from the list.
    const auto unreadLines = [&] {
        auto* box = new QWidget;
        box->setObjectName(key(leftSide, "UnreadFiles"));
        auto* lines = new QVBoxLayout(box);
        lines->setContentsMargins(0, 4, 0, 0);
        lines->setSpacing(2);
        for (const std::string& line : m_state->unreadFileLines(leftSide)) {
            auto* text = label(QString::fromUtf8("\u26A0 ") + qs(line), key(leftSide, "UnreadFile"));
            text->setWordWrap(true);
            text->setToolTip(qs(line));
            shell::setTextRole(text, shell::ColourRole::error);
            lines->addWidget(text);
        }
        return box;
    };
    if (organViewFor(m_state->panes(), m_state->isPa4xSide(leftSide))) {
        listArea->addWidget(organViewWidget(m_cells, leftSide, height()), 1);
    }
    else if (view.groups().empty()) {
        auto* empty = label(qs(m_context.translate(view.emptyText)), key(leftSide, "Empty"));
        empty->setAlignment(Qt::AlignCenter);
        shell::setTextRole(empty, shell::ColourRole::hint);
        auto* emptyColumn = new QVBoxLayout;
        emptyColumn->addWidget(empty, 1);
        emptyColumn->addWidget(unreadLines());
        listArea->addLayout(emptyColumn, 1);
    }
    else {
        // The bank column is as wide as the keyboard's longest bank name in bold ("FAVORITE10.STY") beside a scroll
        // bar, and never narrower than it always was; a longer name is cut in the middle, whole in its tooltip.
        QFont boldTile = font();
        boldTile.setWeight(QFont::Bold);
        const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        const int textWidth = QFontMetrics(boldTile).horizontalAdvance(QStringLiteral("FAVORITE10.STY")) + 4;
        const int columnWidth = std::max(118, textWidth + 18 + scrollBar);
        auto* banks = new QWidget;
        banks->setObjectName(key(leftSide, "Banks"));
        auto* bankColumn = new QVBoxLayout(banks);
        bankColumn->setContentsMargins(0, 0, 0, 0);
        bankColumn->setSpacing(2);
        for (std::size_t i = 0; i < view.groups().size(); ++i) {
            const SoundListItem& group = view.groups()[i];
            auto* tile = new QToolButton;
            tile->setObjectName(key(leftSide, "Bank_" + group.label));
            tile->setToolTip(qs(group.label));
            tile->setCheckable(true);
            tile->setChecked(static_cast<int>(i) == view.selected);
            tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            QFont font = tile->font();
            font.setWeight(group.items.empty() ? QFont::Light : QFont::Bold);
            tile->setFont(font);
            tile->setText(QFontMetrics(font).elidedText(qs(group.label), Qt::ElideMiddle, textWidth));
            tile->setMinimumWidth(0);
            const int index = static_cast<int>(i);
            connect(tile, &QToolButton::clicked, this,
                    [this, leftSide, index] { m_state->panes().tapBank(leftSide, index); });
            bankColumn->addWidget(bankHeader(m_cells, leftSide, group, tile));
        }
        bankColumn->addWidget(unreadLines());
        bankColumn->addStretch(1);
        auto* scroll = new QScrollArea;
        scroll->setWidget(banks);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* bankHolder = new QWidget;
        bankHolder->setFixedWidth(columnWidth);
        auto* bankHolderColumn = new QVBoxLayout(bankHolder);
        bankHolderColumn->setContentsMargins(0, 0, 0, 0);
        bankHolderColumn->addWidget(scroll, 1);
        for (const ControlState& control : bankControls) {
            auto* button = new QPushButton(qs(m_context.translate(control.text, control.params)));
            button->setObjectName(qs(control.key));
            button->setEnabled(control.enabled());
            const std::string controlKey = control.key;
            connect(button, &QPushButton::clicked, this,
                    [this, leftSide, controlKey] { runControl(leftSide, controlKey); });
            bankHolderColumn->addWidget(button);
        }
        listArea->addWidget(bankHolder);

        auto* gridColumn = new QVBoxLayout;
        gridColumn->addWidget(buildGrid(leftSide, view, height()), 1);
        if (!view.filtered)
            gridColumn->addWidget(buildPager(leftSide, view, std::max(120, (width() - 190) / 2 - 140), height()));
        listArea->addLayout(gridColumn, 1);
    }
    column->addLayout(listArea, 1);

    const SoundListItem* selected = view.selectedGroup();
    column->addWidget(label(qs(m_context.translate("{b} {b|bankë|banka} · {s} {s|element|elementë} · faqja {p} / {n}",
                                                   {{"b", std::to_string(view.groups().size())},
                                                    {"s", std::to_string(selected ? selected->items.size() : 0)},
                                                    {"p", std::to_string(pane.slotPage + 1)},
                                                    {"n", std::to_string(view.pageCount)}})),
                            key(leftSide, "Footer")));
    column->addWidget(buildMemory(leftSide, view.memory));

    // The old holder may be the sender of the click that brought us here: it goes once control returns.
    QWidget* old = side.holder;
    m_sideRow->replaceWidget(old, holder);
    old->hide();
    old->setParent(&m_graveyard);
    old->deleteLater();
    side.holder = holder;
    if (hadFocus) {
        // The box keeps what was typed in it across the render: its Ctrl+Z stays its own.
        const bool typed = side.typedSinceFocus;
        side.search->setFocus();
        side.typedSinceFocus = typed;
    }
}

QWidget* MergeScreen::buildGrid(bool leftSide, const PaneView& view, int height)
{
    auto* grid = new QWidget;
    grid->setObjectName(key(leftSide, "Grid"));
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    // The page's height less its title, buttons, footer and gauges, shared by the rows of one column.
    const int rowHeight =
        std::clamp((height - 340) / std::max(1, view.perPage / 2), 30, m_state->isPa4xPage() ? 58 : 46);
    const SoundListItem& group = *view.selectedGroup();
    auto tile = [&](int slot, const ElementListItem* row) {
        return elementCell(m_cells, leftSide, view.groupList, view.selected, slot, row, rowHeight);
    };
    if (view.filtered) {
        // Search results: one tile per matching row, at its own slot; no pager.
        int i = 0;
        for (const ElementListItem& row : *view.filtered) {
            layout->addWidget(tile(row.slot, &row), i / 2, i % 2);
            ++i;
        }
        if (view.filtered->empty())
            layout->addWidget(label(qs(m_context.translate("Asnjë përputhje")), key(leftSide, "NoMatch")), 0, 0);
        layout->setRowStretch(std::max(1, (i + 1) / 2), 1);
        return grid;
    }
    const int page = m_state->panes().pane(leftSide).slotPage;
    for (int i = 0; i < view.perPage; ++i) {
        const int slot = page * view.perPage + i;
        const auto [col, rowIndex] = slotCell(i, view.perPage);
        if (slot >= group.slotCount) {
            layout->addItem(new QSpacerItem(10, rowHeight), rowIndex, col);
            continue;
        }
        const ElementListItem* row = nullptr;
        for (const ElementListItem& item : group.items)
            if (item.slot == slot)
                row = &item;
        layout->addWidget(tile(slot, row), rowIndex, col);
    }
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(view.perPage / 2, 1); // tiles keep their height and stand from the top
    return grid;
}

QWidget* MergeScreen::buildPager(bool leftSide, const PaneView& view, int width, int height)
{
    auto* pager = new QWidget;
    const int current = m_state->panes().pane(leftSide).slotPage;
    const bool scrolls = pagerScrolls(view.pageCount, width, height);
    QLayout* layout = scrolls ? static_cast<QLayout*>(new QHBoxLayout(pager)) : new shell::FlowLayout(pager, 4);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    for (int page = 0; page < view.pageCount; ++page) {
        auto* button = new QToolButton;
        button->setObjectName(key(leftSide, "Page_" + std::to_string(page)));
        button->setText("P" + QString::number(page + 1));
        button->setFixedSize(34, 22);
        QFont font = button->font();
        font.setWeight(pageHoldsRow(*view.selectedGroup(), page, view.perPage) ? QFont::Black : QFont::Light);
        button->setFont(font);
        button->setStyleSheet(
            page == current
                ? QString("border: 2px solid %1; border-radius: 3px;").arg(shell::colourName(shell::ColourRole::marker))
                : QString("border: 1px solid #bdbdbd; border-radius: 3px;"));
        connect(button, &QToolButton::clicked, this,
                [this, leftSide, page] { m_state->panes().setSlotPage(leftSide, page); });
        layout->addWidget(button);
    }
    if (!scrolls)
        return pager;
    auto* line = new QScrollArea;
    line->setObjectName(key(leftSide, "PagerLine"));
    line->setWidget(pager);
    line->setFixedHeight(28 + 14);
    line->setFrameShape(QFrame::NoFrame);
    line->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return line;
}

// Shows the counts and memory of one set. The sample count and its limit turn red together through
// sampleOver, while the memory bar and its text follow over, so one can be red without the other.
QWidget* MergeScreen::buildMemory(bool leftSide, const MemorySummary& memory)
{
    auto* box = new QWidget;
    box->setObjectName(key(leftSide, "MemoryBox"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(2);
    auto* counts = new QHBoxLayout;
    counts->addWidget(new QLabel("SAMPLES"));
    auto* samples = label(QString::number(memory.samples), key(leftSide, "Samples"));
    setRed(samples, memory.sampleOver);
    counts->addWidget(samples);
    // The limit and its small bar appear just when the summary asks for them; otherwise the sample
    // count stands alone.
    if (memory.showSampleLimit) {
        auto* limit = label("/ " + QString::number(kPa4xSampleLimit), key(leftSide, "SampleLimit"));
        limit->setToolTip(
            qs(m_context.translate("Kufiri i SET-it: {l} samples", {{"l", std::to_string(kPa4xSampleLimit)}})));
        setRed(limit, memory.sampleOver);
        counts->addWidget(limit);
        counts->addWidget(bar(key(leftSide, "SampleBar"), memory.sampleFraction, memory.sampleOver, 90));
    }
    counts->addSpacing(12);
    counts->addWidget(new QLabel("MULTISAMPLES"));
    counts->addWidget(label(QString::number(memory.multisamples), key(leftSide, "Multisamples")));
    counts->addStretch(1);
    column->addLayout(counts);
    // No width is given, so this bar stretches across the pane, unlike the sample bar of 90
    // pixels.
    column->addWidget(bar(key(leftSide, "MemoryBar"), memory.fraction, memory.over));
    auto* line =
        label(qs(m_context.translate("Memoria · {m}", {{"m", memory.model}}) + " · " +
                 m_context.translate("Përdorur: {u} · Gjithsej: {l} · Lirë: {f}",
                                     {{"u", formats::formatMegabytes(static_cast<std::uint64_t>(memory.usedBytes))},
                                      {"l", formats::formatMegabytes(static_cast<std::uint64_t>(memory.capacityBytes))},
                                      {"f", formats::formatMegabytes(static_cast<std::uint64_t>(memory.freeBytes))}})),
              key(leftSide, "Memory"));
    setRed(line, memory.over);
    column->addWidget(line);
    return box;
}

void MergeScreen::renderQuickPlay()
{
    const auto& style = m_state->quickPlay().style();
    if (style == m_quickPlayShown)
        return;
    m_quickPlaySounding.reset();
    if (m_quickPlayPanel) {
        // The close button being handled may belong to it: it goes silent now and away later.
        static_cast<players::QuickPlayPanel*>(m_quickPlayPanel.data())->state().stop();
        m_quickPlayPanel->hide();
        m_quickPlayPanel->setParent(&m_graveyard);
        m_quickPlayPanel->deleteLater();
    }
    m_quickPlayShown = style;
    if (!style)
        return;
    auto* panel = new players::QuickPlayPanel(*style, m_context.uiThread, m_context.translator,
                                              [this] { m_state->quickPlay().close(); });
    m_quickPlaySounding =
        panel->state().subscribe([this, panel] { m_state->quickPlay().setSounding(panel->state().playing()); });
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->insertWidget(column->indexOf(m_status), panel);
    m_quickPlayPanel = panel;
}

void MergeScreen::keyPressEvent(QKeyEvent* event)
{
    // Keys the focused control did not take (a search box keeps its own Ctrl+Z): undo and redo as in the detailed
    // view, each through the page's own button so that a disabled one does nothing.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool pa4x = m_state->isPa4xPage();
    // Stays empty for a key that is not handled here, which then goes to the base class. The two
    // kinds of page use different keys, and runControl() sends these to different undo and redo
    // calls of the state.
    std::string control;
    if (mods == Qt::ControlModifier && event->key() == Qt::Key_Z)
        control = pa4x ? "undo" : "kstUndo";
    else if (mods == Qt::ControlModifier && event->key() == Qt::Key_Y)
        control = pa4x ? "redo" : "kstRedo";
    if (control.empty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    runControl(false, control);
    event->accept();
}

MergeScreen::ControlActions MergeScreen::makeControlActions()
{
    MergeScreenState& state = *m_state;
    const auto side = [&state](void (MergeScreenState::*action)(bool)) {
        return [&state, action](bool leftSide) { (state.*action)(leftSide); };
    };
    const auto page = [&state](void (MergeScreenState::*action)()) {
        return [&state, action](bool) { (state.*action)(); };
    };
    return {
        {"srcOpen", [&state](bool) { state.openSide(true); }},
        {"dstOpen", [&state](bool) { state.openSide(false); }},
        {"dstNew", [&state](bool) { state.newRightSet(false); }},
        {"dstNewPa1000", [&state](bool) { state.newRightSet(true); }},
        {"srcCopy", [&state](bool) { state.copies().copySelected(); }},
        {"srcCopyBank", [&state](bool) { state.copies().copySelectedBank(); }},
        {"srcCopySet", [&state](bool) { state.copies().copyWholeSet(); }},
        {"srcAll", side(&MergeScreenState::selectAllInBank)},
        {"dstAll", side(&MergeScreenState::selectAllInBank)},
        {"dstDelete", [&state](bool) { state.resources().deleteChosenWithResources(); }},
        {"dstMove", [&state](bool) { state.moves().moveSelected(); }},
        {"dstSave", [this](bool) { m_state->saving().saveSetAs(m_dialogs); }},
        {"dstSamples", [&state](bool) { state.samples().convertSamplesOfSetA(); }},
        {"dstScan", [&state](bool) { state.samples().scanAndDeleteSamples(); }},
        {"dstReplaceSound", [&state](bool) { state.resources().replaceSoundEverywhere(); }},
        {"undo", page(&MergeScreenState::undo)},
        {"redo", page(&MergeScreenState::redo)},
        {"dstEncrypt", [this](bool) { encryptSetAFlow(containerFlowOf(*m_state, *m_dialogs)); }},
        {"dstDecrypt", [this](bool) { decryptSetFlow(containerFlowOf(*m_state, *m_dialogs)); }},
        {"detailedMerge", [this](bool) { openDetailedMerge(); }},
        {"organView", [&state](bool) { state.panes().toggleOrganView(); }},
        {"kstUndo", page(&MergeScreenState::undo)},
        {"kstRedo", page(&MergeScreenState::redo)},
        {"bankAdd", [&state](bool) { state.banks().addBankOrFolder(); }},
        {"bankRename", [&state](bool) { state.banks().renameShownBank(); }},
    };
}

void MergeScreen::runControl(bool leftSide, const std::string& controlKey)
{
    if (const auto found = m_controlActions.find(controlKey); found != m_controlActions.end())
        found->second(leftSide);
}

void MergeScreen::showElementMenu(bool leftSide, const ElementListItem& row, const QPoint& globalPosition)
{
    const auto entries = m_state->menu().entries(leftSide, row);
    const auto chosen = execElementMenu(this, m_context.translator, entries, globalPosition);
    if (chosen && m_state->shown())
        m_state->menu().run(leftSide, row, *chosen);
}

// Blocks until the dialog closes. The dialog stands on the stack and owns the panel and buttons,
// so the player is gone when this returns.
void MergeScreen::showStylePlayer(const StyleAudition& audition)
{
    QDialog dialog(this);
    dialog.setObjectName("playerDialog");
    dialog.setWindowTitle(qs(audition.title));
    auto* column = new QVBoxLayout(&dialog);
    // A plain reference is enough for the log callback, since the panel that holds it does not
    // outlive this call.
    merge::MergeWorkspace& workspace = *m_workspace;
    column->addWidget(new players::ElementPlayerPanel({audition.title,
                                                       audition.style,
                                                       [&workspace](const std::string& line) { workspace.log(line); },
                                                       audition.soundLines,
                                                       {}},
                                                      m_context.uiThread, m_context.translator));
    auto* buttons = new QDialogButtonBox;
    auto* close = buttons->addButton(qs(m_context.translate("Mbyll")), QDialogButtonBox::RejectRole);
    close->setObjectName("playerClose");
    // The button is connected to the dialog itself, because the button box's own rejected signal
    // is not connected to anything.
    connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
    column->addWidget(buttons);
    dialog.exec();
}

// Keeps to one detailed window per page: while m_detailed is set, a further request changes
// nothing. The window works on the same workspace as the page.
void MergeScreen::openDetailedMerge()
{
    if (m_detailed)
        return;
    MergeSetWindowServices services;
    services.openStyleEditor = m_openStyleEditor;
    services.earCompareDevices = m_earCompareDevices;
    m_detailed = new MergeSetWindow(m_workspace, m_context, this, std::move(services));
    m_detailed->show();
    m_detailed->raise();
}

// The factories may run long after this function has returned, so they hold the workspace and the
// hooks by value. Both pages get the same workspace object, while each creates a state of its own.
void registerMergePages(shell::HomeScreen& home, const std::shared_ptr<merge::MergeWorkspace>& workspace,
                        const RowActionHooks& hooks)
{
    home.registerPage("mergePa4x", "Merge Pa4X", [workspace, hooks](shell::PageContext& context, QWidget* parent) {
        return new MergeScreen(MergePageKind::pa4x, workspace, context, parent, hooks);
    });
    home.registerPage("mergePa5x", "Merge Pa5X", [workspace, hooks](shell::PageContext& context, QWidget* parent) {
        return new MergeScreen(MergePageKind::pa5x, workspace, context, parent, hooks);
    });
}

} // namespace brovane::merge_screens
