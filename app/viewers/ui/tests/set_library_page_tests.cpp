// The "Biblioteka" page from the home screen: a folder added through the scripted picker, its sets listed, a style
// searched, a KST handed to the Pa5X page and a Pa4X set opened as SET A on the Merge page.
#include "app/viewers/ui/kst_browser_page.h"
#include "app/viewers/ui/set_library_page.h"

#include "app/shell/ui/home_screen.h"

#include "testing/pa4x_set_fixture.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/qt/screenshots.h"
#include "testing/screens/page_context_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace brovane::viewers {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

TEST(SetLibraryPage, AddsAFolderSearchesAndOpensSetsOnTheirPages)
{
    bt::PageContextFixture fx;
    auto workspace = std::make_shared<merge::MergeWorkspace>(fx.folder.path() / "sesioni.json", false);
    const fs::path library = fx.folder.path() / "Sets";
    bt::smallPa4xSet().writeTo(library / "Studio/Mine.SET");
    bt::writeKstFolder(
        library / "Live.KST",
        {.styles = {bt::typicalKstStyle("Bolero")}, .pads = {}, .keyboardSets = {}, .soundBanks = false});
    shell::HomeScreen home(fx.context);
    registerKstBrowserPage(home, workspace);
    registerSetLibraryPage(home, workspace);
    // The Merge page stands in as a plain page: the library only needs the home screen to show it.
    home.registerPage("mergePa4x", "Merge Pa4X",
                      [](shell::PageContext&, QWidget* parent) { return new QWidget(parent); });
    home.resize(1100, 700);
    home.show();
    QTest::mouseClick(home.findChild<QAbstractButton*>("page:library"), Qt::LeftButton);
    auto* page = dynamic_cast<SetLibraryPage*>(home.pageWidget("library"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->findChild<QLabel*>("libStatus")->text(),
              "Biblioteka vetëm lexon: asnjë skedar nuk ndryshohet. 0 SET-e të gjetura.");
    bt::saveScreenshot(*page, "library", "empty");

    fx.fileDialogs.answerNext(library.string());
    page->findChild<QPushButton*>("libAdd")->click();
    QApplication::processEvents();
    EXPECT_EQ(page->findChild<QLabel*>("libStatus")->text(),
              "Biblioteka vetëm lexon: asnjë skedar nuk ndryshohet. 2 SET-e të gjetura.");
    ASSERT_NE(page->findChild<QWidget*>("libFolder0"), nullptr);
    EXPECT_NE(page->findChild<QPushButton*>("libOpenKst0"), nullptr); // Live.KST sorts first
    EXPECT_NE(page->findChild<QPushButton*>("libOpenA1"), nullptr);
    bt::saveScreenshot(*page, "library", "sets");

    auto* search = page->findChild<QLineEdit*>("libSearch");
    QTest::keyClicks(search, " ballad");
    QApplication::processEvents();
    EXPECT_EQ(search->text(), " ballad"); // the field kept its text through the rebuilds
    ASSERT_NE(page->findChild<QWidget*>("libHit0"), nullptr);
    EXPECT_EQ(page->findChild<QWidget*>("libHit1"), nullptr);
    EXPECT_EQ(page->findChild<QPushButton*>("libOpenA0"), nullptr);
    bt::saveScreenshot(*page, "library", "search-hits");
    search->clear();

    page->findChild<QPushButton*>("libOpenKst0")->click();
    EXPECT_EQ(home.state().currentPage(), "kstBrowser");
    auto* browser = dynamic_cast<KstBrowserPage*>(home.pageWidget("kstBrowser"));
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(browser->state().document());
    EXPECT_EQ(browser->state().document()->path, library / "Live.KST");
    EXPECT_FALSE(workspace->kstPathToOpen());

    QTest::mouseClick(home.findChild<QAbstractButton*>("page:library"), Qt::LeftButton);
    page->findChild<QPushButton*>("libOpenA1")->click();
    EXPECT_EQ(home.state().currentPage(), "mergePa4x");
    ASSERT_TRUE(workspace->setA().document);
    EXPECT_EQ(workspace->setA().document->path, library / "Studio/Mine.SET");

    // A style inside the KST is found too, and its hit opens the KST where KST sets open.
    QTest::mouseClick(home.findChild<QAbstractButton*>("page:library"), Qt::LeftButton);
    QTest::keyClicks(search, "bolero");
    QApplication::processEvents();
    ASSERT_NE(page->findChild<QWidget*>("libHit0"), nullptr);
    EXPECT_EQ(page->findChild<QWidget*>("libHit1"), nullptr);
    EXPECT_EQ(page->findChild<QPushButton*>("libHitB0"), nullptr);
    ASSERT_NE(page->findChild<QPushButton*>("libHitKst0"), nullptr);
    bt::saveScreenshot(*page, "library", "search-kst-hit");
    page->findChild<QPushButton*>("libHitKst0")->click();
    EXPECT_EQ(home.state().currentPage(), "kstBrowser");
    search->clear();

    // The chip's delete control takes the folder out again.
    QTest::mouseClick(home.findChild<QAbstractButton*>("page:library"), Qt::LeftButton);
    page->findChild<QAbstractButton*>("libRemove0")->click();
    QApplication::processEvents();
    EXPECT_EQ(page->findChild<QWidget*>("libFolder0"), nullptr);
    EXPECT_EQ(fx.settings.get("library"), shell::Json::array());
}

} // namespace
} // namespace brovane::viewers
