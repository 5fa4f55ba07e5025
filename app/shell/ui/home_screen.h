#pragma once
// The home screen: the page bar, the pages themselves, the language choice, the search field with its hits and the
// exit guard, laid out over its state (app/shell/home_screen_state.h). Pages register here by key and title with a
// factory.

#include "app/shell/home_screen_state.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QButtonGroup;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QStackedWidget;
class QToolButton;

namespace brovane::shell {

class FlowLayout;

// Builds a page's widget, parented to `parent`, for the given context.
using PageFactory = std::function<QWidget*(PageContext& context, QWidget* parent)>;

class HomeScreen : public QWidget {
    Q_OBJECT
  public:
    // The context outlives the home screen and every page it builds.
    explicit HomeScreen(PageContext& context, QWidget* parent = nullptr);
    ~HomeScreen() override;

    HomeScreenState& state() { return *state_; }

    // A page is built the first time it is shown and then kept, so it holds its state while the user switches
    // pages; a page on show when its factory comes is rebuilt with it. Pages without a factory show their title and
    // an empty body. A key the page bar does not have joins it at the end.
    void registerPage(const std::string& key, const std::string& title, PageFactory factory);
    // A button of the page bar (objectName `key`) that runs `action` rather than showing a page: settings that open
    // as dialogs over the page on show. Buttons come after the page buttons, in the order they were added.
    void addBarAction(const std::string& key, const std::string& title, std::function<void()> action);

    // A widget that floats over every page (the DJ panel): a child of the home screen, kept above the pages; it
    // places itself within the home screen.
    void addOverlay(QWidget* overlay);

    // The page's widget once it has been built, else null.
    QWidget* pageWidget(std::string_view key) const;

    // Called when the window is about to close: true when the program may exit.
    bool confirmExit();

  protected:
    // The search field and its hit list share the keyboard: Down moves into the hits, Enter opens the selected one,
    // Escape goes back to the field.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct PageSlot {
        QToolButton* button = nullptr;
        QWidget* holder = nullptr;  // in the stack: scrolls a page taller or wider than the window
        QWidget* content = nullptr; // the holder's widget, the page's parent
        QWidget* page = nullptr;
        PageFactory factory;
    };

    void addMissingPages();
    void buildPage(const std::string& key);
    void showCurrentPage();
    void retranslate();
    void renderDataFolderProblem();
    void renderSearch();
    void openSearchHitLater(int row);

    std::unique_ptr<HomeScreenState> state_;
    QWidget* m_pageBar = nullptr;
    QWidget* m_pageArea = nullptr;
    FlowLayout* m_pageButtonRow = nullptr;
    QButtonGroup* m_pageButtons = nullptr;
    QComboBox* language_ = nullptr;
    QLabel* m_languageLabel = nullptr;
    QLabel* m_dataFolderWarning = nullptr;
    QLineEdit* m_search = nullptr;       // "globalSearch"
    QWidget* m_searchPanel = nullptr;    // "globalSearchPanel": under the page bar while the field holds a query
    QLabel* m_searchNote = nullptr;      // "globalSearchNote"
    QListWidget* m_searchHits = nullptr; // "globalSearchHits"
    std::vector<SearchHit> m_shownHits;  // the hits the list shows, row by row
    QStackedWidget* m_stack = nullptr;
    std::map<std::string, PageSlot, std::less<>> m_slots;
    std::vector<std::pair<QToolButton*, std::string>> m_barActions; // button, title
    std::vector<QPointer<QWidget>> m_overlays;
    QHBoxLayout* m_barLayout = nullptr;
    Subscription stateChanges_;
    Subscription languageChanges_;
};

// Puts the exit guard on the top-level window: closing it asks HomeScreen::confirmExit first.
void installExitGuard(QWidget* window, HomeScreen* home);

} // namespace brovane::shell
