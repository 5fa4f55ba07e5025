// The DJ decks' render: two 44.1 kHz decks mixed into a 48 kHz output, 512 frames a buffer, against the baseline of
// converting the same number of frames of one deck from float to 16 bits without mixing or resampling, in the same
// run. Their ratio is what mixing two decks with the crossfader and resampling both costs.
#include "app/players/two_deck_player.h"
#include "testing/manual_ui_thread.h"
#include "testing/screens/inline_task_runner.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>

namespace {

using namespace brovane;
using Deck = players::TwoDeckPlayer::Deck;

constexpr std::size_t kFrames = 512;
constexpr std::size_t kSongFrames = 44100 * 600; // ten minutes: no deck ends during a run

std::vector<float> song(double frequency)
{
    std::vector<float> samples(2 * kSongFrames);
    for (std::size_t f = 0; f < kSongFrames; ++f) {
        const auto v = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * frequency * f / 44100.0));
        samples[2 * f] = v;
        samples[2 * f + 1] = -v;
    }
    return samples;
}

void TwoDecksInto48k(benchmark::State& state)
{
    testing::ManualUiThread ui;
    testing::InlineTaskRunner tasks;
    // Songs made here, and no card: the decks play without an output and the benchmark renders by hand.
    players::TwoDeckPlayer player(
        ui, tasks,
        [](const std::filesystem::path& path) {
            players::DeckAudio audio;
            audio.sampleRate = 44100;
            audio.stereo = song(path == "a" ? 440.0 : 660.0);
            return audio;
        },
        [](int&) -> std::shared_ptr<devices::AudioOutput> { throw std::runtime_error("no card in the benchmark"); });
    for (Deck d : {Deck::A, Deck::B}) {
        player.loadDeck(d, d == Deck::A ? "a" : "b");
        player.togglePlay(d);
    }
    std::vector<std::int16_t> out(2 * kFrames);
    for (auto _ : state) {
        player.render(out.data(), out.size(), 48000);
        if (player.deck(Deck::A).position > kSongFrames - 2 * kFrames)
            for (Deck d : {Deck::A, Deck::B})
                player.seek(d, 0);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFrames));
}
BENCHMARK(TwoDecksInto48k);

void OneDeckConvertedOnly(benchmark::State& state)
{
    const auto samples = song(440.0);
    std::vector<std::int16_t> out(2 * kFrames);
    std::size_t at = 0;
    for (auto _ : state) {
        const float* in = samples.data() + 2 * at;
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<std::int16_t>(std::clamp(std::round(in[i] * 32767.0), -32768.0, 32767.0));
        at = at + kFrames < kSongFrames - kFrames ? at + kFrames : 0;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFrames));
}
BENCHMARK(OneDeckConvertedOnly);

} // namespace
