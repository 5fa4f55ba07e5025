#include "app/synth_model/tone_sound_font.h"

#include "app/synth_model/library_sound_font.h"
#include "app/synth_model/patch_zone_builder.h"
#include "app/synth_model/sound_font_writer.h"
#include "app/synth_model/synth_waves.h"
#include "app/synth_model/tone_categories.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <utility>

namespace brovane::synth_model {

namespace {

constexpr int octaveCount = 11;
constexpr int exportVelocity = 100;

int attenuationOf(double gain)
{
    if (gain >= 1) {
        return 0;
    }
    return static_cast<int>(std::lround(-200 * std::log10(std::max(gain, 0.0001))));
}

} // namespace

std::vector<std::uint8_t> buildToneSoundFont(const SynthPatch& tone)
{
    // Without a resolver a sample oscillator gives no zones; the dedicated layers are skipped by their bus.
    const PatchZoneBuilder builder(tone);
    std::vector<std::vector<std::int16_t>> samples;
    std::vector<int> rates;
    std::vector<SoundFontLoop> loops;
    // Keyed by the frames' memory: the zones of one cycle (or of the noise) share it, and the views kept here hold
    // it alive so that no address is reused while the export runs.
    std::map<const std::int16_t*, int> sampleIndex;
    std::vector<synth_engine::SampleView> held;
    std::vector<SoundFontZoneSpec> kept;
    // A zone like an earlier one (key low, sample, tuning, pan) is left out: every octave gives the full-range
    // noise again, and one copy of it is enough. The per-octave cycle zones all stay.
    std::set<std::tuple<int, int, int, double>> seen;

    for (int j = 0; j < octaveCount; ++j) {
        const synth_engine::ZoneList octave = builder.zonesFor(12 * j + 6, exportVelocity);
        if (j == 0) {
            kept.reserve(octave.size() * octaveCount);
        }
        for (const auto& zone : octave) {
            if (zone->role != "main" || zone->sampleData.empty()) {
                continue;
            }
            const std::int16_t* frames = zone->sampleData.data();
            auto [it, fresh] = sampleIndex.try_emplace(frames, static_cast<int>(samples.size()));
            if (fresh) {
                const auto view = zone->sampleData.frames();
                samples.emplace_back(view.begin(), view.end());
                rates.push_back(zone->sampleRate);
                loops.emplace_back(std::pair{zone->loopStart, zone->loopEnd});
                held.push_back(zone->sampleData);
            }
            const bool singleCycle = zone->sampleData.size() == static_cast<std::size_t>(cycleLength);
            SoundFontZoneSpec spec;
            spec.keyLow = singleCycle ? 12 * j : 0;
            spec.keyHigh = singleCycle ? std::min(12 * j + 11, 127) : 127;
            spec.sampleIndex = it->second;
            spec.rootKey = zone->rootKey;
            spec.tuneCents = static_cast<int>(std::lround(zone->tuneCents));
            spec.attenuationCb = attenuationOf(zone->gain);
            spec.pan = zone->pan;
            spec.loopOn = true;
            spec.attack = zone->attack;
            spec.hold = 0.001;
            spec.decay = zone->decay;
            spec.sustain = zone->sustain;
            spec.release = zone->release;
            spec.cutoffHz = zone->cutoffHz;
            spec.resonance = zone->resonance;
            spec.filterEnvAmount = zone->filterEnvAmount;
            if (seen.emplace(spec.keyLow, spec.sampleIndex, spec.tuneCents, spec.pan).second) {
                kept.push_back(spec);
            }
        }
    }

    if (kept.empty()) {
        // Nothing sounds on the main bus: a nearly silent sine keeps the file valid. Key 127's band keeps only the
        // fundamental, so the cycle is a pure sine.
        HarmonicRecipe sine;
        sine.sines = {0.0, 1.0};
        sine.cosines = {0.0, 0.0};
        samples = {additiveCycle(sine, midiNoteToHz(127))};
        rates = {static_cast<int>(std::lround(cycleLength * midiNoteToHz(66)))};
        loops = {std::pair{0, cycleLength}};
        SoundFontZoneSpec spec;
        spec.rootKey = 66;
        spec.attenuationCb = silentToneAttenuation;
        spec.release = 0.1;
        spec.loopOn = true;
        kept.push_back(spec);
    }

    SoundFontPresetSpec preset;
    preset.name = tone.name;
    preset.zones = std::move(kept);
    return buildSoundFontBytes(tone.name, samples, rates, loops, {preset});
}

void exportToneSoundFont(shell::TaskRunner& tasks, SynthPatch& tone, std::string_view nameField,
                         const std::filesystem::path& folder, std::function<void(shell::Outcome)> finished)
{
    tone.name = toneNameFrom(nameField);
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    try {
        *bytes = buildToneSoundFont(tone);
    }
    catch (const std::exception& e) {
        finished(shell::Outcome::failed("Gabim: {e}", {{"e", e.what()}}));
        return;
    }
    shell::runTask<std::filesystem::path>(
        tasks,
        [bytes, name = tone.name, folder](const shell::ProgressReport&) {
            return writeLibrarySoundFont(name, std::string(toneExportLabel), *bytes, folder);
        },
        {},
        [finished = std::move(finished)](shell::TaskResult<std::filesystem::path> result) {
            try {
                finished(shell::Outcome::done("U eksportua {f}. Oshilatorët Sample nuk hyjnë te .sf2.",
                                              {{"f", result.get().string()}}));
            }
            catch (const std::exception& e) {
                finished(shell::Outcome::failed("Gabim: {e}", {{"e", e.what()}}));
            }
        });
}

} // namespace brovane::synth_model
