// The ready-made sets played: the program's own "Brovane Sounds.sf2", as the build leaves it beside the executable,
// installed into a fresh library folder of the test's own; every base performance applied finds all its sounds and
// sounds on the output the synth plays through, and a note on Upper 1 alone sounds at its pitch in an offline render
// (its strongest partial near a whole multiple of the note, or the octave below for an organ's sub-octave stop);
// every Factory performance's designed tones sound.
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/factory_performances.h"
#include "app/synth_model/library_banks.h"
#include "app/synth_model/sound_font_bank.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_screen/tests/synth_screen_fixture.h"
#include "platform/system.h"
#include "testing/audio_measures.h"

#include <cmath>
#include <filesystem>
#include <fstream>

namespace brovane::synth_screen {
namespace {

namespace fs = std::filesystem;
using namespace fixture;

constexpr double rate = 48000;
constexpr std::size_t frames = 48000;

struct ReadyMadeSetPlayTest : SynthScreenTest {
    ReadyMadeSetPlayTest()
    {
        const fs::path folder = fx.folder.path() / "Synth Library";
        ::setenv("BROVANE_SYNTH_LIBRARY", folder.c_str(), 1);
        ::setenv("BROVANE_SYNTH_SHIPPED", (platform::executableFolder() / "Synth").c_str(), 1);
        synth_model::installDefaultLibrary(synth_model::shippedLibraryFolder());
        const fs::path library = folder / "Brovane Sounds.sf2";
        EXPECT_TRUE(fs::is_regular_file(library)) << "not installed from " << synth_model::shippedLibraryFolder();
        std::ifstream in(library, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        synth_model::setLoadedLibraryBanks({synth_model::parseSoundFont("Brovane Sounds.sf2", bytes)});
        // The designed tones the sets bring are listed before the libraries' sounds, as the program's sound list
        // cache lists them, from the stored designs of the moment.
        services.soundList = [this] { return *designs.soundList(++revision, {}); };
    }
    synth_model::SoundListCache designs{[this] { return fx.settings.get("toneDesigns"); }};
    int revision = 0;
    ~ReadyMadeSetPlayTest() override
    {
        state.reset();
        synth_model::setLoadedLibraryBanks({});
        ::unsetenv("BROVANE_SYNTH_LIBRARY");
        ::unsetenv("BROVANE_SYNTH_SHIPPED");
    }

    // The RMS of what the output is given while a note is held for a fifth of a second, the device playing along.
    double playedLevel(SynthScreenState& s, int note)
    {
        const std::size_t from = wave.writtenBytes.size();
        s.keyboard().keyDown(note);
        for (int i = 0; i < 10; ++i) {
            wave.playAll();
            fx.uiThread.advance(std::chrono::milliseconds(20));
        }
        s.keyboard().keyUp(note);
        s.window().play().allNotesOff();
        std::vector<double> heard;
        for (std::size_t b = from; b < wave.writtenBytes.size(); ++b) {
            const auto& bytes = wave.writtenBytes[b];
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
                heard.push_back(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8)) / 32768.0);
        }
        for (int i = 0; i < 50; ++i) {
            wave.playAll();
            fx.uiThread.advance(std::chrono::milliseconds(20));
        }
        return heard.empty() ? 0.0 : testing::rmsLevel(heard);
    }

    // The left channel of a note held on the parts that are on, then the release rendered away.
    std::vector<double> playNote(SynthScreenState& s, int note)
    {
        s.keyboard().keyDown(note);
        std::vector<std::int16_t> block(frames * 2);
        s.window().engine()->render(block.data(), block.size());
        s.keyboard().keyUp(note);
        s.window().play().allNotesOff();
        std::vector<std::int16_t> tail(static_cast<std::size_t>(rate) * 2);
        s.window().engine()->render(tail.data(), tail.size());
        std::vector<double> left(frames);
        for (std::size_t i = 0; i < frames; ++i)
            left[i] = block[2 * i] / 32768.0;
        return left;
    }
};

// The strongest partial of a steady stretch, as a multiple of the note's fundamental: a whole number when the note
// sounds at its pitch (an instrument's strongest partial need not be its first).
double partialNumber(const std::vector<double>& samples, int note)
{
    const double expected = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    // Late in the note, once a scoop or slide of the voice preset has arrived; without the offset an insert adds.
    std::vector<double> steady(samples.begin() + frames / 2, samples.begin() + frames / 2 + 16384);
    double mean = 0;
    for (const double v : steady)
        mean += v / static_cast<double>(steady.size());
    for (double& v : steady)
        v -= mean;
    return testing::dominantFrequency(steady, rate) / expected;
}

TEST_F(ReadyMadeSetPlayTest, EveryBasePerformanceFindsItsSoundsSoundsOnTheOutputAndUpperOneSoundsAtItsPitch)
{
    auto& s = on();
    s.keyboard().setAuditionOnPick(false);
    s.synthSetSession().loadBaseSet();
    ASSERT_EQ(fx.settings.get("synthPresets").size(), 24U) << s.window().play().statusText.value_or("");
    for (const auto& performance : synth_model::basePerformanceTable()) {
        s.performances().applyNamed(performance.name);
        for (std::size_t j = 0; j < performance.sounds.size(); ++j) {
            const auto sound = s.partSound(static_cast<int>(j));
            ASSERT_NE(sound, nullptr) << performance.name << ", Upper " << j + 1;
        }
        EXPECT_EQ(s.window().play().statusText.value_or("").find("s'gjenden"), std::string::npos)
            << performance.name << ": " << s.window().play().statusText.value_or("");
        // As applied, heard on the output the synth plays through; a drum kit's key 60 plays its rim click, so the
        // kit is heard on the kick.
        const int played = performance.sounds[0].sound.starts_with("sf:128:") ? 36 : 60;
        EXPECT_GT(playedLevel(s, played), 1e-3) << performance.name;
        // Upper 1 alone, without harmony voices.
        for (int j = 1; j < 13; ++j)
            s.partActions().setPartOn(j, false);
        s.window().play().harmony = synth_model::HarmonyPreset("Pa harmoni");
        const std::vector<double> heard = playNote(s, 60);
        EXPECT_GT(testing::rmsLevel(heard), 1e-4) << performance.name;
        if (performance.sounds[0].sound.starts_with("sf:128:"))
            continue; // a drum kit has no pitch to hold
        // Within a quarter tone of one of the first eight partials (or the organ's octave below): the libraries'
        // samples and the inserts' modulation leave a strongest partial up to that far off, a wrong note more.
        const double halves = 2 * partialNumber(heard, 60);
        const double nearest = std::max(1.0, std::round(halves));
        EXPECT_LE(std::abs(1200 * std::log2(halves / nearest)), 50) << performance.name << ": " << halves / 2;
        EXPECT_LE(nearest, 16) << performance.name << ": " << halves / 2;
    }
}

TEST_F(ReadyMadeSetPlayTest, EveryFactoryPerformancesTonesAreBuiltAndSound)
{
    auto& s = on();
    s.keyboard().setAuditionOnPick(false);
    s.synthSetSession().loadFactorySet();
    ASSERT_EQ(fx.settings.get("synthPresets").size(), 10U) << s.window().play().statusText.value_or("");
    for (const auto& performance : synth_model::factoryPerformanceTable()) {
        s.performances().applyNamed(performance.name);
        for (std::size_t j = 0; j < performance.sounds.size(); ++j) {
            const int part = static_cast<int>(j);
            const auto sound = s.partSound(part);
            ASSERT_NE(sound, nullptr) << performance.name << ", Upper " << j + 1;
            EXPECT_EQ(sound->name, performance.sounds[j].sound);
            for (int other = 0; other < 13; ++other)
                s.partActions().setPartOn(other, other == part);
            s.window().play().harmony = synth_model::HarmonyPreset("Pa harmoni");
            EXPECT_GT(testing::rmsLevel(playNote(s, 60), frames / 4), 1e-4) << performance.name << ": " << sound->name;
        }
    }
}

} // namespace
} // namespace brovane::synth_screen
