/*
 * Draws HomeScreenState as widgets and sends the user's input back to it. Clicks, typed text and
 * the language choice call the state or the translator's owner through it, and the changes come
 * back through two subscriptions that redraw the part concerned. Each page has a slot, made when
 * the state first lists its key, and the slot's page is built when it is first shown. Texts are
 * kept in their source language and written again by retranslate, so a widget added later gets its
 * text from the same place.
 */
#include "app/shell/ui/home_screen.h"

#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/ui/flow_layout.h"
#include "app/shell/ui/widgets.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace brovane::shell {

namespace {

constexpr int kLanguageGap = 12; // between the page buttons and the language label
constexpr int kLabelGap = 6;     // between the label and its choice
constexpr int kSearchWidth = 240;
constexpr int kHitListHeight = 220;

QWidget* placeholderPage(const std::string& title, QWidget* parent)
{
    // The label starts empty. It gets its text from retranslate, which finds it by its object name
    // and translates the sourceText property, so both names must match the ones used there.
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    auto* label = titleLabel({}, 1.6, page);
    label->setObjectName("pageTitle");
    label->setProperty("sourceText", QString::fromStdString(title));
    layout->addWidget(label);
    layout->addStretch(1);
    return page;
}

// Tighter than the style's tool button, so that the page bar takes few rows in a window of the program's first size.
class PageButton : public QToolButton {
  public:
    using QToolButton::QToolButton;
    QSize sizeHint() const override
    {
        const QSize hint = QToolButton::sizeHint();
        // The narrower width wins: a text 50 pixels wide under a style hint of 70 gives 62, while
        // a style hint of 58 stays 58.
        return {std::min(hint.width(), fontMetrics().horizontalAdvance(text()) + 12), hint.height()};
    }
};

// Stops the window from closing while confirmExit says no. The event is ignored so that the window
// stays, and true is returned so that the window's own close handling doesn't run. Other events
// pass through, as do closes when there is no home screen. The home screen is held by a plain
// pointer, so it must live as long as the window can receive a close event.
class ExitGuardFilter : public QObject {
  public:
    ExitGuardFilter(QObject* parent, HomeScreen* home) : QObject(parent), home_(home) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close && home_ != nullptr && !home_->confirmExit()) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    HomeScreen* home_;
};

} // namespace

HomeScreen::HomeScreen(PageContext& context, QWidget* parent)
    : QWidget(parent), state_(std::make_unique<HomeScreenState>(context))
{
    setObjectName("homeScreen");
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_pageBar = new QWidget(this);
    m_pageBar->setObjectName("pageBar");
    auto* bar = new QHBoxLayout(m_pageBar);
    bar->setContentsMargins(4, 2, 4, 2);
    bar->setSpacing(0);
    // The page buttons wrap onto a second row where one row is not wide enough, so that every page name reads whole
    // in any window and language, rather than forcing the window wider than the screen.
    m_pageArea = new QWidget(m_pageBar);
    m_pageArea->setObjectName("pageButtons");
    m_pageButtonRow = new FlowLayout(m_pageArea, 0);
    bar->addWidget(m_pageArea, 1);
    m_barLayout = bar;
    m_pageButtons = new QButtonGroup(this);
    // Checking one page button unchecks the one before it, which is why showCurrentPage only
    // checks the new one.
    m_pageButtons->setExclusive(true);
    bar->addSpacing(kLanguageGap);
    m_languageLabel = new QLabel(m_pageBar);
    bar->addWidget(m_languageLabel);
    bar->addSpacing(kLabelGap);
    language_ = new QComboBox(m_pageBar);
    language_->setObjectName("language");
    // The name is what the user reads, the code travels as item data: the choice handler reads it
    // back, and retranslate finds the current language by it.
    for (const auto& lang : uiLanguages())
        language_->addItem(QString::fromStdString(lang.name), QString::fromStdString(lang.code));
    m_languageLabel->setBuddy(language_);
    bar->addWidget(language_);
    bar->addSpacing(kLanguageGap);
    m_search = new QLineEdit(m_pageBar);
    m_search->setObjectName("globalSearch");
    m_search->setClearButtonEnabled(true);
    m_search->setFixedWidth(kSearchWidth);
    bar->addWidget(m_search);
    root->addWidget(m_pageBar);

    // The hits show under the page bar, over the top of the page, while the field holds a query.
    m_searchPanel = new QWidget(this);
    m_searchPanel->setObjectName("globalSearchPanel");
    auto* searchLayout = new QVBoxLayout(m_searchPanel);
    searchLayout->setContentsMargins(8, 4, 8, 4);
    m_searchNote = new QLabel(m_searchPanel);
    m_searchNote->setObjectName("globalSearchNote");
    m_searchNote->setWordWrap(true);
    searchLayout->addWidget(m_searchNote);
    m_searchHits = new QListWidget(m_searchPanel);
    m_searchHits->setObjectName("globalSearchHits");
    searchLayout->addWidget(m_searchHits);
    m_searchPanel->hide();
    root->addWidget(m_searchPanel);

    m_dataFolderWarning = new QLabel(this);
    m_dataFolderWarning->setObjectName("dataFolderWarning");
    m_dataFolderWarning->setWordWrap(true);
    m_dataFolderWarning->setStyleSheet("QLabel { background: #7a2a1a; color: white; padding: 6px; }");
    m_dataFolderWarning->hide();
    root->addWidget(m_dataFolderWarning);

    m_stack = new QStackedWidget(this);
    m_stack->setObjectName("pages");
    root->addWidget(m_stack, 1);

    // Pages the state already holds get their slots here, since the subscription below only hears
    // of later changes. It needs m_pageArea, m_pageButtonRow and m_stack to exist.
    addMissingPages();
    m_pageBar->setVisible(state_->pageBarVisible());

    connect(m_search, &QLineEdit::textEdited, this,
            [this](const QString& text) { state_->setSearchText(text.toStdString()); });
    // The clear button empties the field without an edit.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Acts only while the state still holds a query, so that an emptying the state already
        // knows about isn't sent to it again.
        if (text.isEmpty() && !state_->searchText().empty())
            state_->setSearchText({});
    });
    connect(m_search, &QLineEdit::returnPressed, this, [this] { state_->openSearchHit(0); });
    const auto openHit = [this](QListWidgetItem* item) { openSearchHitLater(m_searchHits->row(item)); };
    connect(m_searchHits, &QListWidget::itemClicked, this, openHit);
    connect(m_searchHits, &QListWidget::itemActivated, this, openHit);
    m_search->installEventFilter(this);
    m_searchHits->installEventFilter(this);
    // Connected after the languages were added: the first addItem moves the index from -1 to 0,
    // which would otherwise choose the first language.
    connect(language_, &QComboBox::currentIndexChanged, this,
            [this](int index) { state_->chooseLanguage(language_->itemData(index).toString().toStdString()); });
    stateChanges_ = state_->subscribe([this](HomeScreenState::Change change) {
        switch (change) {
        case HomeScreenState::Change::pages:
            // Slots come before texts: retranslate looks up a slot for each page of the state with
            // at(), which throws for a key that has none.
            addMissingPages();
            retranslate();
            break;
        case HomeScreenState::Change::currentPage:
            showCurrentPage();
            break;
        case HomeScreenState::Change::dataFolderProblem:
            renderDataFolderProblem();
            break;
        case HomeScreenState::Change::bars:
            m_pageBar->setVisible(state_->pageBarVisible());
            // The hit panel shows only while the page bar does, so it has to follow the bar.
            renderSearch();
            break;
        case HomeScreenState::Change::search:
            renderSearch();
            break;
        }
    });
    languageChanges_ = context.translator.onLanguageChanged([this] { retranslate(); });

    // The buttons and labels made above have no text until this call, and the first page is built
    // by the next one.
    retranslate();
    showCurrentPage();
}

HomeScreen::~HomeScreen()
{
    // Pages go before the state they were built beside.
    stateChanges_.reset();
    languageChanges_.reset();
    // Left to Qt, the stack would go in the QWidget destructor, which runs after the members,
    // state_ among them, are gone.
    delete m_stack;
}

void HomeScreen::addMissingPages()
{
    for (const PageEntry& entry : state_->pages()) {
        // Known keys are skipped, so this can run on each change of the pages. It only adds:
        // buttons keep the order in which their keys first came.
        if (m_slots.count(entry.key) != 0)
            continue;
        PageSlot slot;
        slot.button = new PageButton(m_pageArea);
        slot.button->setObjectName(QString::fromStdString("page:" + entry.key));
        slot.button->setCheckable(true);
        slot.button->setAutoRaise(true);
        m_pageButtons->addButton(slot.button);
        m_pageButtonRow->addWidget(slot.button);
        // The handler holds its own copy of the key, since entry refers into the state's list.
        connect(slot.button, &QToolButton::clicked, this, [this, key = entry.key] { state_->showPage(key); });
        // The window keeps the size the user gives it: a page that needs more room scrolls within it, and the
        // stack's minimum stays that of a scroll area instead of following the largest page ever shown.
        auto* scroll = new QScrollArea(m_stack);
        scroll->setObjectName(QString::fromStdString("pageScroll:" + entry.key));
        scroll->setFrameShape(QFrame::NoFrame);
        // Lets the content fill the visible area and follow its size; scroll bars come in when the
        // content's minimum is larger.
        scroll->setWidgetResizable(true);
        slot.content = new QWidget(scroll);
        auto* layout = new QVBoxLayout(slot.content);
        layout->setContentsMargins(0, 0, 0, 0);
        scroll->setWidget(slot.content);
        slot.holder = scroll;
        m_stack->addWidget(slot.holder);
        m_slots.emplace(entry.key, std::move(slot));
    }
}

void HomeScreen::registerPage(const std::string& key, const std::string& title, PageFactory factory)
{
    state_->addPage({key, title});
    // For a new key the slot is made by the state's pages change, which must therefore arrive
    // within addPage; at() throws otherwise.
    PageSlot& slot = m_slots.at(key);
    slot.factory = std::move(factory);
    // A page not yet built needs nothing more: buildPage uses the factory when the page is first
    // shown.
    if (slot.page == nullptr)
        return;
    // A page already on show as a placeholder is rebuilt with its real content.
    delete slot.page;
    // buildPage returns early for a slot that has a page, so the pointer must be cleared. If the
    // page isn't the current one, it is rebuilt when it is next shown.
    slot.page = nullptr;
    if (state_->currentPage() == key)
        buildPage(key);
}

QWidget* HomeScreen::pageWidget(std::string_view key) const
{
    const auto hit = m_slots.find(key);
    return hit == m_slots.end() ? nullptr : hit->second.page;
}

bool HomeScreen::confirmExit()
{
    return state_->confirmExit().ok();
}

void HomeScreen::buildPage(const std::string& key)
{
    PageSlot& slot = m_slots.at(key);
    // Built once and kept, so showing the page again costs nothing and loses nothing.
    if (slot.page != nullptr)
        return;
    if (slot.factory)
        slot.page = slot.factory(state_->context(), slot.content);
    // Covers both a slot without a factory and a factory that returns null. The key must be known
    // to the state, as its title is read without a check.
    if (slot.page == nullptr)
        slot.page = placeholderPage(state_->page(key)->title, slot.content);
    slot.content->layout()->addWidget(slot.page);
    // A child added to a holder already on show would otherwise wait for the event loop to appear.
    slot.page->show();
    // Gives a placeholder's still empty title its text.
    retranslate();
}

void HomeScreen::showCurrentPage()
{
    const std::string& key = state_->currentPage();
    buildPage(key);
    const PageSlot& slot = m_slots.at(key);
    m_stack->setCurrentWidget(slot.holder);
    // setChecked emits toggled but not clicked, so this doesn't ask the state for the page again.
    slot.button->setChecked(true);
    for (const QPointer<QWidget>& overlay : m_overlays)
        if (overlay)
            overlay->raise();
}

void HomeScreen::addBarAction(const std::string& key, const std::string& title, std::function<void()> action)
{
    auto* button = new QToolButton(m_pageBar);
    button->setObjectName(QString::fromStdString(key));
    button->setAutoRaise(true);
    // With the page area at index 0, the first action goes in at 1 and the second at 2, each ahead
    // of the language gap. The count must be taken before this button joins m_barActions.
    const int at = m_barLayout->indexOf(m_pageArea) + 1 + static_cast<int>(m_barActions.size());
    m_barLayout->insertWidget(at, button);
    connect(button, &QToolButton::clicked, this, [action = std::move(action)] {
        // Calling an empty std::function would throw.
        if (action)
            action();
    });
    m_barActions.emplace_back(button, title);
    retranslate();
}

// Writes the texts anew from their source texts, never from what is on screen, so it can run any
// number of times: after a language change, new pages, a page just built or a new bar action.
void HomeScreen::retranslate()
{
    const Translator& translator = state_->context().translator;
    for (const auto& [button, title] : m_barActions)
        button->setText(QString::fromStdString(translator(title)));
    for (const PageEntry& entry : state_->pages())
        m_slots.at(entry.key).button->setText(QString::fromStdString(translator(entry.title)));
    m_languageLabel->setText(QString::fromStdString(translator("Gjuha")));
    {
        // Without the blocker, moving the index would come back through the handler as a language
        // chosen by the user. An unknown language gives -1 from findData, which becomes 0, the
        // first entry.
        const QSignalBlocker quiet(language_);
        language_->setCurrentIndex(std::max(0, language_->findData(QString::fromStdString(translator.language()))));
    }
    // The search covers the whole stack, so a label of this name inside a registered page is
    // rewritten too and needs the sourceText property.
    for (QLabel* title : m_stack->findChildren<QLabel*>("pageTitle")) {
        const std::string source = title->property("sourceText").toString().toStdString();
        title->setText(QString::fromStdString(translator(source)));
    }
    m_search->setPlaceholderText(QString::fromStdString(translator("Kërko në SET-e dhe në bibliotekë")));
    renderDataFolderProblem();
    renderSearch();
}

void HomeScreen::renderSearch()
{
    const std::string& text = state_->searchText();
    // Rewritten only when it differs, because setText moves the cursor to the end, which would
    // disturb someone typing in the middle. The blocker keeps the new text from going back to the
    // state.
    if (m_search->text().toStdString() != text) {
        const QSignalBlocker quiet(m_search);
        m_search->setText(QString::fromStdString(text));
    }
    // A query of blanks alone counts as none and hides the panel.
    const bool shown = state_->pageBarVisible() && !trimmed(text).empty();
    m_searchPanel->setVisible(shown);
    if (!shown) {
        // The list and m_shownHits are cleared together, since a row number in one is used as an
        // index into the other.
        m_searchHits->clear();
        m_shownHits.clear();
        return;
    }
    const Translator& translator = state_->context().translator;
    const SearchResults& results = state_->searchResults();
    std::vector<std::string> notes;
    // Nothing found is said only once reading has ended. During reading, no hits give the reading
    // note alone, while three hits give the count and the reading note side by side.
    if (results.hits.empty() && !results.reading)
        notes.push_back(translator("Asgjë s'u gjet."));
    else if (!results.hits.empty())
        notes.push_back(translator("Gjetje: {n}", {{"n", std::to_string(results.hits.size())}}));
    if (results.reading)
        notes.push_back(translator("Duke lexuar Pads, Keyboard Sets dhe bibliotekën…"));
    if (!results.unread.empty())
        notes.push_back(translator("S'u lexuan: {f}", {{"f", joined(results.unread, "; ")}}));
    m_searchNote->setText(QString::fromStdString(joined(notes, "  ·  ")));
    // Hits that arrive while the user moves in the list keep the hit selected there.
    const int selected = m_searchHits->currentRow();
    const std::optional<SearchHit> selectedHit =
        selected >= 0 && static_cast<std::size_t>(selected) < m_shownHits.size()
            ? std::optional<SearchHit>(m_shownHits[static_cast<std::size_t>(selected)])
            : std::nullopt;
    m_searchHits->clear();
    for (const SearchHit& hit : results.hits)
        m_searchHits->addItem(QString::fromStdString(hit.name + "  ·  " + translator(searchHitKindLabel(hit.kind)) +
                                                     "  ·  " + hit.where));
    m_shownHits = results.hits;
    if (selectedHit) {
        const auto again = std::find_if(results.hits.begin(), results.hits.end(), [&](const SearchHit& hit) {
            return hit.kind == selectedHit->kind && hit.name == selectedHit->name && hit.where == selectedHit->where;
        });
        // A hit now at index 6 is selected there. If it is gone, the row number is kept as far as
        // the list reaches: row 4 in a list of 3 becomes row 2, and an empty list gives -1, no
        // selection.
        m_searchHits->setCurrentRow(again != results.hits.end() ? static_cast<int>(again - results.hits.begin())
                                                                : std::min(selected, m_searchHits->count() - 1));
    }
    m_searchHits->setVisible(!results.hits.empty());
    // As tall as its rows, up to a few of them: the page stays in sight below a short list.
    if (m_searchHits->count() > 0)
        m_searchHits->setFixedHeight(std::min(kHitListHeight, m_searchHits->count() * m_searchHits->sizeHintForRow(0) +
                                                                  2 * m_searchHits->frameWidth()));
}

// The list is built anew when the hit opens its page, so the hit opens once the key or click has been handled.
void HomeScreen::openSearchHitLater(int row)
{
    // A row of -1 means no hit and is dropped before the cast to an unsigned index. With this
    // object as the context, a queued call is discarded if the home screen goes first.
    if (row >= 0)
        QMetaObject::invokeMethod(
            this, [this, row] { state_->openSearchHit(static_cast<std::size_t>(row)); }, Qt::QueuedConnection);
}

// Returning true ends the key here, while false hands it on to the field or the list.
bool HomeScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || (watched != m_search && watched != m_searchHits))
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == m_search) {
        // Down without a visible hit stays with the field.
        if (key != Qt::Key_Down || !m_searchHits->isVisible() || m_searchHits->count() == 0)
            return false;
        m_searchHits->setCurrentRow(0);
        m_searchHits->setFocus(Qt::TabFocusReason);
        return true;
    }
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter is taken here and not passed on, so the list doesn't also report the row as
        // activated and open the hit a second time.
        openSearchHitLater(m_searchHits->currentRow());
        return true;
    case Qt::Key_Escape:
        m_search->setFocus(Qt::TabFocusReason);
        return true;
    default:
        return false; // Up, Down and the other keys move in the list as usual
    }
}

void HomeScreen::addOverlay(QWidget* overlay)
{
    // The home screen now owns the overlay. Qt hides a widget when its parent changes, so it has
    // to be shown after this call.
    overlay->setParent(this);
    m_overlays.push_back(overlay);
    overlay->raise();
}

void HomeScreen::renderDataFolderProblem()
{
    const auto& folder = state_->dataFolderProblem();
    m_dataFolderWarning->setVisible(folder.has_value());
    // The text is written only while there is a folder to name; otherwise the hidden label keeps
    // its last one.
    if (folder)
        m_dataFolderWarning->setText(QString::fromStdString(
            state_->context().translate("Nuk mund të shkruaj në dosjen e të dhënave: {p}", {{"p", *folder}})));
}

void installExitGuard(QWidget* window, HomeScreen* home)
{
    // The window is the filter's parent and deletes it.
    window->installEventFilter(new ExitGuardFilter(window, home));
}

} // namespace brovane::shell
