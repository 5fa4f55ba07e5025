#include "app/time_slice/kit_import.h"

#include "app/formats/pcg_sounds.h"
#include "app/time_slice/kit_builder.h"
#include "testing/time_slice_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace brovane::style_ops {
namespace {

// The system temporary folder pointed at a scratch folder of the test's own while it lives, so that what the
// import leaves there can be seen.
class TemporaryFolderOfTest {
  public:
    TemporaryFolderOfTest()
    {
        if (const char* old = std::getenv("TMPDIR")) {
            m_old = old;
        }
        ::setenv("TMPDIR", m_folder.path().c_str(), 1);
    }
    ~TemporaryFolderOfTest()
    {
        if (m_old) {
            ::setenv("TMPDIR", m_old->c_str(), 1);
        }
        else {
            ::unsetenv("TMPDIR");
        }
    }
    std::vector<std::string> entries() const { return testing::entryNames(m_folder.path()); }

  private:
    testing::ScratchFolder m_folder;
    std::optional<std::string> m_old;
};

struct Import : ::testing::Test {
    testing::ScratchFolder setA;
    merge::ResourceIndexPtr index;
    TimeSliceRequest request;
    std::vector<std::uint8_t> wav;

    void SetUp() override
    {
        testing::ResourceSetSpec spec;
        testing::addTimeSliceTemplate(spec, {testing::ResourceLayout::Pa4X, true, 49, 3, 10, 5, "Template", 0x70});
        testing::writeTree(setA.path(), testing::resourceSetFiles(spec));
        index = merge::readResourceIndexOfFolder(setA.path());
        LoopAudio loop{{std::vector<std::int16_t>(2000), std::vector<std::int16_t>(2000)}, 44100};
        for (std::size_t i = 0; i < 2000; ++i) {
            loop.channels[0][i] = static_cast<std::int16_t>(i * 11 % 9000);
            loop.channels[1][i] = static_cast<std::int16_t>(-static_cast<int>(i * 5 % 7000));
        }
        wav = writeLoopWav(loop);
        request.wavPath = "/loops/break.wav";
        request.sliced = SlicedAudio{loop, {0, 700, 1400}};
        request.name = "Break";
        request.templateAddress = *formats::userSoundAddress(index->sounds.front());
    }
};

TEST_F(Import, TheKitLandsInSetAAtThePlansPlaceAndRepeatsItself)
{
    const TemporaryFolderOfTest temporary;
    const TimeSliceKitImport first = importTimeSliceKit(index, request, wav);
    EXPECT_TRUE(temporary.entries().empty()) << "the kit's folder is removed";
    EXPECT_EQ(first.bank, 10);
    EXPECT_EQ(first.program, 0) << "the template's own bank, its lowest free program";
    // Against the same SET A, the same inputs give the same files; another name gives other ids.
    EXPECT_EQ(importTimeSliceKit(index, request, wav).files, first.files);
    TimeSliceRequest renamed = request;
    renamed.name = "Break2";
    EXPECT_NE(importTimeSliceKit(index, renamed, wav).files, first.files);

    testing::FileTree written;
    for (const auto& [path, bytes] : first.files) {
        written[path] = bytes.toVector();
    }
    testing::writeTree(setA.path(), written);
    const auto after = merge::readResourceIndexOfFolder(setA.path());
    const formats::SoundEntry* sound = nullptr;
    for (const auto& each : after->sounds) {
        if (each.name() == "Break") {
            sound = &each;
        }
    }
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(formats::korfRecordBank(sound->entry.record.view()), first.bank);
    EXPECT_EQ(formats::korfRecordSlot(sound->entry.record.view()), first.program);
    EXPECT_EQ(after->samples.size(), index->samples.size() + 6) << "3 slices, 2 channels";
}

TEST_F(Import, RefusalsLeaveNothingBehind)
{
    const TemporaryFolderOfTest temporary;
    struct Case {
        const char* name;
        TimeSliceRequest request;
        const char* message;
    };
    TimeSliceRequest unknown = request;
    unknown.templateAddress.program += 1;
    TimeSliceRequest empty = request;
    empty.sliced = SlicedAudio{LoopAudio{{{}}, 44100}, {0}};
    for (const Case& c : {Case{"no template at the address", unknown, kTimeSliceTemplateMissing},
                          Case{"an empty loop", empty, "Pjesa 1 është bosh"}}) {
        try {
            importTimeSliceKit(index, c.request, wav);
            ADD_FAILURE() << c.name;
        }
        catch (const TimeSliceBuildError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
        }
        EXPECT_TRUE(temporary.entries().empty()) << c.name;
    }
}

TEST(TimeSliceSeed, FollowsTheBytesTheNameAndThePoints)
{
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    const std::vector<std::int64_t> points{0, 10};
    const std::uint32_t seed = timeSliceSeed(bytes, "Kit", points);
    EXPECT_EQ(timeSliceSeed(bytes, "Kit", points), seed);
    EXPECT_NE(timeSliceSeed(std::vector<std::uint8_t>{1, 2, 4}, "Kit", points), seed);
    EXPECT_NE(timeSliceSeed(bytes, "Kit2", points), seed);
    EXPECT_NE(timeSliceSeed(bytes, "Kit", std::vector<std::int64_t>{0, 11}), seed);
}

} // namespace
} // namespace brovane::style_ops
