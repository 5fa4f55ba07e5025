// The home screen's search as a user meets it: a query typed into the field, the hits under the page bar in either
// language, a hit clicked open on its page, and a set with banks that do not read.
#include "app/viewers/global_search.h"
#include "app/viewers/ui/set_library_page.h"
#include "app/viewers/ui/sounds_panel.h"

#include "app/analysis/ui/analysis_pages.h"

#include "app/formats/set_folder.h"
#include "app/shell/ui/home_screen.h"

#include "testing/qt/albanian_texts.h"
#include "testing/qt/screenshots.h"
#include "testing/scratch_folder.h"
#include "testing/screens/page_context_fixture.h"
#include "testing/sound_usage_fixtures.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace brovane::viewers {
namespace {

namespace bt = brovane::testing;

// Drives the home screen's search with real key and mouse events over three scratch SETs: one open
// as SET A, one as SET B and one in a library folder. The constructor does the whole setup, so a
// test starts with both sets indexed, the pages registered and the window shown. A test then types
// a query, compares the hits as exact row texts, and opens one by click or key. What opened is
// checked on the target page's widgets and in the workspace's focus and log. Each test builds its
// own instance, so no query, language or focus carries over between tests.
struct SearchRoad {
    // The argument replaces the contents of SET A alone. SET B and the library's set are written
    // from the standard fixture, so a bank spoiled by a test can be blamed on SET A only.
    explicit SearchRoad(bt::FileTree files = bt::usageSetFiles())
    {
        bt::writeTree(fx.folder / "A.SET", files);
        bt::writeTree(fx.folder / "B.SET", bt::usageSetFiles());
        bt::writeTree(fx.folder / "library" / "Koleksioni.SET", bt::usageSetFiles());
        // The setting holds a list of folders, and the entry is the parent of Koleksioni.SET, not
        // the set itself. It is written before the pages and the search are created.
        fx.settings.set("library", shell::Json::array({(fx.folder / "library").string()}));
        // Opening hands out a ticket that must go back with the finished index. The index is
        // loaded from the workspace's own document, so the open has to come first. Everything runs
        // in line here, so there is no wait for SET A or SET B in the tests.
        const auto ticket = workspace->openSetA(formats::readSetDocument(fx.folder / "A.SET"));
        workspace->finishIndexA(ticket, workspace->loadResourceIndex(*workspace->setA().document));
        const auto ticketB = workspace->openSetB(formats::readSetDocument(fx.folder / "B.SET"));
        workspace->finishIndexB(ticketB, workspace->loadResourceIndex(*workspace->setB().document));
        registerSoundsPage(home, workspace);
        analysis::registerAnalysisPages(home, workspace);
        registerSetLibraryPage(home, workspace);
        home.state().setSearchSource(std::make_shared<GlobalSearch>(workspace, home.state().context()));
        home.resize(1180, 760);
        home.show();
        // findChild gives null when no descendant has that object name, so renaming one of these
        // widgets shows up first as a failed ASSERT_NE in the first test.
        field = home.findChild<QLineEdit*>("globalSearch");
        hits = home.findChild<QListWidget*>("globalSearchHits");
        note = home.findChild<QLabel*>("globalSearchNote");
    }

    // Replaces the query instead of adding to it. The characters arrive one by one, so the search
    // also sees each prefix: "bet" passes through "b" and "be". Events are processed before
    // returning, so the rows can be read at once.
    void type(const QString& text)
    {
        field->clear();
        QTest::keyClicks(field, text);
        QApplication::processEvents();
    }
    // True only if the picture was saved and has more than two distinct colours, which a blank
    // window would not. The picture is not compared with a reference here.
    bool shoot(const char* state)
    {
        QApplication::processEvents();
        const auto image = bt::saveScreenshot(home, "home", state);
        return image && bt::distinctColours(*image) > 2;
    }
    // Clicks the hit shown with that text.
    bool click(const std::string& text)
    {
        // The whole row text must match, and exactly once: a missing hit and a doubled one both
        // return false.
        const auto found = hits->findItems(QString::fromStdString(text), Qt::MatchExactly);
        if (found.size() != 1)
            return false;
        // Item rectangles are in viewport coordinates, so the click goes to the viewport and not
        // to the list widget.
        QTest::mouseClick(hits->viewport(), Qt::LeftButton, {}, hits->visualItemRect(found.front()).center());
        QApplication::processEvents();
        return true;
    }
    std::vector<std::string> rows() const
    {
        std::vector<std::string> texts;
        for (int i = 0; i < hits->count(); ++i)
            texts.push_back(hits->item(i)->text().toStdString());
        return texts;
    }

    // Declared first because the initialisers of workspace and home below use its folder and
    // context. Members are destroyed in reverse order, so the home screen goes before the
    // workspace, and both before the fixture. Reordering these three breaks that.
    bt::PageContextFixture fx;
    std::shared_ptr<merge::MergeWorkspace> workspace =
        std::make_shared<merge::MergeWorkspace>(fx.folder / "sesioni.json", false);
    shell::HomeScreen home{fx.context};
    // The three pointers are borrowed: the widgets belong to the home screen and live as long as
    // it does.
    QLineEdit* field = nullptr;
    QListWidget* hits = nullptr;
    QLabel* note = nullptr;
};

TEST(GlobalSearchRoad, HitsInBothLanguagesAndAKeyboardSetOpenedOnTheSoundsPage)
{
    SearchRoad road;
    ASSERT_NE(road.field, nullptr);
    ASSERT_NE(road.hits, nullptr);
    ASSERT_NE(road.note, nullptr);
    EXPECT_FALSE(road.home.findChild<QWidget*>("globalSearchPanel")->isVisible()) << "no query, no hits";

    road.type("a");
    EXPECT_TRUE(road.hits->isVisible());
    const auto albanian = road.rows();
    EXPECT_NE(std::find(albanian.begin(), albanian.end(), "Alpha  ·  Stil  ·  SET A · USER01/1"), albanian.end());
    EXPECT_NE(std::find(albanian.begin(), albanian.end(), "Alpha  ·  Stil i bibliotekës  ·  Koleksioni.SET · USER01/1"),
              albanian.end());
    // The expected number comes from the rows themselves, so the note is held to the list and not
    // to a count fixed for this fixture.
    EXPECT_EQ(road.note->text().toStdString(), "Gjetje: " + std::to_string(albanian.size()));
    EXPECT_TRUE(road.shoot("search-hits-sq"));

    // The query stays in the field, so the rows read next are the same search written again in
    // English, without any new typing.
    road.home.state().chooseLanguage("en");
    QApplication::processEvents();
    const auto english = road.rows();
    EXPECT_NE(std::find(english.begin(), english.end(), "Alpha  ·  Library style  ·  Koleksioni.SET · USER01/1"),
              english.end());
    EXPECT_EQ(road.note->text().toStdString(), "Hits: " + std::to_string(english.size()));
    EXPECT_EQ(road.field->placeholderText().toStdString(), "Search the SETs and the library");
    EXPECT_EQ(bt::albanianTextsShown(*road.home.findChild<QWidget*>("globalSearchPanel")), std::vector<std::string>{});
    EXPECT_TRUE(road.shoot("search-hits-en"));
    road.home.state().chooseLanguage("sq");

    // Neither case nor the diaeresis counts: "LÏVE" finds "Live". Both sets hold that name, so
    // only the end of the row tells the hits apart, SET A first.
    road.type("LÏVE");
    ASSERT_EQ(road.rows(), (std::vector<std::string>{"Live  ·  Keyboard Set  ·  SET A · USER01.PRF/1",
                                                     "Live  ·  Keyboard Set  ·  SET B · USER01.PRF/1"}));
    ASSERT_TRUE(road.click("Live  ·  Keyboard Set  ·  SET A · USER01.PRF/1"));
    EXPECT_EQ(road.home.state().currentPage(), "sounds");
    EXPECT_EQ(road.workspace->searchFocusItem(), "Live");
    auto* pageSearch = road.home.pageWidget("sounds")->findChild<QLineEdit*>("sndSearch");
    ASSERT_NE(pageSearch, nullptr);
    EXPECT_EQ(pageSearch->text().toStdString(), "Live") << "the sounds page shows the hit";
    auto* tabs = road.home.pageWidget("sounds")->findChild<QTabWidget*>("sndTabs");
    ASSERT_NE(tabs, nullptr);
    // The tab is known by its object name, which does not depend on the language shown.
    EXPECT_EQ(tabs->currentWidget()->objectName(), "sndTab4") << "on its Keyboard Sets tab";
    EXPECT_EQ(road.workspace->logLines().front(), "U gjet: Live (SET A · USER01.PRF/1)");
    EXPECT_TRUE(road.field->text().isEmpty());
    EXPECT_FALSE(road.home.findChild<QWidget*>("globalSearchPanel")->isVisible());
    EXPECT_TRUE(road.shoot("search-opened-sounds"));

    // A style of SET B opens the style catalogue on SET B.
    road.type("gamma");
    // SET A is written from the same files, so the name alone would not pick the side. The full
    // row text does, and the checked side button below proves it.
    ASSERT_TRUE(road.click("Gamma  ·  Stil  ·  SET B · USER01/3"));
    EXPECT_EQ(road.home.state().currentPage(), "styles");
    EXPECT_EQ(road.workspace->searchFocusStyle(), "Gamma");
    QWidget* catalogue = road.home.pageWidget("styles");
    ASSERT_NE(catalogue, nullptr);
    EXPECT_EQ(catalogue->findChild<QLineEdit*>("catSearch")->text().toStdString(), "Gamma");
    EXPECT_TRUE(catalogue->findChild<QPushButton*>("catSideB")->isChecked());
    EXPECT_TRUE(road.shoot("search-opened-styles"));

    // Enter in the field opens the first hit, SET A's Beta: the catalogue already on show turns to SET A.
    road.type("bet");
    // No row is selected beforehand. The page's search then holds the hit's full name "Beta", not
    // the typed "bet".
    QTest::keyClick(road.field, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(road.workspace->searchFocusStyle(), "Beta");
    EXPECT_EQ(catalogue->findChild<QLineEdit*>("catSearch")->text().toStdString(), "Beta");
    EXPECT_TRUE(catalogue->findChild<QPushButton*>("catSideA")->isChecked());
}

TEST(GlobalSearchRoad, TheKeyboardMovesThroughTheHitsAndOpensTheSelectedOne)
{
    SearchRoad road;
    road.home.activateWindow();
    // A widget has keyboard focus only while its window is active, so without this wait the
    // hasFocus checks below could fail for no fault of the search.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&road.home));
    road.field->setFocus();
    const auto key = [&](QWidget* widget, Qt::Key k) {
        QTest::keyClick(widget, k);
        QApplication::processEvents();
    };

    road.type("zzz");
    key(road.field, Qt::Key_Down);
    EXPECT_TRUE(road.field->hasFocus()) << "no hits to move into";

    road.type("LÏVE");
    ASSERT_EQ(road.rows(), (std::vector<std::string>{"Live  ·  Keyboard Set  ·  SET A · USER01.PRF/1",
                                                     "Live  ·  Keyboard Set  ·  SET B · USER01.PRF/1"}));
    key(road.field, Qt::Key_Down);
    EXPECT_TRUE(road.hits->hasFocus());
    EXPECT_EQ(road.hits->currentRow(), 0) << "the first hit is selected";
    // Each step: the key, the row selected after it.
    const std::vector<std::pair<Qt::Key, int>> steps{
        {Qt::Key_Down, 1}, {Qt::Key_Down, 1}, {Qt::Key_Up, 0}, {Qt::Key_Up, 0}, {Qt::Key_Down, 1}};
    // The repeated keys test both ends. From row 0 the selection goes 1, 1, 0, 0, 1: it neither
    // wraps round nor leaves the list. It ends on row 1, which the language switch below relies
    // on.
    for (const auto& [k, row] : steps) {
        key(road.hits, k);
        EXPECT_EQ(road.hits->currentRow(), row) << "after key " << k;
    }

    // The list written anew in the other language keeps the hit selected.
    road.home.state().chooseLanguage("en");
    QApplication::processEvents();
    EXPECT_EQ(road.hits->currentRow(), 1);
    EXPECT_TRUE(road.hits->hasFocus());
    road.home.state().chooseLanguage("sq");
    QApplication::processEvents();

    key(road.hits, Qt::Key_Escape);
    EXPECT_TRUE(road.field->hasFocus()) << "Escape returns to the field";
    EXPECT_EQ(road.field->text().toStdString(), "LÏVE") << "with the query kept";
    EXPECT_TRUE(road.hits->isVisible());

    // Row 1 was selected before Escape, so landing on row 0 shows that entering the list from the
    // field starts over.
    key(road.field, Qt::Key_Down);
    EXPECT_EQ(road.hits->currentRow(), 0) << "back in the list at the first hit";
    key(road.hits, Qt::Key_Down);
    EXPECT_TRUE(road.shoot("search-keyboard-selected"));
    key(road.hits, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(road.home.state().currentPage(), "sounds");
    EXPECT_EQ(road.workspace->searchFocusItem(), "Live");
    // Both hits are named "Live", so the focus item cannot tell them apart. Only the log line
    // shows that row 1, SET B, was opened.
    EXPECT_EQ(road.workspace->logLines().front(), "U gjet: Live (SET B · USER01.PRF/1)") << "the selected hit opened";
    EXPECT_TRUE(road.field->text().isEmpty());
    EXPECT_FALSE(road.home.findChild<QWidget*>("globalSearchPanel")->isVisible());
}

// A style of the library opens the library page showing it: its name is the page's query, its hit the marked one.
TEST(GlobalSearchRoad, ALibraryStyleOpensTheLibraryWithThatStyleMarked)
{
    SearchRoad road;
    road.type("alpha");
    // The library is read on a worker: its hits come when it is in.
    const std::string hit = "Alpha  ·  Stil i bibliotekës  ·  Koleksioni.SET · USER01/1";
    // Polls until the hit appears or the wait times out. Each pass runs the fixture's pending UI
    // work, which is how the worker's result gets into the list.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        road.fx.uiThread.runPending();
        const auto rows = road.rows();
        return std::find(rows.begin(), rows.end(), hit) != rows.end();
    }));
    ASSERT_TRUE(road.click(hit));
    EXPECT_EQ(road.home.state().currentPage(), "library");
    QWidget* library = road.home.pageWidget("library");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->findChild<QLineEdit*>("libSearch")->text().toStdString(), "Alpha");
    // The page's own scan of the library comes in on a worker too; then the hit of that set's style is marked.
    QWidget* marked = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        road.fx.uiThread.runPending();
        // Cleared on every pass, because the page may have rebuilt its rows since the last one and
        // an old pointer could then dangle.
        marked = nullptr;
        for (QWidget* row : library->findChildren<QWidget*>())
            if (row->objectName().startsWith("libHit") && row->property("focused").toBool() && row->isVisible())
                marked = row;
        return marked != nullptr;
    }));
    const QList<QLabel*> texts = marked->findChildren<QLabel*>();
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.front()->text().toStdString(), "Alpha");
    EXPECT_TRUE(road.shoot("search-opened-library"));

    // A query of the user's own marks nothing.
    auto* pageSearch = library->findChild<QLineEdit*>("libSearch");
    // The text typed is the same "Alpha" that the hit had put there, so the mark must depend on
    // how the query arrived and not on its wording.
    pageSearch->clear();
    QTest::keyClicks(pageSearch, "Alpha");
    QApplication::processEvents();
    for (QWidget* row : library->findChildren<QWidget*>()) {
        if (row->objectName().startsWith("libHit") && row->isVisible()) {
            EXPECT_FALSE(row->property("focused").toBool()) << row->objectName().toStdString();
        }
    }
}

TEST(GlobalSearchRoad, BanksThatDoNotReadAreNamedUnderTheHits)
{
    bt::FileTree files = bt::usageSetFiles();
    // Adds one bank that does not parse beside the good ones. Its key is the path inside the set,
    // the same text the note shows for it.
    files["PAD/USER02.PAD"] = bt::Bytes(40, 0x5A);
    SearchRoad road(files);
    road.type("hit");
    // The readable bank of SET A still gives its hit: a bank that fails costs only its own
    // contents.
    EXPECT_EQ(road.rows(), (std::vector<std::string>{"Hit  ·  Pad  ·  SET A · USER01.PAD/1",
                                                     "Hit  ·  Pad  ·  SET B · USER01.PAD/1"}));
    EXPECT_EQ(road.note->text().toStdString(), "Gjetje: 2  ·  S'u lexuan: SET A: PAD/USER02.PAD");
    EXPECT_TRUE(road.shoot("search-unread-sq"));
    road.home.state().chooseLanguage("en");
    QApplication::processEvents();
    EXPECT_EQ(road.note->text().toStdString(), "Hits: 2  ·  Could not be read: SET A: PAD/USER02.PAD");
    EXPECT_EQ(bt::albanianTextsShown(*road.home.findChild<QWidget*>("globalSearchPanel")), std::vector<std::string>{});
    EXPECT_TRUE(road.shoot("search-unread-en"));

    road.type("zzz");
    // With no hits, "Nothing found." takes the place of the count, but the unread bank is still
    // named, so an empty result is not taken for a complete search. The note stays while the list
    // is hidden.
    EXPECT_EQ(road.note->text().toStdString(), "Nothing found.  ·  Could not be read: SET A: PAD/USER02.PAD");
    EXPECT_FALSE(road.hits->isVisible());
}

} // namespace
} // namespace brovane::viewers
