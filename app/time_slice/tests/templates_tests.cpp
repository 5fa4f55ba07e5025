#include "app/time_slice/templates.h"

#include "app/formats/hashing.h"
#include "app/merge/merge_workspace.h"
#include "testing/time_slice_fixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace brovane::style_ops {
namespace {

using testing::ResourceLayout;
using testing::ResourceSetSpec;
using testing::TimeSliceTemplateOptions;

// The set's files without PCM file 3, where a test puts a sample the set is to miss.
merge::ResourceIndexPtr indexOf(const ResourceSetSpec& spec, testing::ScratchFolder& scratch)
{
    auto files = testing::resourceSetFiles(spec);
    files.erase("PCM/RAM04.PCM");
    testing::writeTree(scratch.path(), files);
    return merge::readResourceIndexOfFolder(scratch.path());
}

TEST(TimeSliceTemplates, MonoAndStereoTemplatesInBothLayouts)
{
    for (const auto layout : {ResourceLayout::Pa4X, ResourceLayout::Pa5X}) {
        ResourceSetSpec spec;
        testing::addTimeSliceTemplate(spec, {layout, false, 49, 3, 9, 0, "Mono", 0x70});
        testing::addTimeSliceTemplate(spec, {layout, true, 25, 4, 9, 1, "Stereo", 0x71});
        testing::ScratchFolder scratch;
        const auto index = indexOf(spec, scratch);
        const auto templates = findTimeSliceTemplates(*index);
        ASSERT_EQ(templates.size(), 2u);
        EXPECT_EQ(templates[0].sound.name(), "Mono");
        EXPECT_FALSE(templates[0].isStereo());
        EXPECT_EQ(templates[0].sample.idHex(), formats::hexOfBytes(testing::fixtureId(0x45, 0x70, 1)));
        EXPECT_EQ(templates[1].sound.name(), "Stereo");
        ASSERT_TRUE(templates[1].isStereo());
        EXPECT_EQ(templates[1].multisamples[0].idHex(), formats::hexOfBytes(testing::fixtureId(0x05, 0x71, 0)));
        EXPECT_EQ(templates[1].multisamples[1].idHex(), formats::hexOfBytes(testing::fixtureId(0x05, 0x71, 1)));
    }
}

TEST(TimeSliceTemplates, RejectsWhatIsNotATimeSliceSound)
{
    struct Case {
        const char* name;
        ResourceLayout layout;
        std::function<void(ResourceSetSpec&)> spoil;
    };
    const auto lastSound = [](ResourceSetSpec& s) -> testing::FixtureSound& { return s.sounds.back(); };
    const Case cases[] = {
        {"three multisamples", ResourceLayout::Pa4X,
         [&](ResourceSetSpec& s) {
             testing::addTimeSliceTemplate(s, {ResourceLayout::Pa4X, true, 49, 3, 9, 1, "Extra", 0x72});
             const auto extra = s.sounds.back().calls;
             s.sounds.pop_back();
             lastSound(s).calls.push_back(extra[0]);
             lastSound(s).calls.push_back(extra[1]);
         }},
        {"one slice zone", ResourceLayout::Pa4X,
         [](ResourceSetSpec& s) { s.resources.multisamples[0].zones.resize(2); }},
        {"a gap in the keys", ResourceLayout::Pa4X,
         [](ResourceSetSpec& s) {
             s.resources.multisamples[0].zones[3].topKey = 52;
             s.resources.multisamples[0].zones[3].rootKey = 52;
             s.resources.samples[2].rootKey = 52;
         }},
        {"a zone whose root is not its key", ResourceLayout::Pa4X,
         [](ResourceSetSpec& s) {
             s.resources.multisamples[0].zones[2].rootKey = 60;
             s.resources.samples[1].rootKey = 60;
         }},
        {"an 8-bit sample", ResourceLayout::Pa4X,
         [](ResourceSetSpec& s) {
             s.resources.samples[1].compressed = true;
             s.resources.samples[1].codes.assign(41, 3);
         }},
        {"a stereo prefixed sample", ResourceLayout::Pa5X,
         [](ResourceSetSpec& s) {
             s.resources.samples[0].channels = 2;
             s.resources.samples[0].audio.resize(80, 5);
         }},
        {"a USER drum kit", ResourceLayout::Pa4X, [&](ResourceSetSpec& s) { lastSound(s).bank = 11; }},
        {"a sample missing", ResourceLayout::Pa4X, [](ResourceSetSpec& s) { s.resources.samples[2].pcmBank = 3; }},
    };
    for (const auto& c : cases) {
        ResourceSetSpec spec;
        testing::addTimeSliceTemplate(spec, {c.layout, false, 49, 3, 9, 0, "Loop", 0x70});
        c.spoil(spec);
        testing::ScratchFolder scratch;
        const auto index = indexOf(spec, scratch);
        ASSERT_TRUE(index->hasMultisampleFile()) << c.name;
        ASSERT_TRUE(index->warnings.empty()) << c.name << ": " << index->warnings.front();
        EXPECT_TRUE(findTimeSliceTemplates(*index).empty()) << c.name;
    }
    EXPECT_TRUE(findTimeSliceTemplates(*merge::ResourceIndex::empty()).empty());
}

TEST(TimeSliceTemplates, OfTheWorkspacesSetAOrKstA)
{
    ResourceSetSpec spec;
    testing::addTimeSliceTemplate(spec, {ResourceLayout::Pa4X, false, 49, 3, 9, 0, "Mono", 0x70});
    testing::ScratchFolder scratch;
    const auto index = indexOf(spec, scratch);

    merge::MergeWorkspace workspace(false);
    EXPECT_TRUE(timeSliceTemplates(workspace).empty());
    EXPECT_TRUE(timeSliceTemplates(workspace, true).empty());
    const auto ticket = workspace.openSetA(formats::readSetDocument(scratch.path()));
    workspace.finishIndexA(ticket, index);
    EXPECT_EQ(timeSliceTemplates(workspace).size(), 1u);
    EXPECT_TRUE(timeSliceTemplates(workspace, true).empty());
    workspace.setKstPair(nullptr, index, nullptr, nullptr);
    EXPECT_EQ(timeSliceTemplates(workspace, true).size(), 1u);
}

} // namespace
} // namespace brovane::style_ops
