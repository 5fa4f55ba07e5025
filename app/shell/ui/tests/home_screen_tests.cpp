/*
 * These tests drive a real home screen through its state object and its widgets, which they look
 * up by object name. A page is registered as a factory under a key, shown by a click on its button
 * or by showPage, and checked through pageWidget. Hooks given to the state count what happens when
 * a page is left or the program is about to close. The fixture supplies the context, the settings
 * and an interaction whose answers are queued before the call that asks. In each test the fixture
 * is declared before the screen that borrows its context, so it is destroyed after it.
 */
#include "app/shell/ui/home_screen.h"
#include "testing/qt/screenshots.h"
#include "testing/screens/page_context_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace brovane::shell {
namespace {

using testing::PageContextFixture;

TEST(HomeScreen, PageBarOrderAndSwitchingKeepsPages)
{
    PageContextFixture fx;
    HomeScreen home(fx.context);
    home.show();
    const auto& pages = home.state().pages();
    // Stops the test here if the bar is shorter, because index 12 is read below.
    ASSERT_GE(pages.size(), 13u);
    EXPECT_EQ(pages[0].title, "Merge Pa4X");
    EXPECT_EQ(pages[1].title, "Style Editor");
    EXPECT_EQ(pages[12].key, kSynthPageKey);
    EXPECT_EQ(pages[2].key, "mergePa5x");
    EXPECT_EQ(home.state().page("nothing"), nullptr);
    EXPECT_EQ(home.state().currentPage(), "mergePa4x");

    int leaving = 0;
    // The three hooks are, in order, leaving a page, whether work is unsaved, and cleaning up. The
    // last two are left empty, so switching pages has to work without them.
    home.state().setWorkspaceHooks({[&] { ++leaving; }, {}, {}});
    int built = 0;
    home.registerPage("mergePa5x", "Merge Pa5X", [&](PageContext&, QWidget* parent) {
        ++built;
        auto* w = new QLabel("merge pa5x", parent);
        w->setObjectName("pa5xBody");
        return w;
    });
    EXPECT_EQ(built, 0); // pages are built when first shown

    // Page buttons are named "page:" followed by the page key.
    auto* button = home.findChild<QAbstractButton*>("page:mergePa5x");
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(home.state().currentPage(), "mergePa5x");
    EXPECT_EQ(leaving, 1);
    QWidget* page = home.pageWidget("mergePa5x");
    ASSERT_NE(page, nullptr);

    // Two more switches bring the leaving count from 1 to 3. The built count stays at 1 and the
    // pointer stays the same, so a page keeps its widget, and what the user did in it, while
    // another page is on show.
    home.state().showPage("mergePa4x");
    home.state().showPage("mergePa5x");
    EXPECT_EQ(built, 1);
    EXPECT_EQ(home.pageWidget("mergePa5x"), page);
    EXPECT_EQ(leaving, 3);
    home.state().showPage("mergePa5x"); // the page on show: nothing to leave
    EXPECT_EQ(leaving, 3);
}

TEST(HomeScreen, APageRegisteredWhileOnShowReplacesItsPlaceholder)
{
    PageContextFixture fx;
    HomeScreen home(fx.context);
    home.show();
    QWidget* placeholder = home.pageWidget("mergePa4x");
    ASSERT_NE(placeholder, nullptr);
    EXPECT_NE(placeholder->findChild<QLabel*>("pageTitle"), nullptr);

    // This page is on show, so its factory has to run at once and the new widget has to be visible
    // without another switch. The tools page is registered while hidden and is opened by its
    // button further down.
    home.registerPage("mergePa4x", "Merge Pa4X", [](PageContext&, QWidget* parent) { return new QLabel(parent); });
    home.registerPage("tools", "Vegla", [](PageContext&, QWidget* parent) { return new QLabel("vegla", parent); });
    QWidget* real = home.pageWidget("mergePa4x");
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(real->findChild<QLabel*>("pageTitle"), nullptr);
    EXPECT_TRUE(real->isVisible());

    auto* tools = home.findChild<QAbstractButton*>("page:tools");
    ASSERT_NE(tools, nullptr);
    QTest::mouseClick(tools, Qt::LeftButton);
    ASSERT_NE(home.pageWidget("tools"), nullptr);
    // The cast relies on pageWidget handing back the very label the factory made, not a container
    // round it.
    EXPECT_EQ(static_cast<QLabel*>(home.pageWidget("tools"))->text(), "vegla");
}

TEST(HomeScreen, BridgeAndSynthModesStartOnTheSynthPage)
{
    {
        // With only the first flag set the synth page opens first and the bar stays. With both
        // set, as below, the start page is the same but the bar is hidden. The inner block ends
        // the first screen and its fixture before the second pair is made.
        PageContextFixture fx({true, false});
        HomeScreen home(fx.context);
        home.show();
        EXPECT_EQ(home.state().currentPage(), kSynthPageKey);
        EXPECT_TRUE(home.findChild<QWidget*>("pageBar")->isVisible());
    }
    PageContextFixture fx({true, true});
    HomeScreen home(fx.context);
    home.show();
    EXPECT_EQ(home.state().currentPage(), kSynthPageKey);
    EXPECT_FALSE(home.findChild<QWidget*>("pageBar")->isVisible());
}

TEST(HomeScreen, ExitGuardAsksOnlyWithUnsavedWork)
{
    PageContextFixture fx;
    HomeScreen home(fx.context);
    bool unsaved = false;
    int cleaned = 0;
    int leaving = 0;
    // The unsaved hook reads a local variable, so the test can change the answer between calls
    // without setting the hooks again.
    home.state().setWorkspaceHooks({[&] { ++leaving; }, [&] { return unsaved; }, [&] { ++cleaned; }});

    // With nothing unsaved the exit is allowed without a question, yet the leaving hook has run.
    // Cleaning up is not called here, nor after the answer to stay; it runs once the user chooses
    // to leave unsaved work.
    EXPECT_TRUE(home.confirmExit());
    EXPECT_EQ(leaving, 1);
    EXPECT_EQ(cleaned, 0);

    unsaved = true;
    fx.interaction.answerNext("exitStay");
    EXPECT_FALSE(home.confirmExit());
    EXPECT_EQ(cleaned, 0);

    fx.interaction.answerNext("exitLeave");
    EXPECT_TRUE(home.confirmExit());
    EXPECT_EQ(cleaned, 1);

    // The guard on the window: a refused close keeps the window open.
    QWidget window;
    // The window owns this screen, and both go before the fixture at the end of the test.
    auto* inner = new HomeScreen(fx.context, &window);
    inner->state().setWorkspaceHooks({{}, [] { return true; }, {}});
    installExitGuard(&window, inner);
    window.show();
    fx.interaction.answerNext("exitStay");
    // QWidget::close returns false when the close event is refused, which is how the guard's
    // answer reaches the caller.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    fx.interaction.answerNext("exitLeave");
    EXPECT_TRUE(window.close());
    // Two questions came from confirmExit and two from closing the window. The first confirmExit
    // added none, otherwise there would be five.
    EXPECT_EQ(fx.interaction.askedKeys(), std::vector<std::string>(4, "exitGuard"));
}

TEST(HomeScreen, LanguageChoiceTranslatesAndIsStored)
{
    PageContextFixture fx;
    // Held by pointer so that this screen can be destroyed before its successor is built from the
    // stored settings.
    auto home = std::make_unique<HomeScreen>(fx.context);
    auto* language = home->findChild<QComboBox*>("language");
    ASSERT_NE(language, nullptr);
    EXPECT_EQ(language->count(), 9);
    auto* sounds = home->findChild<QAbstractButton*>("page:sounds");
    EXPECT_EQ(sounds->text(), "Tingujt");

    // The entry is found by its language code, not its position. The same button pointer is read
    // before and after, so the texts change in place, and the file is read back straight away, so
    // the choice is saved without closing the screen.
    language->setCurrentIndex(language->findData("en"));
    EXPECT_EQ(sounds->text(), "Sounds");
    EXPECT_EQ(AppSettings::load(fx.folder / "cilesimet.json").language(), "en");

    language->setCurrentIndex(language->findData("el")); // other languages read the English table
    EXPECT_EQ(sounds->text(), "Sounds");

    // A new home screen starts in the stored language.
    home.reset();
    PageContextFixture again;
    // The second fixture takes its settings from the first one's file before the screen is built.
    // The combo box must come back as "el" although the texts are English: the user's choice is
    // stored, not the table it falls back to.
    again.settings = AppSettings::load(fx.folder / "cilesimet.json");
    HomeScreen next(again.context);
    EXPECT_EQ(next.findChild<QAbstractButton*>("page:sounds")->text(), "Sounds");
    EXPECT_EQ(next.findChild<QComboBox*>("language")->currentData().toString(), "el");
}

TEST(HomeScreen, DataFolderProblemIsShownAndScreenIsGrabbed)
{
    PageContextFixture fx;
    HomeScreen home(fx.context);
    home.resize(1280, 720);
    // Set before the first show, so the warning has to be there when the screen appears. isVisible
    // is true only once the parents are shown too, which is why the check follows show.
    home.state().setDataFolderProblem("/nowhere/Brovane");
    home.show();
    auto* warning = home.findChild<QLabel*>("dataFolderWarning");
    ASSERT_NE(warning, nullptr);
    EXPECT_TRUE(warning->isVisible());
    EXPECT_TRUE(warning->text().contains("/nowhere/Brovane"));
    // For a reviewer: what the home screen looks like with the warning.
    EXPECT_TRUE(testing::saveScreenshot(home, "home", "dataFolderProblem"));

    // Clearing the problem hides the same label while the screen stays open.
    home.state().setDataFolderProblem({});
    EXPECT_FALSE(warning->isVisible());
}

} // namespace
} // namespace brovane::shell
