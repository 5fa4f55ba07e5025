// The MIDI file player's clicks, mutes, loop region and file swap on a hand clock, and the sound-card click: its
// sounds, its mix and its output that closes when the clicks stop.
#include "app/devices/tests/audio_fakes.h"
#include "app/players/audio_click.h"
#include "app/players/midi_player.h"
#include "app/players/tests/player_test_support.h"
#include "app/shell/app_settings.h"

#include "testing/manual_ui_thread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace brovane::players {
namespace {

using devices::MidiMessage;
using namespace std::chrono_literals;
using test::ev;

formats::MidiFile fileOf(int division, std::vector<std::vector<formats::MidiEvent>> tracks)
{
    formats::MidiFile file;
    file.format = 1;
    file.division = division;
    for (auto& events : tracks)
        file.tracks.push_back({std::move(events)});
    return file;
}

// Each message with the player's tick when it went out.
struct TickedPort final : devices::MidiOutPort {
    const MidiPlayer* player = nullptr;
    std::vector<std::pair<double, MidiMessage>> sent;
    void send(const MidiMessage& message) override { sent.push_back({player ? player->tickNow() : 0.0, message}); }
    void close() override { markClosed(); }
    // Without the panics of starts and stops.
    std::vector<std::pair<double, MidiMessage>> withoutPanic() const
    {
        std::vector<std::pair<double, MidiMessage>> out;
        for (const auto& entry : sent)
            if (!((entry.second[0] & 0xF0) == 0xB0 && (entry.second[1] == 123 || entry.second[1] == 120)))
                out.push_back(entry);
        return out;
    }
};

bool isClick(const MidiMessage& m)
{
    return m.size() == 3 && m[0] == 0x99 && (m[1] == 76 || m[1] == 77);
}

// The clicks as (the tick they were due, note), read back from when they went out (at most one timer period late).
std::vector<std::pair<std::int64_t, int>> clicks(const TickedPort& port, std::int64_t beat)
{
    std::vector<std::pair<std::int64_t, int>> out;
    for (const auto& [tick, m] : port.sent)
        if (isClick(m))
            out.push_back({static_cast<std::int64_t>(std::floor(tick / static_cast<double>(beat))) * beat, m[1]});
    return out;
}

TEST(MidiPlayerMetronome, ClicksFallOnTheBeatsWithTheCountInsFirstClickAccented)
{
    // Test mode without BROVANE_CLICK_AUDIO: the click is a MIDI note on channel 10 at 110.
    unsetenv("BROVANE_CLICK_AUDIO");
    EXPECT_FALSE(clickAudioEnabled());
    struct Case {
        std::int64_t from, countIn;
        std::vector<std::pair<std::int64_t, int>> expected;
    };
    const std::vector<Case> cases = {
        {500, 0, {{960, 77}, {1440, 77}, {1920, 76}}},
        {0,
         1920,
         {{-1920, 76}, {-1440, 77}, {-960, 77}, {-480, 77}, {0, 76}, {480, 77}, {960, 77}, {1440, 77}, {1920, 76}}},
    };
    for (const Case& c : cases) {
        testing::ManualUiThread ui;
        TickedPort port;
        // 120 BPM at 480: a beat every 500 ms.
        MidiPlayer player(ui, port, fileOf(480, {{ev(0, 0x90, {60, 90})}}), 120.0, 0, 3840);
        port.player = &player;
        player.metronomeOn = true;
        player.beatLength = 480;
        player.barLength = 1920;
        player.play(c.from, c.countIn);
        if (c.countIn > 0) {
            ui.advance(100ms);
            EXPECT_TRUE(player.isCountingIn());
            EXPECT_EQ(player.position(), 0);
            EXPECT_GT(player.countInRemaining(), 1700);
        }
        ui.advance(std::chrono::milliseconds((1930 - c.from + c.countIn) * 500 / 480));
        EXPECT_EQ(clicks(port, 480), c.expected) << "from " << c.from;
        // Each click ends the one before it, and the click note is held no longer than the stop.
        int offs = 0;
        for (const auto& [tick, m] : port.sent)
            offs += m == MidiMessage{0x89, 76, 0} || m == MidiMessage{0x89, 77, 0};
        EXPECT_EQ(offs, static_cast<int>(c.expected.size()) - 1);
        EXPECT_EQ(player.countInRemaining(), 0);
    }
}

TEST(MidiPlayerMetronome, ASoundCardClickTakesThePlaceOfTheMidiClickAndASwitchedOffOneLetsBeatsPass)
{
    testing::ManualUiThread ui;
    TickedPort port;
    MidiPlayer player(ui, port, fileOf(480, {{}}), 120.0, 0, 1920 * 4);
    port.player = &player;
    std::vector<bool> heard;
    player.audioClick = [&](bool accent) {
        heard.push_back(accent);
        return true;
    };
    player.beatLength = 480;
    player.barLength = 1920;
    player.play(0);
    ui.advance(1600ms); // four beats with the metronome off
    EXPECT_TRUE(heard.empty());
    player.metronomeOn = true;
    ui.advance(1000ms); // beats 4 (bar 2: accent) and 5, not the three that passed
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
    for (const auto& [tick, m] : port.sent)
        EXPECT_FALSE(isClick(m));
}

TEST(MidiPlayerMetronome, MutedChannelsDropEveryNoteOnButLetNoteOffsAndControllersThrough)
{
    testing::ManualUiThread ui;
    TickedPort port;
    const formats::MidiFile file = fileOf(96, {{ev(10, 0x90, {60, 90}), ev(20, 0x90, {60, 0}), ev(30, 0x91, {62, 90}),
                                                ev(40, 0x91, {62, 0}), ev(50, 0x81, {62, 0}), ev(60, 0xB1, {11, 70})}});
    MidiPlayer player(ui, port, file, 120.0, 0, 384, false);
    player.setMutedChannels({1});
    player.setMutedChannels({1}); // unchanged: nothing more
    EXPECT_EQ(port.sent.size(), 1u);
    EXPECT_EQ(port.sent[0].second, (MidiMessage{0xB1, 123, 0}));
    port.sent.clear();
    player.play(0);
    ui.advance(200ms); // tick 38: the note-on of channel 0 sounds, its velocity-0 note-on ends it
    ui.advance(200ms);
    EXPECT_TRUE(player.sounding().empty());
    std::vector<MidiMessage> out;
    for (const auto& [tick, m] : port.withoutPanic())
        out.push_back(m);
    EXPECT_EQ(out, (std::vector<MidiMessage>{{0x90, 60, 90}, {0x90, 60, 0}, {0x81, 62, 0}, {0xB1, 11, 70}}));
    port.sent.clear();
    player.setMutedChannels({}); // unmuting sends nothing
    EXPECT_TRUE(port.sent.empty());
}

TEST(MidiPlayerMetronome, MetaOnlyFilesStartsPastTheEndAndLoopEnds)
{
    {
        // Only meta and SysEx: nothing plays, one bar, then the end.
        testing::ManualUiThread ui;
        TickedPort port;
        formats::MidiFile file = fileOf(96, {{ev(0, 0xFF, {}), ev(0, 0xF0, {1, 2, 0xF7})}});
        MidiPlayer player(ui, port, file, 120.0, 0, std::nullopt, false);
        EXPECT_EQ(player.length(), 384);
        int ended = 0;
        player.onEnd = [&] { ++ended; };
        player.play(0);
        ui.advance(1990ms);
        EXPECT_EQ(ended, 0);
        ui.advance(20ms);
        EXPECT_EQ(ended, 1);
        EXPECT_TRUE(port.withoutPanic().empty());
    }
    {
        // From beyond the length: at the length, and without loop over at once.
        testing::ManualUiThread ui;
        TickedPort port;
        MidiPlayer player(ui, port, fileOf(96, {{ev(0, 0x90, {60, 90})}}), 120.0, 0, 384, false);
        int ended = 0;
        player.onEnd = [&] { ++ended; };
        player.play(5000);
        EXPECT_EQ(ended, 1);
        EXPECT_FALSE(player.running());
        EXPECT_EQ(player.position(), 384);
    }
    {
        // With loop an event at the length never goes out; a loop shorter than a timer period wraps four times.
        testing::ManualUiThread ui;
        TickedPort port;
        MidiPlayer player(ui, port, fileOf(960, {{ev(0, 0x90, {60, 90}), ev(2, 0x90, {62, 90})}}), 300.0, 0, 2);
        player.play(0);
        ui.advance(4ms); // 19 ticks of music: the timer's one run goes round four times
        EXPECT_EQ(player.loopsDone(), 4);
        for (const auto& [tick, m] : port.sent)
            EXPECT_NE(m, (MidiMessage{0x90, 62, 90}));
    }
}

TEST(MidiPlayerMetronome, TheLoopRegionMovesWithThePlayerInsideOrJumpsToItsStart)
{
    const formats::MidiFile file =
        fileOf(96, {{ev(0, 0x90, {60, 90}), ev(100, 0x90, {62, 90}), ev(200, 0x80, {62, 0}), ev(250, 0x90, {64, 90})}});
    struct Case {
        std::int64_t loopStart, length;
        std::int64_t startTick;
        std::vector<MidiMessage> sent;
    };
    // The player is at tick 144 (750 ms at 120 BPM) with notes 60 and 62 sounding. Inside the new region nothing is
    // played again; outside, the sounding notes end and the jump to tick 200 plays its note-off.
    const std::vector<Case> cases = {{96, 300, 144, {}},
                                     {200, 384, 200, {{0x80, 60, 0}, {0x80, 62, 0}, {0x80, 62, 0}}}};
    for (const Case& c : cases) {
        testing::ManualUiThread ui;
        TickedPort port;
        MidiPlayer player(ui, port, file, 120.0);
        player.play(0);
        ui.advance(750ms);
        ASSERT_TRUE(player.sounding().contains({0, 62}));
        port.sent.clear();
        player.setLoopRegion(c.loopStart, c.length);
        EXPECT_EQ(player.loopStart(), c.loopStart);
        EXPECT_EQ(player.length(), c.length);
        EXPECT_EQ(player.position(), c.startTick);
        std::vector<MidiMessage> out;
        for (const auto& [tick, m] : port.sent)
            out.push_back(m);
        EXPECT_EQ(out, c.sent);
        player.setLoopRegion(0, 0); // a length of 0 changes nothing
        EXPECT_EQ(player.length(), c.length);
    }
}

TEST(MidiPlayerMetronome, AFileSwapGoesOnWithoutAGapAndChasesTheMix)
{
    testing::ManualUiThread ui;
    TickedPort port;
    MidiPlayer player(ui, port, fileOf(96, {{ev(0, 0x90, {60, 90}), ev(300, 0x90, {61, 90})}}), 120.0);
    player.play(0);
    ui.advance(1010ms); // tick 193.9
    EXPECT_FALSE(player.replaceFile(fileOf(480, {{ev(0, 0x90, {70, 90})}})));
    port.sent.clear();
    const formats::MidiFile next =
        fileOf(96, {{ev(0, 0xB2, {7, 90}), ev(0, 0xB0, {10, 30}), ev(50, 0xB2, {7, 60}), ev(60, 0xB0, {64, 127}),
                     ev(60, 0xB0, {91, 40, 1}), ev(192, 0xB1, {93, 5})},
                    {ev(150, 0xB1, {11, 100}), ev(250, 0x90, {72, 90})}});
    EXPECT_TRUE(player.replaceFile(next));
    std::vector<MidiMessage> out;
    for (const auto& [tick, m] : port.sent)
        out.push_back(m);
    // Volume of channel 2 at its last value, in the order the pairs first appear; the sustain and a controller
    // with three data bytes are not part of the mix.
    EXPECT_EQ(out, (std::vector<MidiMessage>{{0xB2, 7, 60}, {0xB0, 10, 30}, {0xB1, 11, 100}, {0xB1, 93, 5}}));
    port.sent.clear();
    ui.advance(600ms); // tick 309: the new file's note at 250, not the old one's at 300
    out.clear();
    for (const auto& [tick, m] : port.sent)
        out.push_back(m);
    EXPECT_EQ(out, (std::vector<MidiMessage>{{0x90, 72, 90}}));
}

TEST(MidiPlayerMetronome, ANoteEndingWhereItIsStruckAgainSounds)
{
    // Whichever track holds the note-off (a note-on of velocity 0 too), it goes out before the note-on of its tick.
    for (const auto& tracks : std::vector<std::vector<std::vector<formats::MidiEvent>>>{
             {{ev(96, 0x80, {60, 0})}, {ev(96, 0x90, {60, 90})}},
             {{ev(96, 0x90, {60, 90})}, {ev(96, 0x80, {60, 0})}},
             {{ev(96, 0xB0, {7, 90}), ev(96, 0x90, {60, 90}), ev(96, 0x90, {60, 0})}}}) {
        testing::ManualUiThread ui;
        TickedPort port;
        MidiPlayer player(ui, port, fileOf(96, tracks), 120.0);
        player.play(0);
        ui.advance(600ms);
        std::vector<MidiMessage> out;
        for (const auto& [tick, m] : port.withoutPanic())
            if ((m[0] & 0xF0) != 0xB0)
                out.push_back(m);
        EXPECT_EQ(out.size(), 2u);
        EXPECT_TRUE(out.front()[0] == 0x80 || out.front()[2] == 0);
        EXPECT_EQ(out.back(), (MidiMessage{0x90, 60, 90}));
        EXPECT_TRUE(player.sounding().contains({0, 60}));
    }
}

TEST(AudioClick, SoundsAreTheSameEveryTimeAndNormalisedToTheirPeak)
{
    for (int sound : {0, 1, 2}) {
        const ClickSounds a = renderClickSounds(48000, sound);
        const ClickSounds b = renderClickSounds(48000, sound);
        EXPECT_EQ(a.accent, b.accent);
        EXPECT_EQ(a.normal, b.normal);
        double peak = 0;
        for (double v : a.accent)
            peak = std::max(peak, std::abs(v));
        EXPECT_NEAR(peak, 0.9, 1e-12);
    }
    EXPECT_EQ(renderWoodClick(48000, 1250, 70).size(), 3360u);
    EXPECT_EQ(renderMetronomeClick(44100, 2300, 30).size(), 1323u);
    EXPECT_EQ(renderBeep(48000, 1320, 45).size(), 2160u);
    ClickSound silence(10, 0.0);
    normalizeClick(silence);
    EXPECT_EQ(silence, ClickSound(10, 0.0));
}

TEST(AudioClick, ClicksGoThroughTheCardAndItsOutputClosesAfterTwentyIdleSeconds)
{
    const auto settingsFile = std::filesystem::temp_directory_path() / "brovane-click-settings.json";
    std::filesystem::remove(settingsFile);
    shell::AppSettings::resetShared(settingsFile);
    testing::ManualUiThread ui;
    devices::test::FakeWaveOut wave;
    devices::test::HandClock clock(ui);
    devices::setAudioEnvironment({&ui, &wave, &clock, {}, {}});
    setenv("BROVANE_CLICK_AUDIO", "1", 1);
    setMetronomeVolume(1.0);

    wave.refuseCode = 2; // the card refuses: the caller clicks through MIDI
    EXPECT_FALSE(playAudioClick(true));
    EXPECT_FALSE(clickOutputOpen());

    wave.refuseCode = 0;
    ASSERT_TRUE(playAudioClick(true));
    ASSERT_TRUE(clickOutputOpen());
    for (int i = 0; i < 10; ++i) {
        wave.playAll();
        ui.advance(20ms);
    }
    int peak = 0;
    for (const auto& bytes : wave.writtenBytes)
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            peak =
                std::max(peak, std::abs(static_cast<int>(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8)))));
    EXPECT_EQ(peak, static_cast<int>(std::lround(0.9 * 32767)));

    ui.advance(19000ms);
    EXPECT_TRUE(clickOutputOpen());
    ui.advance(1000ms);
    EXPECT_FALSE(clickOutputOpen());
    EXPECT_EQ(wave.closes, 1);
    unsetenv("BROVANE_CLICK_AUDIO");
    devices::setAudioEnvironment({});
    std::filesystem::remove(settingsFile);
}

} // namespace
} // namespace brovane::players
