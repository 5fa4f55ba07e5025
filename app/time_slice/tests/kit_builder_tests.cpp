#include "app/time_slice/kit_builder.h"

#include "app/formats/bank_tables.h"
#include "app/formats/hashing.h"
#include "app/formats/kmp_file.h"
#include "app/formats/korf_container.h"
#include "app/merge/resource_apply.h"
#include "app/merge/resource_plan.h"
#include "testing/time_slice_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::style_ops {
namespace {

using testing::ResourceLayout;
using testing::ResourceSetSpec;

struct SetA {
    testing::ScratchFolder folder;
    merge::ResourceIndexPtr index;
};

void makeSetA(SetA& a, ResourceLayout layout, bool stereo, int extraSoundsInBank = 0)
{
    ResourceSetSpec spec;
    testing::addTimeSliceTemplate(spec, {layout, stereo, 49, 3, 9, 0, "Template", 0x70});
    for (int i = 0; i < extraSoundsInBank; ++i) {
        spec.sounds.push_back(
            testing::FixtureSound{"Other " + std::to_string(i), 9, static_cast<std::uint8_t>(i + 1), {}});
    }
    testing::writeTree(a.folder.path(), testing::resourceSetFiles(spec));
    a.index = merge::readResourceIndexOfFolder(a.folder.path());
}

LoopAudio testLoop(bool stereo, std::size_t frames)
{
    LoopAudio loop{{std::vector<std::int16_t>(frames)}, 44100};
    for (std::size_t i = 0; i < frames; ++i) {
        loop.channels[0][i] = static_cast<std::int16_t>(static_cast<int>(i * 7 % 20000) - 10000);
    }
    if (stereo) {
        loop.channels.emplace_back(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            loop.channels[1][i] = static_cast<std::int16_t>(static_cast<int>(i * 13 % 30000) - 15000);
        }
    }
    return loop;
}

// The 16-bit audio of a sample of the set, read whole from its bank file.
std::vector<std::int16_t> audioOfSample(const merge::ResourceIndex& index, const std::string& idHex)
{
    const formats::PcmSampleRef* ref = index.sampleById(idHex);
    if (ref == nullptr) {
        return {};
    }
    const auto file = index.readFile(ref->path);
    for (const auto& sample : formats::listPcmSamples(*file, ref->path)) {
        if (sample.idHex() == idHex) {
            return formats::decodePcmSampleBody(formats::storedChunkPayload(sample.entry).view())->samples;
        }
    }
    return {};
}

TEST(TimeSliceKitBuilder, BuiltKitIsCopiedIntoTheSetAndPlaysTheSlicesOnConsecutiveKeys)
{
    struct Case {
        const char* name;
        ResourceLayout layout;
        bool stereoTemplate;
        bool stereoLoop;
    };
    for (const auto& c : {Case{"stereo Pa4X", ResourceLayout::Pa4X, true, true},
                          Case{"stereo template, mono loop", ResourceLayout::Pa4X, true, false},
                          Case{"mono template, stereo loop, Pa5X", ResourceLayout::Pa5X, false, true}}) {
        SCOPED_TRACE(c.name);
        SetA a;
        makeSetA(a, c.layout, c.stereoTemplate);
        const auto templates = findTimeSliceTemplates(*a.index);
        ASSERT_EQ(templates.size(), 1u);
        const SlicedAudio sliced{testLoop(c.stereoLoop, 3000), {0, 1000, 2200, 2900}};
        testing::ScratchFolder kit;
        TimeSliceKitBuilder builder(a.index, templates[0], sliced, "Funky Loop 1 Café", 7);
        builder.build(kit.path());
        ASSERT_TRUE(builder.slot());
        EXPECT_EQ(builder.slot()->bank, 9);
        EXPECT_EQ(builder.slot()->program, 1);

        const auto kitIndex = merge::readResourceIndexOfFolder(kit.path());
        ASSERT_EQ(kitIndex->sounds.size(), 1u);
        EXPECT_EQ(kitIndex->samples.size(), (c.stereoTemplate ? 2u : 1u) * 4u);
        const auto plan = merge::planResourceCopy(a.index, kitIndex, {&kitIndex->sounds[0]});
        ASSERT_TRUE(plan.problems.empty()) << plan.problems.front();
        const auto files = merge::applyResourcePlan(a.index, *kitIndex, plan, merge::readerOfIndex(a.index),
                                                    merge::readerOfFolder(kit.path()));
        testing::FileTree written;
        for (const auto& [path, bytes] : files) {
            written[path] = bytes.toVector();
        }
        testing::writeTree(a.folder.path(), written);

        const auto after = merge::readResourceIndexOfFolder(a.folder.path());
        const formats::SoundEntry* sound = nullptr;
        for (const auto& each : after->sounds) {
            if (each.name() == "Funky Loop 1 Caf") {
                sound = &each;
            }
        }
        ASSERT_NE(sound, nullptr);
        std::vector<std::string> ids;
        for (const auto& id : after->samplesOfSound(*sound)) {
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
                ids.push_back(id);
            }
        }
        ASSERT_EQ(ids.size(), c.stereoTemplate ? 2u : 1u);
        const LoopAudio expectedAudio =
            c.stereoLoop && !c.stereoTemplate ? LoopAudio{{sliced.audio.monoSamples()}, 44100} : sliced.audio;
        const SlicedAudio expected{expectedAudio, sliced.starts};
        for (std::size_t channel = 0; channel < ids.size(); ++channel) {
            const formats::Multisample* multisample = after->multisampleById(ids[channel]);
            ASSERT_NE(multisample, nullptr);
            EXPECT_EQ(multisample->zoneOfKey(48), 0);
            EXPECT_EQ(multisample->zoneOfKey(53), 255);
            const std::size_t source = expectedAudio.isStereo() ? channel : 0;
            for (int l = 0; l < 4; ++l) {
                const int zone = multisample->zoneOfKey(49 + l);
                ASSERT_EQ(zone, l + 1);
                const auto& row = multisample->zones[static_cast<std::size_t>(zone)].sample;
                const auto id = formats::kmpSampleRowIdHex(*multisample->layout, row);
                const auto slice = expected.sliceSamples(source, static_cast<std::size_t>(l));
                EXPECT_EQ(audioOfSample(*after, id), std::vector<std::int16_t>(slice.begin(), slice.end()))
                    << "channel " << channel << " slice " << l;
            }
        }
    }
}

TEST(TimeSliceKitBuilder, OneSeedGivesTheSameFilesAnotherOnlyOtherIds)
{
    SetA a;
    makeSetA(a, ResourceLayout::Pa4X, true);
    const auto kitTemplate = findTimeSliceTemplates(*a.index).at(0);
    const SlicedAudio sliced{testLoop(true, 4000), {0, 1500, 3000}};
    const auto buildWith = [&](std::uint32_t seed) {
        testing::ScratchFolder kit;
        TimeSliceKitBuilder(a.index, kitTemplate, sliced, "Break", seed).build(kit.path());
        return testing::readTree(kit.path());
    };
    const auto first = buildWith(11);
    EXPECT_EQ(buildWith(11), first);
    const auto other = buildWith(12);
    ASSERT_EQ(other.size(), first.size());
    for (const auto& [path, bytes] : first) {
        ASSERT_TRUE(other.contains(path)) << path;
        EXPECT_EQ(other.at(path).size(), bytes.size()) << path;
    }
    EXPECT_NE(other, first);
}

TEST(TimeSliceKitBuilder, RefusesWithoutChangingAnything)
{
    SetA a;
    makeSetA(a, ResourceLayout::Pa4X, false, 127);
    const auto kitTemplate = findTimeSliceTemplates(*a.index).at(0);
    const auto before = testing::readTree(a.folder.path());
    struct Case {
        const char* name;
        SlicedAudio sliced;
        bool folderInUse;
        const char* message;
    };
    const Case cases[] = {
        {"full banks", {testLoop(false, 900), {0, 300}}, false, kUserSoundBanksFull},
        {"an empty loop", {testLoop(false, 0), {0}}, false, "Pjesa 1 është bosh"},
        {"a folder in use", {testLoop(false, 900), {0}}, true, "Dosja e ndërtimit duhet të jetë bosh: "},
    };
    for (const auto& c : cases) {
        testing::ScratchFolder kit;
        if (c.folderInUse) {
            testing::writeTree(kit.path(), {{"keep.txt", testing::bytesOf("mine")}});
        }
        try {
            TimeSliceKitBuilder(a.index, kitTemplate, c.sliced, "Kit", 1).build(kit.path());
            ADD_FAILURE() << c.name;
        }
        catch (const TimeSliceBuildError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << c.name << ": " << e.what();
        }
        if (c.folderInUse) {
            EXPECT_EQ(testing::readTree(kit.path()), (testing::FileTree{{"keep.txt", testing::bytesOf("mine")}}));
        }
    }
    EXPECT_EQ(testing::readTree(a.folder.path()), before);
}

TEST(FindFreeSoundSlot, TemplateBankFirstThenOtherUserSoundBanks)
{
    ResourceSetSpec spec;
    testing::addTimeSliceTemplate(spec, {ResourceLayout::Pa4X, false, 49, 3, 9, 0, "Template", 0x70});
    for (int i = 1; i < 128; ++i) {
        spec.sounds.push_back(testing::FixtureSound{"Full", 9, static_cast<std::uint8_t>(i), {}});
    }
    spec.sounds.push_back(testing::FixtureSound{"Kit", 11, 0, {}});
    spec.sounds.push_back(testing::FixtureSound{"Next", 10, 0, {}});
    testing::ScratchFolder folder;
    testing::writeTree(folder.path(), testing::resourceSetFiles(spec));
    const auto index = merge::readResourceIndexOfFolder(folder.path());
    const auto slot = findFreeSoundSlot(*index, index->sounds.front());
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->bank, 10);
    EXPECT_EQ(slot->program, 1);
    EXPECT_EQ(slot->bankFile, "SOUND/" + *formats::userPcgFile(10));
}

} // namespace
} // namespace brovane::style_ops
