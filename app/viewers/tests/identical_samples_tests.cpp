#include "app/viewers/identical_samples.h"

#include "app/viewers/tests/resource_index_support.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

namespace brovane::viewers {
namespace {

namespace bt = brovane::testing;

bt::FixtureResources withCopies()
{
    auto r = bt::sampleFixtureResources(bt::ResourceLayout::Pa4X);
    const auto& shared = r.samples[1]; // RAM01.PCM
    bt::FixtureSample twin{"Twin", bt::fixtureId(0x45, 0x2b, 7)};
    twin.audio = shared.audio;
    twin.pcmBank = 1;
    twin.slot = 2;
    bt::FixtureSample triplet{"Triplet", bt::fixtureId(0x45, 0x2b, 8)};
    triplet.audio = shared.audio;
    triplet.slot = 2;
    bt::FixtureSample near{"Near", bt::fixtureId(0x45, 0x2b, 9)};
    near.audio = shared.audio;
    near.audio[100] ^= 1;
    near.pcmBank = 1;
    near.slot = 3;
    // RAM02.PCM before RAM01.PCM in the sample table: the head is still the one whose path sorts first.
    r.samples.insert(r.samples.begin() + 2, {twin, near});
    r.samples.push_back(triplet);
    for (auto& m : r.multisamples)
        for (auto& z : m.zones)
            if (z.sample >= 2)
                z.sample += 2;
    for (auto& d : r.drumSamples)
        if (d.left >= 2)
            d.left += 2;
    return r;
}

// The copies with one byte of Twin's audio changed: RAM02.PCM keeps its length, but Twin's data are others.
bt::FixtureResources withTwinChanged()
{
    auto r = withCopies();
    for (auto& s : r.samples)
        if (s.name == "Twin")
            s.audio[0] ^= 1;
    return r;
}

bt::FileTree filesOf(const bt::FixtureResources& resources)
{
    bt::ResourceSetSpec spec;
    spec.resources = resources;
    return bt::resourceSetFiles(spec);
}

std::vector<std::vector<std::string>> texts(const std::vector<IdenticalSampleGroup>& groups)
{
    std::vector<std::vector<std::string>> out;
    for (const auto& group : groups) {
        out.emplace_back();
        for (const auto* sample : group)
            out.back().push_back(identicalSampleText(*sample));
    }
    return out;
}

TEST(IdenticalSamples, EqualDataGroupsWhateverTheIdsAndOneByteSeparates)
{
    const auto index = test::indexOf(withCopies());
    ASSERT_EQ(index->samples.size(), 7u) << (index->warnings.empty() ? "" : index->warnings[0]);
    EXPECT_EQ(texts(findIdenticalSamples(index)),
              (std::vector<std::vector<std::string>>{
                  {"PCM/RAM01.PCM \"Shared A3\"", "PCM/RAM01.PCM \"Triplet\"", "PCM/RAM02.PCM \"Twin\""}}));
}

TEST(IdenticalSamples, ASampleWhoseDataCannotBeReadAgainMatchesNothing)
{
    // Listed from the banks as they were; RAM02.PCM changed since, so Twin's data are no longer there.
    const bt::FileTree now = filesOf(withTwinChanged());
    merge::ResourceIndexBuilder builder;
    merge::ResourceIndexOptions options;
    for (const auto& [path, bytes] : filesOf(withCopies())) {
        builder.addFile(path, formats::SharedBytes(bytes));
        options.files[path] = formats::SharedBytes(now.at(path));
    }
    const auto index = builder.build(std::move(options));
    EXPECT_EQ(texts(findIdenticalSamples(index)),
              (std::vector<std::vector<std::string>>{{"PCM/RAM01.PCM \"Shared A3\"", "PCM/RAM01.PCM \"Triplet\""}}));
}

// The same answers for a set read from its folder, whose samples are read again from the banks on disk.
TEST(IdenticalSamples, BanksOnDiskGiveTheSameGroups)
{
    const struct {
        const char* what;
        bool twinChanged;
        std::vector<std::vector<std::string>> groups;
    } cases[] = {
        {"as listed", false, {{"PCM/RAM01.PCM \"Shared A3\"", "PCM/RAM01.PCM \"Triplet\"", "PCM/RAM02.PCM \"Twin\""}}},
        {"Twin changed since", true, {{"PCM/RAM01.PCM \"Shared A3\"", "PCM/RAM01.PCM \"Triplet\""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bt::ScratchFolder scratch;
        bt::writeTree(scratch.path(), filesOf(withCopies()));
        const auto index = merge::readResourceIndexOfFolder(scratch.path());
        ASSERT_EQ(index->samples.size(), 7u);
        if (c.twinChanged)
            bt::writeTree(scratch.path(), {{"PCM/RAM02.PCM", filesOf(withTwinChanged()).at("PCM/RAM02.PCM")}});
        EXPECT_EQ(texts(findIdenticalSamples(index)), c.groups);
    }
}

} // namespace
} // namespace brovane::viewers
