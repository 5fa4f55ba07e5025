/*
 * Makes test audio and has the Node peer track its notes, so that a test can compare them with its
 * own. The piece is mixed from decaying harmonic tones; the runner writes the samples to a scratch
 * file, starts node through a shell, reads JSON from its standard output and turns it into note
 * lists. Failures come back as nullopt with a message in `error`. A test should ask
 * pitchPeerMissing first and skip when it gives a reason.
 */
#include "testing/pitch_peer.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>
#include <sys/wait.h>

namespace brovane::testing {
namespace {

constexpr int rate = 22050;

// Adds to what the buffer holds, so tones overlap in any order, and one running past the end is
// cut off there.
void addTone(std::vector<float>& out, double start, double length, int midi, double level)
{
    // Equal temperament from A4: key 72 gives 440 * 2^(3/12), about 523 Hz.
    const double frequency = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
    const auto first = static_cast<std::size_t>(start * rate);
    const auto count = static_cast<std::size_t>(length * rate);
    for (std::size_t i = 0; i < count && first + i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double attack = std::min(1.0, t / 0.005);
        // t stays below `length`, so the 20 ms fade never turns negative.
        const double release = std::min(1.0, (length - t) / 0.02);
        const double envelope = level * attack * release * std::exp(-2.0 * t);
        double sample = 0.0;
        // Harmonics at or above half the sample rate are left out, as they would fold back as
        // false pitches.
        for (int h = 1; h <= 6 && h * frequency < rate / 2.0; ++h)
            sample += std::sin(2.0 * std::numbers::pi * h * frequency * t) / h;
        out[first + i] += static_cast<float>(envelope * sample);
    }
}

// Inside single quotes the shell takes everything literally except the quote itself, which is
// closed, escaped and reopened: a'b becomes 'a'\''b'.
std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

std::vector<float> pitchPeerPiece(double seconds)
{
    std::vector<float> out(static_cast<std::size_t>(seconds * rate), 0.0f);
    static constexpr int melody[] = {72, 74, 76, 77, 79, 77, 76, 74};
    static constexpr int chords[][3] = {{48, 52, 55}, {53, 57, 60}, {55, 59, 62}, {48, 52, 55}};
    static constexpr int bass[] = {36, 41, 43, 36};
    for (double phrase = 0.0; phrase < seconds; phrase += 4.0) {
        // Each note sounds 0.45 s of its 0.5 s step, leaving a gap before the next onset. Melody,
        // triad and bass together reach at most 0.37 * 2.45, about 0.91, so the mix stays within
        // full scale.
        for (int i = 0; i < 8; ++i)
            addTone(out, phrase + 0.5 * i, 0.45, melody[i], 0.12);
        for (int bar = 0; bar < 4; ++bar) {
            for (const int note : chords[bar])
                addTone(out, phrase + bar, 0.95, note, 0.05);
            addTone(out, phrase + bar, 0.6, bass[bar], 0.1);
        }
    }
    return out;
}

std::string pitchPeerMissing(const std::filesystem::path& nodeModules)
{
    for (const char* package : {"@spotify/basic-pitch/model/model.json", "@tensorflow/tfjs/package.json"})
        if (!std::filesystem::exists(nodeModules / package))
            return (nodeModules / package).string() + " is missing: run scripts/install-deps.sh";
    if (std::system("node --version > /dev/null 2>&1") != 0)
        return "node is not on PATH: run scripts/install-deps.sh";
    return {};
}

std::optional<PeerRun> runPitchPeer(const std::vector<float>& samples, const std::filesystem::path& nodeModules,
                                    const std::filesystem::path& peerScripts, const std::filesystem::path& scratch,
                                    const std::vector<PitchPeerSetting>& settings, std::string& error)
{
    const std::filesystem::path audio = scratch / "pitch_peer_input.f32";
    {
        // Raw floats in the machine's byte order, without a header. The block closes the file, so
        // everything is on disk before node opens it.
        std::ofstream file(audio, std::ios::binary);
        file.write(reinterpret_cast<const char*>(samples.data()),
                   static_cast<std::streamsize>(samples.size() * sizeof(float)));
        if (!file) {
            error = "cannot write " + audio.string();
            return std::nullopt;
        }
    }
    std::ostringstream command;
    command << "node " << quoted((peerScripts / "basic_pitch_notes.cjs").string()) << ' '
            << quoted(nodeModules.string()) << ' ' << quoted(audio.string());
    // One argument for each setting, "0.5,0.3,11" for the defaults; the results are expected in
    // the same order.
    for (const PitchPeerSetting& setting : settings)
        command << ' ' << setting.onsetThreshold << ',' << setting.frameThreshold << ',' << setting.shortestNote;
    // Errors go to a log so that the pipe carries only the JSON.
    command << " --time 2> " << quoted((scratch / "peer.log").string());
    std::string out;
    FILE* pipe = ::popen(command.str().c_str(), "r");
    if (pipe == nullptr) {
        error = "cannot start node";
        return std::nullopt;
    }
    char buffer[4096];
    // Read to the end before pclose, or node could block on a full pipe or lose its reader.
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        out += buffer;
    const int status = ::pclose(pipe);
    if (status != 0 || out.empty()) {
        std::ifstream log(scratch / "peer.log");
        std::stringstream text;
        text << log.rdbuf();
        // pclose gives a wait status, not an exit code: exit 3 arrives as 768 and is decoded here.
        // A process ended by a signal shows as -1.
        error = "the peer failed (exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
                "): " + text.str().substr(0, 2000);
        return std::nullopt;
    }
    try {
        // A missing key or a wrong type throws just as broken JSON does, so the catch below covers
        // all three.
        const nlohmann::json parsed = nlohmann::json::parse(out);
        PeerRun run;
        run.frames = parsed.at("frames").get<std::size_t>();
        run.modelSeconds = parsed.at("modelSeconds").get<double>();
        run.totalSeconds = parsed.at("totalSeconds").get<double>();
        for (const auto& list : parsed.at("results")) {
            std::vector<PeerNote>& notes = run.notes.emplace_back();
            for (const auto& note : list)
                notes.push_back({note.at("startFrame").get<std::size_t>(), note.at("durationFrames").get<std::size_t>(),
                                 note.at("pitch").get<int>(), note.at("amplitude").get<double>()});
        }
        // Callers match lists to settings by index, so a differing count is an error.
        if (run.notes.size() != settings.size()) {
            error = "the peer gave " + std::to_string(run.notes.size()) + " note lists for " +
                    std::to_string(settings.size()) + " settings";
            return std::nullopt;
        }
        return run;
    }
    catch (const nlohmann::json::exception& e) {
        error = std::string("the peer's output is not its JSON: ") + e.what() + ": " + out.substr(0, 500);
        return std::nullopt;
    }
}

} // namespace brovane::testing
