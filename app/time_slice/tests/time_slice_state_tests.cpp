#include "app/time_slice/time_slice_state.h"

#include "testing/time_slice_fixtures.h"

#include <gtest/gtest.h>

#include <numeric>

namespace brovane::style_ops {
namespace {

std::vector<std::uint8_t> wavOfSeconds(double seconds, int rate = 44100)
{
    LoopAudio loop{{std::vector<std::int16_t>(static_cast<std::size_t>(seconds * rate))}, rate};
    for (std::size_t i = 0; i < loop.channels[0].size(); ++i) {
        loop.channels[0][i] = static_cast<std::int16_t>(i % 11025 < 200 ? (i % 2 ? 20000 : -20000) : 0);
    }
    return writeLoopWav(loop);
}

TEST(GuessLoopBars, NearestTo110BpmWithinRange)
{
    struct Case {
        double seconds;
        double quartersPerBar;
        int bars;
    };
    for (const auto& c : {Case{2.0, 4, 1}, Case{4.0, 4, 2}, Case{8.0, 4, 4}, Case{0.1, 4, 1}, Case{30.0, 3, 8}}) {
        const LoopAudio loop{{std::vector<std::int16_t>(static_cast<std::size_t>(c.seconds * 44100))}, 44100};
        EXPECT_EQ(guessLoopBars(loop, c.quartersPerBar), c.bars) << c.seconds;
    }
}

TEST(TimeSliceState, LoadingProposesNameBarsAndPointsAndAFailureKeepsTheLoop)
{
    TimeSliceState state;
    const auto bytes = wavOfSeconds(2.0);
    state.loadWav("/loops/Café Loop – 120bpm.wav", bytes, 4);
    ASSERT_TRUE(state.loop);
    EXPECT_EQ(state.nameField, "Caf Loop  1");
    EXPECT_EQ(state.bars, 1);
    EXPECT_EQ(state.barsField, "1");
    EXPECT_EQ(state.loopTempo(4), 120);
    EXPECT_EQ(state.points, detectSlicePoints(*state.loop, 0.5));
    EXPECT_FALSE(state.error);

    struct Failure {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* error;
    };
    const Failure failures[] = {
        {"not a WAV", {1, 2, 3}, "WAV-i nuk lexohet: Skedari nuk është WAV"},
        {"no whole frame", writeLoopWav(LoopAudio{{{}}, 44100}), "WAV-i nuk lexohet: WAV pa të dhëna"},
    };
    for (const auto& f : failures) {
        state.loadWav("/loops/other.wav", f.bytes, 4);
        EXPECT_EQ(state.error, f.error) << f.name;
        EXPECT_EQ(state.wavPath, "/loops/Café Loop – 120bpm.wav") << f.name;
        ASSERT_TRUE(state.loop) << f.name;
        EXPECT_EQ(state.loop->frameCount(), 88200u) << f.name;
        EXPECT_EQ(state.nameField, "Caf Loop  1") << f.name;
    }
}

TEST(TimeSliceState, PickingAsksForAFileAndCancellingChangesNothing)
{
    TimeSliceState state;
    std::string askedTitle;
    const auto cancel = [&](const std::string& title) -> std::optional<std::string> {
        askedTitle = title;
        return std::nullopt;
    };
    const auto neverRead = [](const std::string&) -> std::vector<std::uint8_t> {
        ADD_FAILURE() << "read without a file";
        return {};
    };
    EXPECT_FALSE(state.pickWav(cancel, neverRead, 4));
    EXPECT_EQ(askedTitle, "Zgjidh loop-in WAV");
    EXPECT_FALSE(state.loop);
    EXPECT_FALSE(state.error);

    const auto choose = [](const std::string&) -> std::optional<std::string> { return "/loops/gone.wav"; };
    const auto failRead = [](const std::string&) -> std::vector<std::uint8_t> {
        throw std::runtime_error("s'gjendet");
    };
    EXPECT_TRUE(state.pickWav(choose, failRead, 4));
    EXPECT_EQ(state.error, "WAV-i nuk lexohet: s'gjendet");
    EXPECT_FALSE(state.loop);
}

TEST(TimeSliceState, BarsFieldClampsNumbersAndIgnoresText)
{
    TimeSliceState state;
    struct Case {
        const char* text;
        int bars;
    };
    for (const auto& c : {Case{"3", 3}, Case{"0", 1}, Case{"99", 64}, Case{"abc", 64}, Case{"12x", 64}, Case{"", 64},
                          Case{"-5", 1}, Case{"99999999999999999999", 64}}) {
        state.setBarsText(c.text);
        EXPECT_EQ(state.bars, c.bars) << c.text;
        EXPECT_EQ(state.barsField, c.text);
    }
}

TEST(TimeSliceState, ClicksToggleCutPoints)
{
    TimeSliceState state;
    state.loop = LoopAudio{{std::vector<std::int16_t>(100000)}, 44100};
    state.points = {0};
    // 1000 pixels: the tolerance is 600 frames.
    state.toggleSliceAt(3.0, 1000); // near frame 0, which stays: a point is added at 300
    EXPECT_EQ(state.points, (std::vector<std::int64_t>{0, 300}));
    state.toggleSliceAt(500.0, 1000);
    EXPECT_EQ(state.points, (std::vector<std::int64_t>{0, 300, 50000}));
    state.toggleSliceAt(505.0, 1000); // within 6 pixels of 50000
    EXPECT_EQ(state.points, (std::vector<std::int64_t>{0, 300}));
    state.toggleSliceAt(2000.0, 1000); // past the end: the last frame
    EXPECT_EQ(state.points.back(), 99999);

    state.points.resize(127);
    std::iota(state.points.begin(), state.points.end(), 0);
    state.toggleSliceAt(800.0, 1000);
    EXPECT_EQ(state.points.size(), 127u);
    EXPECT_EQ(state.points.back(), 126);
}

TEST(TimeSliceState, CreateNeedsALoopATemplateAndAName)
{
    testing::ResourceSetSpec spec;
    testing::addTimeSliceTemplate(spec, {testing::ResourceLayout::Pa4X, true, 49, 3, 9, 5, "Tmpl", 0x70});
    testing::ScratchFolder folder;
    testing::writeTree(folder.path(), testing::resourceSetFiles(spec));
    const auto templates = findTimeSliceTemplates(*merge::readResourceIndexOfFolder(folder.path()));
    ASSERT_EQ(templates.size(), 1u);

    TimeSliceState state;
    EXPECT_FALSE(state.canCreate(1));
    state.loadWav("/loops/beat.wav", wavOfSeconds(4.0), 4);
    state.nameField = "   ";
    EXPECT_FALSE(state.canCreate(1));
    EXPECT_FALSE(state.request(templates, 4));
    state.nameField = "  Beat ";
    EXPECT_FALSE(state.canCreate(0));
    ASSERT_TRUE(state.canCreate(1));
    state.kind = 0;
    state.setStyleTempo = false;
    const auto request = state.request(templates, 4);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->name, "Beat");
    EXPECT_EQ(request->wavPath, "/loops/beat.wav");
    EXPECT_EQ(request->templateAddress, *formats::userSoundAddress(templates[0].sound));
    EXPECT_EQ(request->templateAddress.program, 5);
    EXPECT_EQ(request->bars, 2);
    EXPECT_EQ(request->loopTempo, 120);
    EXPECT_EQ(request->kind, 0);
    EXPECT_FALSE(request->setStyleTempo);
    EXPECT_EQ(request->sliced.starts, normalizeSlicePoints(state.points, 176400));
}

} // namespace
} // namespace brovane::style_ops
