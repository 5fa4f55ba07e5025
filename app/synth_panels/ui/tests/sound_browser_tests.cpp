// The sound browser by the height it is given: from 340 of contents up its header stays and the list is paged, below
// it the header and every row scroll together; the screenshots of the low browser in both languages.
#include "app/synth_panels/ui/sound_browser.h"

#include "app/synth_screen/tests/synth_screen_fixture.h"
#include "testing/qt/screenshots.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest/QTest>

namespace brovane::synth_panels {
namespace {

struct SoundBrowserTest : synth_screen::fixture::SynthScreenTest {
    SoundBrowserTest()
    {
        for (int n = 0; n < 57; ++n)
            sounds.push_back(synth_screen::fixture::librarySound("Sound " + std::to_string(n + 1), 0, n % 128));
    }
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    std::vector<QWidget*> rows(QWidget& browser)
    {
        std::vector<QWidget*> found;
        for (auto* w : browser.findChildren<QWidget*>())
            if (w->objectName().startsWith("synthSound_") && w->isVisibleTo(&browser))
                found.push_back(w);
        return found;
    }
};

TEST_F(SoundBrowserTest, BelowItsHeightTheHeaderAndTheWholeListScrollTogether)
{
    auto& s = make();
    QWidget holder; // a window would keep the browser at its layout's least size
    holder.resize(560, 600);
    SoundBrowser browser(s.soundBrowser(), &holder);
    holder.show();
    struct Case {
        int height; // of the browser; its contents are 16 lower
        bool compact;
    };
    for (const auto& c : {Case{300, true}, Case{355, true}, Case{356, false}, Case{520, false}, Case{200, true}}) {
        SCOPED_TRACE(c.height);
        browser.setGeometry(0, 0, 520, c.height);
        settle();
        auto* scroll = browser.findChild<QScrollArea*>("synthSoundsScroll");
        auto* search = browser.findChild<QLineEdit*>("synthSearch");
        auto* count = browser.findChild<QLabel*>("synthCount");
        ASSERT_TRUE(search && count);
        const auto shown = rows(browser);
        if (c.compact) {
            ASSERT_NE(scroll, nullptr);
            EXPECT_TRUE(scroll->widget()->isAncestorOf(search));
            EXPECT_TRUE(scroll->widget()->isAncestorOf(count));
            EXPECT_EQ(shown.size(), 57u); // no paging
            for (auto* row : shown)
                EXPECT_EQ(row->height(), synth_screen::soundRowHeight);
            EXPECT_EQ(browser.findChild<QWidget*>("synthSoundPage"), nullptr);
            EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
        }
        else {
            EXPECT_EQ(scroll, nullptr);
            ASSERT_NE(browser.findChild<QWidget*>("synthSoundPage"), nullptr);
            const auto paging =
                synth_screen::soundPaging(browser.findChild<QWidget*>("synthSounds")->parentWidget()->height(), 57);
            EXPECT_TRUE(paging.paged);
            EXPECT_EQ(static_cast<int>(shown.size()), std::min(57, paging.rowsPerPage));
        }
    }
}

// A bar given to the browser (the page's switch to the performances) stands above the search and, below the height,
// scrolls away with it; taken back it leaves the browser's layout whole.
TEST_F(SoundBrowserTest, ABarAboveTheHeaderScrollsWithItWhenLow)
{
    auto& s = make();
    QWidget holder;
    holder.resize(560, 700);
    SoundBrowser browser(s.soundBrowser(), &holder);
    auto* bar = new QLabel("Tingujt | Performancat", &holder);
    bar->setObjectName("topBar");
    browser.setTopBar(bar);
    holder.show();
    const int barRoom = bar->sizeHint().height() + 6;
    for (const auto& [height, compact] : {std::pair{300 + barRoom, true}, {520 + barRoom, false}, {200, true}}) {
        SCOPED_TRACE(height);
        browser.setGeometry(0, 0, 520, height);
        settle();
        auto* scroll = browser.findChild<QScrollArea*>("synthSoundsScroll");
        auto* search = browser.findChild<QLineEdit*>("synthSearch");
        ASSERT_NE(search, nullptr);
        EXPECT_TRUE(browser.isAncestorOf(bar));
        EXPECT_TRUE(bar->isVisible());
        EXPECT_LT(bar->mapTo(&browser, QPoint(0, 0)).y(), search->mapTo(&browser, QPoint(0, 0)).y());
        if (compact) {
            ASSERT_NE(scroll, nullptr);
            EXPECT_TRUE(scroll->widget()->isAncestorOf(bar));
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            settle();
            EXPECT_LT(bar->mapTo(scroll->viewport(), QPoint(0, bar->height())).y(), 0);
            scroll->verticalScrollBar()->setValue(0);
        }
        else
            EXPECT_EQ(scroll, nullptr);
    }
    browser.setTopBar(nullptr);
    auto* outside = new QWidget(&holder);
    auto* layout = new QVBoxLayout(outside);
    layout->addWidget(bar);
    settle();
    EXPECT_FALSE(browser.isAncestorOf(bar));
    EXPECT_TRUE(outside->isAncestorOf(bar));
}

TEST_F(SoundBrowserTest, TheSearchKeepsItsTextAndFocusAcrossTheChangeAndTheLowBrowserIsShownInBothLanguages)
{
    auto& s = make();
    QWidget holder;
    holder.resize(520, 480);
    SoundBrowser browser(s.soundBrowser(), &holder);
    browser.setGeometry(0, 0, 520, 480);
    holder.show();
    QApplication::setActiveWindow(&holder);
    settle();
    auto* search = browser.findChild<QLineEdit*>("synthSearch");
    ASSERT_NE(search, nullptr);
    search->setFocus();
    QTest::keyClicks(search, "Sound 1");
    settle();
    browser.setGeometry(0, 0, 520, 300);
    settle();
    EXPECT_EQ(search->text().toStdString(), "Sound 1");
    EXPECT_EQ(s.soundBrowser().search(), "Sound 1");
    EXPECT_TRUE(search->hasFocus());
    EXPECT_EQ(rows(browser).size(), 11u); // 1, 10..19

    search->clear();
    settle();
    browser.refresh();
    settle();
    ASSERT_NE(browser.findChild<QScrollArea*>("synthSoundsScroll"), nullptr);
    testing::saveScreenshot(browser, "synth", "browser-low");
    fx.translator.setLanguage("en");
    browser.refresh();
    settle();
    EXPECT_EQ(browser.findChild<QLineEdit*>("synthSearch")->placeholderText().toStdString(), "Search sound...");
    testing::saveScreenshot(browser, "synth", "browser-low-en");
    // Scrolled to its end, the header has gone up with the rows.
    auto* scroll = browser.findChild<QScrollArea*>("synthSoundsScroll");
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    settle();
    EXPECT_LT(search->mapTo(scroll->viewport(), QPoint(0, search->height())).y(), 0);
    testing::saveScreenshot(browser, "synth", "browser-low-scrolled-en");
}

} // namespace
} // namespace brovane::synth_panels
