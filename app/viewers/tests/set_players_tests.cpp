// The Pad player and the Keyboard Set player: what goes out on which channel, the tempo slider, the split, the pilot
// keyboard, and the texts of a player that has no output.
#include "app/devices/midi_errors.h"
#include "app/viewers/keyboard_set_player.h"
#include "app/viewers/pad_preview.h"

#include "app/viewers/tests/resource_index_support.h"
#include "testing/list_midi_port.h"
#include "testing/manual_ui_thread.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace brovane::viewers {
namespace {

using namespace std::chrono_literals;
using Message = devices::MidiMessage;

merge::PadContent padOf(std::vector<formats::MidiEvent> events, std::optional<formats::SoundAddress> sound = {})
{
    merge::PadContent pad;
    pad.midi.format = 0;
    pad.midi.division = 384;
    pad.midi.tracks.push_back({std::move(events)});
    pad.length = 384;
    pad.sound = sound;
    return pad;
}

struct Outputs {
    std::vector<Message> sent;
    int opened = 0;
    std::vector<bool> leaseOpen; // per lease taken, in order
    std::vector<std::string> names{"Keyboard"};

    std::function<std::unique_ptr<devices::MidiOutPort>()> opener()
    {
        return [this] {
            ++opened;
            return std::unique_ptr<devices::MidiOutPort>(std::make_unique<testing::LeaseListMidiPort>(sent, leaseOpen));
        };
    }
    std::function<std::vector<std::string>()> lister()
    {
        return [this] { return names; };
    }
    long noteOns() const
    {
        return std::count_if(sent.begin(), sent.end(),
                             [](const Message& m) { return m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[2] > 0; });
    }
};

TEST(PadPreview, NotesAreNoteOnsWithAVelocityAndTheSoundShowsAsItsThreeNumbers)
{
    const merge::PadContent silent = padOf({{0, 0x90, {60, 0}}, {0, 0x95, {62, 0}}});
    EXPECT_EQ(padNoteCount(silent), 0);
    EXPECT_EQ(padSoundText(silent), "—");
    const merge::PadContent two =
        padOf({{0, 0x90, {60, 1}}, {96, 0x80, {60, 0}}, {192, 0x9F, {64, 127}}}, formats::SoundAddress{121, 0, 24});
    EXPECT_EQ(padNoteCount(two), 2);
    EXPECT_EQ(padSoundText(two), "121/0/24");
}

TEST(PadPreview, PlaysInALoopRestartsOnlyWhenTheSliderIsReleasedAndGivesTheOutputBackOnStop)
{
    testing::ManualUiThread ui;
    Outputs out;
    PadPreviewState pad(ui, "Pad 1", padOf({{0, 0x90, {60, 100}}, {96, 0x80, {60, 0}}}), out.opener(), out.lister());
    EXPECT_EQ(pad.tempo(), 120);

    // Stopped: moving and releasing the slider plays nothing.
    pad.onTempoChanged(119.6);
    pad.onTempoChangeEnd();
    EXPECT_FALSE(pad.playing());
    EXPECT_EQ(out.opened, 0);

    pad.togglePlay();
    ASSERT_TRUE(pad.playing());
    EXPECT_EQ(out.noteOns(), 1);
    ui.advance(510ms); // one beat at 119.6 BPM is 501.7 ms
    EXPECT_EQ(out.noteOns(), 2);

    // Moving while playing keeps the old run; the release starts a new one on a new lease.
    pad.onTempoChanged(60);
    EXPECT_EQ(out.opened, 1);
    pad.onTempoChangeEnd();
    EXPECT_EQ(out.opened, 2);
    EXPECT_FALSE(out.leaseOpen[0]);
    EXPECT_TRUE(out.leaseOpen[1]);
    EXPECT_EQ(out.noteOns(), 3);

    out.sent.clear();
    pad.togglePlay();
    EXPECT_FALSE(pad.playing());
    EXPECT_FALSE(out.leaseOpen[1]);
    EXPECT_NE(std::find(out.sent.begin(), out.sent.end(), Message{0xB0, 123, 0}), out.sent.end());
}

TEST(PadPreview, WithoutAnOutputOrWhenTheOutputRefusesTheErrorShowsAndNothingIsHeld)
{
    testing::ManualUiThread ui;
    Outputs out;
    out.names.clear();
    PadPreviewState none(ui, "Pad", padOf({{0, 0x90, {60, 100}}}), out.opener(), out.lister());
    none.play();
    EXPECT_FALSE(none.playing());
    EXPECT_EQ(none.errorText(), "Asnjë dalje MIDI në këtë kompjuter."); // the text alone, in the user's words
    EXPECT_EQ(out.opened, 0);

    PadPreviewState refused(
        ui, "Pad", padOf({{0, 0x90, {60, 100}}}),
        []() -> std::unique_ptr<devices::MidiOutPort> { throw devices::MidiStateError("midiOutOpen dështoi (4)"); },
        [] { return std::vector<std::string>{"Keyboard"}; });
    refused.play();
    EXPECT_FALSE(refused.playing());
    EXPECT_EQ(refused.errorText(), "midiOutOpen dështoi (4)");
}

KeyboardSetParts upperAndLower()
{
    return {formats::SoundAddress{121, 0, 0}, formats::SoundAddress{121, 0, 48}, std::nullopt,
            formats::SoundAddress{121, 1, 32}};
}

TEST(KeyboardSetPlayer, OpeningSelectsEachPartsSoundOnItsChannel)
{
    Outputs out;
    KeyboardSetPlayerState player("Kbd", upperAndLower(), nullptr);
    player.openDevices(out.opener(), {});
    const std::vector<Message> expected = {{0xB0, 0, 121}, {0xB0, 32, 0}, {0xC0, 0},  {0xB0, 7, 110},
                                           {0xB1, 0, 121}, {0xB1, 32, 0}, {0xC1, 48}, {0xB1, 7, 110},
                                           {0xB3, 0, 121}, {0xB3, 32, 1}, {0xC3, 32}, {0xB3, 7, 110}};
    EXPECT_EQ(out.sent, expected);
    // Upper 1 and Lower are on; Upper 3 has no Sound and cannot be switched on.
    EXPECT_TRUE(player.partEnabled(0));
    EXPECT_FALSE(player.partEnabled(1));
    EXPECT_TRUE(player.partEnabled(3));
    player.setPartEnabled(2, true);
    EXPECT_FALSE(player.partEnabled(2));
    EXPECT_EQ(player.inputName(), std::nullopt);
    player.closeDevices();
    EXPECT_FALSE(out.leaseOpen[0]);
}

TEST(KeyboardSetPlayer, TheSplitDecidesThePartsAndANoteStopsWhereItStarted)
{
    // The outputs outlive the player: closing, it sends all notes off to them.
    Outputs out;
    KeyboardSetPlayerState player("Kbd", upperAndLower(), nullptr);
    struct Case {
        bool split;
        int note;
        std::vector<int> parts;
    };
    const Case cases[] = {{true, 59, {3}}, {true, 60, {0}}, {false, 40, {0, 3}}, {false, 90, {0, 3}}};
    for (const Case& c : cases) {
        player.setSplitOn(c.split);
        EXPECT_EQ(player.partsForNote(c.note), c.parts) << c.split << " " << c.note;
    }

    player.setSplitOn(true);
    player.openDevices(out.opener(), {});
    out.sent.clear();
    player.noteOn(64, 90);
    player.moveSplitKey(10); // 64 now lies in the Lower zone
    player.noteOff(64);      // the note-off goes to Upper 1 only, where it started
    EXPECT_EQ(out.sent, (std::vector<Message>{{0x90, 64, 90}, {0x80, 64, 0}}));

    // A note held while the split changes: all notes off on 1..4 first, and its release sends nothing more.
    out.sent.clear();
    player.noteOn(50, 90);
    player.setSplitOn(false);
    player.noteOff(50);
    EXPECT_EQ(out.sent,
              (std::vector<Message>{{0x93, 50, 90}, {0xB0, 123, 0}, {0xB1, 123, 0}, {0xB2, 123, 0}, {0xB3, 123, 0}}));
    EXPECT_TRUE(player.pressedKeys().empty());

    // Struck twice with the split moved in between: the second press first releases the channel it leaves, so the
    // one release stops everything that sounds.
    player.setSplitOn(true);
    out.sent.clear();
    player.noteOn(62, 90);    // split 70: Lower
    player.moveSplitKey(-10); // split 60: 62 now plays Upper 1
    player.noteOn(62, 80);
    player.noteOff(62);
    EXPECT_EQ(out.sent, (std::vector<Message>{{0x93, 62, 90}, {0x83, 62, 0}, {0x90, 62, 80}, {0x80, 62, 0}}));
    // Struck twice on the same channels: nothing is released in between.
    out.sent.clear();
    player.noteOn(40, 90);
    player.noteOn(40, 70);
    EXPECT_EQ(out.sent, (std::vector<Message>{{0x93, 40, 90}, {0x93, 40, 70}}));
    player.noteOff(40);

    // The split key stays in 24..96.
    player.moveSplitKey(-100);
    EXPECT_EQ(player.splitKey(), 24);
    player.moveSplitKey(100);
    EXPECT_EQ(player.splitKey(), 96);
}

// A set whose USER Sound Duo answers at 121/64/0; Upper 1 and Upper 2 call it, Lower a factory Sound.
struct UserSoundSet {
    merge::ResourceIndexPtr index;
    KeyboardSetParts parts{formats::SoundAddress{121, 64, 0}, formats::SoundAddress{121, 64, 0}, std::nullopt,
                           formats::SoundAddress{121, 0, 5}};

    UserSoundSet()
    {
        testing::ResourceSetSpec spec;
        spec.resources = testing::sampleFixtureResources(testing::ResourceLayout::Pa4X);
        spec.sounds = {{"Duo", 9, 0, {spec.resources.multisamples[0].id}},
                       {"Other", 9, 1, {spec.resources.multisamples[1].id}}};
        index = test::indexOfFiles(testing::resourceSetFiles(spec));
    }
};

TEST(KeyboardSetPlayer, SendsThePartsUserSoundsOnceAsOneSoundFont)
{
    const UserSoundSet set;
    KeyboardSetPlayerState player("My/Set", set.parts, set.index);
    EXPECT_EQ(player.soundNames().size(), 2u);
    EXPECT_EQ(player.soundName(std::nullopt), nullptr);
    EXPECT_EQ(player.soundName(formats::SoundAddress{121, 0, 5}), nullptr);
    ASSERT_TRUE(player.canSend());
    std::vector<std::string> files;
    std::vector<std::vector<std::string>> sent;
    const auto builder = [&](const merge::ResourceIndexPtr& resources, const std::string& fileName,
                             const std::vector<formats::SoundEntry>& sounds) {
        EXPECT_EQ(resources, set.index);
        EXPECT_TRUE(player.sending());
        EXPECT_FALSE(player.canSend()) << "the button is off while the SF2 is built";
        files.push_back(fileName);
        sent.emplace_back();
        for (const auto& sound : sounds)
            sent.back().push_back(sound.name());
        return static_cast<int>(sounds.size());
    };
    player.sendSoundsToSynth(builder);
    EXPECT_EQ(files, (std::vector<std::string>{"KBD My_Set.sf2"}));
    EXPECT_EQ(sent, (std::vector<std::vector<std::string>>{{"Duo"}}));
    EXPECT_FALSE(player.sending());
    EXPECT_EQ(player.status(), "1 tingull kaloi te Brovane Synth me emrin dhe numrin e organos.");

    // A failed write: its text, and the button back on.
    player.sendSoundsToSynth(
        [](const merge::ResourceIndexPtr&, const std::string&, const std::vector<formats::SoundEntry>&) -> int {
            throw std::runtime_error("Disku është plot");
        });
    EXPECT_EQ(player.status(), "Disku është plot");
    EXPECT_FALSE(player.sending());
    EXPECT_TRUE(player.canSend());

    // Only factory Sounds: nothing to send.
    KeyboardSetPlayerState factory("F", {formats::SoundAddress{121, 0, 5}, std::nullopt, std::nullopt, std::nullopt},
                                   set.index);
    EXPECT_FALSE(factory.canSend());
    factory.sendSoundsToSynth(builder);
    EXPECT_EQ(files.size(), 1u);
    EXPECT_FALSE(factory.status());
}

TEST(KeyboardSetPlayer, TheSoundEditorOpensAfterEveryNoteStops)
{
    const UserSoundSet set;
    Outputs out;
    KeyboardSetPlayerState player("Kbd", set.parts, set.index);
    player.openDevices(out.opener(), {});
    player.noteOn(72, 100);
    out.sent.clear();
    std::vector<std::string> opened;
    const auto open = [&](const merge::ResourceIndexPtr& resources, const formats::SoundEntry& sound) {
        EXPECT_EQ(resources, set.index);
        EXPECT_EQ(out.sent.size(), 4u) << "all notes off on channels 1 to 4 first";
        opened.push_back(sound.name());
    };
    player.openSoundEditor(3, open); // a factory Sound: nothing
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(out.sent.empty());
    player.openSoundEditor(1, open);
    EXPECT_EQ(opened, (std::vector<std::string>{"Duo"}));
    EXPECT_EQ(out.sent, (std::vector<Message>{{0xB0, 123, 0}, {0xB1, 123, 0}, {0xB2, 123, 0}, {0xB3, 123, 0}}));
}

TEST(KeyboardSetPlayer, ThePilotKeyboardPlaysOnEveryChannelItsMessagesCome)
{
    Outputs out;
    KeyboardSetPlayerState player("Kbd", upperAndLower(), nullptr);
    devices::MidiListener pilot;
    player.openDevices(out.opener(), [&](devices::MidiListener listener) {
        pilot = std::move(listener);
        return KeyboardSetPlayerState::PilotInput{{}, "Pilot"};
    });
    EXPECT_EQ(player.inputName(), "Pilot");
    ASSERT_TRUE(pilot);
    out.sent.clear();
    pilot({0x95, 72, 80});  // any channel
    pilot({0x95, 72, 0});   // a note-on of velocity 0 ends it
    pilot({0xB7, 64, 127}); // sustain to the four parts
    pilot({0xC2, 5});       // too short, and nothing else passes
    pilot({0xE0, 0, 64});
    const std::vector<Message> expected = {{0x90, 72, 80},  {0x80, 72, 0},   {0xB0, 64, 127},
                                           {0xB1, 64, 127}, {0xB2, 64, 127}, {0xB3, 64, 127}};
    EXPECT_EQ(out.sent, expected);
    EXPECT_TRUE(player.pressedKeys().empty());
}

TEST(KeyboardSetPlayer, AnOutputThatDoesNotOpenIsShownAndTheKeysStillRespond)
{
    KeyboardSetPlayerState player("Kbd", upperAndLower(), nullptr);
    player.openDevices([]() -> std::unique_ptr<devices::MidiOutPort> { throw devices::MidiStateError("s'u hap"); },
                       [](devices::MidiListener) -> KeyboardSetPlayerState::PilotInput {
                           throw devices::MidiStateError("Hyrja MIDI nuk u hap (kodi 2)");
                       });
    EXPECT_EQ(player.errorText(), "s'u hap");
    EXPECT_FALSE(player.outputOpen());
    EXPECT_EQ(player.inputName(), std::nullopt);
    player.noteOn(60, 100);
    EXPECT_EQ(player.pressedKeys(), (std::set<int>{60}));
    player.noteOff(60);
    EXPECT_TRUE(player.pressedKeys().empty());
}

} // namespace
} // namespace brovane::viewers
