#include "app/merge/style_marks.h"

#include "app/merge/merge_workspace.h"
#include "app/merge/style_copy_plan.h"
#include "app/merge/tests/workspace_test_support.h"

#include "testing/merge_copy_fixtures.h"
#include "testing/merge_fixtures.h"
#include "testing/scratch_folder.h"
#include "testing/style_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace brovane::merge {
namespace {

using formats::KorfItem;
using formats::SharedBytes;
using formats::SoundAddress;
using formats::StyleFingerprint;

KorfItem styleWith(int tempo, SoundAddress bassSound, int slot = 0)
{
    testing::StyleFixture f;
    f.name = "Marked";
    f.tempo = tempo;
    f.trackSounds[2] = bassSound;
    f.patterns = {testing::FixturePattern{0x0200, 768, {testing::styleNoteOn(0, 36, 100)}}};
    return f.item(slot);
}

// The same bytes in buffers of their own, as a set read again from disk holds them.
KorfItem inNewBuffers(const KorfItem& style)
{
    KorfItem copy;
    for (const formats::KorfEntry& entry : style.entries)
        copy.entries.push_back(
            {SharedBytes(formats::ByteVector(entry.record.view().begin(), entry.record.view().end())),
             SharedBytes(formats::ByteVector(entry.chunk.view().begin(), entry.chunk.view().end()))});
    return copy;
}

void expectAsFreshDecode(const StyleFingerprint& cached, const KorfItem& style)
{
    const StyleFingerprint fresh = StyleFingerprint::compute(style);
    EXPECT_EQ(cached.hash, fresh.hash);
    EXPECT_EQ(cached.error, fresh.error);
    EXPECT_EQ(cached.soundAddresses(), fresh.soundAddresses());
    ASSERT_EQ(cached.style != nullptr, fresh.style != nullptr);
    if (fresh.style) {
        EXPECT_EQ(cached.style->name, fresh.style->name);
        EXPECT_EQ(cached.style->tempo(), fresh.style->tempo());
    }
}

TEST(StyleMarksCache, AFingerprintIsThatOfAFreshDecodeAndBelongsToTheContent)
{
    StyleMarks marks;
    const KorfItem style = styleWith(100, {121, 64, 3});
    const auto first = marks.fingerprint(style);
    expectAsFreshDecode(*first, style);
    EXPECT_EQ(marks.computedCount(), 1u);

    // The same content in other buffers, or in another slot's record, is not decoded again.
    EXPECT_EQ(marks.fingerprint(inNewBuffers(style)), first);
    KorfItem elsewhere = styleWith(100, {121, 64, 3}, 7);
    EXPECT_EQ(marks.fingerprint(elsewhere), first);
    EXPECT_EQ(marks.computedCount(), 1u);
    EXPECT_EQ(marks.fingerprintCount(), 1u);

    // A changed style in the same slot has content of its own, and a fingerprint of its own.
    const std::vector<KorfItem> changed{styleWith(101, {121, 64, 3}), styleWith(100, {121, 64, 4})};
    for (const KorfItem& other : changed) {
        const auto print = marks.fingerprint(other);
        EXPECT_NE(print, first);
        EXPECT_NE(print->hash, first->hash);
        expectAsFreshDecode(*print, other);
    }
    EXPECT_EQ(marks.computedCount(), 3u);

    // A style that does not decode keeps its error, per content as well.
    KorfItem broken = style;
    broken.entries[0] = formats::KorfEntry{broken.entries[0].record, SharedBytes(formats::ByteVector{6, 0, 0, 0, 0})};
    const auto bad = marks.fingerprint(broken);
    expectAsFreshDecode(*bad, broken);
    EXPECT_FALSE(bad->error.empty());
    EXPECT_EQ(marks.fingerprint(inNewBuffers(broken)), bad);
}

TEST(StyleMarksCache, ItsBoundsHoldAndAnEvictedStyleIsComputedAgainAlike)
{
    const std::vector<KorfItem> styles{styleWith(90, {121, 64, 1}), styleWith(91, {121, 64, 2}),
                                       styleWith(92, {121, 64, 3}), styleWith(93, {121, 64, 4})};
    struct Case {
        StyleMarks::Limits limits;
        std::size_t held;
    };
    for (const Case& c : {Case{{2, std::size_t{1} << 30}, 2}, Case{{100, 1}, 1}}) {
        StyleMarks marks(c.limits);
        std::vector<std::int64_t> hashes;
        for (const KorfItem& style : styles) {
            hashes.push_back(marks.fingerprint(style)->hash);
            EXPECT_LE(marks.fingerprintCount(), c.held);
        }
        EXPECT_EQ(marks.fingerprintCount(), c.held);
        // The first went; asked again it is decoded again, with the value it had.
        EXPECT_FALSE(marks.cachedFingerprint(styles[0]));
        const auto again = marks.fingerprint(styles[0]);
        EXPECT_EQ(marks.computedCount(), styles.size() + 1);
        EXPECT_EQ(again->hash, hashes[0]);
        expectAsFreshDecode(*again, styles[0]);
    }

    // The most recently used stays.
    StyleMarks marks({2, std::size_t{1} << 30});
    marks.fingerprint(styles[0]);
    marks.fingerprint(styles[1]);
    marks.fingerprint(styles[0]);
    marks.fingerprint(styles[2]);
    EXPECT_TRUE(marks.cachedFingerprint(styles[0]));
    EXPECT_FALSE(marks.cachedFingerprint(styles[1]));
}

// Marks copied or moved to a scratch workspace and back: the source goes first, and the copy must find every
// fingerprint by buffers and by content, keep the edited marks, and take new ones within its bounds on its own.
TEST(StyleMarksCache, ACopyOrMoveOutlivesItsSourceAndWorksAlone)
{
    const std::vector<KorfItem> styles{styleWith(90, {121, 64, 1}), styleWith(91, {121, 64, 2}),
                                       styleWith(92, {121, 64, 3})};
    const KorfItem later = styleWith(93, {121, 64, 4});
    using Make = std::function<StyleMarks(std::unique_ptr<StyleMarks>&)>;
    const std::vector<std::pair<std::string, Make>> ways{
        {"copy constructed", [](std::unique_ptr<StyleMarks>& source) { return StyleMarks(*source); }},
        {"copy assigned over other marks",
         [&](std::unique_ptr<StyleMarks>& source) {
             StyleMarks target({3, std::size_t{1} << 30});
             target.fingerprint(later);
             target = *source;
             return target;
         }},
        {"move constructed", [](std::unique_ptr<StyleMarks>& source) { return StyleMarks(std::move(*source)); }},
        {"move assigned over other marks", [&](std::unique_ptr<StyleMarks>& source) {
             StyleMarks target({3, std::size_t{1} << 30});
             target.fingerprint(later);
             target = std::move(*source);
             return target;
         }}};
    for (const auto& [way, make] : ways) {
        SCOPED_TRACE(way);
        auto source = std::make_unique<StyleMarks>(StyleMarks::Limits{3, std::size_t{1} << 30});
        std::vector<std::shared_ptr<const StyleFingerprint>> prints;
        for (const KorfItem& style : styles)
            prints.push_back(source->fingerprint(style));
        source->setEdited(styles[1]);
        StyleMarks marks = make(source);
        // The source is used and then goes; nothing of the copy may lead into it.
        source->fingerprint(later);
        source->clearFingerprints();
        source.reset();

        const std::size_t computed = marks.computedCount();
        for (std::size_t i = 0; i < styles.size(); ++i) {
            EXPECT_EQ(marks.cachedFingerprint(styles[i]), prints[i]) << "by its buffers, style " << i;
            EXPECT_EQ(marks.fingerprint(inNewBuffers(styles[i])), prints[i]) << "by its content, style " << i;
        }
        EXPECT_EQ(marks.computedCount(), computed);
        EXPECT_TRUE(marks.isEdited(styles[1]));
        EXPECT_FALSE(marks.isEdited(styles[0]));

        // A new style pushes out the least recently used one, in the copy's own list.
        marks.fingerprint(styles[1]);
        marks.fingerprint(styles[2]);
        marks.fingerprint(later);
        EXPECT_EQ(marks.fingerprintCount(), 3u);
        EXPECT_FALSE(marks.cachedFingerprint(styles[0]));
        EXPECT_TRUE(marks.cachedFingerprint(styles[1]));
        marks.clearFingerprints();
        EXPECT_EQ(marks.fingerprintCount(), 0u);
        EXPECT_TRUE(marks.isEdited(styles[1]));
    }
}

TEST(StyleMarksCache, TheWorkspaceForgetsAClosedSetsStyles)
{
    test::OpenedSet set(2, 4);
    MergeWorkspace& w = set.workspace;
    const std::vector<KorfItem> styles = stylesOfSet(set.a());
    w.precomputeFingerprints(styles);
    ASSERT_GE(w.styleMarks().fingerprintCount(), 1u);
    testing::ScratchFolder other;
    testing::writeMergeFixtureSet(other / "A.SET", 1, 2, 900);
    w.openSetA(formats::readSetDocument(other / "A.SET"));
    for (const KorfItem& style : styles)
        EXPECT_FALSE(w.styleMarks().cachedFingerprint(style));
}

// A plan, a second plan of the same request and a plan on a working copy of SET A (as the preview makes after a
// choice) decode no style twice.
TEST(StyleMarksCache, PlanningAgainDecodesNothing)
{
    testing::ScratchFolder scratch;
    testing::writeCopyPair(scratch / "A.SET", scratch / "B.SET", {});
    MergeWorkspace w(scratch / "data" / "sesioni.json", false);
    const auto ticketB = w.openSetB(formats::readSetDocument(scratch / "B.SET"));
    w.finishIndexB(ticketB, w.loadResourceIndex(*w.setB().document));
    const auto ticketA = w.openSetA(formats::readSetDocument(scratch / "A.SET"));
    w.finishIndexA(ticketA, w.loadResourceIndex(*w.setA().document));
    std::vector<int> slots;
    for (const KorfItem& style : stylesOfSet(*w.setB().document))
        slots.push_back(style.slot());
    const StyleCopyRequest request{"USER01.STY", slots, "USER01.STY", std::nullopt, std::nullopt, true};
    const auto plan = [&](const formats::SetDocument& a) {
        return request.plan(a, *w.setB().document, w.styleMarks(), w.setA().index, w.setB().index);
    };
    const StyleCopyPlan first = plan(*w.setA().document);
    ASSERT_TRUE(first.problems.empty()) << first.problemsText();
    ASSERT_TRUE(first.resources);
    EXPECT_GE(w.styleMarks().computedCount(), slots.size());
    const std::uint64_t decoded = formats::styleDecodeCount();
    const StyleCopyPlan second = plan(*w.setA().document);
    const StyleCopyPlan onACopy = plan(w.setA().document->workingCopy());
    EXPECT_EQ(formats::styleDecodeCount(), decoded);
    EXPECT_EQ(second.items.size(), first.items.size());
    EXPECT_EQ(onACopy.items.size(), first.items.size());
}

} // namespace
} // namespace brovane::merge
