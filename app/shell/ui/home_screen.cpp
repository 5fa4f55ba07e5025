#include "app/shell/ui/home_screen.h"

#include "app/shell/text_helpers.h"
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
        return {std::min(hint.width(), fontMetrics().horizontalAdvance(text()) + 12), hint.height()};
    }
};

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

    pageBar_ = new QWidget(this);
    pageBar_->setObjectName("pageBar");
    auto* bar = new QHBoxLayout(pageBar_);
    bar->setContentsMargins(4, 2, 4, 2);
    bar->setSpacing(0);
    // The page buttons wrap onto a second row where one row is not wide enough, so that every page name reads whole
    // in any window and language, rather than forcing the window wider than the screen.
    pageArea_ = new QWidget(pageBar_);
    pageArea_->setObjectName("pageButtons");
    pageButtonRow_ = new FlowLayout(pageArea_, 0);
    bar->addWidget(pageArea_, 1);
    barLayout_ = bar;
    pageButtons_ = new QButtonGroup(this);
    pageButtons_->setExclusive(true);
    bar->addSpacing(kLanguageGap);
    languageLabel_ = new QLabel(pageBar_);
    bar->addWidget(languageLabel_);
    bar->addSpacing(kLabelGap);
    language_ = new QComboBox(pageBar_);
    language_->setObjectName("language");
    for (const auto& lang : uiLanguages())
        language_->addItem(QString::fromStdString(lang.name), QString::fromStdString(lang.code));
    languageLabel_->setBuddy(language_);
    bar->addWidget(language_);
    bar->addSpacing(kLanguageGap);
    search_ = new QLineEdit(pageBar_);
    search_->setObjectName("globalSearch");
    search_->setClearButtonEnabled(true);
    search_->setFixedWidth(kSearchWidth);
    bar->addWidget(search_);
    root->addWidget(pageBar_);

    // The hits show under the page bar, over the top of the page, while the field holds a query.
    searchPanel_ = new QWidget(this);
    searchPanel_->setObjectName("globalSearchPanel");
    auto* searchLayout = new QVBoxLayout(searchPanel_);
    searchLayout->setContentsMargins(8, 4, 8, 4);
    searchNote_ = new QLabel(searchPanel_);
    searchNote_->setObjectName("globalSearchNote");
    searchNote_->setWordWrap(true);
    searchLayout->addWidget(searchNote_);
    searchHits_ = new QListWidget(searchPanel_);
    searchHits_->setObjectName("globalSearchHits");
    searchLayout->addWidget(searchHits_);
    searchPanel_->hide();
    root->addWidget(searchPanel_);

    dataFolderWarning_ = new QLabel(this);
    dataFolderWarning_->setObjectName("dataFolderWarning");
    dataFolderWarning_->setWordWrap(true);
    dataFolderWarning_->setStyleSheet("QLabel { background: #7a2a1a; color: white; padding: 6px; }");
    dataFolderWarning_->hide();
    root->addWidget(dataFolderWarning_);

    stack_ = new QStackedWidget(this);
    stack_->setObjectName("pages");
    root->addWidget(stack_, 1);

    addMissingPages();
    pageBar_->setVisible(state_->pageBarVisible());

    connect(search_, &QLineEdit::textEdited, this,
            [this](const QString& text) { state_->setSearchText(text.toStdString()); });
    // The clear button empties the field without an edit.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty() && !state_->searchText().empty())
            state_->setSearchText({});
    });
    connect(search_, &QLineEdit::returnPressed, this, [this] { state_->openSearchHit(0); });
    const auto openHit = [this](QListWidgetItem* item) { openSearchHitLater(searchHits_->row(item)); };
    connect(searchHits_, &QListWidget::itemClicked, this, openHit);
    connect(searchHits_, &QListWidget::itemActivated, this, openHit);
    search_->installEventFilter(this);
    searchHits_->installEventFilter(this);
    connect(language_, &QComboBox::currentIndexChanged, this,
            [this](int index) { state_->chooseLanguage(language_->itemData(index).toString().toStdString()); });
    stateChanges_ = state_->subscribe([this](HomeScreenState::Change change) {
        switch (change) {
        case HomeScreenState::Change::pages:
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
            pageBar_->setVisible(state_->pageBarVisible());
            renderSearch();
            break;
        case HomeScreenState::Change::search:
            renderSearch();
            break;
        }
    });
    languageChanges_ = context.translator.onLanguageChanged([this] { retranslate(); });

    retranslate();
    showCurrentPage();
}

HomeScreen::~HomeScreen()
{
    // Pages go before the state they were built beside.
    stateChanges_.reset();
    languageChanges_.reset();
    delete stack_;
}

void HomeScreen::addMissingPages()
{
    for (const PageEntry& entry : state_->pages()) {
        if (slots_.count(entry.key) != 0)
            continue;
        PageSlot slot;
        slot.button = new PageButton(pageArea_);
        slot.button->setObjectName(QString::fromStdString("page:" + entry.key));
        slot.button->setCheckable(true);
        slot.button->setAutoRaise(true);
        pageButtons_->addButton(slot.button);
        pageButtonRow_->addWidget(slot.button);
        connect(slot.button, &QToolButton::clicked, this, [this, key = entry.key] { state_->showPage(key); });
        // The window keeps the size the user gives it: a page that needs more room scrolls within it, and the
        // stack's minimum stays that of a scroll area instead of following the largest page ever shown.
        auto* scroll = new QScrollArea(stack_);
        scroll->setObjectName(QString::fromStdString("pageScroll:" + entry.key));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        slot.content = new QWidget(scroll);
        auto* layout = new QVBoxLayout(slot.content);
        layout->setContentsMargins(0, 0, 0, 0);
        scroll->setWidget(slot.content);
        slot.holder = scroll;
        stack_->addWidget(slot.holder);
        slots_.emplace(entry.key, std::move(slot));
    }
}

void HomeScreen::registerPage(const std::string& key, const std::string& title, PageFactory factory)
{
    state_->addPage({key, title});
    PageSlot& slot = slots_.at(key);
    slot.factory = std::move(factory);
    if (slot.page == nullptr)
        return;
    // A page already on show as a placeholder is rebuilt with its real content.
    delete slot.page;
    slot.page = nullptr;
    if (state_->currentPage() == key)
        buildPage(key);
}

QWidget* HomeScreen::pageWidget(std::string_view key) const
{
    const auto hit = slots_.find(key);
    return hit == slots_.end() ? nullptr : hit->second.page;
}

bool HomeScreen::confirmExit()
{
    return state_->confirmExit().ok();
}

void HomeScreen::buildPage(const std::string& key)
{
    PageSlot& slot = slots_.at(key);
    if (slot.page != nullptr)
        return;
    if (slot.factory)
        slot.page = slot.factory(state_->context(), slot.content);
    if (slot.page == nullptr)
        slot.page = placeholderPage(state_->page(key)->title, slot.content);
    slot.content->layout()->addWidget(slot.page);
    // A child added to a holder already on show would otherwise wait for the event loop to appear.
    slot.page->show();
    retranslate();
}

void HomeScreen::showCurrentPage()
{
    const std::string& key = state_->currentPage();
    buildPage(key);
    const PageSlot& slot = slots_.at(key);
    stack_->setCurrentWidget(slot.holder);
    slot.button->setChecked(true);
    for (const QPointer<QWidget>& overlay : overlays_)
        if (overlay)
            overlay->raise();
}

void HomeScreen::addBarAction(const std::string& key, const std::string& title, std::function<void()> action)
{
    auto* button = new QToolButton(pageBar_);
    button->setObjectName(QString::fromStdString(key));
    button->setAutoRaise(true);
    const int at = barLayout_->indexOf(pageArea_) + 1 + static_cast<int>(barActions_.size());
    barLayout_->insertWidget(at, button);
    connect(button, &QToolButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
    barActions_.emplace_back(button, title);
    retranslate();
}

void HomeScreen::retranslate()
{
    const Translator& translator = state_->context().translator;
    for (const auto& [button, title] : barActions_)
        button->setText(QString::fromStdString(translator(title)));
    for (const PageEntry& entry : state_->pages())
        slots_.at(entry.key).button->setText(QString::fromStdString(translator(entry.title)));
    languageLabel_->setText(QString::fromStdString(translator("Gjuha")));
    {
        const QSignalBlocker quiet(language_);
        language_->setCurrentIndex(std::max(0, language_->findData(QString::fromStdString(translator.language()))));
    }
    for (QLabel* title : stack_->findChildren<QLabel*>("pageTitle")) {
        const std::string source = title->property("sourceText").toString().toStdString();
        title->setText(QString::fromStdString(translator(source)));
    }
    search_->setPlaceholderText(QString::fromStdString(translator("Kërko në SET-e dhe në bibliotekë")));
    renderDataFolderProblem();
    renderSearch();
}

void HomeScreen::renderSearch()
{
    const std::string& text = state_->searchText();
    if (search_->text().toStdString() != text) {
        const QSignalBlocker quiet(search_);
        search_->setText(QString::fromStdString(text));
    }
    const bool shown = state_->pageBarVisible() && !trimmed(text).empty();
    searchPanel_->setVisible(shown);
    if (!shown) {
        searchHits_->clear();
        shownHits_.clear();
        return;
    }
    const Translator& translator = state_->context().translator;
    const SearchResults& results = state_->searchResults();
    std::vector<std::string> notes;
    if (results.hits.empty() && !results.reading)
        notes.push_back(translator("Asgjë s'u gjet."));
    else if (!results.hits.empty())
        notes.push_back(translator("Gjetje: {n}", {{"n", std::to_string(results.hits.size())}}));
    if (results.reading)
        notes.push_back(translator("Duke lexuar Pads, Keyboard Sets dhe bibliotekën…"));
    if (!results.unread.empty())
        notes.push_back(translator("S'u lexuan: {f}", {{"f", joined(results.unread, "; ")}}));
    searchNote_->setText(QString::fromStdString(joined(notes, "  ·  ")));
    // Hits that arrive while the user moves in the list keep the hit selected there.
    const int selected = searchHits_->currentRow();
    const std::optional<SearchHit> selectedHit =
        selected >= 0 && static_cast<std::size_t>(selected) < shownHits_.size()
            ? std::optional<SearchHit>(shownHits_[static_cast<std::size_t>(selected)])
            : std::nullopt;
    searchHits_->clear();
    for (const SearchHit& hit : results.hits)
        searchHits_->addItem(QString::fromStdString(hit.name + "  ·  " + translator(searchHitKindLabel(hit.kind)) +
                                                    "  ·  " + hit.where));
    shownHits_ = results.hits;
    if (selectedHit) {
        const auto again = std::find_if(results.hits.begin(), results.hits.end(), [&](const SearchHit& hit) {
            return hit.kind == selectedHit->kind && hit.name == selectedHit->name && hit.where == selectedHit->where;
        });
        searchHits_->setCurrentRow(again != results.hits.end() ? static_cast<int>(again - results.hits.begin())
                                                               : std::min(selected, searchHits_->count() - 1));
    }
    searchHits_->setVisible(!results.hits.empty());
    // As tall as its rows, up to a few of them: the page stays in sight below a short list.
    if (searchHits_->count() > 0)
        searchHits_->setFixedHeight(std::min(kHitListHeight, searchHits_->count() * searchHits_->sizeHintForRow(0) +
                                                                 2 * searchHits_->frameWidth()));
}

// The list is built anew when the hit opens its page, so the hit opens once the key or click has been handled.
void HomeScreen::openSearchHitLater(int row)
{
    if (row >= 0)
        QMetaObject::invokeMethod(
            this, [this, row] { state_->openSearchHit(static_cast<std::size_t>(row)); }, Qt::QueuedConnection);
}

bool HomeScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || (watched != search_ && watched != searchHits_))
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == search_) {
        if (key != Qt::Key_Down || !searchHits_->isVisible() || searchHits_->count() == 0)
            return false;
        searchHits_->setCurrentRow(0);
        searchHits_->setFocus(Qt::TabFocusReason);
        return true;
    }
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        openSearchHitLater(searchHits_->currentRow());
        return true;
    case Qt::Key_Escape:
        search_->setFocus(Qt::TabFocusReason);
        return true;
    default:
        return false; // Up, Down and the other keys move in the list as usual
    }
}

void HomeScreen::addOverlay(QWidget* overlay)
{
    overlay->setParent(this);
    overlays_.push_back(overlay);
    overlay->raise();
}

void HomeScreen::renderDataFolderProblem()
{
    const auto& folder = state_->dataFolderProblem();
    dataFolderWarning_->setVisible(folder.has_value());
    if (folder)
        dataFolderWarning_->setText(QString::fromStdString(
            state_->context().translate("Nuk mund të shkruaj në dosjen e të dhënave: {p}", {{"p", *folder}})));
}

void installExitGuard(QWidget* window, HomeScreen* home)
{
    window->installEventFilter(new ExitGuardFilter(window, home));
}

} // namespace brovane::shell
