/*
 * Renders a set's sounds into samples and zone lists, then passes them to the bank writer and
 * stores the bytes in the library folder. A sound is probed through a sound source at all 128
 * keys, once per velocity band. Hits are gathered into runs that stay open while the same sample,
 * pan and root key carry on, and a closed run becomes one zone of the preset. Content is gathered
 * completely before the folder is touched, so a set without usable sounds leaves no trace on disk.
 */
#include "app/synth_model/set_sound_fonts.h"

#include "app/synth_engine/synth_zone.h"
#include "app/synth_model/set_sound_source.h"
#include "app/synth_model/synth_library.h"
#include "platform/safe_file.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <tuple>

namespace brovane::synth_model {

namespace {

// The writer's largest attenuation: a zone with no gain is as quiet as the format allows.
constexpr int silentAttenuationCb = 1440;

// A run of neighbouring keys over one sample at one pan and one root key.
struct Run {
    // The run's last key is known only when it closes. Tuning, attenuation and release come from
    // the zone at this first key; later keys extend the run without being compared on them.
    int firstKey = 0;
    int rootKey = 60;
    int tuneCents = 0;
    int attenuationCb = 0;
    double release = 0;
};

using SoundKey = std::tuple<std::string, std::string, int, int, int>;

// Identifies a sound by value, so a caller's copies match the index's own entries. A sound without
// a user address gets -1 for all three numbers and is then told apart by path and name alone.
SoundKey keyOf(const formats::SoundEntry& sound)
{
    const auto address = formats::userSoundAddress(sound);
    return {sound.path, sound.name(), address ? address->msb : -1, address ? address->lsb : -1,
            address ? address->program : -1};
}

} // namespace

int soundFontAttenuationCb(double gain)
{
    // The negated test also catches NaN, which fails every comparison and would pass through a
    // plain gain <= 0.
    if (!(gain > 0)) {
        return silentAttenuationCb;
    }
    if (gain >= 1) {
        return 0;
    }
    // The writer's helper gets decibels of loss: a gain of 0.5 gives about 6.02, a gain of 0.1
    // gives 20.
    return attenuationGeneratorCb(-20 * std::log10(gain));
}

SetSoundFontContent setSoundFontContent(const merge::ResourceIndexPtr& index,
                                        const std::optional<std::vector<formats::SoundEntry>>& sounds,
                                        const std::function<void()>& yield)
{
    SetSoundFontContent content;
    if (!index) {
        return content;
    }
    // Stays unset without a filter. A filter that is given but empty matches nothing, so no preset
    // comes out.
    std::optional<std::vector<SoundKey>> wanted;
    if (sounds) {
        wanted.emplace();
        for (const auto& sound : *sounds) {
            wanted->push_back(keyOf(sound));
        }
    }
    const synth_engine::SetSoundSource source(index, 0);
    // The decoded sample object decides: one the source shares between zones is stored once.
    std::map<const std::int16_t*, int> sampleIndex;
    std::vector<synth_engine::SampleView> held; // keeps every indexed sample's address its own
    int done = 0;
    for (const auto& [address, sound] : index->userSoundsByAddress()) {
        if (wanted && std::find(wanted->begin(), wanted->end(), keyOf(*sound)) == wanted->end()) {
            continue;
        }
        const bool drum = sound->isUserDrumKit();
        // The band's top velocity is the one probed and stands for the whole band: a drum hit at
        // 40 gets the layer found for 63. Other sounds get their zones without regard to velocity,
        // so one band is enough.
        const std::vector<std::pair<int, int>> bands =
            drum ? std::vector<std::pair<int, int>>{{0, 31}, {32, 63}, {64, 95}, {96, 127}}
                 : std::vector<std::pair<int, int>>{{0, 127}};
        SoundFontPresetSpec preset{sound->name(), address.msb * 128 + address.lsb, address.program, {}};
        for (const auto& [low, high] : bands) {
            // Keyed by sample index and pan, so the left and right halves of a stereo sound run
            // side by side.
            std::map<std::pair<int, double>, Run> open;
            const auto close = [&preset, low = low, high = high](const std::pair<int, double>& key, const Run& run,
                                                                 int lastKey) {
                SoundFontZoneSpec zone;
                zone.keyLow = run.firstKey;
                zone.keyHigh = lastKey;
                zone.velocityLow = low;
                zone.velocityHigh = high;
                zone.sampleIndex = key.first;
                zone.rootKey = run.rootKey;
                zone.tuneCents = run.tuneCents;
                zone.attenuationCb = run.attenuationCb;
                zone.pan = key.second;
                zone.release = run.release;
                zone.loopOn = false;
                preset.zones.push_back(zone);
            };
            for (int key = 0; key < 128; ++key) {
                // The runs met at this key; an open run missing from it ended one key earlier.
                std::vector<std::pair<int, double>> seen;
                for (const auto& zone : source.zonesFor(address.msb, address.lsb, address.program, key, high, drum)) {
                    if (!zone || !zone->playable()) {
                        continue;
                    }
                    const auto [it, added] =
                        sampleIndex.try_emplace(zone->sampleData.data(), static_cast<int>(content.samples.size()));
                    if (added) {
                        held.push_back(zone->sampleData);
                        content.samples.emplace_back(zone->sampleData.frames().begin(),
                                                     zone->sampleData.frames().end());
                        content.sampleRates.push_back(zone->sampleRate);
                    }
                    const std::pair<int, double> runKey{it->second, zone->pan};
                    seen.push_back(runKey);
                    auto run = open.find(runKey);
                    // Drum zones take the struck key as their root, so there each key ends the run
                    // before it. For a multisample with root 60 up to key 59 and root 64 from key
                    // 60 over the same sample, the first zone closes at 59.
                    if (run != open.end() && run->second.rootKey != zone->rootKey) {
                        close(runKey, run->second, key - 1);
                        open.erase(run);
                        run = open.end();
                    }
                    if (run == open.end()) {
                        // Tuning is rounded to whole cents and release to milliseconds, so 0.1504
                        // becomes 0.15.
                        open.emplace(runKey,
                                     Run{key, zone->rootKey, static_cast<int>(std::lround(zone->tuneCents)),
                                         soundFontAttenuationCb(zone->gain), std::round(zone->release * 1000) / 1000});
                    }
                }
                for (auto it = open.begin(); it != open.end();) {
                    if (std::find(seen.begin(), seen.end(), it->first) == seen.end()) {
                        close(it->first, it->second, key - 1);
                        it = open.erase(it);
                    }
                    else {
                        ++it;
                    }
                }
            }
            // No later key can end these, so they reach the top of the keyboard.
            for (const auto& [runKey, run] : open) {
                close(runKey, run, 127);
            }
        }
        if (preset.zones.empty()) {
            ++content.skipped;
        }
        else {
            content.presets.push_back(std::move(preset));
        }
        if (++done % 8 == 1 && yield) {
            yield();
        }
    }
    return content;
}

SoundFontBuildResult buildSoundFontFromSet(const merge::ResourceIndexPtr& index, const std::string& fileName,
                                           const std::optional<std::vector<formats::SoundEntry>>& sounds,
                                           const std::function<void()>& yield)
{
    // Checked before the costly rendering. The view needs its explicit length of 3 because its
    // last character is a NUL, at which a plain literal would end.
    if (fileName.empty() || fileName == "." || fileName == ".." ||
        fileName.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
        // The callers name the file after the set themselves.
        throw std::invalid_argument("not a plain file name: " + fileName);
    }
    SetSoundFontContent content = setSoundFontContent(index, sounds, yield);
    SoundFontBuildResult result;
    result.skippedCount = content.skipped;
    // skippedCount is already set, so the caller can still tell how many sounds gave nothing.
    if (content.presets.empty()) {
        return result;
    }
    const std::string bankName = std::filesystem::path(fileName).stem().string();
    const auto bytes = buildSoundFontBytes(bankName, content.samples, content.sampleRates, {}, content.presets);
    const std::filesystem::path folder = synthLibraryFolder();
    std::filesystem::create_directories(folder);
    platform::writeFileSafely(folder / fileName, std::span<const std::uint8_t>(bytes));
    result.presetCount = static_cast<int>(content.presets.size());
    result.sampleCount = static_cast<int>(content.samples.size());
    return result;
}

std::string setSoundFontFileName(std::size_t setNumber)
{
    // Both 0 and 1 give the name without a number.
    return setNumber <= 1 ? std::string("Brovane Set.sf2") : "Brovane Set " + std::to_string(setNumber) + ".sf2";
}

} // namespace brovane::synth_model
