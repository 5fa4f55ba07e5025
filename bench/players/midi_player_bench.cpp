// Swapping the file of a running MidiPlayer (what an edit while playing costs: the new events merged and sorted,
// the place found again and the mix chased up to it) against building a player of the same file, in the same run.
// The file is an element of 8 tracks and 16,000 events over 64 bars; the player stands in its last bar.
#include "app/players/midi_player.h"
#include "testing/manual_ui_thread.h"

#include <benchmark/benchmark.h>

namespace {

using namespace brovane;

constexpr int kBars = 64;
constexpr std::int64_t kBar = 4 * 384;

class DiscardingPort final : public devices::MidiOutPort {
  public:
    void send(const devices::MidiMessage& message) override { benchmark::DoNotOptimize(message.data()); }
    void close() override { markClosed(); }
};

// 2,000 events a track: a controller of the mix every bar, the rest notes on and off.
formats::MidiFile element()
{
    formats::MidiFile file;
    file.format = 1;
    file.division = 384;
    for (int track = 0; track < 8; ++track) {
        formats::MidiTrack t;
        const int notes = (2000 - kBars) / 2;
        for (int bar = 0; bar < kBars; ++bar)
            t.events.push_back({bar * kBar, 0xB0 | track, {bar % 2 ? 7 : 11, 90}});
        for (int n = 0; n < notes; ++n) {
            const std::int64_t at = static_cast<std::int64_t>(n) * kBars * kBar / notes;
            t.events.push_back({at, 0x90 | track, {36 + (n * 7 + track) % 48, 100}});
            t.events.push_back({at + 60, 0x80 | track, {36 + (n * 7 + track) % 48, 0}});
        }
        std::stable_sort(t.events.begin(), t.events.end(),
                         [](const formats::MidiEvent& a, const formats::MidiEvent& b) { return a.tick < b.tick; });
        file.tracks.push_back(std::move(t));
    }
    return file;
}

void BuildPlayer(benchmark::State& state)
{
    testing::ManualUiThread ui;
    DiscardingPort port;
    const formats::MidiFile file = element();
    for (auto _ : state) {
        players::MidiPlayer player(ui, port, file, 120.0);
        benchmark::DoNotOptimize(player.length());
    }
}
BENCHMARK(BuildPlayer);

void ReplaceFileInTheLastBar(benchmark::State& state)
{
    testing::ManualUiThread ui;
    DiscardingPort port;
    const formats::MidiFile file = element();
    players::MidiPlayer player(ui, port, file, 120.0);
    player.play((kBars - 1) * kBar + 700);
    if (!player.running() || player.isCountingIn()) {
        state.SkipWithError("the player does not run");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(player.replaceFile(file));
}
BENCHMARK(ReplaceFileInTheLastBar);

} // namespace
