/*
 * Turns the Sounds of a set into the presets of one SF2 bank and writes it to the library folder.
 * For each Sound, addBand asks the sound source key by key what plays and joins equal neighbours
 * into zones, while a single SampleList numbers the samples for the whole bank. The finished
 * presets, samples and rates go to the writer together, because zones refer to samples by their
 * place in that list. Nothing touches the folder until the bytes exist.
 */
#include "app/synth_model/set_sound_font.h"

#include "app/synth_engine/set_sound_source.h"
#include "app/synth_model/sound_font_writer.h"
#include "platform/safe_file.h"
#include "platform/synth_folders.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <stdexcept>
#include <utility>

namespace brovane::synth_model {

namespace {

using synth_engine::SampleFrames;
using synth_engine::SynthZone;

struct Band {
    int low;
    int high;
};
// The bands meet without gaps or overlap, both ends included, so each velocity from 0 to 127 falls
// in exactly one.
constexpr Band kDrumBands[] = {{0, 31}, {32, 63}, {64, 95}, {96, 127}};
constexpr Band kWholeBand[] = {{0, 127}};
// The writer's largest attenuation: a zone of no gain (or no number) is as quiet as the format allows.
constexpr int kSilentCb = 1440;

// Turns a linear gain into centibels of attenuation: 0.5 gives 60, and 1 or more gives 0, as
// attenuation can't make a zone louder. The negated test also catches NaN, for which every
// comparison is false.
int attenuationOf(double gain)
{
    if (!(gain > 0))
        return kSilentCb;
    if (gain >= 1)
        return 0;
    return std::min(kSilentCb, static_cast<int>(std::lround(-200.0 * std::log10(gain))));
}

bool asked(const std::optional<std::vector<formats::SoundEntry>>& sounds, const formats::SoundEntry& sound)
{
    // No list means every Sound, while an empty list matches none.
    if (!sounds)
        return true;
    return std::any_of(sounds->begin(), sounds->end(), [&](const formats::SoundEntry& s) {
        return s.path == sound.path && s.slot() == sound.slot() && s.bank() == sound.bank();
    });
}

// Every distinct decoded sample once, in the order the zones first call them.
class SampleList {
  public:
    int indexOf(const SynthZone& zone)
    {
        // The size is read before the sample is appended, so it is the place the new sample will
        // get. A sample already known keeps its number, and samples and rates grow together so
        // that one number fits both.
        const auto [found, added] = m_index.emplace(zone.sampleData.get(), static_cast<int>(samples.size()));
        if (added) {
            samples.push_back(*zone.sampleData);
            rates.push_back(zone.sampleRate);
        }
        return found->second;
    }

    std::vector<std::vector<std::int16_t>> samples;
    std::vector<int> rates;

  private:
    std::map<const SampleFrames*, int> m_index;
};

// Neighbouring keys that play one sample at one pan with one root key, as one SF2 zone of a velocity band.
struct Run {
    int firstKey = 0;
    SoundFontZoneSpec zone;
};

// Only writes the zone out; the caller must erase the run from its map or it would be closed
// again.
void closeRun(Run& run, int lastKey, std::vector<SoundFontZoneSpec>& zones)
{
    run.zone.keyLow = run.firstKey;
    run.zone.keyHigh = lastKey;
    zones.push_back(run.zone);
}

// Sweeps the keys upward with a map of open runs, keyed by sample number and pan. A run opens at
// the first key that plays its pair, and closes at the key before the pair vanishes or its root
// key changes. The source is asked at the band's highest velocity, and that answer stands for the
// whole band.
void addBand(const synth_engine::SetSoundSource& source, const formats::SoundAddress& address, bool drum, Band band,
             SampleList& samples, std::vector<SoundFontZoneSpec>& zones)
{
    std::map<std::pair<int, double>, Run> open;
    for (int key = 0; key < 128; ++key) {
        // The pairs that sound at this key; the sweep below closes the open runs that are missing
        // from it.
        std::set<std::pair<int, double>> here;
        for (const synth_engine::ZonePtr& zone :
             source.zonesFor(address.msb, address.lsb, address.program, key, band.high, drum)) {
            if (!zone || !zone->playable())
                continue;
            const std::pair<int, double> runKey{samples.indexOf(*zone), zone->pan};
            here.insert(runKey);
            // One SF2 zone has one root key, so a change splits the run: with root 60 up to key 64
            // and root 72 from 65, the first zone ends at 64 and a new one starts at 65.
            if (auto running = open.find(runKey);
                running != open.end() && running->second.zone.rootKey != zone->rootKey) {
                closeRun(running->second, key - 1, zones);
                open.erase(running);
            }
            // A continuing run keeps the tuning, attenuation and release of its first key;
            // differences at later keys don't split it.
            if (open.contains(runKey))
                continue;
            Run run;
            run.firstKey = key;
            run.zone.velocityLow = band.low;
            run.zone.velocityHigh = band.high;
            run.zone.sampleIndex = runKey.first;
            run.zone.rootKey = zone->rootKey;
            run.zone.tuneCents = static_cast<int>(std::lround(zone->tuneCents));
            run.zone.attenuationCb = attenuationOf(zone->gain);
            run.zone.pan = zone->pan;
            // Rounds to three decimals: 0.12345 becomes 0.123.
            run.zone.release = std::round(zone->release * 1000.0) / 1000.0;
            run.zone.loopOn = false;
            open.emplace(runKey, run);
        }
        // A pair last heard at key 40 is closed while key 41 is handled, hence key - 1. The erase
        // returns the next iterator, so the loop advances by itself only when the run is kept.
        for (auto running = open.begin(); running != open.end();) {
            if (here.contains(running->first)) {
                ++running;
                continue;
            }
            closeRun(running->second, key - 1, zones);
            running = open.erase(running);
        }
    }
    // Runs that still sound at the top key have met no later key to close them.
    for (auto& [runKey, run] : open)
        closeRun(run, 127, zones);
}

} // namespace

SetSoundFont buildSetSoundFontBytes(const merge::ResourceIndexPtr& index, const std::string& bankName,
                                    const std::optional<std::vector<formats::SoundEntry>>& sounds,
                                    const std::function<void()>& yield)
{
    SetSoundFont result;
    if (!index)
        return result;
    const synth_engine::SetSoundSource source(index);
    SampleList samples;
    std::vector<SoundFontPresetSpec> presets;
    int built = 0;
    for (const auto& [address, sound] : index->userSoundsByAddress()) {
        if (!sound || !asked(sounds, *sound))
            continue;
        const bool drum = sound->isUserDrumKit();
        SoundFontPresetSpec preset;
        preset.name = sound->name();
        // MSB 63 and LSB 2 give 63 * 128 + 2 = 8066.
        preset.bank = address.msb * 128 + address.lsb;
        preset.program = address.program;
        for (const Band band : drum ? std::span<const Band>(kDrumBands) : std::span<const Band>(kWholeBand))
            addBand(source, address, drum, band, samples, preset.zones);
        if (preset.zones.empty())
            ++result.counts.skippedCount;
        else
            presets.push_back(std::move(preset));
        // The first Sound and then every eighth give the caller's other work its turn.
        if (yield && ++built % 8 == 1)
            yield();
    }
    // The bytes stay empty but skippedCount is kept, so the caller can tell how many Sounds gave
    // no zone.
    if (presets.empty())
        return result;
    result.bytes = buildSoundFontBytes(bankName, samples.samples, samples.rates, {}, presets);
    result.counts.presetCount = static_cast<int>(presets.size());
    result.counts.sampleCount = static_cast<int>(samples.samples.size());
    return result;
}

SoundFontBuildResult buildSoundFontFromSet(const merge::ResourceIndexPtr& index, const std::string& fileName,
                                           const std::optional<std::vector<formats::SoundEntry>>& sounds,
                                           const std::function<void()>& yield)
{
    const std::filesystem::path name(fileName);
    // Checked before the costly build. Separators are also searched for by hand because a path
    // treats the backslash and the colon as special on some platforms only.
    if (fileName.empty() || name.has_parent_path() || name != name.filename() || fileName == "." || fileName == ".." ||
        fileName.find_first_of("/\\:") != std::string::npos || fileName.find('\0') != std::string::npos)
        throw std::invalid_argument("SoundFont file name is not a plain name: " + fileName);
    // The bank's inner name is the file name without its last extension.
    SetSoundFont bank = buildSetSoundFontBytes(index, name.stem().string(), sounds, yield);
    if (bank.bytes.empty()) {
        bank.counts.presetCount = 0;
        bank.counts.sampleCount = 0;
        return bank.counts;
    }
    const std::filesystem::path folder = platform::synthLibraryFolder();
    std::filesystem::create_directories(folder);
    platform::writeFileSafely(folder / name, std::span<const std::uint8_t>(bank.bytes));
    return bank.counts;
}

} // namespace brovane::synth_model
