#include "app/synth_model/tone_sound_font.h"

#include "app/shell/user_error.h"
#include "app/synth_engine/synth_zone.h"
#include "app/synth_model/library_sound_font.h"
#include "app/synth_model/patch_zone_builder.h"
#include "app/synth_model/sound_font_writer.h"
#include "app/synth_model/synth_waves.h"
#include "app/synth_model/tone_categories.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <span>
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
    return attenuationGeneratorCb(-20 * std::log10(std::max(gain, 0.0001)));
}

// What makes a zone like an earlier one of its sample: key low, tuning and pan.
struct ZoneKey {
    int keyLow;
    int tuneCents;
    double pan;
    bool operator==(const ZoneKey&) const = default;
};

} // namespace

std::vector<SoundFontZoneVoices> appendToneZones(const SynthPatch& tone, ToneFrames& frames)
{
    // Without a resolver a sample oscillator gives no zones; the dedicated layers are skipped by their bus.
    const PatchZoneBuilder builder(tone);
    // Keyed by the frames' memory: the zones of one cycle (or of the noise) share it, and the views kept in
    // `frames` hold it alive so that no address is reused while the file is built, and the frames until written.
    std::map<const std::int16_t*, int> sampleIndex;
    // One group per oscillator zone, its unison voices within.
    std::vector<SoundFontZoneVoices> kept;
    // A zone like an earlier one is left out: every octave gives the full-range noise again, and one copy of it is
    // enough. The per-octave cycle zones all stay. Only zones of one sample can be alike, and a sample has few: its
    // unison voices, or the noise of each octave.
    std::map<int, std::vector<ZoneKey>> keptKeys;

    for (int j = 0; j < octaveCount; ++j) {
        // The unison voices of an oscillator differ in tuning and pan alone: the rest of their zone is made once.
        builder.forEachVoiceGroup(12 * j + 6, exportVelocity, [&](const VoiceGroup& group) {
            const synth_engine::SynthZone& base = group.base;
            if ((group.role ? *group.role : base.role.str()) != "main" || base.sampleData.empty()) {
                return;
            }
            const synth_engine::SynthZone zone = builder.voiceZone(base, group.oscillator, 0, 0, group.gainFactor);
            const std::int16_t* data = zone.sampleData.data();
            auto [it, fresh] = sampleIndex.try_emplace(data, static_cast<int>(frames.samples.size()));
            if (fresh) {
                frames.samples.push_back(zone.sampleData.frames());
                frames.rates.push_back(zone.sampleRate);
                frames.loops.emplace_back(std::pair{zone.loopStart, zone.loopEnd});
                frames.held.push_back(zone.sampleData);
            }
            std::vector<ZoneKey>& keys = keptKeys[it->second];
            const bool singleCycle = zone.sampleData.size() == static_cast<std::size_t>(cycleLength);
            SoundFontZoneSpec spec;
            spec.keyLow = singleCycle ? 12 * j : 0;
            spec.keyHigh = singleCycle ? std::min(12 * j + 11, 127) : 127;
            spec.sampleIndex = it->second;
            spec.rootKey = zone.rootKey;
            spec.attenuationCb = attenuationOf(zone.gain);
            spec.loopOn = true;
            spec.attack = zone.attack;
            spec.hold = 0.001;
            spec.decay = zone.decay;
            spec.sustain = zone.sustain;
            spec.release = zone.release;
            spec.cutoffHz = zone.cutoffHz;
            spec.resonance = zone.resonance;
            spec.filterEnvAmount = zone.filterEnvAmount;
            std::vector<SoundFontVoiceSpec> voices;
            voices.reserve(group.voices.size());
            for (const UnisonVoice& voice : group.voices) {
                const SoundFontVoiceSpec one{static_cast<int>(std::lround(PatchZoneBuilder::voiceTuning(
                                                 base, group.oscillator, voice.tuningOffset))),
                                             PatchZoneBuilder::voicePan(base, group.oscillator, voice.panOffset)};
                const ZoneKey key{spec.keyLow, one.tuneCents, one.pan};
                if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
                    keys.push_back(key);
                    voices.push_back(one);
                }
            }
            if (!voices.empty()) {
                kept.push_back({spec, std::move(voices)});
            }
        });
        if (j == 0) {
            kept.reserve(kept.size() * octaveCount + 1);
        }
    }
    return kept;
}

std::vector<std::uint8_t> buildToneSoundFont(const SynthPatch& tone)
{
    ToneFrames frames;
    std::vector<SoundFontZoneVoices> kept = appendToneZones(tone, frames);
    std::vector<std::int16_t> sine;
    if (kept.empty()) {
        // Nothing sounds on the main bus: a nearly silent sine keeps the file valid. Key 127's band keeps only the
        // fundamental, so the cycle is a pure sine.
        HarmonicRecipe recipe;
        recipe.sines = {0.0, 1.0};
        recipe.cosines = {0.0, 0.0};
        sine = additiveCycle(recipe, midiNoteToHz(127));
        frames.samples = {sine};
        frames.rates = {static_cast<int>(std::lround(cycleLength * midiNoteToHz(66)))};
        frames.loops = {std::pair{0, cycleLength}};
        SoundFontZoneSpec spec;
        spec.rootKey = 66;
        spec.attenuationCb = silentToneAttenuation;
        spec.release = 0.1;
        spec.loopOn = true;
        kept.push_back({spec, {SoundFontVoiceSpec{}}});
    }

    std::vector<SoundFontVoicePresetSpec> presets(1);
    presets[0].name = tone.name;
    presets[0].groups = std::move(kept);
    return buildSoundFontFromFrames(tone.name, frames.samples, frames.rates, frames.loops, presets);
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
        finished(shell::Outcome::failed("Gabim: {@e}", shell::nestedText("e", shell::userErrorSource(e))));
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
                finished(shell::Outcome::failed("Gabim: {@e}", shell::nestedText("e", shell::userErrorSource(e))));
            }
        });
}

} // namespace brovane::synth_model
