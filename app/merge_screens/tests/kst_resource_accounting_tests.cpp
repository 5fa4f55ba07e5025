// What the Pa5X save will add besides the queued elements: one row per Sound, multisample and PCM sample that comes
// along, counted once however many queued elements call it, recomputed when the queue or a planning option changes.
#include "app/merge_screens/tests/pa5x_save_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;
using K = SetElementKind;

struct Page : test::Pa5xPage {
    Page()
    {
        b = test::writePianoKst(context.folder / "B.KST", {"Song", "Ballad"}, {.spareSound = true});
        a = test::writePianoKst(context.folder / "A.KST", {}, {.resources = false});
        open(true, b);
        open(false, a);
    }
    void queue(K kind, std::optional<std::string> target) { queueLeft(kind, b, std::move(target)); }
    // "kind:group/slot name" of every extra row.
    std::vector<std::string> rows() const
    {
        std::vector<std::string> texts;
        for (const ElementListItem& row : page->accounting().figures().extraResources)
            texts.push_back(std::string(merge::setElementKindName(*row.kind())) + ":" + row.group + "/" +
                            std::to_string(row.slot) + " " + row.name);
        return texts;
    }

    fs::path a;
    fs::path b;
};

TEST(KstResourceAccounting, SharedSoundsCountOnceAndQueuedSoundsGetNoRow)
{
    Page p;
    p.page->accounting().update();
    EXPECT_TRUE(p.rows().empty());
    EXPECT_EQ(p.page->accounting().figures().extraSoundCount, 0);
    EXPECT_FALSE(p.page->accounting().line());

    // Two styles that call the Piano: one Sound row, its multisample and its two samples.
    p.queue(K::style, "User 01");
    p.page->accounting().update();
    EXPECT_EQ(p.rows(), (std::vector<std::string>{"sound:USER01.PCG/0 Piano", "multisample:RAM.KMP/0 Piano",
                                                  "pcm:RAM01.PCM/0 Piano C4", "pcm:RAM01.PCM/1 Shared A3"}));
    const ResourceAccounting& counted = p.page->accounting().figures();
    EXPECT_EQ(counted.extraSoundCount, 1);
    EXPECT_EQ(counted.extraMultisampleCount, 1);
    EXPECT_EQ(counted.extraPcmCount, 2);
    EXPECT_GT(counted.extraPcmBytes, 0);
    ASSERT_TRUE(p.page->accounting().line());
    EXPECT_EQ(shell::fillPlaceholders(p.page->accounting().line()->first, p.page->accounting().line()->second),
              "Me Save Set As shtohen edhe: 1 Sounds, 1 Multisamples, 2 samples PCM (" +
                  formats::formatMegabytes(static_cast<std::uint64_t>(counted.extraPcmBytes)) + ").");

    // The right side's gauge counts them.
    const MemorySummary memory = p.page->memorySummary(false);
    EXPECT_EQ(memory.samples, 2);
    EXPECT_EQ(memory.multisamples, 1);
    EXPECT_EQ(memory.usedBytes, counted.extraPcmBytes);

    // The right pane lists them as pending rows of their kinds.
    p.page->panes().selectKind(K::pcm);
    std::vector<std::string> pendingSamples;
    for (const SoundListItem& group : p.page->elementsOfKind(false))
        for (const ElementListItem& row : group.items)
            if (row.pending)
                pendingSamples.push_back(group.label + "/" + row.name);
    EXPECT_EQ(pendingSamples, (std::vector<std::string>{"RAM01.PCM/Piano C4", "RAM01.PCM/Shared A3"}));

    // Queuing the Piano and the Pad too: both counted, neither gets a row of its own.
    p.queue(K::sound, "USER01.PCG");
    p.page->accounting().update();
    EXPECT_EQ(p.page->accounting().figures().extraSoundCount, 2);
    EXPECT_EQ(p.rows().front(), "multisample:RAM.KMP/0 Piano");
}

TEST(KstResourceAccounting, AnOptionOrAnotherIndexComputesAgainAndAMissingSourceAddsNothing)
{
    Page p;
    p.queue(K::style, "User 01");
    p.page->accounting().update();
    const std::string key = p.page->accounting().figures().key;
    p.context.settings.set("mergePlayedOnly", true);
    EXPECT_NE(p.page->accounting().keyOf(), key);

    // The build schedules the accounting once for the end of the frame.
    p.page->buildPane(false);
    EXPECT_EQ(p.page->accounting().figures().scheduled, p.page->accounting().keyOf());
    p.context.uiThread.runPending();
    EXPECT_FALSE(p.page->accounting().figures().scheduled);
    EXPECT_EQ(p.page->accounting().figures().key, p.page->accounting().keyOf());

    // A source whose index is not loaded adds nothing.
    PendingElementCopy stranger = p.page->pendingEdits().pending().pendingCopies.front();
    stranger.sourceFolder = p.context.folder / "C.KST";
    p.page->pendingEdits().edit().pendingCopies = {stranger};
    p.page->accounting().update();
    EXPECT_TRUE(p.rows().empty());
    EXPECT_EQ(p.page->accounting().figures().extraSoundCount, 0);
}

TEST(KstResourceAccounting, AFailingSourceSaysSoWithItsErrorCut)
{
    Page p;
    p.queue(K::style, "User 01");
    PendingElementCopy broken = p.page->pendingEdits().pending().pendingCopies.front();
    broken.row.file = "STYLE/User 01/" + std::string(500, 'x') + ".stg";
    p.page->pendingEdits().edit().pendingCopies.push_back(broken);
    p.page->accounting().update();
    ASSERT_TRUE(p.page->status());
    const std::string prefix = "Burimet e elementeve të kopjuar nuk u llogaritën: ";
    EXPECT_TRUE(p.page->status()->starts_with(prefix)) << *p.page->status();
    EXPECT_TRUE(p.page->status()->ends_with(" …"));
    EXPECT_EQ(p.page->accounting().figures().extraSoundCount, 0);
}

} // namespace
} // namespace brovane::merge_screens
