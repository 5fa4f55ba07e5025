// The window's size over every page the program registers: once each page has been shown in a large window, the
// window still shrinks back to the size a small screen gives it, and its minimum stays within that size.
#include "app/tests/english_walk_home.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace brovane {
namespace {

TEST(WindowSize, AfterEveryPageWasShownInALargeWindowItShrinksBack)
{
    test::Walk walk;
    walk.home->resize(1920, 1080);
    walk.settle();
    ASSERT_EQ(walk.home->size(), QSize(1920, 1080));
    for (const shell::PageEntry& page : walk.home->state().pages()) {
        SCOPED_TRACE(page.key);
        ASSERT_TRUE(walk.home->state().showPage(page.key).ok());
        walk.settle();
        EXPECT_EQ(walk.home->size(), QSize(1920, 1080)) << "showing a page keeps the size the user gave";
    }
    // The synth page last, as in the report of a window that could no longer shrink after it.
    ASSERT_TRUE(walk.home->state().showPage("synth").ok());
    walk.settle();
    for (const QSize small : {QSize(1280, 720), QSize(1024, 640)}) {
        walk.home->resize(small);
        walk.settle();
        EXPECT_EQ(walk.home->size(), small);
        EXPECT_LE(walk.home->minimumSizeHint().width(), small.width());
        EXPECT_LE(walk.home->minimumSizeHint().height(), small.height());
        EXPECT_LE(walk.home->minimumSize().width(), small.width());
        EXPECT_LE(walk.home->minimumSize().height(), small.height());
    }
}

} // namespace
} // namespace brovane
