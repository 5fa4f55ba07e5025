// The style demo: which elements are chained within the time budget, repeats, cuts and boundaries, elements that
// fail or use another division, the sound mapping, and the rendered WAV.
#include "app/analysis/style_demo.h"

#include "app/merge/resource_index.h"
#include "app/shell/user_error.h"

#include "testing/scratch_folder.h"
#include "testing/sound_usage_fixtures.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace brovane::analysis {
namespace {

namespace bt = brovane::testing;
using formats::MidiEvent;
using formats::MidiFile;

constexpr int kDivision = 384;
constexpr std::int64_t kBar = 4 * kDivision; // 4/4
// At 120 BPM one bar of 4/4 lasts 2 s.

// An element of `bars` bars: a note on at its start and the note off at its end tick. As a Pa4X element its length is
// stated and a note one tick later is cut; without, its last event decides.
DemoElement element(const std::string& name, std::int64_t bars, int division = kDivision, bool statedLength = true)
{
    const std::int64_t end = bars * 4 * division;
    return {name, 4, 4, statedLength ? std::optional<std::int64_t>(bars * kBar) : std::nullopt,
            [end, division, statedLength] {
                MidiFile midi;
                midi.division = division;
                midi.tracks.push_back({{{0, 0x90, {60, 100}, -1}, {end, 0x80, {60, 0}, -1}}});
                if (statedLength)
                    midi.tracks.back().events.push_back({end + 1, 0x90, {61, 100}, -1});
                midi.tracks.back().events.push_back({end, 0xFF, {}, 0x2F});
                return midi;
            }};
}

std::int64_t endTick(const MidiFile& midi)
{
    return midi.tracks.at(0).events.back().tick;
}

int count(const MidiFile& midi, int status, int first)
{
    int n = 0;
    for (const MidiEvent& event : midi.tracks.at(0).events)
        if ((event.status & 0xF0) == status && !event.data.empty() && event.data[0] == first)
            ++n;
    return n;
}

TEST(DemoChaining, ElementsWithinTheBudgetInTheirOrderWithAllNotesOffAtEachBoundary)
{
    struct Case {
        const char* what;
        std::vector<DemoElement> elements;
        std::optional<double> endSeconds;
        int passes;
    };
    const auto failing = DemoElement{"Var1", 4, 4, std::nullopt, []() -> MidiFile { throw std::runtime_error("x"); }};
    const std::vector<Case> cases = {
        {"the 4-bar example",
         {element("Var1", 4), element("Var2", 4), element("Var3", 4), element("Var4", 4), element("Intro1", 4),
          element("Ending1", 2)},
         20.0,
         3},
        {"a one-bar variation twice", {element("Var1", 1)}, 4.0, 2},
        {"30 s cut to the bars of 13 s", {element("Intro1", 15)}, 12.0, 1},
        {"25 s whole, then only the ending",
         {element("Intro1", 12), element("Var1", 4), element("Ending1", 2)},
         28.0,
         2},
        {"an ending that passes 34 s", {element("Intro1", 12), element("Ending1", 6)}, 24.0, 1},
        {"a failing element", {element("Intro 1", 2), failing, element("Var2", 2)}, 8.0, 2},
        {"no picked element", {element("Intro2", 2), element("Fill1", 2)}, std::nullopt, 0},
        {"nothing but empty slots", {}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto midi = buildDemoMidi({120, c.elements});
        ASSERT_EQ(midi.has_value(), c.endSeconds.has_value());
        if (!midi)
            continue;
        EXPECT_EQ(midi->format, 0);
        EXPECT_EQ(midi->division, kDivision);
        EXPECT_EQ(endTick(*midi), static_cast<std::int64_t>(*c.endSeconds * 2 * kDivision));
        EXPECT_EQ(count(*midi, 0xB0, 123), 16 * c.passes);
    }
}

TEST(DemoChaining, ANoteOffAtTheEndTickPlaysAndTheNextElementStartsAfterTheAllNotesOff)
{
    const auto midi = buildDemoMidi({120, {element("Intro1", 1), element("Ending1", 1)}});
    ASSERT_TRUE(midi);
    const auto& events = midi->tracks[0].events;
    // Intro: note on, note off at the bar, 16 All Notes Off; the ending's note on at the same tick after them.
    ASSERT_EQ(events.size(), 2u + 16u + 2u + 16u + 1u);
    EXPECT_EQ(events[1].tick, kBar);
    EXPECT_EQ(events[1].status, 0x80);
    EXPECT_EQ(events[2].data, (std::vector<int>{123, 0}));
    EXPECT_EQ(events[2].status, 0xB0);
    EXPECT_EQ(events[17].status, 0xBF);
    EXPECT_EQ(events[18].tick, kBar);
    EXPECT_EQ(events[18].status, 0x90);
    EXPECT_EQ(count(*midi, 0x90, 61), 0); // one tick past each end
}

TEST(DemoChaining, LaterElementsAreTakenAtTheDemoDivisionAndZeroDivisionsOrBarsAreErrors)
{
    const auto midi = buildDemoMidi({120, {element("Intro1", 1, 480, false), element("Ending1", 1, 960, false)}});
    ASSERT_TRUE(midi);
    EXPECT_EQ(midi->division, 480);
    EXPECT_EQ(endTick(*midi), 2 * 4 * 480);

    DemoElement zeroDivision = element("Intro1", 1);
    zeroDivision.buildMidi = [] {
        MidiFile file;
        file.division = 0;
        file.tracks.push_back({{{0, 0x90, {60, 100}, -1}}});
        return file;
    };
    EXPECT_THROW(buildDemoMidi({120, {zeroDivision}}), shell::UserError);
    DemoElement zeroBar = element("Intro1", 1);
    zeroBar.meterNumerator = 0;
    EXPECT_THROW(buildDemoMidi({120, {zeroBar}}), shell::UserError);
}

TEST(DemoChaining, Pa4xLengthsComeFromTheFirstChordVariationAtTheDemoDivision)
{
    DemoElement intro = element("Intro1", 1);
    intro.lengthTicks = 3 * kBar; // longer than its events
    const auto midi = buildDemoMidi({120, {intro}});
    ASSERT_TRUE(midi);
    EXPECT_EQ(endTick(*midi), 3 * kBar);
    EXPECT_EQ(demoElementKey("Intro 1"), "intro1");
    EXPECT_EQ(demoElementKey("ENDING1"), "ending1");
}

struct UsageIndex {
    UsageIndex()
    {
        bt::writeTree(scratch.path() / "A.SET", bt::usageSetFiles());
        index = merge::readResourceIndexOfFolder(scratch.path() / "A.SET");
    }
    bt::ScratchFolder scratch;
    merge::ResourceIndexPtr index;
    shell::AppSettings settings{scratch.path() / "cilesimet.json"};
};

TEST(DemoSounds, AFactoryProgramChangeBecomesItsGeneralMidiSelectionAndAUserSoundPasses)
{
    UsageIndex set;
    MidiFile midi;
    midi.division = kDivision;
    const auto user = bt::kUsagePiano;
    const auto factory = bt::kUsageFactory;
    midi.tracks.push_back({{{0, 0xB0, {0, user.msb}, -1},
                            {0, 0xB0, {32, user.lsb}, -1},
                            {0, 0xC0, {user.program}, -1},
                            {10, 0xB1, {0, factory.msb}, -1},
                            {10, 0xB1, {32, factory.lsb}, -1},
                            {10, 0xC1, {factory.program}, -1},
                            {20, 0xFF, {}, 0x2F}}});
    const MidiFile mapped = mapDemoSounds(midi, set.index, set.settings);
    ASSERT_EQ(mapped.tracks.size(), 1u);
    std::vector<MidiEvent> atZero;
    std::vector<MidiEvent> atTen;
    for (const MidiEvent& event : mapped.tracks[0].events)
        (event.tick == 0 ? atZero : atTen).push_back(event);
    ASSERT_FALSE(atZero.empty());
    EXPECT_EQ(atZero.back().status, 0xC0);
    EXPECT_EQ(atZero.back().data, (std::vector<int>{user.program}));
    // Bank Select MSB, LSB and the program change of the General MIDI stand-in, at the same tick.
    std::vector<int> statuses;
    for (const MidiEvent& event : atTen)
        if (event.status != 0xFF)
            statuses.push_back(event.status);
    ASSERT_GE(statuses.size(), 3u);
    EXPECT_EQ(std::vector<int>(statuses.end() - 3, statuses.end()), (std::vector<int>{0xB1, 0xB1, 0xC1}));
    EXPECT_EQ(mapped.tracks[0].events.back().metaType, 0x2F);
}

TEST(DemoRender, AStereoSixteenBitWavAt32000HzAndNothingWithoutADemo)
{
    UsageIndex set;
    const auto wav = renderStyleDemo({120, {element("Intro1", 1)}}, set.index, {}, set.settings);
    ASSERT_TRUE(wav);
    ASSERT_GT(wav->size(), 44u);
    const auto u16 = [&](std::size_t at) { return (*wav)[at] | (*wav)[at + 1] << 8; };
    const auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at) | u16(at + 2) << 16); };
    EXPECT_EQ(std::string(wav->begin(), wav->begin() + 4), "RIFF");
    EXPECT_EQ(u16(22), 2);
    EXPECT_EQ(u32(24), 32000u);
    EXPECT_EQ(u16(34), 16);
    // One bar of 2 s and the renderer's 2-second tail.
    EXPECT_NEAR(static_cast<double>(wav->size() - 44) / 4 / 32000, 4.0, 0.05);
    EXPECT_FALSE(renderStyleDemo({120, {element("Fill1", 1)}}, set.index, {}, set.settings));
}

} // namespace
} // namespace brovane::analysis
