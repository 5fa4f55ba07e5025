// The stems of the real hybrid model against the ones the model's own JavaScript package writes for the same mix
// (its segmenting, spectrogram, inverse and overlap, on ONNX Runtime for Node). Skipped when the model or the Node
// peers are not installed (scripts/install-deps.sh puts both in place).

#include "platform/process.h"
#include "platform/system.h"
#include "stems_native/tests/stems_library.h"

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <vector>

namespace brovane::stems_native::testing {
namespace {

constexpr int kRate = 44100;
constexpr std::int64_t kFrames = 20 * kRate;
constexpr int kThreads = 4;

// BROVANE_CACHE as the install step reads it, else the build's download cache.
std::filesystem::path peerModules()
{
    if (const char* value = std::getenv("BROVANE_CACHE"); value != nullptr && *value != '\0')
        return std::filesystem::path(value) / "node" / "node_modules";
    return BROVANE_PEER_MODULES;
}

std::filesystem::path realModel()
{
    if (const char* value = std::getenv("BROVANE_STEMS_MODEL"); value != nullptr && *value != '\0')
        return value;
    return std::filesystem::path(BROVANE_MODELS_FOLDER) / "htdemucs.onnx";
}

// A 20-second groove made here: kick, snare and hats; a bass line; held chords; a sung line with vibrato. Planar:
// the left channel's frames, then the right's.
std::vector<float> groove()
{
    std::vector<double> drums(kFrames), bass(kFrames), chords(kFrames), voice(kFrames);
    std::mt19937 random(21);
    std::normal_distribution<double> hiss(0.0, 1.0);
    const double beat = 0.5; // 120 per minute
    for (int b = 0; b < 40; ++b) {
        const auto at = static_cast<std::int64_t>(b * beat * kRate);
        for (std::int64_t i = 0; i < kRate / 4 && at + i < kFrames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            if (b % 2 == 0)
                drums[at + i] += 0.8 * std::sin(2 * M_PI * (50 + 90 * std::exp(-t * 35)) * t) * std::exp(-t * 14);
            else
                drums[at + i] +=
                    0.4 * hiss(random) * std::exp(-t * 25) + 0.3 * std::sin(2 * M_PI * 190 * t) * std::exp(-t * 20);
        }
        for (int h = 0; h < 2; ++h) {
            const auto hat = at + h * static_cast<std::int64_t>(beat * kRate / 2);
            for (std::int64_t i = 0; i < 2000 && hat + i < kFrames; ++i)
                drums[hat + i] += 0.12 * hiss(random) * std::exp(-static_cast<double>(i) / 300.0);
        }
    }
    const double bassNotes[] = {41.2, 41.2, 55.0, 49.0, 43.65, 43.65, 55.0, 61.74};
    const double chordRoots[] = {164.8, 220.0, 196.0, 174.6};
    const double melody[] = {329.6, 392.0, 440.0, 392.0, 349.2, 329.6, 293.7, 329.6};
    double bassPhase = 0.0;
    for (std::int64_t f = 0; f < kFrames; ++f) {
        const double t = static_cast<double>(f) / kRate;
        const double inNote = std::fmod(t, beat) / beat;
        const double frequency = bassNotes[static_cast<int>(t / beat) % 8];
        bassPhase += frequency / kRate;
        const double saw = 2.0 * (bassPhase - std::floor(bassPhase)) - 1.0;
        bass[f] = 0.35 * (0.6 * std::sin(2 * M_PI * bassPhase) + 0.2 * saw) * std::exp(-inNote * 1.5);
        const double root = chordRoots[static_cast<int>(t / 2.0) % 4];
        for (const double ratio : {1.0, 1.26, 1.5})
            for (int k = 1; k <= 4; ++k)
                chords[f] += 0.05 / k * std::sin(2 * M_PI * root * ratio * k * t);
        const double pitch = melody[static_cast<int>(t / 1.0) % 8] * (1.0 + 0.01 * std::sin(2 * M_PI * 5.5 * t));
        double sung = 0.0;
        for (int k = 1; k <= 8; ++k) {
            const double partial = pitch * k;
            // Two formants, near 700 and 1200 Hz.
            const double gain = std::exp(-std::pow((partial - 700) / 250, 2)) +
                                0.6 * std::exp(-std::pow((partial - 1200) / 300, 2)) + 0.15 / k;
            sung += gain * std::sin(2 * M_PI * partial * t + k);
        }
        voice[f] = 0.12 * sung * (std::fmod(t, 1.0) < 0.85 ? 1.0 : 0.0);
    }
    std::vector<float> planar(static_cast<std::size_t>(2 * kFrames));
    for (std::int64_t f = 0; f < kFrames; ++f) {
        const double centre = drums[f] + bass[f] + voice[f];
        planar[static_cast<std::size_t>(f)] = static_cast<float>(centre + 1.2 * chords[f]);
        planar[static_cast<std::size_t>(kFrames + f)] = static_cast<float>(centre + 0.8 * chords[f]);
    }
    return planar;
}

std::vector<float> readFloats(const std::filesystem::path& path)
{
    const std::string bytes = readFile(path);
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

TEST(StemsPeer, EachStemEqualsTheOneThePackagesOwnCodeWrites)
{
    const auto modules = peerModules();
    const auto model = realModel();
    const std::filesystem::path harness =
        std::filesystem::path(BROVANE_SOURCE_FOLDER) / "testing" / "peers" / "demucs_separate.mjs";
    const std::filesystem::path node = "/usr/bin/node";
    if (!std::filesystem::is_regular_file(model))
        GTEST_SKIP() << "the separation model is not installed (" << model << "): run scripts/install-deps.sh";
    if (!std::filesystem::exists(modules / "demucs") || !std::filesystem::exists(modules / "onnxruntime-node") ||
        !std::filesystem::is_regular_file(node))
        GTEST_SKIP() << "the Node peers are not installed (" << modules << "): run scripts/install-deps.sh";

    TemporaryFolder scratch;
    const auto planar = groove();
    writeFile(scratch / "mix.f32",
              std::string(reinterpret_cast<const char*>(planar.data()), planar.size() * sizeof(float)));

    const auto child = platform::spawnProgram(node, {harness.string(), modules.string(), model.string(),
                                                     (scratch / "mix.f32").string(), (scratch / "theirs.f32").string(),
                                                     std::to_string(kThreads), "0.25"});
    ASSERT_TRUE(child.has_value()) << "node did not start";

    StemsLibrary stems;
    ASSERT_TRUE(stems.open());
    const std::u16string path = StemsLibrary::u16(model.string());
    StSession session = stems.load(path.c_str(), nullptr, nullptr, 1, kThreads);
    ASSERT_NE(session, nullptr) << utf8(stems.lastError());
    EXPECT_EQ(stems.sources(session), 4);
    std::vector<float> interleaved(static_cast<std::size_t>(2 * kFrames));
    for (std::int64_t f = 0; f < kFrames; ++f) {
        interleaved[static_cast<std::size_t>(2 * f)] = planar[static_cast<std::size_t>(f)];
        interleaved[static_cast<std::size_t>(2 * f + 1)] = planar[static_cast<std::size_t>(kFrames + f)];
    }
    std::vector<float> ours(static_cast<std::size_t>(6 * 2 * kFrames));
    const std::int32_t result = stems.separate(session, interleaved.data(), kFrames, ours.data(), nullptr, nullptr);
    const std::string error = result != 0 ? utf8(stems.lastError()) : std::string();
    stems.free(session);

    int status = 0;
    ASSERT_EQ(::waitpid(*child, &status, 0), *child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "the Node peers are not complete (the harness said what is missing)";
    ASSERT_EQ(result, 0) << error;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the package's separation failed";
    const auto theirs = readFloats(scratch / "theirs.f32");
    ASSERT_EQ(theirs.size(), static_cast<std::size_t>(4 * 2 * kFrames));

    const char* names[] = {"drums", "bass", "other", "vocals"};
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(names[s]);
        // The package's inverse transform stops 2,476 frames short of each segment's end and reads past its
        // buffer there: its last channel is not a number on those frames, which are left out of the measure.
        double signal = 0.0;
        double noise = 0.0;
        std::int64_t skipped = 0;
        for (std::int64_t i = 0; i < 2 * kFrames; ++i) {
            const double want = theirs[static_cast<std::size_t>(s * 2 * kFrames + i)];
            if (!std::isfinite(want)) {
                ++skipped;
                continue;
            }
            const double got = ours[static_cast<std::size_t>(s * 2 * kFrames + i)];
            ASSERT_TRUE(std::isfinite(got)) << "sample " << i;
            signal += want * want;
            noise += (got - want) * (got - want);
        }
        EXPECT_LT(skipped, 3 * 2476 + 1) << "frames the package leaves undefined";
        ASSERT_GT(signal, 0.0) << "a silent stem tells nothing";
        const double snr = 10.0 * std::log10(signal / std::max(noise, 1e-30));
        std::cout << names[s] << ": " << snr << " dB against the package's stem\n";
        EXPECT_GE(snr, 40.0);
    }
    for (std::int64_t i = 8 * kFrames; i < 12 * kFrames; i += 9973)
        EXPECT_EQ(ours[static_cast<std::size_t>(i)], 0.0f) << "guitar and piano are silent";
}

} // namespace
} // namespace brovane::stems_native::testing
