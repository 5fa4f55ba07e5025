/*
 * Turns the programs of a read instrument into SoundFont zone specs grouped as presets, then into
 * the finished import result. importKontaktFile opens and reads the file, convertKontaktSounds
 * runs convertProgram for each program over one shared sample pool, and convertKontaktInstrument
 * builds the result and attaches the report. Samples are fetched through a callback while zones
 * are converted, from inside the monolith or from disk. The counters gathered on the way fill the
 * report and decide which error is thrown when no preset came out.
 */
#include "app/sampler/import/kontakt/kontakt_conversion.h"

#include "app/formats/korg_format_exception.h"
#include "app/sampler/import/audio_probe.h"
#include "app/sampler/import/audio_readers.h"
#include "app/sampler/import/kontakt/kontakt_instrument.h"
#include "app/sampler/import/kontakt/kontakt_samples.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace brovane::sampler {

using formats::KorgFormatException;

namespace {

using KeyswitchKey = std::optional<int>;

// A monolith's sample by its file name, then by its stem in each audio format.
std::optional<DecodedSample> embeddedSample(const KontaktInstrument& instrument, const KontaktZone& zone)
{
    std::string name = zone.samplePath.value_or("");
    // Backslashes are turned first because std::filesystem splits on them on Windows alone. For
    // "Samples\Piano C3.WAV" the keys are "piano c3.wav", then "piano c3" with each of the four
    // extensions, so a path naming one format still finds a sample stored in another.
    std::replace(name.begin(), name.end(), '\\', '/');
    name = shell::lowerAscii(std::filesystem::path(name).filename().string());
    const auto dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    std::vector<std::string> lookups{name};
    for (const char* extension : {".wav", ".ncw", ".aif", ".aiff"}) {
        lookups.push_back(stem + extension);
    }
    for (const std::string& key : lookups) {
        if (const auto found = instrument.embeddedSamples.find(key); found != instrument.embeddedSamples.end()) {
            const formats::ByteVector bytes = found->second();
            return decodeSampleBytes(formats::ByteView(bytes.data(), bytes.size()));
        }
    }
    return std::nullopt;
}

// A gain of 1 is 0 dB and each halving takes off 6 dB, so 0.25 gives -12. Zero, negative, infinite
// and NaN gains get the floor of -144 dB without reaching log2.
int attenuationFor(double gain)
{
    double db = -144.0;
    if (std::isfinite(gain) && gain > 0.0) {
        db = std::max(-144.0, 6.0 * std::log2(gain));
    }
    return synth_model::attenuationGeneratorCb(-db);
}

// A ratio of 2 is 1200 cents; the clamp at eight octaves also keeps the rounded value within int.
// A ratio that is zero, negative or not finite leaves the pitch unchanged.
int centsFor(double ratio)
{
    if (!std::isfinite(ratio) || ratio <= 0.0) {
        return 0;
    }
    const double cents = std::clamp(1200.0 * std::log2(ratio), -9600.0, 9600.0);
    return static_cast<int>(std::lround(cents));
}

double panFor(double sum)
{
    return std::isnan(sum) ? 1.0 : std::clamp(sum, -1.0, 1.0);
}

struct Conversion {
    std::string instrumentName;
    std::vector<SoundFontPresetSpec> presets;
    KontaktDetails details;

    // Sounds are numbered in the order they are added, split at 128: the 131st has n = 130 and
    // gets 1 and 2. An empty zone list uses up no number.
    void addSound(std::string name, std::vector<SoundFontZoneSpec> zones)
    {
        if (zones.empty() || presets.size() >= maxKontaktSounds) {
            return;
        }
        const auto n = static_cast<int>(presets.size());
        presets.push_back({std::move(name), n / 128, n % 128, std::move(zones)});
    }
};

// While solo is active the muted flag has no say: a group that is both soloed and muted plays.
bool groupPlays(const KontaktGroup& group, bool soloActive)
{
    if (group.sequencerOnly) {
        return false;
    }
    return soloActive ? group.soloed : !group.muted;
}

void convertProgram(Conversion& conversion, KontaktZoneSamples& samples, const KontaktProgram& program,
                    bool onlyProgram)
{
    // The program's solo switch takes effect when at least one group is soloed; without that
    // condition it would silence the whole program.
    const bool soloActive = program.soloEnabled && std::any_of(program.groups.begin(), program.groups.end(),
                                                               [](const auto& entry) { return entry.second.soloed; });
    // The lowest round-robin position among the playing groups is kept: with positions 1, 2 and 3
    // the zones of 1 pass, and those of 2 and 3 are counted as left out. Groups without a position
    // are not held back by this.
    std::optional<int> firstPosition;
    for (const auto& [index, group] : program.groups) {
        if (groupPlays(group, soloActive) && !group.releaseTrigger && group.roundRobinPosition) {
            firstPosition = std::min(firstPosition.value_or(*group.roundRobinPosition), *group.roundRobinPosition);
        }
    }
    const int roundRobinStep = firstPosition.value_or(0);

    std::vector<std::pair<KeyswitchKey, std::vector<SoundFontZoneSpec>>> zonesByKey;
    std::vector<std::pair<KeyswitchKey, std::string>> namesByKey;
    // Stands in for a group index the program does not list, so such a zone is not dropped for
    // that reason; it lives outside the loop because group may refer to it.
    const KontaktGroup defaultGroup;
    for (const KontaktZone& zone : program.zones) {
        const auto found = program.groups.find(zone.groupIndex);
        const KontaktGroup& group = found == program.groups.end() ? defaultGroup : found->second;
        if (!groupPlays(group, soloActive)) {
            continue;
        }
        if (group.releaseTrigger) {
            ++conversion.details.releaseTriggerZones;
            continue;
        }
        if (group.roundRobinPosition && *group.roundRobinPosition != roundRobinStep) {
            ++conversion.details.roundRobinZones;
            continue;
        }
        if (!zone.samplePath || zone.highKey < zone.lowKey || zone.highVelocity < zone.lowVelocity) {
            continue;
        }
        const std::optional<int> index = resolveZoneSample(samples, zone);
        if (!index) {
            continue;
        }
        SoundFontZoneSpec spec;
        spec.keyLow = zone.lowKey;
        spec.keyHigh = zone.highKey;
        // A lower bound of 1 is widened to 0; from 2 upwards it stays as it is.
        spec.velocityLow = zone.lowVelocity > 1 ? zone.lowVelocity : 0;
        spec.velocityHigh = zone.highVelocity;
        spec.sampleIndex = *index;
        spec.rootKey = zone.rootKey;
        // Ratios are multiplied before the conversion, so cents are rounded once: 2.0, 0.5 and 1.0
        // cancel out to 0 cents. Volumes multiply the same way, while pans add up and are clamped.
        spec.tuneCents = centsFor(zone.tune * group.tune * program.tune);
        spec.attenuationCb = attenuationFor(zone.volume * group.volume * program.volume);
        spec.pan = panFor(zone.pan + group.pan + program.pan);
        spec.release = std::max(0.01, group.release.value_or(0.2));
        spec.loopOn = samples.pool.loops[static_cast<std::size_t>(*index)].has_value();
        spec.attack = group.attack;
        spec.hold = group.hold;
        spec.decay = group.decay;
        spec.sustain = group.sustain;
        spec.cutoffHz = 0.0;
        spec.resonance = 0.707;
        spec.filterEnvAmount = 0.0;

        // Zones are grouped by keyswitch, with an empty key for groups that have none. Both lists
        // get their entry together, so an articulation takes the name of the first group that
        // contributed a zone to it.
        auto list = std::find_if(zonesByKey.begin(), zonesByKey.end(),
                                 [&](const auto& entry) { return entry.first == group.keyswitch; });
        if (list == zonesByKey.end()) {
            zonesByKey.emplace_back(group.keyswitch, std::vector<SoundFontZoneSpec>{});
            namesByKey.emplace_back(group.keyswitch, shell::trimmed(group.name));
            list = std::prev(zonesByKey.end());
        }
        list->second.push_back(spec);
        ++conversion.details.zoneCount;
    }

    std::string name = shell::trimmed(program.name);
    // rfind with position 0 is a prefix test: a lone program called "Instrument 1" takes the
    // file's name instead.
    if (name.empty() || (onlyProgram && program.name.rfind("Instrument ", 0) == 0)) {
        name = conversion.instrumentName;
    }
    std::vector<int> keys;
    std::vector<SoundFontZoneSpec> keyless;
    for (const auto& [key, zones] : zonesByKey) {
        if (key) {
            keys.push_back(*key);
        }
        else {
            keyless = zones;
        }
    }
    std::sort(keys.begin(), keys.end());
    // A single keyswitch has nothing to switch to, so its zones and the keyless ones become one
    // sound. With two or more, each key becomes a sound of its own, in ascending order, and the
    // keyless zones are copied into every one.
    if (keys.size() < 2) {
        std::vector<SoundFontZoneSpec> all;
        for (const auto& entry : zonesByKey) {
            all.insert(all.end(), entry.second.begin(), entry.second.end());
        }
        conversion.addSound(name, std::move(all));
        return;
    }
    for (const int key : keys) {
        const auto zones =
            std::find_if(zonesByKey.begin(), zonesByKey.end(), [key](const auto& entry) { return entry.first == key; });
        const auto articulation =
            std::find_if(namesByKey.begin(), namesByKey.end(), [key](const auto& entry) { return entry.first == key; });
        std::vector<SoundFontZoneSpec> sound = zones->second;
        sound.insert(sound.end(), keyless.begin(), keyless.end());
        // An unnamed articulation shows its key counted from one: key 24 of "Piano" becomes "Piano
        // 25".
        conversion.addSound(articulation->second.empty() ? name + " " + std::to_string(key + 1)
                                                         : name + " - " + articulation->second,
                            std::move(sound));
    }
}

} // namespace

KontaktSounds convertKontaktSounds(const std::filesystem::path& nkiPath, const KontaktInstrument& instrument)
{
    Conversion conversion;
    conversion.instrumentName = nkiPath.stem().string();
    conversion.details.version = instrument.version;
    SamplePool pool;
    KontaktSampleSearch search(nkiPath.parent_path());
    const std::filesystem::path searchArea =
        std::filesystem::absolute(nkiPath).lexically_normal().parent_path().parent_path();
    // The callback holds references to search, instrument and searchArea, so samples must not
    // outlive this function. Once an instrument has embedded samples the disk is not searched,
    // even for a zone they do not cover.
    KontaktZoneSamples samples{pool, [&](const KontaktZone& zone) -> std::optional<DecodedSample> {
                                   if (!instrument.embeddedSamples.empty()) {
                                       return embeddedSample(instrument, zone);
                                   }
                                   const auto file = search.findKontaktSample(zone);
                                   if (!file) {
                                       return std::nullopt;
                                   }
                                   // The search looks in the instrument's folder and the one above it; a
                                   // link found there is read only when it stays inside them.
                                   return readConfinedAudioSample(*file, searchArea);
                               }};
    for (const KontaktProgram& program : instrument.programs) {
        convertProgram(conversion, samples, program, instrument.programs.size() == 1);
    }
    KontaktDetails& details = conversion.details;
    details.protectedZones = samples.protectedCount;
    details.missingSamples = samples.failedCount;
    details.exampleName = samples.firstMissing.empty() ? samples.firstError : samples.firstMissing;
    details.soundCount = static_cast<int>(conversion.presets.size());
    // The first reason that applies is given: protected samples, then a missing file, then no
    // playing zones if no error was recorded, and last the recorded error.
    if (conversion.presets.empty()) {
        if (samples.protectedCount > 0) {
            throw KorgFormatException(kontaktSamplesProtectedText);
        }
        if (!samples.firstMissing.empty()) {
            throw KorgFormatException(shell::translate(kontaktSamplesNotFoundText, {{"f", samples.firstMissing}}));
        }
        if (samples.firstError.empty()) {
            throw KorgFormatException(kontaktNoPlayingZonesText);
        }
        throw KorgFormatException(shell::translate(kontaktSamplesUnreadText, {{"e", samples.firstError}}));
    }
    return {{conversion.instrumentName, std::move(pool), std::move(conversion.presets)}, details};
}

ImportResult convertKontaktInstrument(const std::filesystem::path& nkiPath, const KontaktInstrument& instrument,
                                      std::optional<int> targetRate)
{
    KontaktSounds sounds = convertKontaktSounds(nkiPath, instrument);
    ImportResult result = finishImportedInstrument(std::move(sounds.instrument), targetRate);
    result.second.kontaktDetails = sounds.details;
    return result;
}

// make_shared is needed because readKontakt2 calls shared_from_this. The instrument must stay
// alive through the conversion, as its embedded samples are read there. An out_of_range from
// either step is reported as a damaged file.
ImportResult importKontaktFile(const std::filesystem::path& path, std::optional<int> targetRate)
{
    try {
        KontaktInstrument instrument = readKontaktInstrument(std::make_shared<KontaktFile>(path));
        return convertKontaktInstrument(path, instrument, targetRate);
    }
    catch (const std::out_of_range&) {
        throw KorgFormatException(kontaktDamagedText);
    }
}

} // namespace brovane::sampler
