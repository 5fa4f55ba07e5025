// Our transcription against the pitch model's own package: the converted model run through the separation library,
// our note tracking over its activations, and @spotify/basic-pitch in Node on the same audio with the same
// thresholds. Skipped, saying why, where the model or the peers are not installed.
#include "app/stems/pitch_transcription.h"
#include "testing/pitch_peer.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace brovane::stems {
namespace {

const std::filesystem::path convertedModel = std::filesystem::path(BROVANE_MODELS_DIR) / "basic_pitch_nmp.onnx";

// The thresholds of the pitched stem kinds that differ (vocals' lower ones, every other kind's), and the shortest
// note our tracking keeps.
constexpr StemKind kinds[] = {StemKind::piano, StemKind::vocals};
constexpr int shortestNote = 11;

struct FrameNote {
    double start;
    double end;
    int pitch;
    double amplitude;
};

bool earlier(const FrameNote& a, const FrameNote& b)
{
    return a.start != b.start ? a.start < b.start : a.pitch < b.pitch;
}

TEST(PitchPeer, NoteEventsEqualTheModelsOwnPackage)
{
    if (!std::filesystem::exists(convertedModel))
        GTEST_SKIP() << convertedModel << " is missing: run scripts/install-deps.sh";
    if (const std::string missing = testing::pitchPeerMissing(BROVANE_PEER_MODULES); !missing.empty())
        GTEST_SKIP() << missing;
    ::setenv("BROVANE_STEMS_DLL", BROVANE_STEMS_LIBRARY, 1);

    const std::vector<float> mono = testing::pitchPeerPiece(10.0);
    std::vector<testing::PitchPeerSetting> settings;
    for (const StemKind kind : kinds) {
        const PitchSettings setting = pitchSettingsFor(kind);
        settings.push_back({setting.onsetThreshold, setting.frameThreshold, shortestNote});
    }
    testing::ScratchFolder scratch;
    std::string error;
    const auto peer =
        testing::runPitchPeer(mono, BROVANE_PEER_MODULES, BROVANE_PEER_SCRIPTS, scratch.path(), settings, error);
    ASSERT_TRUE(peer.has_value()) << error;

    // Interleaved stereo of two equal channels: the downmix gives back the mono samples exactly.
    std::vector<float> stereo(2 * mono.size());
    for (std::size_t i = 0; i < mono.size(); ++i)
        stereo[2 * i] = stereo[2 * i + 1] = mono[i];
    std::vector<std::vector<TranscribedNote>> ours;
    std::size_t ourFrames = 0;
    std::thread worker([&] {
        StemsModel model = loadStemsModel(convertedModel);
        try {
            const PitchActivations rows = runPitchModel(model, preparePitchInput(stereo, pitchModelRate));
            ourFrames = rows.noteRows.size();
            // Every pitch: the kinds' ranges are applied after the tracking, the package's before it.
            for (const auto& setting : settings)
                ours.push_back(notesFromActivations(rows.noteRows, rows.onsetRows, rows.contourRows, false, 0, 127,
                                                    setting.frameThreshold, setting.onsetThreshold));
        }
        catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        freeStemsModel(model);
    });
    worker.join();
    ASSERT_EQ(ours.size(), settings.size());
    EXPECT_EQ(ourFrames, peer->frames);

    const double frame = 256.0 / pitchModelRate;
    for (std::size_t k = 0; k < settings.size(); ++k) {
        SCOPED_TRACE("thresholds of " + std::string(memberName(kinds[k])));
        std::vector<FrameNote> theirs;
        for (const auto& note : peer->notes[k])
            theirs.push_back({pitchFrameTime(note.startFrame), pitchFrameTime(note.startFrame + note.durationFrames),
                              note.pitch, note.amplitude});
        std::sort(theirs.begin(), theirs.end(), earlier);
        std::vector<FrameNote> mine;
        for (const auto& note : ours[k])
            mine.push_back({note.start, note.end, note.pitch, note.velocity / 127.0});
        std::sort(mine.begin(), mine.end(), earlier);

        ASSERT_GE(theirs.size(), 20u) << "the piece should give the peer the melody, chords and bass to find";
        ASSERT_EQ(mine.size(), theirs.size());
        for (std::size_t i = 0; i < mine.size(); ++i) {
            EXPECT_EQ(mine[i].pitch, theirs[i].pitch) << "note " << i << " at " << theirs[i].start << " s";
            EXPECT_NEAR(mine[i].start, theirs[i].start, frame) << "note " << i << " (MIDI " << theirs[i].pitch << ")";
            EXPECT_NEAR(mine[i].end, theirs[i].end, frame) << "note " << i << " (MIDI " << theirs[i].pitch << ")";
            // Velocity is the mean activation in 127 steps.
            EXPECT_NEAR(mine[i].amplitude, theirs[i].amplitude, 0.5 / 127.0 + 1e-6) << "note " << i;
        }
    }
}

} // namespace
} // namespace brovane::stems
