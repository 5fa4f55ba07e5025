// The accounting of a Pa5X save on its own, over the KST sides, a hand-made queue and links whose status, redraws and
// shown flag the rig holds: when it runs, what its line says, and what a source that cannot be planned does. No page
// state is made.
#include "app/merge_screens/kst_resource_accounting.h"

#include "app/formats/hashing.h"
#include "app/shell/text_params.h"

#include "app/merge_screens/tests/page_links_rig.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
using K = merge::SetElementKind;

struct Rig : test::PageLinksRig {
    explicit Rig(bool pa4xPage = false)
        : accounting(std::make_unique<SaveAccounting>(pa4xPage, context.context, ksts, pending, links()))
    {
    }

    // A style of `source` queued for the right KST.
    void queueStyle(const std::filesystem::path& source, const std::string& file)
    {
        merge::ElementListItem row;
        row.group = "User 01";
        row.name = "Song";
        row.file = file;
        pending.pushUndo();
        pending.edit().pendingCopies.push_back({K::style, source, row, "User 01", 0});
    }

    bt::PageContextFixture context;
    KstSides ksts;
    PendingEdits pending;
    std::unique_ptr<SaveAccounting> accounting;
};

TEST(SaveAccounting, RunsOnceAtTheEndOfTheFrameForEachNewKeyWhileThePageIsShown)
{
    Rig rig;
    rig.accounting->schedule(); // nothing queued: the first key is new all the same
    rig.accounting->schedule();
    EXPECT_EQ(rig.accounting->figures().scheduled, rig.accounting->keyOf());
    rig.context.uiThread.runPending();
    EXPECT_FALSE(rig.accounting->figures().scheduled);
    EXPECT_EQ(rig.accounting->figures().key, rig.accounting->keyOf());
    EXPECT_EQ(rig.refreshes, 1);

    // The same key asks for nothing; a planning option makes a new one.
    rig.accounting->schedule();
    EXPECT_FALSE(rig.accounting->figures().scheduled);
    rig.context.settings.set("mergePlayedOnly", true);
    EXPECT_NE(rig.accounting->keyOf(), rig.accounting->figures().key);

    // A page no longer shown is neither computed nor drawn; an accounting gone before the end of the frame neither.
    rig.shown = false;
    rig.accounting->schedule();
    rig.context.uiThread.runPending();
    EXPECT_NE(rig.accounting->figures().key, rig.accounting->keyOf());
    EXPECT_EQ(rig.refreshes, 1);
    rig.shown = true;
    rig.accounting->schedule();
    rig.accounting.reset();
    rig.context.uiThread.runPending();
    EXPECT_EQ(rig.refreshes, 1);

    // The Merge Pa4X page saves no KST: nothing is scheduled.
    Rig pa4x(true);
    pa4x.accounting->schedule();
    EXPECT_FALSE(pa4x.accounting->figures().scheduled);
}

TEST(SaveAccounting, ASourceThatCannotBePlannedAddsNothingAndOneThatFailsSaysWhy)
{
    Rig rig;
    EXPECT_FALSE(rig.accounting->line());

    // A source whose index is not read adds nothing and says nothing.
    rig.queueStyle(rig.context.folder / "C.KST", "STYLE/User 01/Song.STY");
    rig.accounting->update();
    EXPECT_TRUE(rig.accounting->figures().extraResources.empty());
    EXPECT_FALSE(rig.status);
    ASSERT_TRUE(rig.accounting->line());
    EXPECT_EQ(shell::fillPlaceholders(rig.accounting->line()->first, rig.accounting->line()->second),
              "Me Save Set As shtohen edhe: 0 Sounds, 0 Multisamples, 0 samples PCM (" + formats::formatMegabytes(0) +
                  ").");

    // A source whose queued style file is gone puts the error in the status line.
    const std::filesystem::path source = rig.context.folder / "B.KST";
    rig.ksts.rememberSourceIndex(source.string(), merge::ResourceIndex::empty());
    rig.queueStyle(source, "STYLE/User 01/Gone.STY");
    rig.accounting->update();
    ASSERT_TRUE(rig.status);
    EXPECT_TRUE(rig.status->starts_with("Burimet e elementeve të kopjuar nuk u llogaritën: ")) << *rig.status;
    EXPECT_EQ(rig.accounting->figures().extraSoundCount, 0);

    // Asked again with nothing changed, it does not plan again.
    rig.status.reset();
    rig.accounting->update();
    EXPECT_FALSE(rig.status);
}

} // namespace
} // namespace brovane::merge_screens
