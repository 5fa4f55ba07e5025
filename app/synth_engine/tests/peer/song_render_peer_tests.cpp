// The offline render side by side with FluidSynth's library over the system's General MIDI bank: single notes on
// several presets and drum keys start at the same moments and sound at the same pitches.
#include "app/synth_engine/song_render.h"
#include "app/synth_model/sound_font_bank.h"
#include "testing/audio_measures.h"
#include "testing/fluid_song_render.h"

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::synth_engine {
namespace {

const std::filesystem::path gmBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int rate = 48000;
constexpr double tempo = 120; // a tick of division 480 is 50 frames

struct Note {
    int channel, program, key;
    bool pitched; // drums have no fundamental to compare
    // The organ's and the flute's attack envelopes rise differently in the two renderers (tens of milliseconds to
    // the same level), so only their pitches are compared.
    bool compareOnset = true;
};

std::vector<std::uint8_t> readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<double> leftOf(const std::vector<std::int16_t>& interleaved)
{
    return brovane::testing::splitStereo(interleaved).left;
}

TEST(SongRenderPeer, OnsetsAndPitchesMatchFluidSynth)
{
    ASSERT_TRUE(std::filesystem::exists(gmBank));
    const std::vector<Note> notes = {
        {0, 0, 60, true},  {1, 19, 55, true, false}, {2, 40, 67, true}, {3, 56, 64, true}, {4, 73, 72, true, false},
        {5, 80, 57, true}, {9, 0, 36, false},        {9, 0, 38, false}, {9, 0, 42, false},
    };
    // One note every two seconds, held 0.6 s, so each has rung out before the next; each at an odd frame position
    // inside a block.
    formats::MidiFile song;
    song.division = 480;
    formats::MidiTrack track;
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const Note& n = notes[i];
        const std::int64_t tick = 1920 * static_cast<std::int64_t>(i) + 97;
        if (n.channel != 9)
            track.events.push_back({tick - 10, 0xC0 | n.channel, {n.program}});
        track.events.push_back({tick, 0x90 | n.channel, {n.key, 110}});
        track.events.push_back({tick + 576, 0x80 | n.channel, {n.key, 0}});
        starts.push_back(static_cast<std::size_t>(tick * 50));
    }
    song.tracks.push_back(track);

    const auto bytes = readAll(gmBank);
    const auto bank = synth_model::parseSoundFont("TimGM6mb", bytes);
    SongRenderOptions options;
    options.sampleRate = rate;
    const auto wav = renderSongToWav(song, {bank}, tempo, options);
    std::vector<std::int16_t> oursInterleaved((wav.size() - 44) / 2);
    std::memcpy(oursInterleaved.data(), wav.data() + 44, oursInterleaved.size() * 2);
    brovane::testing::FluidSongRenderer fluid(gmBank, rate);
    const auto theirsInterleaved = fluid.render(song, tempo);
    ASSERT_EQ(theirsInterleaved.size(), oursInterleaved.size());
    const auto ours = leftOf(oursInterleaved);
    const auto theirs = leftOf(theirsInterleaved);

    for (std::size_t i = 0; i < notes.size(); ++i) {
        SCOPED_TRACE("channel " + std::to_string(notes[i].channel) + " program " + std::to_string(notes[i].program) +
                     " key " + std::to_string(notes[i].key));
        // Where the note leaves silence in each render: the first frame above a thousandth of full scale. A level
        // relative to the note's peak would measure the attack curves, which the two renderers shape differently.
        const auto onset = [&](const std::vector<double>& x) -> std::optional<std::size_t> {
            const std::size_t from = starts[i] - 240, to = starts[i] + 24000;
            const double peak = brovane::testing::peakLevel(x, from, to);
            if (peak <= 0)
                return std::nullopt;
            const std::vector<double> window(x.begin() + static_cast<std::ptrdiff_t>(from),
                                             x.begin() + static_cast<std::ptrdiff_t>(to));
            const auto at = brovane::testing::onsetFrame(window, 32.768);
            return at ? std::optional(*at + from) : std::nullopt;
        };
        const auto ourOnset = onset(ours), theirOnset = onset(theirs);
        ASSERT_TRUE(ourOnset);
        ASSERT_TRUE(theirOnset);
        EXPECT_GE(*ourOnset, starts[i]);
        if (notes[i].compareOnset) {
            EXPECT_NEAR(static_cast<double>(*ourOnset), static_cast<double>(*theirOnset), rate / 1000.0);
        }
        if (!notes[i].pitched)
            continue;
        const std::size_t from = starts[i] + 4800, length = 16384;
        const double ourPitch = brovane::testing::dominantFrequency(ours, rate, from, length);
        const double theirPitch = brovane::testing::dominantFrequency(theirs, rate, from, length);
        EXPECT_NEAR(brovane::testing::centsBetween(ourPitch, theirPitch), 0.0, 5.0)
            << ourPitch << " Hz against " << theirPitch << " Hz";
    }
}

} // namespace
} // namespace brovane::synth_engine
