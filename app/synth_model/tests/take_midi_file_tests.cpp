// A recorded take as a MIDI file: the parts' set-up at tick 0, the events at their ticks, the end one beat later.
#include "app/synth_model/synth_recorder.h"

#include "testing/manual_ui_thread.h"

#include <gtest/gtest.h>

namespace brovane::synth_model {
namespace {

using formats::MidiEvent;

std::vector<SynthRecorder::TakePart> thirteenParts()
{
    // The two controllers give each part a known start to its set-up, so the tests can find the
    // bank and program events by index.
    std::vector<SynthRecorder::TakePart> parts(13);
    for (auto& p : parts)
        p.controllers = {{74, 64}, {91, 0}};
    return parts;
}

// The events of one channel at tick 0, after the tempo.
std::vector<MidiEvent> setUpOf(const formats::MidiFile& file, int channel)
{
    std::vector<MidiEvent> events;
    // Note-ons are left out because a take's first note can also fall on tick 0. The meta check
    // comes before the channel test, since the low half of 0xFF would otherwise read as channel
    // 15.
    for (const auto& e : file.tracks.at(0).events)
        if (e.tick == 0 && !e.isMeta() && (e.status & 0x0F) == channel && (e.status & 0xF0) != 0x90)
            events.push_back(e);
    return events;
}

TEST(TakeMidiFile, EventsLandOnTheirTicksWithNotesCutToThreeBytes)
{
    testing::ManualUiThread clock;
    SynthRecorder recorder(clock);
    recorder.start();
    // The fourth byte is there to be dropped: the file keeps only the status, key and velocity of
    // a note.
    recorder.recordMidi({0x90, 60, 100, 7});
    clock.advance(std::chrono::milliseconds(1500));
    recorder.recordMidi({0x80, 60, 0, 7});
    clock.advance(std::chrono::milliseconds(1));
    recorder.recordMidi({0xB0, 64, 127, 3}); // not a note: every byte stays
    recorder.stop();
    // The length is in microseconds: 1500 ms and 1 ms make 1501000.
    EXPECT_EQ(recorder.recordingLength(), 1501000);

    const auto file = recorder.toMidiFile(thirteenParts(), false);
    EXPECT_EQ(file.format, 0);
    EXPECT_EQ(file.division, 480);
    ASSERT_EQ(file.tracks.size(), 1u);
    const auto& events = file.tracks[0].events;
    // The tempo bytes 07 A1 20 are 500000 microseconds a beat. With 480 ticks a beat, 1500 ms is
    // three beats, or tick 1440.
    EXPECT_EQ(events.front(), (MidiEvent{0, 0xFF, {0x07, 0xA1, 0x20}, 0x51}));
    ASSERT_GE(events.size(), 4u);
    const std::vector<MidiEvent> tail(events.end() - 4, events.end());
    // The end mark stands one beat after the last event: 1441 + 480 = 1921.
    EXPECT_EQ(tail, (std::vector<MidiEvent>{{0, 0x90, {60, 100}},
                                            {1440, 0x80, {60, 0}},
                                            {1441, 0xB0, {64, 127, 3}}, // 1440.96 ticks round up
                                            {1921, 0xFF, {}, 0x2F}}));
    // One tempo event, then five for each of the 13 parts (two controllers, program, volume, pan),
    // then the three recorded events and the end mark, 70 in all.
    EXPECT_EQ(events.size(), 1 + 13 * 5 + 4u);
}

TEST(TakeMidiFile, EachPartSetsUpItsChannelForTheKeyboardOrForTheSynth)
{
    testing::ManualUiThread clock;
    SynthRecorder recorder(clock);
    synth_engine::SynthSound keyboard;
    keyboard.isKorgFactory = true;
    // A keyboard sound's code packs two bank bytes, high * 128 + low, which come out below as
    // controller 0 with 121 and controller 32 with 13.
    keyboard.programCode = 121 * 128 + 13;
    keyboard.program = 0;
    synth_engine::SynthSound kit;
    kit.library = "GM.sf2";
    // A library kit does not unpack that way: code 128 would give bank 1, but the file must select
    // bank 120 with low byte 0.
    kit.programCode = 128;
    kit.program = 25;
    synth_engine::SynthSound piano = kit;
    piano.programCode = 0;
    piano.program = 1;
    auto parts = thirteenParts();
    // The parts hold pointers, so the sounds must stay alive until the files are made.
    parts[0].sound = &keyboard;
    parts[0].vol = 90;
    parts[0].pan = 30;
    parts[9].sound = &kit;
    parts[12].sound = &piano;

    const auto file = recorder.toMidiFile(parts, true);
    using Events = std::vector<MidiEvent>;
    // The bank select must come before the program change, because a MIDI device applies the bank
    // only when the program arrives.
    EXPECT_EQ(setUpOf(file, 0), (Events{{0, 0xB0, {74, 64}},
                                        {0, 0xB0, {91, 0}},
                                        {0, 0xB0, {0, 121}},
                                        {0, 0xB0, {32, 13}},
                                        {0, 0xC0, {0}},
                                        {0, 0xB0, {7, 90}},
                                        {0, 0xB0, {10, 30}}}));
    // Part 9 moves to channel 10 and the later parts shift with it, so part 12 lands on channel 13
    // and channel 9 gets no set-up.
    const Events kitSetUp = setUpOf(file, 10); // Upper 10 skips the drum channel
    ASSERT_EQ(kitSetUp.size(), 7u);
    EXPECT_EQ(kitSetUp[2], (MidiEvent{0, 0xBA, {0, 120}}));
    EXPECT_EQ(kitSetUp[3], (MidiEvent{0, 0xBA, {32, 0}}));
    EXPECT_EQ(kitSetUp[4], (MidiEvent{0, 0xCA, {25}}));
    EXPECT_EQ(setUpOf(file, 13)[2], (MidiEvent{0, 0xBD, {0, 0}})); // the Lower
    EXPECT_EQ(setUpOf(file, 13)[4], (MidiEvent{0, 0xCD, {1}}));
    const Events none = setUpOf(file, 1);
    ASSERT_EQ(none.size(), 5u); // no sound: the program of its slot, no bank select
    EXPECT_EQ(none[2], (MidiEvent{0, 0xC1, {1}}));
    EXPECT_TRUE(setUpOf(file, 9).empty());

    // For the synth, the program is the part's own index and no bank is sent. Part 12 asks for
    // program 12 although its piano has program 1.
    const auto forSynth = recorder.toMidiFile(parts, false);
    EXPECT_EQ(setUpOf(forSynth, 13)[2], (MidiEvent{0, 0xCD, {12}}));
    EXPECT_EQ(setUpOf(forSynth, 0)[2], (MidiEvent{0, 0xC0, {0}}));
    // Nothing was recorded, so the end mark is one beat after tick 0.
    EXPECT_EQ(forSynth.tracks[0].events.back(), (MidiEvent{480, 0xFF, {}, 0x2F}));
}

} // namespace
} // namespace brovane::synth_model
