// The pitch model's peer: @spotify/basic-pitch run in Node (testing/peers/basic_pitch_notes.cjs) on audio the test
// makes, and that audio: a melody over held chords and a bass line of harmonic tones.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brovane::testing {

// Mono at 22,050 Hz, `seconds` long: four-second phrases of a melody (half-second notes), a held triad and a bass
// note each second, every tone with six harmonics, a short attack and a decay.
std::vector<float> pitchPeerPiece(double seconds);

struct PeerNote {
    std::size_t startFrame = 0;
    std::size_t durationFrames = 0;
    int pitch = 0;
    double amplitude = 0.0;
};

// The thresholds of a note tracking and its shortest note in frames.
struct PitchPeerSetting {
    double onsetThreshold = 0.5;
    double frameThreshold = 0.3;
    int shortestNote = 11;
};

struct PeerRun {
    std::size_t frames = 0;                   // activation frames of the whole piece
    std::vector<std::vector<PeerNote>> notes; // one list for each setting, in their order
    double modelSeconds = 0.0;                // the network over every window
    double totalSeconds = 0.0;                // with the note trackings
};

// Empty when the peer can run; else why not (the peers are not installed), for a test's skip message.
std::string pitchPeerMissing(const std::filesystem::path& nodeModules);

// Runs the peer on mono 22,050 Hz samples (written to `scratch`): the network once, the note tracking once for
// each setting; nullopt with `error` set when node fails or prints no result.
std::optional<PeerRun> runPitchPeer(const std::vector<float>& samples, const std::filesystem::path& nodeModules,
                                    const std::filesystem::path& peerScripts, const std::filesystem::path& scratch,
                                    const std::vector<PitchPeerSetting>& settings, std::string& error);

} // namespace brovane::testing
