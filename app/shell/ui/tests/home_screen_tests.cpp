#include "app/shell/app_modes.h"
#include "app/shell/app_settings.h"
#include "app/shell/translate.h"
#include "app/shell/ui/home_screen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace brovane::shell {
namespace {

namespace fs = std::filesystem;

class HomeScreenTest : public ::testing::Test {
protected:
    fs::path folder = fs::temp_directory_path() / ("brovane-home-" + std::to_string(::getpid()));
    void SetUp() override
    {
        fs::remove_all(folder);
        fs::create_directories(folder);
        ::setenv("BROVANE_DATA", folder.c_str(), 1);
        AppSettings::resetShared(folder / "cilesimet.json");
        setLaunchModes({});
        setCurrentLanguage("sq");
    }
    void TearDown() override { fs::remove_all(folder); }

    // Clicks the named button of the next modal dialog as soon as it opens.
    static void answerNextDialog(const char* buttonName)
    {
        QTimer::singleShot(0, [buttonName] {
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            auto* button = modal->findChild<QPushButton*>(buttonName);
            ASSERT_NE(button, nullptr);
            button->click();
        });
    }
};

TEST_F(HomeScreenTest, PageBarOrderAndSwitchingKeepsPages)
{
    HomeScreenState home;
    home.show();
    const auto& pages = HomeScreenState::pages();
    ASSERT_GE(pages.size(), 13u);
    EXPECT_EQ(pages[0].title, "Merge Pa4X");
    EXPECT_EQ(pages[1].title, "Style Editor");
    EXPECT_EQ(pages[HomeScreenState::kSynthPage].key, "synth");
    EXPECT_EQ(HomeScreenState::pageIndex("mergePa5x"), 2);
    EXPECT_EQ(HomeScreenState::pageIndex("nothing"), -1);
    EXPECT_EQ(home.currentPage(), 0);

    int leaving = 0;
    home.setWorkspaceHooks({[&] { ++leaving; }, {}, {}});
    int built = 0;
    home.setPageFactory(2, [&](QWidget* parent) {
        ++built;
        auto* w = new QLabel("merge pa5x", parent);
        w->setObjectName("pa5xBody");
        return w;
    });
    EXPECT_EQ(built, 0);  // pages are built when first shown

    auto* button = home.findChild<QAbstractButton*>("page:mergePa5x");
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(home.currentPage(), 2);
    EXPECT_EQ(leaving, 1);
    QWidget* page = home.pageWidget(2);
    ASSERT_NE(page, nullptr);

    home.showPage(0);
    home.showPage(2);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(home.pageWidget(2), page);
    EXPECT_EQ(leaving, 3);
    home.showPage(2);  // the page on show: nothing to leave
    EXPECT_EQ(leaving, 3);
}

TEST_F(HomeScreenTest, BridgeAndSynthModesStartOnTheSynthPage)
{
    setLaunchModes(parseArguments({"--bridge"}));
    {
        HomeScreenState home;
        home.show();
        EXPECT_EQ(home.currentPage(), HomeScreenState::kSynthPage);
        EXPECT_TRUE(home.findChild<QWidget*>("pageBar")->isVisible());
    }
    setLaunchModes(parseArguments({"--synth"}));
    HomeScreenState home;
    home.show();
    EXPECT_EQ(home.currentPage(), HomeScreenState::kSynthPage);
    EXPECT_FALSE(home.findChild<QWidget*>("pageBar")->isVisible());
}

TEST_F(HomeScreenTest, ExitGuardAsksOnlyWithUnsavedWork)
{
    HomeScreenState home;
    bool unsaved = false;
    int cleaned = 0;
    int leaving = 0;
    home.setWorkspaceHooks({[&] { ++leaving; }, [&] { return unsaved; }, [&] { ++cleaned; }});

    EXPECT_TRUE(home.confirmExit());
    EXPECT_EQ(leaving, 1);
    EXPECT_EQ(cleaned, 0);

    unsaved = true;
    answerNextDialog("exitStay");
    EXPECT_FALSE(home.confirmExit());
    EXPECT_EQ(cleaned, 0);

    answerNextDialog("exitLeave");
    EXPECT_TRUE(home.confirmExit());
    EXPECT_EQ(cleaned, 1);

    // The guard on the window: a refused close keeps the window open.
    QWidget window;
    auto* inner = new HomeScreenState(&window);
    inner->setWorkspaceHooks({{}, [] { return true; }, {}});
    installExitGuard(&window, inner);
    window.show();
    answerNextDialog("exitStay");
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    answerNextDialog("exitLeave");
    EXPECT_TRUE(window.close());
}

TEST_F(HomeScreenTest, LanguageChoiceTranslatesAndIsStored)
{
    HomeScreenState home;
    auto* language = home.findChild<QComboBox*>("language");
    ASSERT_NE(language, nullptr);
    EXPECT_EQ(language->count(), 9);
    auto* sounds = home.findChild<QAbstractButton*>("page:sounds");
    EXPECT_EQ(sounds->text(), "Tingujt");

    language->setCurrentIndex(language->findData("en"));
    EXPECT_EQ(sounds->text(), "Sounds");
    EXPECT_EQ(AppSettings::load(folder / "cilesimet.json").language(), "en");

    language->setCurrentIndex(language->findData("el"));  // other languages read the English table
    EXPECT_EQ(sounds->text(), "Sounds");

    // A new home screen starts in the stored language.
    setCurrentLanguage("sq");
    AppSettings::resetShared(folder / "cilesimet.json");
    HomeScreenState again;
    EXPECT_EQ(again.findChild<QAbstractButton*>("page:sounds")->text(), "Sounds");
    setCurrentLanguage("sq");
}

TEST_F(HomeScreenTest, DataFolderProblemIsShownAndScreenIsGrabbed)
{
    HomeScreenState home;
    home.resize(1280, 720);
    home.setDataFolderProblem("/nowhere/Brovane");
    home.show();
    auto* warning = home.findChild<QLabel*>("dataFolderWarning");
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(warning->isVisible());
    EXPECT_TRUE(warning->text().contains("/nowhere/Brovane"));

    home.setDataFolderProblem({});
    EXPECT_FALSE(warning->isVisible());
    // For a reviewer: what the home screen looks like.
    const QString png = QStringLiteral(BROVANE_BUILD_DIR) + "/home_screen.png";
    EXPECT_TRUE(home.grab().save(png));
}

}  // namespace
}  // namespace brovane::shell
