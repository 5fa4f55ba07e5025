// A bank the writer made, read back and played by the engine: pitch at and above the root, attenuation, pan, the
// loop that sustains a short sample and the release that ends the note.
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/sound_font_bank.h"
#include "app/synth_model/sound_font_writer.h"

#include "testing/audio_measures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace brovane::synth_model {
namespace {

// 440 Hz at 44000 Hz: 100 frames a cycle, 10 cycles, looped.
std::vector<std::int16_t> sineCycles()
{
    std::vector<std::int16_t> data(1000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * std::numbers::pi * i / 100.0)));
    }
    return data;
}

struct Player {
    std::shared_ptr<const SoundFontBank> bank;
    synth_engine::SynthEngine engine;

    explicit Player(std::shared_ptr<const SoundFontBank> b) : bank(b), engine(synth_engine::SoundSourceList{b}, 48000)
    {
        engine.masterVolume = 1;
        engine.handleMidi({0xB0, 7, 127});
    }
    testing::StereoFrames render(std::size_t frames)
    {
        std::vector<std::int16_t> out(frames * 2, 0);
        for (std::size_t done = 0; done < frames; done += 512) {
            const std::size_t n = std::min<std::size_t>(512, frames - done);
            engine.render(out.data() + 2 * done, 2 * n);
        }
        return testing::splitStereo(out);
    }
};

std::shared_ptr<const SoundFontBank> writtenBank()
{
    SoundFontZoneSpec plain;
    plain.rootKey = 69;
    plain.loopOn = true;
    plain.release = 0.1;
    plain.attack = 0.001;
    SoundFontZoneSpec quiet = plain;
    quiet.attenuationCb = attenuationGeneratorCb(6.0);
    SoundFontZoneSpec left = plain;
    left.pan = -1;
    const auto bytes =
        buildSoundFontBytes("Play", {sineCycles()}, {44000}, {},
                            {{"Plain", 0, 0, {plain}}, {"Quiet", 0, 1, {quiet}}, {"Left", 0, 2, {left}}});
    return parseSoundFont("Play", bytes);
}

TEST(SoundFontPlay, WrittenPresetPlaysInTuneAtItsLevelsAndEnvelope)
{
    const auto bank = writtenBank();
    const struct {
        int key;
        double hz;
    } pitches[] = {{69, 440}, {81, 880}, {57, 220}};
    double plainRms = 0;
    for (const auto& p : pitches) {
        Player player(bank);
        player.engine.handleMidi({0x90, static_cast<std::uint8_t>(p.key), 127});
        // A 1000-frame sample sounding a whole second holds only through its loop.
        const auto audio = player.render(48000);
        const double f = testing::dominantFrequency(audio.left, 48000, 4800, 40000);
        EXPECT_NEAR(testing::centsBetween(f, p.hz), 0, 2) << p.key;
        EXPECT_GT(testing::rmsLevel(audio.left, 40000, 48000), 0.5 * testing::rmsLevel(audio.left, 4800, 12800))
            << p.key;
        if (p.key == 69) {
            plainRms = testing::rmsLevel(audio.left, 4800, 40000);
        }
    }

    Player quiet(bank);
    quiet.engine.handleMidi({0xC0, 1});
    quiet.engine.handleMidi({0x90, 69, 127});
    const auto quietAudio = quiet.render(48000);
    EXPECT_NEAR(testing::decibels(testing::rmsLevel(quietAudio.left, 4800, 40000) / plainRms), -6.0, 0.3);

    Player left(bank);
    left.engine.handleMidi({0xC0, 2});
    left.engine.handleMidi({0x90, 69, 127});
    const auto leftAudio = left.render(24000);
    EXPECT_GT(testing::rmsLevel(leftAudio.left, 4800, 24000), 1000);
    EXPECT_LT(testing::peakLevel(leftAudio.right, 4800, 24000), 2);

    // Released after 0.5 s with a 0.1 s release: still sounding just after, silent once the release has run.
    Player released(bank);
    released.engine.handleMidi({0x90, 69, 127});
    const auto held = released.render(24000);
    released.engine.handleMidi({0x80, 69, 0});
    const auto after = released.render(24000);
    EXPECT_GT(testing::rmsLevel(held.left, 12000, 24000), 1000);
    EXPECT_GT(testing::rmsLevel(after.left, 0, 960), 300);
    EXPECT_LT(testing::peakLevel(after.left, 9600, 24000), 2);
}

} // namespace
} // namespace brovane::synth_model
