/*
 * Renders the live page as a head of folders, page controls and status, with a grid of tiles
 * further down. LivePage::refresh compares a text signature of the head's content, rebuilds the
 * head when it differs, then updates the page number and renders the tiles again. turnTo takes a
 * shorter way: it asks the state for the page, corrects the page controls in place and renders the
 * tiles. The head is made by the first refresh, not by the constructor, so a new page needs that
 * call before it is complete.
 */
#include "app/synth_screen/ui/live_page.h"

#include "app/synth_panels/ui/synth_widgets.h"
#include "app/synth_screen/ui/iso_pads_dialog.h"
#include "app/synth_screen/ui/live_shortcut_bar.h"
#include "app/synth_screen/ui/live_side_column.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace brovane::synth_screen {

using synth_panels::qs;

namespace {

// Entries of the tiles-per-page box, in the order shown. The stored count is matched by equality;
// when none matches, the box stays on its first entry, 8.
constexpr int tilesPerPageChoices[] = {8, 10, 12, 16, 20, 24, 32};

QString liveText(SynthScreenState& state, const char* source, const shell::TextParams& params = {})
{
    return qs(state.context().translate(source, params));
}

QString accentButtonStyle()
{
    return QString("QPushButton{background:%1;color:black;font-weight:bold;padding:4px 14px;border-radius:6px;}")
        .arg(liveAccent().name());
}

} // namespace

// ---- The tile area ----

LiveTileArea::LiveTileArea(SynthScreenState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName("liveTiles");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Works in two passes. The first gives each cell a tile or null and notes the item position on the
// tile; the second reads the views of this page in one call and fills the tiles. layoutCells runs
// between them, so a tile has its place before it is shown.
void LiveTileArea::refresh()
{
    ++m_renders;
    SynthScreenState& s = state_;
    const auto layout = s.storedLiveLayout();
    m_list = layout.list;
    m_shape = SynthScreenState::liveGridShape(layout.per, m_list);
    const auto items = s.liveItemsOf();
    const std::string folder = s.currentLiveFolder();
    // In the "*" folder and in user folders, cells past the last item get an empty tile; in the
    // others they stay null and blank.
    const bool emptyTiles = folder == "*" || s.isUserLiveFolder(folder);
    const int first = s.livePage * layout.per;
    // Cleared on each render, so a cell that gets no tile now does not keep its old pointer. The
    // writes below are unchecked: rows times columns must not exceed layout.per.
    m_cells.assign(static_cast<std::size_t>(layout.per), nullptr);
    for (int row = 0; row < m_shape.rows; ++row)
        for (int column = 0; column < m_shape.columns; ++column) {
            // The position depends on the view as well as on row and column, so it is kept apart
            // from the cell index, which runs row by row.
            const int position = SynthScreenState::liveCellPosition(first, row, column, m_shape, m_list);
            const int cell = row * m_shape.columns + column;
            if (position < static_cast<int>(items.size())) {
                // By cell: a page turn shows other items on the same tiles.
                auto* tile = m_pool.take(std::to_string(cell), s, this);
                m_cells[static_cast<std::size_t>(cell)] = tile;
                tile->setProperty("livePosition", position);
            }
            else if (emptyTiles) {
                auto* tile = m_pool.take(std::to_string(cell), s, this);
                m_cells[static_cast<std::size_t>(cell)] = tile;
                tile->setProperty("livePosition", position);
            }
        }
    m_pool.finish();
    layoutCells();
    // The items of this page only, read together.
    const auto begin = items.begin() + std::clamp<std::ptrdiff_t>(first, 0, std::ssize(items));
    // Both ends are clamped to the list, so a short or empty page is no special case: 30 items at
    // 12 per page give the third page first = 24 and the range 24 to 30.
    const auto end = items.begin() + std::clamp<std::ptrdiff_t>(first + layout.per, 0, std::ssize(items));
    const auto views = s.liveItemViews(std::vector<std::string>(begin, end));
    for (LiveTile* tile : m_cells)
        if (tile != nullptr) {
            const int position = tile->property("livePosition").toInt();
            const bool item = position < static_cast<int>(items.size());
            // The views start at the page's first item: position 26 on a page that starts at 24
            // reads views[2]. An empty tile gets null but keeps its number, counted from 1, and is
            // not drawn as a list row.
            tile->showItem(item ? &views[static_cast<std::size_t>(position - first)] : nullptr, position + 1,
                           m_list && item);
            tile->show();
        }
}

// Uses the cells and shape left by the last refresh and the present size, and reads no items, so a
// resize can call it alone.
void LiveTileArea::layoutCells()
{
    const int c = m_shape.columns;
    const int r = m_shape.rows;
    const int g = m_shape.gap;
    if (m_cells.size() < static_cast<std::size_t>(r * c))
        return; // not rendered yet
    // Gaps lie between cells, not at the edges: width 800 with 4 columns and a gap of 8 gives (800
    // - 24) / 4 = 194, and column 1 starts at 202. The floor of 1 holds when the area is smaller
    // than its gaps.
    const int cellWidth = std::max(1, (width() - (c - 1) * g) / c);
    const int cellHeight = std::max(1, (height() - (r - 1) * g) / r);
    for (int row = 0; row < r; ++row)
        for (int column = 0; column < c; ++column)
            if (LiveTile* tile = m_cells[static_cast<std::size_t>(row * c + column)])
                tile->setGeometry(column * (cellWidth + g), row * (cellHeight + g), cellWidth, cellHeight);
}

void LiveTileArea::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutCells();
}

// ---- The page ----

LivePage::LivePage(SynthScreenState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName("livePage");
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(8, 6, 8, 0);
    column_->setSpacing(6);
    // The layer strip goes between the page row and the main area, the side column to the right of the tiles and
    // the shortcut bar under them.
    column_->addWidget(new LiveLayerStrip(state.liveControls(), state.keyboard(), this));
    auto* main = new QHBoxLayout();
    main->setSpacing(10);
    m_tiles = new LiveTileArea(state, this);
    main->addWidget(m_tiles, 1);
    main->addWidget(new LiveSideColumn(state.liveControls(), state.keyboard(), state.isoPads(),
                                       liveSideActionsOf(state,
                                                         [this] {
                                                             // After the tap: the dialog's own loop must not run inside
                                                             // the button's signal.
                                                             QTimer::singleShot(0, this, [this] {
                                                                 IsoPadsDialog dialog(state_.isoPads(),
                                                                                      isoPadsWindowOf(state_), this);
                                                                 dialog.exec();
                                                             });
                                                         }),
                                       this));
    // The stretch gives the spare height to the tiles and the side column; the strip and the bar
    // keep their own.
    column_->addLayout(main, 1);
    column_->addWidget(new LiveShortcutBar(state.liveControls(), this));
}

// Anything buildHead draws from the state has to show up in this text, or the head keeps the old
// value until something else changes. The page number is left out, so a page turn keeps the head;
// the page count is in, since it decides between chips and arrows.
std::string LivePage::headSignature()
{
    SynthScreenState& s = state_;
    // With 2 voices, iso on, chord Am and split on, the harmony line is the harmony's name
    // followed by 2iAms.
    std::string signature = s.currentLiveFolder() + '\n' + std::to_string(s.livePageCount()) + '\n' +
                            s.storedLiveLayout().toJson().dump() + '\n' + s.liveSelected.value_or("") + '\n' +
                            s.play().harmony.name + std::to_string(s.play().harmony.voices.size()) +
                            (s.play().harmony.iso ? "i" : "") + s.play().chordName.value_or("") +
                            (s.play().splitOn ? "s" : "");
    // With the item counts, an added or removed item changes the text even when the page count
    // stays the same.
    for (const auto& folder : s.livePageFolders())
        signature += '\n' + folder + ' ' + std::to_string(s.liveItemsOf(folder).size());
    return signature;
}

void LivePage::refresh()
{
    // Comes first, because the signature, the page number and the tiles all read the state it
    // leaves.
    state_.checkLivePage();
    const std::string signature = headSignature();
    if (m_head == nullptr || signature != m_headSignature) {
        m_headSignature = signature;
        if (m_head != nullptr) {
            // The refresh may have been set off by a widget of this head, so the head is hidden at
            // once but deleted later, from the event loop, after that widget's signal has
            // returned.
            m_head->hide();
            m_head->deleteLater();
        }
        m_head = buildHead();
        column_->insertWidget(0, m_head);
    }
    // A new head comes with no chip checked and no page text; this fills them in.
    showPageNumber();
    m_tiles->refresh();
}

void LivePage::turnTo(int page)
{
    // Without a turn the controls still need correcting: a click on the chip of the current page
    // has just unchecked it, and showPageNumber checks it again.
    if (!state_.turnLivePage(page))
        return showPageNumber();
    showPageNumber();
    m_tiles->refresh();
}

// Either the chips exist or the label and arrows do, so the loop and the null checks skip the set
// that is absent. livePage counts from 0: page 7 of 8 pages shows as 8/8 with the next arrow off.
void LivePage::showPageNumber()
{
    SynthScreenState& s = state_;
    const int count = s.livePageCount();
    for (std::size_t i = 0; i < m_pageChips.size(); ++i)
        m_pageChips[i]->setChecked(static_cast<int>(i) == s.livePage);
    if (m_pageLabel != nullptr)
        m_pageLabel->setText(
            liveText(s, "Faqja {a}/{b}", {{"a", std::to_string(s.livePage + 1)}, {"b", std::to_string(count)}}));
    if (m_pagePrev != nullptr)
        m_pagePrev->setEnabled(s.livePage >= 1);
    if (m_pageNext != nullptr)
        m_pageNext->setEnabled(s.livePage < count - 1);
}

QWidget* LivePage::buildHead()
{
    SynthScreenState& s = state_;
    auto* head = new QWidget(this);
    auto* column = new QVBoxLayout(head);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* folderLine = new QHBoxLayout();
    folderLine->setSpacing(8);
    LiveFolderBar bar;
    bar.folders = s.livePageFolders();
    // The lambda refers to the state object itself, not to the local name, so it stays valid after
    // this method returns.
    bar.label = [&s](const std::string& f) { return s.livePageFolderLabel(f); };
    bar.prefix = "live";
    bar.chipTurnsToFirstPage = true;
    bar.chipRenames = true;
    bar.folderEdits = true;
    bar.stepped = [this] { m_stepScroll = true; };
    auto* folders = new LiveFolderRow(s, bar, head);
    folderLine->addWidget(folders, 1);
    auto* save = new QPushButton(liveText(s, "Ruaj performancën"), head);
    save->setObjectName("liveSave");
    save->setMinimumHeight(44);
    save->setStyleSheet(accentButtonStyle());
    connect(save, &QPushButton::clicked, this, [this] { state_.savePerformance(); });
    folderLine->addWidget(save);
    column->addLayout(folderLine);
    // The flag is taken and cleared together: a folder step affects the scrolling of the next head
    // built and of no later one.
    folders->scrollToCurrent(std::exchange(m_stepScroll, false));

    auto* pageLine = new QHBoxLayout();
    pageLine->setSpacing(6);
    // These still point into the old head, which is about to be deleted, so they are reset before
    // either set of controls is made.
    m_pageChips.clear();
    m_pageLabel = nullptr;
    m_pagePrev = m_pageNext = nullptr;
    const int count = s.livePageCount();
    const int per = s.storedLiveLayout().per;
    // Six pages still get a chip each; from seven on, two arrows and a label take their place.
    if (count > 6) {
        auto* previous = new QToolButton(head);
        previous->setObjectName("livePagePrev");
        previous->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
        connect(previous, &QToolButton::clicked, this, [this] { turnTo(state_.livePage - 1); });
        pageLine->addWidget(previous);
        m_pageLabel = new QLabel(head);
        m_pageLabel->setObjectName("livePageLabel");
        pageLine->addWidget(m_pageLabel);
        auto* next = new QToolButton(head);
        next->setObjectName("livePageNext");
        next->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
        connect(next, &QToolButton::clicked, this, [this] { turnTo(state_.livePage + 1); });
        pageLine->addWidget(next);
        m_pagePrev = previous;
        m_pageNext = next;
    }
    else {
        for (int i = 0; i < count; ++i) {
            // With 12 per page the second chip reads 13-24. The last chip names its full range
            // even when the items end earlier.
            auto* chip = new QPushButton(QString::number(i * per + 1) + "-" + QString::number((i + 1) * per), head);
            chip->setObjectName(qs("livePage" + std::to_string(i)));
            chip->setCheckable(true);
            chip->setStyleSheet(QString("QPushButton{border:1px solid #777;border-radius:12px;padding:2px 10px;}"
                                        "QPushButton:checked{background:%1;color:black;}")
                                    .arg(liveAccent().name()));
            connect(chip, &QPushButton::clicked, this, [this, i] { turnTo(i); });
            pageLine->addWidget(chip);
            m_pageChips.push_back(chip);
        }
    }
    auto* go = new QToolButton(head);
    go->setObjectName("liveGoto");
    go->setText("#");
    go->setToolTip(liveText(s, "Shko te numri (Program Change nga tastiera MIDI bën të njëjtën gjë)"));
    connect(go, &QToolButton::clicked, this,
            [this] { QTimer::singleShot(0, this, [this] { state_.askGoToLiveNumber(); }); });
    pageLine->addWidget(go);

    std::vector<std::string> parts;
    if (s.liveSelected)
        parts.push_back(s.liveItemName(*s.liveSelected));
    const auto& harmony = s.play().harmony;
    // A known chord name is listed while the harmony's chord flag or the split is on.
    if (s.play().chordName && (harmony.chord || s.play().splitOn))
        parts.push_back(s.context().translate("Akordi: {c}", {{"c", *s.play().chordName}}));
    if (!harmony.voices.empty() || harmony.iso)
        parts.push_back(s.context().translate("Harmonia: {n}", {{"n", harmony.name}}));
    auto* statusRow = new QHBoxLayout();
    statusRow->setSpacing(4);
    if (s.liveSelected) {
        auto* icon = new QLabel(head);
        icon->setPixmap(style()->standardIcon(QStyle::SP_MediaPlay).pixmap(14, 14));
        statusRow->addWidget(icon);
    }
    QString text;
    for (const auto& part : parts)
        text += (text.isEmpty() ? QString() : QString("   ")) + qs(part);
    auto* status = new QLabel(head);
    status->setObjectName("liveStatus");
    // Cut to 420 pixels so that a long status does not widen the row; the tooltip keeps the full
    // text.
    status->setText(status->fontMetrics().elidedText(text, Qt::ElideRight, 420));
    status->setToolTip(text);
    statusRow->addWidget(status, 1);
    pageLine->addLayout(statusRow, 1);

    auto* per_ = new QComboBox(head);
    per_->setObjectName("livePer");
    for (const int n : tilesPerPageChoices) {
        per_->addItem(liveText(s, "{n} për faqe", {{"n", std::to_string(n)}}), n);
        if (n == per)
            per_->setCurrentIndex(per_->count() - 1);
    }
    // activated is sent for a choice by the user, so the setCurrentIndex above does not come back
    // as a new setting. The number is read at once, because the changed layout brings a new head
    // and this box goes with the old one; the timer belongs to the page, which stays.
    connect(per_, &QComboBox::activated, this, [this, per_](int index) {
        const int n = per_->itemData(index).toInt();
        QTimer::singleShot(0, this, [this, n] { state_.setLiveTilesPerPage(n); });
    });
    pageLine->addWidget(per_);
    auto* view = new QToolButton(head);
    view->setObjectName("liveView");
    const bool list = s.liveListView();
    // Icon and tooltip show the view a click leads to, not the present one.
    view->setIcon(style()->standardIcon(list ? QStyle::SP_FileDialogContentsView : QStyle::SP_FileDialogListView));
    view->setToolTip(list ? liveText(s, "Pamja: kuti me ngjyra") : liveText(s, "Pamja: listë"));
    connect(view, &QToolButton::clicked, this, [this, list] { state_.setLiveListView(!list); });
    pageLine->addWidget(view);
    column->addLayout(pageLine);
    return head;
}

} // namespace brovane::synth_screen
