/*
 * Shows the sound list and passes what the user does to the browser state, which holds the
 * filters, the search, the page and the list itself. refresh() copies that state into the header
 * controls with their signals blocked, then renderRows() discards the old rows and builds new
 * ones. A resize chooses between the normal and the compact layout and renders again, because the
 * page is worked out from the list's height. The normal layout shows one page with a bar to turn
 * it, or a scrolling list when the state does not page; the compact one scrolls header and rows
 * together.
 */
#include "app/synth_panels/ui/sound_browser.h"

#include "app/synth_panels/ui/synth_widgets.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cstdio>
#include <filesystem>

namespace brovane::synth_panels {

namespace {

// A row that picks its sound when tapped outside its star.
class SoundRow final : public QFrame {
  public:
    SoundRow(std::function<void()> tapped, QWidget* parent) : QFrame(parent), tapped_(std::move(tapped)) {}

  protected:
    // Acts on the release, and only if the left button comes up inside the row, so dragging off
    // the row cancels the tap. The star is a button and consumes its own clicks, while the labels
    // let theirs through to here.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QFrame::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            tapped_();
    }

  private:
    std::function<void()> tapped_;
};

// Below this height of its contents the browser scrolls as a whole.
constexpr int compactHeight = 340;

// Pads to at least four digits and never cuts: 7 gives "0007", 12345 gives "12345". The buffer has
// room for any 32-bit value with its sign.
QString fourDigits(int number)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d", number);
    return text;
}

} // namespace

// The widgets and the list area's layout must all exist before the closing refresh(), which uses
// every one of them. That first rendering works with a provisional height; resizeEvent() renders
// again once the real one is known.
SoundBrowser::SoundBrowser(SoundBrowserState& browser, QWidget* parent) : QWidget(parent), browser_(browser)
{
    setObjectName("synthBrowser");
    const auto tr = [this](const char* source) { return qs(browser_.context().translate(source)); };
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(8, 8, 8, 8);
    m_header = new QWidget(this);
    auto* column = new QVBoxLayout(m_header);
    column->setContentsMargins(0, 0, 0, 0);
    m_search = new QLineEdit(m_header);
    m_search->setObjectName("synthSearch");
    m_search->setPlaceholderText(tr("Kërko tingull..."));
    m_search->setFixedHeight(36);
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, this,
            [this](const QString& text) { browser_.setSearch(text.toStdString()); });
    column->addWidget(m_search);
    auto* filters = new QHBoxLayout();
    m_family = new QComboBox(m_header);
    m_family->setObjectName("synthFamily");
    m_family->setMaximumWidth(240);
    m_family->setToolTip(tr("Familja"));
    // `activated` fires for a choice by the user, not for an index set by code. The entry for all
    // families is added without data, so its invalid value becomes "no filter"; the others carry
    // the untranslated family name.
    connect(m_family, &QComboBox::activated, this, [this](int index) {
        const QVariant value = m_family->itemData(index);
        browser_.setFamilyFilter(value.isValid() ? std::optional(value.toString().toStdString()) : std::nullopt);
    });
    filters->addWidget(m_family);
    m_favourites = switchChip(m_header, "synthFavOnly", QString::fromUtf8("★ ") + tr("Të preferuarat"),
                              browser_.favouritesOnly(), [this](bool on) { browser_.setFavouritesOnly(on); });
    filters->addWidget(m_favourites);
    filters->addStretch(1);
    column->addLayout(filters);
    m_count = new QLabel(m_header);
    m_count->setObjectName("synthCount");
    m_count->setStyleSheet("font-size:11px;");
    column->addWidget(m_count);
    column_->addWidget(m_header);
    m_listArea = new QWidget(this);
    new QVBoxLayout(m_listArea);
    m_listArea->layout()->setContentsMargins(0, 0, 0, 0);
    column_->addWidget(m_listArea, 1);
    refresh();
}

// Moves the same header, list area and top bar between the plain column and a scroll view, so the
// search text and the controls survive the change. It does not rebuild the rows, which depend on
// the mode: the caller has to run renderRows() afterwards, as resizeEvent() does.
void SoundBrowser::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    // The search keeps its focus while it moves into or out of the scroll view.
    const bool searching = m_search->hasFocus();
    if (compact) {
        m_compactScroll = new QScrollArea(this);
        m_compactScroll->setObjectName("synthSoundsScroll");
        m_compactScroll->setWidgetResizable(true);
        m_compactScroll->setFrameShape(QFrame::NoFrame);
        m_compactScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* inner = new QWidget(m_compactScroll);
        auto* list = new QVBoxLayout(inner);
        list->setContentsMargins(0, 0, 0, 0);
        // Adding a widget to a layout under another parent reparents it, which also takes it out
        // of the old layout.
        if (m_topBar)
            list->addWidget(m_topBar);
        list->addWidget(m_header);
        list->addWidget(m_listArea);
        list->addStretch(1);
        m_compactScroll->setWidget(inner);
        column_->addWidget(m_compactScroll, 1);
    }
    else {
        // The three must be moved out before the scroll view goes, since deleting it deletes
        // whatever is still inside. The bar is inserted last at position 0 and pushes the header
        // to 1 and the list to 2.
        column_->insertWidget(0, m_header);
        column_->insertWidget(1, m_listArea, 1);
        if (m_topBar)
            column_->insertWidget(0, m_topBar);
        // Detaching takes the view out of the column at once, while the deletion itself waits for
        // the event loop. The null pointer is what tells setTopBar() that the plain column is in
        // use again.
        m_compactScroll->deleteLater();
        m_compactScroll->hide();
        m_compactScroll->setParent(nullptr);
        m_compactScroll = nullptr;
    }
    // Qt hides a widget when its parent changes, so each one moved has to be shown again, and the
    // focus can return only after that.
    m_header->show();
    m_listArea->show();
    if (m_topBar)
        m_topBar->show();
    if (searching)
        m_search->setFocus();
}

// Brings the controls in line with the state and never the other way round. Run it after a change
// of filter, search, language or list, as the rows are built from a snapshot.
void SoundBrowser::refresh()
{
    // Texts set once at construction follow a language chosen since.
    const auto tr = [this](const char* source) { return qs(browser_.context().translate(source)); };
    m_search->setPlaceholderText(tr("Kërko tingull..."));
    m_family->setToolTip(tr("Familja"));
    m_favourites->setText(QString::fromUtf8("★ ") + tr("Të preferuarat"));
    const auto families = browser_.familyEntries();
    {
        // Emptying and refilling the box moves its current index; the blocker keeps that from
        // being reported as a change.
        const QSignalBlocker block(m_family);
        m_family->clear();
        m_family->addItem(qs(browser_.context().translate("Të gjitha familjet")));
        for (const auto& f : families)
            m_family->addItem(qs(browser_.context().translate(f)), qs(f));
        // The filter is matched against the untranslated name stored as data, so it works in any
        // language. Without a filter, entry 0 is chosen; a family that is not in the list gives
        // -1, which leaves the box with no selection.
        m_family->setCurrentIndex(browser_.familyFilter() ? m_family->findData(qs(*browser_.familyFilter())) : 0);
    }
    {
        const QSignalBlocker block(m_favourites);
        m_favourites->setChecked(browser_.favouritesOnly());
    }
    // setText() moves the cursor to the end, so the field is left alone when it already matches,
    // as it does while the user types. The blocker stops the text from going back into
    // setSearch().
    if (m_search->text().toStdString() != browser_.search()) {
        const QSignalBlocker block(m_search);
        m_search->setText(qs(browser_.search()));
    }
    m_count->setText(qs(browser_.countLine()));
    renderRows();
}

// Puts a bar above the header in whichever layout is active; null just removes the present one.
// The old bar is only taken out of its layout: it keeps its parent, and hiding or deleting it is
// up to its owner.
void SoundBrowser::setTopBar(QWidget* bar)
{
    if (bar == m_topBar)
        return;
    if (m_topBar && m_topBar->parentWidget() && m_topBar->parentWidget()->layout())
        m_topBar->parentWidget()->layout()->removeWidget(m_topBar);
    m_topBar = bar;
    if (!m_topBar)
        return;
    if (m_compactScroll)
        qobject_cast<QVBoxLayout*>(m_compactScroll->widget()->layout())->insertWidget(0, m_topBar);
    else
        column_->insertWidget(0, m_topBar);
    m_topBar->show();
}

// With margins of 8 and no bar, a height of 355 leaves 339 and goes compact, while 356 leaves 340
// and stays normal. The mode is settled before the rows are rendered, because renderRows() reads
// it.
void SoundBrowser::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QMargins margins = column_->contentsMargins();
    // The bar above the header does not count: the list goes compact at the same room as without it.
    const int bar = m_topBar ? m_topBar->sizeHint().height() + column_->spacing() : 0;
    setCompact(height() - margins.top() - margins.bottom() - bar < compactHeight);
    renderRows();
}

void SoundBrowser::wheelEvent(QWheelEvent* event)
{
    if (!m_paged) {
        QWidget::wheelEvent(event);
        return;
    }
    // Only the direction counts, not the distance: -120 gives one page forward, 240 one page back,
    // and a purely sideways turn gives 0. Accepting the event keeps a surrounding scroll view from
    // moving too.
    browser_.wheelPage(event->angleDelta().y() < 0 ? 1 : event->angleDelta().y() > 0 ? -1 : 0);
    event->accept();
}

// `index` is a position in the browser's full sound list, not on the page. The handlers keep the
// index and look the sound up at the click, so a row is valid only as long as that list is
// unchanged; a new list needs new rows.
QWidget* SoundBrowser::soundRow(std::size_t index, bool showLibrary, QWidget* parent)
{
    const synth_engine::SynthSound& sound = browser_.sounds()[index];
    const std::string key = sound.libraryKey();
    auto* row = new SoundRow([this, index] { browser_.pick(browser_.sounds()[index]); }, parent);
    row->setObjectName(qs("synthSound_" + key));
    row->setFixedHeight(soundRowHeight);
    const auto currentSound = browser_.currentSound();
    if (currentSound && currentSound->libraryKey() == key) {
        // The key holds characters a style sheet selector cannot name: the tint goes through the palette.
        QPalette tint = row->palette();
        tint.setColor(QPalette::Window, QColor(224, 160, 48, 56));
        row->setPalette(tint);
        // Without this Qt would not paint the palette's window colour, and the tint would stay
        // invisible.
        row->setAutoFillBackground(true);
    }
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 0, 8, 0);
    const auto& numbers = browser_.soundNumbers();
    const auto number = numbers.find(key);
    // A sound without a number is shown as "0000".
    auto* no = new QLabel(fourDigits(number == numbers.end() ? 0 : number->second), row);
    no->setObjectName(qs("synthSoundNo_" + key));
    no->setFixedWidth(38);
    line->addWidget(no);
    auto* star = new QToolButton(row);
    star->setObjectName(qs("synthFav_" + key));
    const bool favourite = browser_.isFavourite(sound);
    star->setText(favourite ? QString::fromUtf8("★") : QString::fromUtf8("☆"));
    star->setFixedSize(18, 18);
    star->setAutoRaise(true);
    if (favourite)
        star->setStyleSheet("color:#E0A030;");
    connect(star, &QToolButton::clicked, star, [this, index] { browser_.toggleFavourite(browser_.sounds()[index]); });
    line->addWidget(star);
    line->addSpacing(8);
    auto* name = new QLabel(qs(sound.name), row);
    QFont font = name->font();
    font.setWeight(QFont::DemiBold);
    name->setFont(font);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Name and family ignore their text width, so long texts are cut off and the stretch factors
    // 5, 3, 2 and, with a library, 3 share out the row. That keeps the columns aligned from row to
    // row.
    line->addWidget(name, 5);
    auto* family = new QLabel(qs(browser_.context().translate(sound.category())), row);
    family->setStyleSheet("font-size:11px;");
    family->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(family, 3);
    auto* keyText = new QLabel(qs(sound.key()), row);
    keyText->setStyleSheet("font-size:11px;");
    keyText->setMaximumWidth(82);
    line->addWidget(keyText, 2);
    if (showLibrary) {
        // Only the file name without folder and extension is shown: "a/b.set" becomes "b".
        auto* library = new QLabel(qs(std::filesystem::path(sound.library).stem().string()), row);
        library->setStyleSheet("font-size:11px;");
        library->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(library, 3);
    }
    return row;
}

// Rebuilds the whole list in one of four forms: the empty text, all rows for the compact view, a
// scrolling list, or one page with its bar.
void SoundBrowser::renderRows()
{
    // This can run inside a click on one of these very rows, so they are deleted later and not on
    // the spot. Detaching them now frees their place in the layout and keeps lookups by name from
    // finding the old rows.
    if (m_rows != nullptr) {
        m_rows->hide();
        m_rows->setParent(nullptr);
        m_rows->deleteLater();
    }
    m_rows = new QWidget(m_listArea);
    m_listArea->layout()->addWidget(m_rows);
    auto* column = new QVBoxLayout(m_rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const auto tr = [this](const char* source) { return qs(browser_.context().translate(source)); };
    // The compact browser lists every row at once, the whole of it scrolling.
    const SoundBrowserState::SoundPage page = browser_.pageFor(m_compact ? 0 : std::max(0, m_listArea->height()));
    // Stored before the early returns below, so wheelEvent() always knows the form that was
    // rendered last.
    m_paged = page.paging.paged;
    // With a library filter set, each row would repeat the same library, so the column is dropped.
    const bool showLibrary = !browser_.libraryFilter();
    if (page.shown.empty()) {
        auto* empty = new QLabel(qs(browser_.emptyText()), m_rows);
        empty->setObjectName("synthSoundsEmpty");
        empty->setWordWrap(true);
        empty->setMargin(16);
        column->addWidget(empty);
        column->addStretch(1);
        return;
    }
    // No scroll area of its own here: the rows give the list area its full height, and the outer
    // view scrolls it along with the header.
    if (m_compact) {
        for (const std::size_t index : page.shown)
            column->addWidget(soundRow(index, showLibrary, m_rows));
        return;
    }
    if (!m_paged) {
        auto* scroll = new QScrollArea(m_rows);
        scroll->setObjectName("synthSoundsScroll");
        scroll->setWidgetResizable(true);
        auto* inner = new QWidget(scroll);
        auto* list = new QVBoxLayout(inner);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(0);
        for (const std::size_t index : page.shown)
            list->addWidget(soundRow(index, showLibrary, inner));
        list->addStretch(1);
        scroll->setWidget(inner);
        column->addWidget(scroll);
        return;
    }
    auto* sounds = new QWidget(m_rows);
    sounds->setObjectName("synthSounds");
    auto* list = new QVBoxLayout(sounds);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    // `start` and `stop` are positions in `shown`, whose entries are in turn indexes into the
    // sound list. With shown = {4, 9, 12}, start 1 and stop 3, the rows are sounds 9 and 12.
    for (std::size_t i = page.start; i < page.stop; ++i)
        list->addWidget(soundRow(page.shown[i], showLibrary, sounds));
    list->addStretch(1);
    column->addWidget(sounds, 1);
    auto* bar = new QHBoxLayout();
    auto* previous = new QToolButton(m_rows);
    previous->setObjectName("synthSoundPrev");
    previous->setArrowType(Qt::LeftArrow);
    previous->setToolTip(tr("Faqja e mëparshme"));
    previous->setEnabled(browser_.page() >= 1);
    connect(previous, &QToolButton::clicked, previous, [this] { browser_.turnPage(-1); });
    auto* line = new QLabel(qs(page.pageLine), m_rows);
    line->setObjectName("synthSoundPage");
    line->setAlignment(Qt::AlignCenter);
    line->setStyleSheet("font-size:11px;");
    auto* jump = new QPushButton("# " + tr("Nr."), m_rows);
    jump->setObjectName("synthSoundGoto");
    connect(jump, &QPushButton::clicked, jump, [this] {
        if (const auto number = askSoundNumber())
            browser_.goToNumber(*number);
    });
    auto* next = new QToolButton(m_rows);
    next->setObjectName("synthSoundNext");
    next->setArrowType(Qt::RightArrow);
    next->setToolTip(tr("Faqja tjetër"));
    // Pages count from 0: of three pages, this is enabled on 0 and 1 and disabled on 2.
    next->setEnabled(browser_.page() < page.paging.pages - 1);
    connect(next, &QToolButton::clicked, next, [this] { browser_.turnPage(1); });
    bar->addWidget(previous);
    bar->addWidget(line, 1);
    bar->addWidget(jump);
    bar->addWidget(next);
    column->addLayout(bar);
}

// Blocks until the dialog is closed. Gives none when it is cancelled or the text is not a whole
// number.
std::optional<int> SoundBrowser::askSoundNumber()
{
    const auto tr = [this](const char* source) { return qs(browser_.context().translate(source)); };
    QDialog dialog(this);
    dialog.setObjectName("synthSoundGotoDialog");
    dialog.setWindowTitle(tr("Numri i tingullit"));
    auto* column = new QVBoxLayout(&dialog);
    auto* field = new QLineEdit(&dialog);
    field->setObjectName("synthSoundGotoField");
    // Only a hint for on-screen keyboards; other characters can still be typed, which is why the
    // text is checked after closing.
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    column->addWidget(field);
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(tr("Anulo"), QDialogButtonBox::RejectRole);
    auto* go = buttons->addButton(tr("Shko"), QDialogButtonBox::AcceptRole);
    go->setObjectName("synthSoundGotoOk");
    // Lets the Enter key in the field confirm the dialog.
    go->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    column->addWidget(buttons);
    field->setFocus();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    bool ok = false;
    // " 0042 " gives 42, while "12a" and an empty field clear `ok`. The range is not checked, so 0
    // or -5 reaches goToNumber() as it is.
    const int number = field->text().trimmed().toInt(&ok);
    return ok ? std::optional(number) : std::nullopt;
}

} // namespace brovane::synth_panels
