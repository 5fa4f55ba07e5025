// The SF2 file an SFZ instrument becomes, played by FluidSynth: each zone sounds at the pitch its root and tuning
// give, a looped zone goes on sounding past its sample's end, and an attenuated zone is quieter by its centibels.
#include "app/sampler/import/instrument_import.h"
#include "testing/sampler_fixtures.h"
#include "testing/scratch_folder.h"

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>

namespace brovane::sampler {
namespace {

using formats::ByteVector;
using namespace brovane::testing;

constexpr int renderRate = 48000;

// 441 Hz at 44100 Hz: exactly 100 frames a period, so a loop over whole periods is seamless.
ByteVector sineWav(int frames)
{
    std::vector<int> values(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        values[static_cast<std::size_t>(i)] = static_cast<int>(std::lround(12000.0 * std::sin(2.0 * M_PI * i / 100.0)));
    }
    return wavFile({fmtChunk(1, 1, 44100, 16, 2), wavChunk("data", le16Bytes(values))});
}

double magnitudeAt(const std::vector<float>& x, double f)
{
    std::complex<double> sum;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sum += static_cast<double>(x[i]) * std::polar(1.0, -2.0 * M_PI * f * static_cast<double>(i) / renderRate);
    }
    return std::abs(sum);
}

double peakFrequency(const std::vector<float>& x, double around)
{
    double best = around;
    double bestMagnitude = -1.0;
    for (double f = around * 0.9; f <= around * 1.1; f += around * 0.0005) {
        if (const double m = magnitudeAt(x, f); m > bestMagnitude) {
            best = f;
            bestMagnitude = m;
        }
    }
    return best;
}

double rms(const std::vector<float>& x)
{
    double e = 0.0;
    for (const float v : x) {
        e += static_cast<double>(v) * v;
    }
    return std::sqrt(e / static_cast<double>(x.size()));
}

class FluidPlayer {
  public:
    explicit FluidPlayer(const std::filesystem::path& sf2)
    {
        settings_ = new_fluid_settings();
        fluid_settings_setnum(settings_, "synth.sample-rate", renderRate);
        fluid_settings_setint(settings_, "synth.reverb.active", 0);
        fluid_settings_setint(settings_, "synth.chorus.active", 0);
        synth_ = new_fluid_synth(settings_);
        font_ = fluid_synth_sfload(synth_, sf2.c_str(), 0);
    }
    ~FluidPlayer()
    {
        delete_fluid_synth(synth_);
        delete_fluid_settings(settings_);
    }
    FluidPlayer(const FluidPlayer&) = delete;
    FluidPlayer& operator=(const FluidPlayer&) = delete;

    bool loaded() const { return font_ != FLUID_FAILED; }

    // The left channel from `from` to `to` seconds after the note starts; the note is held throughout.
    std::vector<float> play(int key, double from, double to)
    {
        fluid_synth_program_select(synth_, 0, font_, 1, 0);
        fluid_synth_noteon(synth_, 0, key, 127);
        const auto frames = static_cast<int>(to * renderRate);
        std::vector<float> left(static_cast<std::size_t>(frames));
        std::vector<float> right(left.size());
        fluid_synth_write_float(synth_, frames, left.data(), 0, 1, right.data(), 0, 1);
        fluid_synth_all_notes_off(synth_, -1);
        std::vector<float> silence(renderRate);
        fluid_synth_write_float(synth_, renderRate, silence.data(), 0, 1, silence.data(), 0, 1);
        return {left.begin() + static_cast<std::ptrdiff_t>(from * renderRate), left.end()};
    }

  private:
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    int font_ = FLUID_FAILED;
};

TEST(SfzFluidSynthPeer, ZonesSoundAtTheirPitchLoopAndLevel)
{
    const ScratchFolder folder;
    const ByteVector sine = sineWav(22050);
    std::ofstream(folder / "sine.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(sine.data()), static_cast<std::streamsize>(sine.size()));
    std::ofstream(folder / "peer.sfz") << "<group> ampeg_release=0.05\n"
                                          "<region> sample=sine.wav key=69\n"
                                          "<region> sample=sine.wav key=81 pitch_keycenter=69\n"
                                          "<region> sample=sine.wav key=70 pitch_keycenter=69 tune=-100\n"
                                          "<region> sample=sine.wav key=60 pitch_keycenter=60 transpose=1 tune=-50\n"
                                          "<region> sample=sine.wav key=72 pitch_keycenter=69 volume=-12\n"
                                          "<region> sample=sine.wav key=74 pitch_keycenter=69 loop_mode=loop_continuous"
                                          " loop_start=1000 loop_end=20999\n";
    const KontaktImportReport report = importLibraryFile(folder / "library", folder / "peer.sfz", renderRate);
    EXPECT_EQ(report.rateCounts, (std::map<int, int>{{44100, 1}}));

    FluidPlayer player(report.outputPath);
    ASSERT_TRUE(player.loaded());
    const double base = 441.0;
    const struct {
        int key;
        double frequency;
    } pitches[] = {{69, base},
                   {81, 2 * base},
                   {70, base},
                   {60, base * std::pow(2.0, 0.5 / 12.0)},
                   {74, base * std::pow(2.0, 5.0 / 12.0)}};
    for (const auto& p : pitches) {
        SCOPED_TRACE(p.key);
        const double heard = peakFrequency(player.play(p.key, 0.1, 0.4), p.frequency);
        EXPECT_NEAR(1200.0 * std::log2(heard / p.frequency), 0.0, 5.0);
    }
    // The unlooped sample ends after half a second; the looped one is still there at 3 s.
    EXPECT_LT(rms(player.play(69, 3.0, 3.2)), 1e-4);
    EXPECT_GT(rms(player.play(74, 3.0, 3.2)), 0.01);
    // 120 cB of attenuation. FluidSynth, like the hardware the format came from, applies initialAttenuation at 0.4
    // of its nominal centibels, so the zone sounds 4.8 dB below the same sample unattenuated.
    const double plain = rms(player.play(69, 0.1, 0.4));
    const double quiet = rms(player.play(72, 0.1, 0.4));
    EXPECT_NEAR(20.0 * std::log10(plain / quiet), 0.4 * 12.0, 0.5);
}

} // namespace
} // namespace brovane::sampler
