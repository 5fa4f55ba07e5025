// The transcription of a 3-minute piece (a melody over chords and a bass line) on the real pitch model, from the
// samples to the cleaned notes, against @spotify/basic-pitch on tfjs's JavaScript CPU backend in Node from its
// samples to its notes (model loading left out on its side, included on ours), one run each in the same run.
// ratio_to_package is our time over the package's.

#include "app/stems/pitch_transcription.h"
#include "testing/pitch_peer.h"
#include "testing/scratch_folder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace {

using namespace brovane;
using Clock = std::chrono::steady_clock;

void BM_TranscriptionAgainstThePackage(benchmark::State& state)
{
    const std::filesystem::path model = std::filesystem::path(BROVANE_MODELS_DIR) / "basic_pitch_nmp.onnx";
    const std::string missing = testing::pitchPeerMissing(BROVANE_PEER_MODULES);
    if (!std::filesystem::exists(model) || !missing.empty()) {
        state.SkipWithError(("skipped: " + (missing.empty() ? model.string() + " is missing" : missing)).c_str());
        for (auto _ : state) {
        }
        return;
    }
    ::setenv("BROVANE_STEMS_DLL", BROVANE_STEMS_LIBRARY, 1);
    ::setenv("BROVANE_PITCH_MODEL", model.c_str(), 1);
    const std::vector<float> mono = testing::pitchPeerPiece(180.0);
    std::vector<float> stereo(2 * mono.size());
    for (std::size_t i = 0; i < mono.size(); ++i)
        stereo[2 * i] = stereo[2 * i + 1] = mono[i];
    testing::ScratchFolder scratch;
    double ours = 0.0;
    double theirs = 0.0;
    std::size_t ourNotes = 0;
    std::size_t theirNotes = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const auto notes = stems::transcribePitched(stereo, stems::pitchModelRate, stems::TranscribeMode::poly,
                                                    stems::StemKind::piano);
        ours = std::chrono::duration<double>(Clock::now() - t0).count();
        ourNotes = notes.size();
        std::string error;
        const auto peer = testing::runPitchPeer(mono, BROVANE_PEER_MODULES, BROVANE_PEER_SCRIPTS, scratch.path(),
                                                {testing::PitchPeerSetting{0.5, 0.3, 11}}, error);
        if (!peer) {
            state.SkipWithError(error.c_str());
            return;
        }
        theirs = peer->totalSeconds;
        theirNotes = peer->notes.front().size();
        state.SetIterationTime(ours);
    }
    state.counters["ours_s"] = ours;
    state.counters["package_s"] = theirs;
    state.counters["ratio_to_package"] = ours / theirs;
    state.counters["our_notes"] = static_cast<double>(ourNotes);
    state.counters["package_notes"] = static_cast<double>(theirNotes);
}
BENCHMARK(BM_TranscriptionAgainstThePackage)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
