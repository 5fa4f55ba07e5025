// Exported tones played by FluidSynth: a one-sine tone sounds in tune from the lowest octave band to the highest,
// though its cycles carry sample rates far beyond any audio rate, and a tone with nothing on its main bus plays the
// nearly silent sine.
#include "app/synth_model/tone_sound_font.h"
#include "testing/audio_measures.h"
#include "testing/fluid_song_render.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace brovane::synth_model {
namespace {

constexpr int renderRate = 48000;

SynthPatch oneOscillatorTone(SynthOscillator first)
{
    SynthPatch::Options options;
    options.count = 1;
    return SynthPatch("Peer", std::move(first), 0.1, options);
}

// The left channel of one note held for a second.
std::vector<double> play(const SynthPatch& tone, int note)
{
    testing::ScratchFolder folder;
    const auto path = folder / "tone.sf2";
    const auto bytes = buildToneSoundFont(tone);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    formats::MidiFile song;
    song.tracks.resize(1);
    song.tracks[0].events = {{0, 0xC0, {0}}, {0, 0x90, {note, 100}}, {960, 0x80, {note, 0}}};
    testing::FluidSongRenderer fluid(path, renderRate);
    return testing::splitStereo(fluid.render(song, 120)).left;
}

TEST(ToneSoundFontPeer, FluidSynthPlaysTheCyclesInTune)
{
    SynthOscillator sine;
    sine.wave = "Sine";
    const SynthPatch tone = oneOscillatorTone(sine);
    const struct {
        int note;
        double hz;
    } cases[] = {{33, 55.0}, {69, 440.0}, {105, 3520.0}};
    for (const auto& c : cases) {
        const std::vector<double> left = play(tone, c.note);
        const double heard = testing::dominantFrequency(left, renderRate, renderRate / 10, renderRate / 2);
        EXPECT_NEAR(heard, c.hz, c.hz * 0.005) << c.note;
        EXPECT_GT(testing::rmsLevel(left, renderRate / 10, renderRate / 2), 300) << c.note;
    }
}

TEST(ToneSoundFontPeer, ASilentMainBusPlaysNearlyNothing)
{
    SynthOscillator sample;
    sample.type = "sample";
    sample.sample = "library|1|5";
    SynthOscillator sine;
    sine.wave = "Sine";
    const double silent = testing::rmsLevel(play(oneOscillatorTone(sample), 69), renderRate / 10, renderRate / 2);
    const double loud = testing::rmsLevel(play(oneOscillatorTone(sine), 69), renderRate / 10, renderRate / 2);
    // FluidSynth plays initial attenuation at 0.4 of its value, as the EMU hardware did: 960 cB are heard as
    // about 38 dB.
    EXPECT_LT(testing::decibels(silent / loud), -30);
}

} // namespace
} // namespace brovane::synth_model
