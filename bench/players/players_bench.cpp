// The style sequencer's advance per 4 ms clock step (3 ticks at 120 BPM, 8 at 300) over a dense style, against the
// cheapest possible player: the same element's messages made beforehand, sorted in one flat list, walked for the
// same windows. Both make the same messages (checked before timing); the ratio of the two is what following chords
// live costs. The A/B player's advance over the same style and windows is measured beside them.
#include "app/formats/set_style.h"
#include "app/players/ab_style_player.h"
#include "app/players/style_sequencer.h"
#include "testing/style_fixtures.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <memory>

namespace {

using namespace brovane;
using players::PlayedChord;
using players::StyleSequencer;
using players::TimedMidiMessage;

constexpr std::int64_t kChordVariationLength = 3072; // two bars; every pattern loops several times inside it
constexpr PlayedChord kChord{9, 9};                  // Am7: every chord-following note is moved

// 15 elements of 8 tracks. Each track loops a one-beat or half-bar pattern of sixteenth notes with a controller on
// each beat; tracks 2..7 follow chords.
std::shared_ptr<const formats::SetStyle> denseStyle()
{
    testing::StyleFixture f;
    for (int p = 0; p < 16; ++p) {
        const std::int64_t loop = p % 2 == 0 ? 384 : 768;
        testing::FixturePattern pattern;
        pattern.length = loop;
        pattern.tail = {0, 0};
        for (std::int64_t t = 0; t < loop; t += 96) {
            const int key = 40 + (p * 3 + static_cast<int>(t / 96)) % 40;
            if (t % 384 == 0)
                pattern.events.push_back(testing::styleControl(t, 11, 100));
            pattern.events.push_back(testing::styleNoteOn(t, key, 100));
            pattern.events.push_back(testing::styleNoteOff(t + 48, key));
        }
        f.patterns.push_back(pattern);
    }
    for (int e = 0; e < 15; ++e) {
        testing::FixtureElement element;
        const int count = e < 4 ? 6 : 2;
        for (int c = 0; c < count; ++c) {
            testing::FixtureChordVariation cv;
            cv.length = kChordVariationLength;
            for (std::uint8_t t = 0; t < 8; ++t)
                cv.refs.push_back({static_cast<std::uint8_t>(t < 2 ? 0 : 1), t, 1 + (e + c + t) % 16, 0, {}});
            element.chordVariations.push_back(cv);
        }
        element.chordTable.fill(0);
        f.elements[e] = element;
    }
    return std::make_shared<const formats::SetStyle>(formats::decodeSetStyle(f.item()));
}

const std::shared_ptr<const formats::SetStyle>& style()
{
    static const auto made = denseStyle();
    return made;
}

StyleSequencer playingSequencer()
{
    StyleSequencer seq(style());
    seq.setChord(kChord);
    seq.start();
    return seq;
}

// One loop of Var1, made beforehand, with ticks from the loop's start.
const std::vector<TimedMidiMessage>& flatLoop()
{
    static const std::vector<TimedMidiMessage> loop = [] {
        StyleSequencer seq = playingSequencer();
        return seq.advance(kChordVariationLength);
    }();
    return loop;
}

// The baseline player: walks the flat list window by window, wrapping at the loop's end.
class FlatWalk {
  public:
    std::vector<TimedMidiMessage> advance(std::int64_t ticks)
    {
        std::vector<TimedMidiMessage> out;
        const auto& loop = flatLoop();
        while (ticks > 0) {
            const std::int64_t window = std::min(ticks, kChordVariationLength - position_);
            const std::int64_t end = position_ + window;
            while (m_next < loop.size() && loop[m_next].tick < end) {
                TimedMidiMessage m = loop[m_next++];
                m.tick = m.tick - position_ + absolute_;
                out.push_back(m);
            }
            absolute_ += end - position_;
            position_ = end;
            if (position_ == kChordVariationLength) {
                position_ = 0;
                m_next = 0;
            }
            ticks -= window;
        }
        return out;
    }

  private:
    std::size_t m_next = 0;
    std::int64_t position_ = 0;
    std::int64_t absolute_ = 0;
};

// Both players must make the same messages for the same windows, or the comparison means nothing.
void checkSameMessages(std::int64_t step)
{
    StyleSequencer seq = playingSequencer();
    FlatWalk walk;
    for (std::int64_t done = 0; done < 3 * kChordVariationLength; done += step) {
        if (seq.advance(step) != walk.advance(step)) {
            std::cerr << "the sequencer and the flat walk differ at tick " << done << "\n";
            std::abort();
        }
    }
}

template <class Player> void runSteps(benchmark::State& state, Player& player, std::int64_t step)
{
    std::size_t messages = 0;
    for (auto _ : state) {
        const auto out = player.advance(step);
        messages += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["messages/step"] =
        benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kAvgIterations);
}

void SequencerAdvance(benchmark::State& state)
{
    const std::int64_t step = state.range(0);
    checkSameMessages(step);
    StyleSequencer seq = playingSequencer();
    runSteps(state, seq, step);
}

void FlatListWalk(benchmark::State& state)
{
    FlatWalk walk;
    runSteps(state, walk, state.range(0));
}

// The A/B player on the same style as both sides, same element and chord: what its map lookups, binary searches
// and sounding-note list cost against the sequencer (at most twice its time is the aim).
void AbPlayerAdvance(benchmark::State& state)
{
    const formats::PlayableStyle playable = style()->toPlayableStyle();
    players::AbStylePlayer player(playable, playable);
    player.chord = kChord;
    (void)player.start("Var1");
    runSteps(state, player, state.range(0));
}

BENCHMARK(FlatListWalk)->Arg(3)->Arg(8);
BENCHMARK(SequencerAdvance)->Arg(3)->Arg(8);
BENCHMARK(AbPlayerAdvance)->Arg(3)->Arg(8);

} // namespace
