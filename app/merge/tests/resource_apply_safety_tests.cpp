// Regression tests of the resource copy's data-safety paths.
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/merge/resource_apply.h"
#include "app/merge/resource_plan.h"

#include "app/merge/tests/sound_set_test_support.h"

#include "testing/merge_resource_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::merge {
namespace {

using namespace brovane::testing;

using test::allSounds;
using test::indexOf;
using test::pianoPadKitSet;

bool sameKey(const std::string& a, const std::string& b)
{
    return formats::pathKey(a) == formats::pathKey(b);
}

// A resource file of SET A that the index could not read is never replaced by a file built without it: the Sounds,
// multisamples or samples it holds would be gone at the next save.
TEST(ResourceApplySafety, AFileOfSetAThatCouldNotBeReadIsNeverReplaced)
{
    const FileTree filesB = resourceSetFiles(pianoPadKitSet());
    for (const auto& [pathB, bytesB] : filesB) {
        SCOPED_TRACE(pathB);
        // SET A holds a file at the same path that the index skipped with a warning.
        FileTree filesA;
        filesA[pathB] = Bytes{'n', 'o', 't', ' ', 'a', ' ', 'b', 'a', 'n', 'k'};
        const auto a = indexOf(filesA);
        ASSERT_FALSE(a->warnings.empty());
        const auto b = indexOf(filesB);
        const ResourcePlan plan = planResourceCopy(a, b, allSounds(*b));
        if (!plan.problems.empty()) {
            // A multisample file that does not read takes no rows: the plan says so and why before anything is built.
            EXPECT_EQ(plan.problems,
                      std::vector<std::string>{std::string(kUnreadMultisampleFileProblem) + a->warnings.front()});
            EXPECT_EQ(formats::pathKey(pathB), formats::pathKey("MULTISMP/RAM.KMP"));
            continue;
        }

        ResourceFiles written;
        try {
            written = applyResourcePlan(a, *b, plan, readerOfIndex(a), readerOfIndex(b));
        }
        catch (const formats::KorgFormatException&) {
            continue; // refused because SET A's file does not read: it stays as it is
        }
        for (const auto& [path, bytes] : written)
            EXPECT_FALSE(sameKey(path, pathB)) << "SET A's unread file " << pathB << " would be replaced";
    }
}

// A bank file keeps one record form: a copied sample's record takes the form of the PCM file it joins, long or
// 24-byte, with the place the plan gave it.
TEST(ResourceApplySafety, ACopiedSampleRecordTakesTheFormOfTheFileItJoins)
{
    for (const bool compactA : {false, true}) {
        SCOPED_TRACE(compactA ? "long records into a file of 24-byte ones"
                              : "24-byte records into a file of long ones");
        const FileTree filesA = resourceSetFiles(test::heldSampleSet(compactA));
        const auto a = indexOf(filesA);
        auto specB = pianoPadKitSet();
        specB.compactSamples = !compactA;
        const auto b = indexOf(resourceSetFiles(specB));
        const ResourcePlan plan = planResourceCopy(a, b, allSounds(*b));
        ASSERT_EQ(plan.problems, std::vector<std::string>{});
        ASSERT_FALSE(plan.samplesToCopy().empty());
        const ResourceFiles written = applyResourcePlan(a, *b, plan, readerOfIndex(a), readerOfIndex(b));

        // Every PCM file written keeps the form SET A's file had, and the index finds each sample at its place.
        FileTree after = filesA;
        for (const auto& [path, bytes] : written)
            after[path] = Bytes(bytes.begin(), bytes.end());
        for (const auto& [path, bytes] : written) {
            if (!path.ends_with(".PCM"))
                continue;
            const formats::KorfContainer container = formats::readKorfContainer(bytes);
            for (const formats::KorfItem& item : container.items)
                for (const formats::KorfEntry& entry : item.entries)
                    EXPECT_EQ(formats::isCompactKorfRecord(entry.record), container.fromCompactDirectory) << path;
        }
        const auto merged = indexOf(after);
        EXPECT_TRUE(merged->warnings.empty()) << merged->warnings.front();
        for (const SampleCopyItem* item : plan.samplesToCopy()) {
            const formats::PcmSampleRef* sample = merged->sampleById(item->sample->idHex());
            ASSERT_TRUE(sample) << item->sample->name;
            EXPECT_EQ(sample->name, item->sample->name);
            EXPECT_EQ(formats::korfRecordBankAndSlot(sample->entry.record), std::make_pair(item->bank, item->slot));
        }
    }
}

// A multisample file of SET A read without one of its multisamples (its key map is damaged) takes no rows either:
// written back from what was read it would lose nothing, but the copy cannot tell what the left-out one calls.
TEST(ResourceApplySafety, RowsAreNotCopiedIntoAMultisampleFileThatWasReadWithoutOneOfItsMultisamples)
{
    testing::ResourceSetSpec specA = pianoPadKitSet();
    Bytes payload = kmpPayload(specA.resources);
    payload[10 + 4 * 111 + 2 * 48 + 4 * 20 + 166 + 28 + 5] = 2; // Pad's key 5 names a third zone of two
    FileTree filesA = resourceSetFiles(specA);
    filesA["MULTISMP/RAM.KMP"] = KorfBankBuilder().add({"RAM", 5, 1, 0}, 0x1105, payload).build();
    const auto a = indexOf(filesA);
    ASSERT_TRUE(a->kmpFile);
    ASSERT_EQ(a->warnings.size(), 1u);

    testing::ResourceSetSpec specB = pianoPadKitSet();
    specB.resources.multisamples[0].id = testing::fixtureId(0x05, 0x31, 0x300); // a multisample A does not hold
    specB.sounds[0].calls = {specB.resources.multisamples[0].id};
    const auto b = indexOf(resourceSetFiles(specB));
    const ResourcePlan plan = planResourceCopy(a, b, allSounds(*b));
    EXPECT_EQ(plan.problems, std::vector<std::string>{std::string(kUnreadMultisampleFileProblem) + a->warnings[0]});
}

} // namespace
} // namespace brovane::merge
