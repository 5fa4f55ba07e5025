// Sixteen pad chords written into a clip of 2,000 notes (guitar, the sixteenth funk strum, a walking bass, smooth
// inversions, pitches folded into the track) against inserting the same rendered notes alone, in the same run:
// the write should stay within 3x of its insertion.
#include "app/chord_pads/pads_panel.h"
#include "app/midi_editor/tests/midi_editor_fixture.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

namespace {

using namespace brovane;

constexpr std::int64_t kBar = 1536;

// The last note starts at 1999 * 48 = 95,952, before the 98,304 ticks of 64 bars. As 7 and 40
// share no factor, every 40 notes in a row take each value from 40 to 79 once.
std::vector<formats::ClipNote> busyClip()
{
    std::vector<formats::ClipNote> notes;
    for (int n = 0; n < 2000; ++n)
        notes.push_back({n * 48, 40, 40 + (n * 7) % 40, 90, 64});
    return notes;
}

struct Setup {
    midi_editor::test::ClipPage page{64 * kBar, busyClip()};
    midi_editor::EditClip original = *page.state.document().clip();
    std::vector<formats::ClipNote> rendered;
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::unique_ptr<chord_pads::ChordPadsPanelState> pads;
    std::vector<int> sixteen;

    Setup()
    {
        chord_pads::ChordPadsHost host = page.state.transport().chordPadsHost();
        auto insert = host.insertNotes;
        host.insertNotes = [this, insert](const std::vector<formats::ClipNote>& notes, std::int64_t a, std::int64_t b,
                                          chord_pads::PadOverlap overlap, chord_pads::PadFilter filter) {
            rendered = notes;
            from = a;
            to = b;
            return insert(notes, a, b, overlap, filter);
        };
        pads = std::make_unique<chord_pads::ChordPadsPanelState>(host);
        pads->player = chord_pads::PadPlayer::guitar;
        pads->mode = chord_pads::PadMode::pattern;
        pads->patternId = "strumFunk";
        pads->bass = chord_pads::PadBass::walking;
        pads->smoothBass = true;
        pads->noteFilter = chord_pads::PadFilter::fold;
        for (int i = 0; i < chord_pads::kPadCount; ++i)
            sixteen.push_back(i);
        write();
        if (rendered.empty() || page.state.document().clip()->notes.size() <= original.notes.size()) {
            std::cerr << "the write put nothing into the clip\n";
            std::exit(1);
        }
    }
    void reset()
    {
        // Back through every step the last run took, so each run starts from the same clip and an empty undo.
        while (page.state.document().undo()) {
        }
        page.state.document().replaceClip(original, page.state.document().editedPattern());
        page.state.transport().setCursorTick(0);
        pads->lastVoicing.reset();
        pads->writeCount = 0;
    }
    void write()
    {
        reset();
        pads->writePads(sixteen);
    }
};

void BM_InsertRenderedNotes(benchmark::State& state)
{
    Setup setup;
    for (auto _ : state) {
        state.PauseTiming();
        setup.reset();
        state.ResumeTiming();
        // Goes straight to the document, past the recording wrapper, so the recorded notes stay as
        // the constructor left them.
        auto added = setup.page.state.document().insertNotes(
            setup.rendered, setup.from, setup.to, chord_pads::PadOverlap::holdFirst, chord_pads::PadFilter::fold);
        benchmark::DoNotOptimize(added);
    }
}

void BM_WriteSixteenChords(benchmark::State& state)
{
    Setup setup;
    for (auto _ : state) {
        // Restoring the 2,000-note clip is kept out of the measured time, as in the baseline.
        state.PauseTiming();
        setup.reset();
        state.ResumeTiming();
        setup.pads->writePads(setup.sixteen);
    }
}

// No counter holds the ratio; it is read from the two times, so 100 µs here allows 300 µs for the
// write.
BENCHMARK(BM_InsertRenderedNotes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteSixteenChords)->Unit(benchmark::kMicrosecond);

} // namespace
