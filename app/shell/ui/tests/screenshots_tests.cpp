// Every screen of the shell grabbed for a reviewer (build/screenshots): the home screen in Albanian and English,
// every page of its bar, and its dialogs. Each grab must have drawn something.
#include "app/shell/home_screen_state.h"
#include "app/shell/session_restore.h"
#include "app/shell/ui/home_screen.h"
#include "app/shell/ui/qt_interaction.h"
#include "testing/qt/screenshots.h"
#include "testing/screens/page_context_fixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace brovane::shell {
namespace {

using testing::PageContextFixture;

void expectDrawn(const std::optional<QImage>& image)
{
    ASSERT_TRUE(image.has_value());
    EXPECT_GT(testing::distinctColours(*image), 2);
}

// Every page button is shown whole: as tall and as wide as its text needs, inside the bar's visible height; the bar
// scrolls sideways only when the buttons are wider than the window leaves them.
void expectWholeButtons(QWidget& home, bool scrolls)
{
    auto* area = home.findChild<QScrollArea*>("pageButtons");
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->horizontalScrollBar()->isVisible(), scrolls);
    for (auto* button : area->widget()->findChildren<QAbstractButton*>()) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_GE(button->width(), button->sizeHint().width());
        EXPECT_GE(button->height(), button->sizeHint().height());
        EXPECT_GE(button->y(), 0);
        EXPECT_LE(button->y() + button->height(), area->viewport()->height());
    }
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

        // At the window's first size every page button fits whole, without scrolling.
        expectWholeButtons(home, false);

        for (const PageEntry& page : home.state().pages()) {
            ASSERT_TRUE(home.state().showPage(page.key).ok());
            QWidget* widget = home.pageWidget(page.key);
            ASSERT_NE(widget, nullptr) << page.key;
            expectDrawn(testing::saveScreenshot(*widget, page.key, language));
        }
    }
}

TEST(Screenshots, NarrowHomeScreenScrollsItsPageBar)
{
    PageContextFixture fx;
    HomeScreen home(fx.context);
    home.resize(800, 400);
    home.show();
    expectDrawn(testing::saveScreenshot(home, "home", "narrow"));
    expectWholeButtons(home, true);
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
