// Every screen of the shell grabbed for a reviewer (build/screenshots): the home screen in Albanian and English,
// every page of its bar, and its dialogs. Each grab must have drawn something.
#include "app/shell/home_screen_state.h"
#include "app/shell/session_restore.h"
#include "app/shell/translator.h"
#include "app/shell/ui/home_screen.h"
#include "app/shell/ui/qt_interaction.h"
#include "testing/qt/screenshots.h"
#include "testing/screens/page_context_fixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <set>

namespace brovane::shell {
namespace {

using testing::PageContextFixture;

void expectDrawn(const std::optional<QImage>& image)
{
    ASSERT_TRUE(image.has_value());
    EXPECT_GT(testing::distinctColours(*image), 2);
}

// Every page button is shown whole: as tall and as wide as its text needs, inside the bar, with no scroll bar
// anywhere on the home screen over them. Returns the number of rows the buttons take: where one row is not wide
// enough, the bar wraps.
int expectWholeButtons(QWidget& home)
{
    auto* area = home.findChild<QWidget*>("pageButtons");
    EXPECT_NE(area, nullptr);
    if (area == nullptr)
        return 0;
    for (auto* bar : home.findChildren<QScrollBar*>())
        EXPECT_FALSE(bar->isVisible() && area->isAncestorOf(bar));
    std::set<int> rows;
    for (auto* button : area->findChildren<QAbstractButton*>()) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_GE(button->width(), button->sizeHint().width());
        EXPECT_GE(button->height(), button->sizeHint().height());
        EXPECT_TRUE(area->rect().contains(button->geometry()));
        EXPECT_EQ(button->visibleRegion(), QRegion(button->rect()));
        rows.insert(button->y());
    }
    return static_cast<int>(rows.size());
}

TEST(Screenshots, HomeScreenInEachShippedLanguageAndEveryPage)
{
    for (const char* language : {"sq", "en"}) {
        SCOPED_TRACE(language);
        PageContextFixture fx;
        fx.settings.set("language", language);
        HomeScreen home(fx.context);
        home.resize(1280, 720);
        home.show();
        expectDrawn(testing::saveScreenshot(home, "home", language));

        // At the window's first size every page button fits whole, in at most two rows.
        const int rows = expectWholeButtons(home);
        EXPECT_GE(rows, 1);
        EXPECT_LE(rows, 2);

        for (const PageEntry& page : home.state().pages()) {
            ASSERT_TRUE(home.state().showPage(page.key).ok());
            QWidget* widget = home.pageWidget(page.key);
            ASSERT_NE(widget, nullptr) << page.key;
            expectDrawn(testing::saveScreenshot(*widget, page.key, language));
        }
    }
}

TEST(Screenshots, NarrowHomeScreenWrapsItsPageBar)
{
    PageContextFixture fx;
    HomeScreen home(fx.context);
    home.resize(800, 400);
    home.show();
    expectDrawn(testing::saveScreenshot(home, "home", "narrow"));
    EXPECT_GE(expectWholeButtons(home), 2);
    // The page under the bar starts below its last row.
    auto* area = home.findChild<QWidget*>("pageButtons");
    auto* pages = home.findChild<QWidget*>("pages");
    ASSERT_TRUE(area && pages);
    EXPECT_GE(pages->mapTo(&home, QPoint(0, 0)).y(), area->mapTo(&home, QPoint(0, area->height())).y());
}

TEST(Screenshots, HomeScreenDialogs)
{
    const struct {
        const char* state;
        Question question;
    } dialogs[] = {
        {"sq", exitGuardQuestion()},
        {"sq", sessionRestoreQuestion(12)},
    };
    const Translator translator("sq");
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.question.key);
        auto dialog = buildQuestionDialog(d.question, translator);
        expectDrawn(testing::saveScreenshot(*dialog, d.question.key, d.state));
        // Every button shows its whole text.
        for (const Choice& choice : d.question.choices) {
            auto* button = dialog->findChild<QAbstractButton*>(QString::fromStdString(choice.key));
            ASSERT_NE(button, nullptr);
            EXPECT_GE(button->width(), button->sizeHint().width()) << choice.key;
        }
    }
}

} // namespace
} // namespace brovane::shell
