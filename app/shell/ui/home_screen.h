#pragma once
// The home screen: the page bar, the pages themselves, the language choice and the exit guard.

#include <QWidget>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QButtonGroup;
class QComboBox;
class QLabel;
class QStackedWidget;
class QAbstractButton;

namespace brovane::shell {

// What the home screen needs of the editing workspace, which lives in a later layer.
struct WorkspaceHooks {
    std::function<void()> beforeLeaving;       // run before every page change and before exit (may be empty)
    std::function<bool()> hasUnsavedChanges;   // true while SET A holds unsaved edits (may be empty)
    std::function<void()> markSessionClean;    // after the user chose to leave without saving (may be empty)
};

struct PageSpec {
    std::string key;    // objectName of its page-bar button: "page:<key>"
    std::string title;  // Albanian source text of its title
};

class HomeScreenState : public QWidget {
    Q_OBJECT
public:
    using PageFactory = std::function<QWidget*(QWidget* parent)>;

    static constexpr int kSynthPage = 12;

    explicit HomeScreenState(QWidget* parent = nullptr);

    // Every page, in page-bar order: Merge Pa4X first, Style Editor second, the synth page at index 12.
    static const std::vector<PageSpec>& pages();
    // The index of the page with that key, or -1.
    static int pageIndex(std::string_view key);

    // Installs the builder of a page; a page is built the first time it is shown and then kept, so it holds its
    // state while the user switches pages. Pages without a builder show their title and an empty body.
    void setPageFactory(int index, PageFactory factory);
    void setWorkspaceHooks(WorkspaceHooks hooks);

    int currentPage() const;
    // Runs the workspace's beforeLeaving first, then shows the page.
    void showPage(int index);
    QWidget* pageWidget(int index) const;

    // Called when the window is about to close: true when the program may exit. Asks "Ke punë të paruajtur"
    // when there is unsaved work; leaving without saving marks the journal clean.
    bool confirmExit();

    // Shown under the page bar when the data folder could not be created.
    void setDataFolderProblem(const QString& folder);

signals:
    void pageChanged(int index);

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildPage(int index);
    void retranslate();
    void chooseLanguage(int comboIndex);

    QWidget* pageBar_ = nullptr;
    QButtonGroup* pageButtons_ = nullptr;
    QComboBox* language_ = nullptr;
    QLabel* languageLabel_ = nullptr;
    QLabel* dataFolderWarning_ = nullptr;
    QString dataFolderProblem_;
    QStackedWidget* stack_ = nullptr;
    std::vector<PageFactory> factories_;
    std::vector<QWidget*> holders_;
    std::vector<bool> built_;
    WorkspaceHooks hooks_;
};

// Puts the exit guard on the top-level window: closing it asks HomeScreenState::confirmExit first.
void installExitGuard(QWidget* window, HomeScreenState* home);

}  // namespace brovane::shell
