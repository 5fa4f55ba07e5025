// The Audio / MIDI page's saved bend range and master tune reaching the parts of the running synth at once, heard
// on the note that already sounds.
#include "app/devices/audio_midi_settings.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_engine/synth_zone.h"
#include "app/synth_engine/tests/synth_test_sources.h"
#include "app/synth_screen/tests/synth_screen_fixture.h"
#include "testing/audio_measures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brovane::synth_screen {
namespace {

using namespace fixture;

// A part sound that plays a looped 440 Hz sine at A4.
synth_engine::SynthSoundPtr sineSound()
{
    auto sound = std::make_shared<synth_engine::SynthSound>(librarySound("Sine", 0, 0, "Test.sf2"));
    const auto zone = synth_engine::test::share(synth_engine::test::sineZone());
    sound->zoneSource = [zone](int, int) { return synth_engine::ZoneList{zone}; };
    return sound;
}

void saveAudioMidiSettings(shell::AppSettings& settings, const synth_engine::JoystickSettings& bend, int tuneCents)
{
    settings.set("synthBend", bend.toJson());
    settings.set("synthTuneCents", tuneCents);
    devices::audioSettingsRevision().set(devices::audioSettingsRevision().value() + 1);
}

// The pitch of what the running engine renders next, after a short settling.
double renderedPitch(SynthScreenState& s)
{
    auto e = s.window().engine();
    const int rate = e->outputSampleRate();
    std::vector<std::int16_t> block(2 * 512);
    std::vector<std::int16_t> all;
    for (int i = 0; i < 24; ++i) {
        e->render(block.data(), block.size());
        all.insert(all.end(), block.begin(), block.end());
    }
    const auto left = brovane::testing::splitStereo(all).left;
    return brovane::testing::dominantFrequency(left, rate, 2048);
}

struct SavedSettingsCase {
    const char* what;
    int savedUp, savedDown, tuneCents;
    std::optional<int> partOwnUp; // the part's own bend range up, when it has one
    int wheelMsb, wheelLsb;
    double expectedCents; // from A4
};

TEST_F(SynthScreenTest, SavedBendRangeAndTuneReachTheSoundingPartAtOnce)
{
    const SavedSettingsCase cases[] = {
        {"tune alone, wheel centred", 2, 2, 50, std::nullopt, 64, 0, 50},
        {"wider range up, wheel fully up", 7, 2, -30, std::nullopt, 127, 127, -30 + 700.0 * 8191 / 8192},
        {"octave down, wheel fully down", 2, 12, 0, std::nullopt, 0, 0, -1200},
        {"the part's own range stays", 12, 12, 20, 3, 127, 127, 20 + 300.0 * 8191 / 8192},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fx.settings.set("synthBend", synth_engine::JoystickSettings{}.toJson());
        fx.settings.set("synthTuneCents", 0);
        state.reset();
        auto& s = on();
        s.partActions().setPartSound(0, sineSound());
        if (c.partOwnUp) {
            synth_engine::JoystickSettings own;
            own.up = *c.partOwnUp;
            s.window().play().parts[0].bend = own;
            s.pushPartToEngine(0);
        }
        s.keyboard().keyDown(69);
        s.handleMidiInput({0xE0, c.wheelLsb, c.wheelMsb});
        // Before the save: the defaults (2 semitones each way, no tune), or the part's own range.
        const double wheel = c.wheelMsb == 64 ? 0.0 : c.wheelMsb == 0 ? -1.0 : 8191.0 / 8192;
        const double rangeBefore = wheel >= 0 ? c.partOwnUp.value_or(2) : 2;
        EXPECT_NEAR(brovane::testing::centsBetween(renderedPitch(s), 440), wheel * rangeBefore * 100, 1.5);

        synth_engine::JoystickSettings saved;
        saved.up = c.savedUp;
        saved.down = c.savedDown;
        const int revisionBefore = s.window().revision();
        saveAudioMidiSettings(fx.settings, saved, c.tuneCents);
        EXPECT_GT(s.window().revision(), revisionBefore); // the window shows the change
        EXPECT_NEAR(brovane::testing::centsBetween(renderedPitch(s), 440), c.expectedCents, 1.5);
        s.keyboard().keyUp(69);
    }
}

TEST_F(SynthScreenTest, SavedSynthSettingsReachEveryPartAndNothingOnceThePageIsGone)
{
    auto& s = on();
    synth_engine::JoystickSettings saved;
    saved.up = 9;
    saveAudioMidiSettings(fx.settings, saved, -40);
    for (int part = 0; part < partCount; ++part) {
        const auto& p = s.window().engine()->parts[static_cast<std::size_t>(synth_model::partChannel(part))];
        EXPECT_EQ(p.bend.up, 9) << part;
        EXPECT_DOUBLE_EQ(p.tuneCents, s.window().play().parts[static_cast<std::size_t>(part)].fine - 40) << part;
    }

    // With the synth off a save only redraws the window.
    s.window().setEngineOn(false);
    const int offRevision = s.window().revision();
    saveAudioMidiSettings(fx.settings, saved, 10);
    EXPECT_GT(s.window().revision(), offRevision);

    // A closed page no longer listens.
    s.dispose();
    const int closedRevision = s.window().revision();
    saveAudioMidiSettings(fx.settings, saved, 20);
    EXPECT_EQ(s.window().revision(), closedRevision);
}

} // namespace
} // namespace brovane::synth_screen
