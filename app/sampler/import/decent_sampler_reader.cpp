/*
 * Turns XML-described sampler presets and zipped multisample archives into SF2-style zones over a
 * shared SamplePool. Bytes are cleaned to UTF-8 and parsed, then the reader walks the sample
 * elements, has the pool load the audio, and builds a zone from the pool index and the attributes.
 * Archives are first unpacked into a temporary folder that must live until reading is done, and
 * their samples are confined to it. The read functions stop at zones and pool, while the import
 * functions pass these on to finishImportedInstrument. Bad input ends in a KorgFormatException
 * with a text for the user.
 */
#include "app/sampler/import/decent_sampler_reader.h"

#include "app/formats/korg_format_exception.h"
#include "app/sampler/import/audio_probe.h"
#include "app/sampler/import/import_text.h"
#include "app/sampler/import/sfz_reader.h"
#include "app/sampler/import/xml_parser.h"
#include "app/sampler/import/zip_reader.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "platform/system.h"
#include "platform/temporary_folders.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace brovane::sampler {

namespace fs = std::filesystem;
using formats::KorgFormatException;

namespace {

using Attributes = std::map<std::string, std::string>;

// Null means the attribute is missing, which callers keep apart from an empty one. The pointer
// refers into `map` and is good only while that map lives unchanged.
const std::string* attribute(const Attributes& map, const char* name)
{
    const auto found = map.find(name);
    return found == map.end() ? nullptr : &found->second;
}

// A missing attribute and an unreadable number both come back empty, so a caller's value_or covers
// the two cases alike.
std::optional<double> decimalAttribute(const Attributes& map, const char* name)
{
    const std::string* value = attribute(map, name);
    return value ? decimalNumber(*value) : std::nullopt;
}

// Serves plain integers too: frame positions and seqPosition are read through it as well as keys
// and velocities.
std::optional<int> noteAttribute(const Attributes& map, const char* name)
{
    return parseNoteOrNumber(attribute(map, name));
}

// Also used for velocities, which share the 0..127 range.
int clampKey(std::optional<int> value, int fallback)
{
    return std::clamp(value.value_or(fallback), 0, 127);
}

// Takes a gain, so the sign flips on the way: -6 dB is handed over as 6 dB of attenuation.
int attenuationOf(double decibels)
{
    return synth_model::attenuationGeneratorCb(-decibels);
}

// Descriptions may hold Windows-style paths; "Samples\a.wav" would otherwise be one odd file name
// on other systems.
std::string forwardSlashes(std::string text)
{
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// The sample file a description names, below `folder`; outside the confining folder it counts as missing.
fs::path sampleFileOf(const fs::path& folder, const std::string& name, const std::optional<fs::path>& confinedTo)
{
    // Normalising folds "." and ".." by text alone, so "Presets/../Samples/a.wav" becomes
    // "Samples/a.wav". An absolute name replaces `folder` altogether, as the path operator / does,
    // and then meets the same check below.
    const fs::path file = (folder / forwardSlashes(name)).lexically_normal();
    if (confinedTo && !liesInsideFolder(file, *confinedTo)) {
        throw KorgFormatException(shell::translate(missingSampleFileText, {{"n", shownFileName(file)}}));
    }
    return file;
}

XmlElement parseDocument(formats::ByteView bytes)
{
    // The string view borrows `bytes` without copying; the text goes through validUtf8 before the
    // parser sees it.
    return parseXml(validUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

} // namespace

// Three spellings meet here: "-6dB" gives -6, the bare gain "0.5" gives 20 * log10(0.5), about
// -6.02, and "0" gives -100, because the logarithm has no value there.
double parseDsVolumeDb(const std::string* text)
{
    if (text == nullptr) {
        return 0.0;
    }
    const std::string value = shell::trimmed(*text);
    if (value.empty()) {
        return 0.0;
    }
    // The length test must come first: for a one-character value, size() - 2 would wrap round and
    // substr would throw.
    if (value.size() >= 2 && shell::lowerAscii(value.substr(value.size() - 2)) == "db") {
        return decimalNumber(value.substr(0, value.size() - 2)).value_or(0.0);
    }
    const std::optional<double> gain = decimalNumber(value);
    if (!gain) {
        return 0.0;
    }
    return *gain > 0.0 ? 20.0 * std::log10(*gain) : -100.0;
}

// Walks groups, group and sample elements by exact name; only the root's name is compared without
// regard to case. Samples are added to the caller's pool, so several presets can share one. The
// result may be empty, which the callers handle.
std::vector<SoundFontZoneSpec> readDecentSamplerZones(formats::ByteView bytes, const fs::path& presetFolder,
                                                      SamplePool& pool, const std::optional<fs::path>& confinedTo)
{
    const XmlElement root = parseDocument(bytes);
    if (shell::lowerAscii(root.name) != "decentsampler") {
        throw KorgFormatException(notDsPresetText);
    }
    std::vector<SoundFontZoneSpec> zones;
    for (const XmlElement& groups : root.children) {
        if (groups.name != "groups") {
            continue;
        }
        for (const XmlElement& group : groups.children) {
            if (group.name != "group") {
                continue;
            }
            for (const XmlElement& sample : group.children) {
                if (sample.name != "sample") {
                    continue;
                }
                // A fresh copy for each sample, so one sample's attributes don't leak into the
                // next. The levels are laid over it from the outside in: a "release" on the sample
                // replaces the group's, which replaces the one on groups.
                Attributes merged = groups.attributes;
                for (const Attributes* level : {&group.attributes, &sample.attributes}) {
                    for (const auto& [name, value] : *level) {
                        merged[name] = value;
                    }
                }
                const std::string* trigger = attribute(merged, "trigger");
                const std::string* path = attribute(merged, "path");
                // Keeps samples that sound on key-down and, of a round-robin sequence, those at
                // position 1. A missing trigger counts as attack, a missing seqPosition as 0.
                // Skipping here, before the pool is touched, means the alternates' files aren't
                // loaded.
                if ((trigger != nullptr && *trigger != "attack") ||
                    noteAttribute(merged, "seqPosition").value_or(0) >= 2 || path == nullptr || path->empty()) {
                    continue;
                }
                const int start = std::max(0, noteAttribute(merged, "start").value_or(0));
                std::optional<int> end;
                if (const auto last = noteAttribute(merged, "end")) {
                    // The preset names the last frame, the pool takes an end past it: "999"
                    // becomes 1000. The sum is done in long long so that INT32_MAX + 1 can't
                    // overflow, and a negative end is held at 0.
                    end = static_cast<int>(std::clamp<long long>(*last + 1LL, 0, INT32_MAX));
                }
                int index = pool.indexForFile(sampleFileOf(presetFolder, *path, confinedTo), end, start,
                                              confinedTo.value_or(presetFolder), confinedTo);
                const auto loopStart = noteAttribute(merged, "loopStart");
                const auto loopEnd = noteAttribute(merged, "loopEnd");
                // Loop points count only as a pair. The end is inclusive here too, so loopEnd 499
                // is passed as 500.
                if (loopStart && loopEnd) {
                    index = pool.withLoop(index, *loopStart,
                                          static_cast<int>(std::min<long long>(*loopEnd + 1LL, INT32_MAX)));
                }
                // Taken after withLoop, since that may return another index; the lookups below
                // must describe the entry the zone will use.
                const auto at = static_cast<std::size_t>(index);
                const DecodedSample& source = pool.sources[at];

                SoundFontZoneSpec zone;
                zone.keyLow = clampKey(noteAttribute(merged, "loNote"), 0);
                zone.keyHigh = clampKey(noteAttribute(merged, "hiNote"), 127);
                zone.velocityLow = clampKey(noteAttribute(merged, "loVel"), 0);
                zone.velocityHigh = clampKey(noteAttribute(merged, "hiVel"), 127);
                zone.sampleIndex = index;
                const std::optional<int> rootNote = noteAttribute(merged, "rootNote");
                // The preset's root wins, then the one stored in the sample file, then 60.
                zone.rootKey = clampKey(rootNote ? rootNote : source.rootKey, 60);
                const double tuning = std::clamp(decimalAttribute(merged, "tuning").value_or(0.0), -1000.0, 1000.0);
                // Tuning is in semitones, so 0.25 adds 25 cents. The file's own fine tuning
                // belongs to the file's root key and is left out once the preset sets a root. The
                // clamp above keeps the cast to int within range.
                zone.tuneCents = static_cast<int>(std::round(tuning * 100.0)) + (rootNote ? 0 : source.tuneCents);
                // Volume is the one attribute that adds up over the levels instead of being
                // overridden, so it is read from the three elements and not from `merged`. With
                // "-3dB" on groups, "0.5" on the group and none on the sample, the sum is about
                // -9.02 dB.
                zone.attenuationCb = attenuationOf(parseDsVolumeDb(attribute(groups.attributes, "volume")) +
                                                   parseDsVolumeDb(attribute(group.attributes, "volume")) +
                                                   parseDsVolumeDb(attribute(sample.attributes, "volume")));
                // The preset's -100..100 becomes -1..1, so 50 is 0.5.
                zone.pan = std::clamp(decimalAttribute(merged, "pan").value_or(0.0) / 100.0, -1.0, 1.0);
                zone.release = decimalAttribute(merged, "release").value_or(0.2);
                if (const std::string* enabled = attribute(merged, "loopEnabled")) {
                    // An explicit value decides: anything but "true" switches looping off even
                    // where loop points exist.
                    zone.loopOn = shell::lowerAscii(shell::trimmed(*enabled)) == "true";
                    if (zone.loopOn && !pool.loops[at]) {
                        // Looping asked for, with no points here or in the file: the whole sample loops.
                        zone.sampleIndex =
                            pool.withLoop(index, pool.startOffsets[at], pool.startOffsets[at] + pool.lengths[at]);
                    }
                }
                else {
                    // With no loopEnabled, the zone loops exactly when the pool entry has loop
                    // points, whether from the preset or the file.
                    zone.loopOn = pool.loops[at].has_value();
                }
                // Left empty when the preset doesn't set them, unlike release, which has a
                // default.
                zone.attack = decimalAttribute(merged, "attack");
                zone.decay = decimalAttribute(merged, "decay");
                zone.sustain = decimalAttribute(merged, "sustain");
                zones.push_back(zone);
            }
        }
    }
    return zones;
}

// Passes no confining folder, so a lone preset may refer to "../Samples/a.wav". The single program
// goes to bank 0, program 0.
ImportResult importDecentSampler(const fs::path& path, std::optional<int> targetRate)
{
    SamplePool pool;
    const formats::SharedBytes bytes = formats::readFileBytes(path);
    std::vector<SoundFontZoneSpec> zones = readDecentSamplerZones(bytes, path.parent_path(), pool);
    if (zones.empty()) {
        throw KorgFormatException(dsWithoutSamplesText);
    }
    const std::string name = path.stem().string();
    return finishImportedInstrument(name, std::move(pool), {{name, 0, 0, std::move(zones)}}, targetRate);
}

bool isMultisampleXml(const fs::path& file)
{
    return shell::lowerAscii(file.filename().string()) == "multisample.xml";
}

// Compares the end of the whole path, so a file called just ".dspreset" counts, although
// path::extension() would be empty for it.
bool isDsPresetFile(const fs::path& file)
{
    return shell::lowerAscii(file.string()).ends_with(".dspreset");
}

ImportedInstrument readMultisampleArchive(const fs::path& archive)
{
    // Must outlive the reading below: `root` refers into it, and the unpacked samples are loaded
    // from there.
    const platform::LockedTemporaryFolder temporary(platform::kMultisampleFolderPrefix, platform::temporaryFolder(),
                                                    "archive");
    const fs::path& root = temporary.work();
    // Without a description at the top there is nothing to read: refused before a single entry is unpacked.
    extractZipArchive(archive, root, {}, [](const std::vector<fs::path>& entries) {
        if (std::none_of(entries.begin(), entries.end(), [](const fs::path& entry) {
                // An empty parent path means the top level; "Piano/multisample.xml" doesn't count.
                return entry.parent_path().empty() && isMultisampleXml(entry);
            })) {
            throw KorgFormatException(noMultisampleXmlText);
        }
    });

    std::vector<fs::path> top;
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
        // is_regular_file follows links, so links need a test of their own.
        if (entry.is_regular_file() && !entry.is_symlink()) {
            top.push_back(entry.path());
        }
    }
    // Directory order is unspecified. Sorting makes the choice repeatable where a case-sensitive
    // file system holds both "Multisample.xml" and "multisample.xml".
    std::sort(top.begin(), top.end());
    const auto description =
        std::find_if(top.begin(), top.end(), [](const fs::path& p) { return isMultisampleXml(p); });
    // The check before unpacking saw names alone; this one needs a regular file, which a folder of
    // that name is not.
    if (description == top.end()) {
        throw KorgFormatException(noMultisampleXmlText);
    }
    return readMultisampleDescription(formats::readFileBytes(*description), root, archive.stem().string());
}

ImportedInstrument readMultisampleDescription(formats::ByteView xml, const fs::path& root,
                                              const std::string& fallbackName)
{
    const XmlElement document = parseDocument(xml);
    if (document.name != "multisample") {
        throw KorgFormatException(notMultisampleText);
    }

    SamplePool pool;
    SoundFontPresetSpec program;
    const std::string* title = attribute(document.attributes, "name");
    program.name = title && !title->empty() ? *title : fallbackName;
    // The key and velocity ranges already taken by a round-robin sample.
    std::set<std::string> roundRobin;
    // Returns a shared empty map when the child is missing, so the lookups need no null check and
    // fall to their defaults.
    const auto firstChild = [](const XmlElement& parent, const char* name) -> const Attributes* {
        for (const XmlElement& child : parent.children) {
            if (child.name == name) {
                return &child.attributes;
            }
        }
        static const Attributes none;
        return &none;
    };
    for (const XmlElement* sample : xmlDescendants(document)) {
        const std::string* file = attribute(sample->attributes, "file");
        if (sample->name != "sample" || file == nullptr || file->empty()) {
            continue;
        }
        const Attributes& key = *firstChild(*sample, "key");
        const Attributes& velocity = *firstChild(*sample, "velocity");
        const Attributes& loop = *firstChild(*sample, "loop");
        SoundFontZoneSpec zone;
        zone.keyLow = clampKey(noteAttribute(key, "low"), 0);
        zone.keyHigh = clampKey(noteAttribute(key, "high"), 127);
        zone.velocityLow = clampKey(noteAttribute(velocity, "low"), 1);
        zone.velocityHigh = clampKey(noteAttribute(velocity, "high"), 127);
        const std::string* logic = attribute(sample->attributes, "zone-logic");
        // The first round-robin sample of a range is kept and later ones with the same range are
        // dropped. The key reads like "60-60-1-127"; the dashes keep 1 to 12 apart from 11 to 2.
        // Samples with other logic don't enter the set, as the && stops before the insert.
        if (logic != nullptr && *logic == "round-robin" &&
            !roundRobin
                 .insert(std::to_string(zone.keyLow) + "-" + std::to_string(zone.keyHigh) + "-" +
                         std::to_string(zone.velocityLow) + "-" + std::to_string(zone.velocityHigh))
                 .second) {
            continue;
        }
        const int start = std::max(0, noteAttribute(sample->attributes, "sample-start").value_or(0));
        const std::optional<int> stop = noteAttribute(sample->attributes, "sample-stop");
        // sample-stop is passed on unchanged as the exclusive end, with no added frame, unlike
        // "end" in the other preset format.
        int index = pool.indexForFile(sampleFileOf(root, *file, root),
                                      stop ? std::optional{std::max(0, *stop)} : std::nullopt, start, root, root);
        const std::string* mode = attribute(loop, "mode");
        // Every mode except "off" becomes the same loop. Missing points are passed as 0 and
        // INT32_MAX.
        zone.loopOn = mode != nullptr && *mode != "off";
        if (zone.loopOn) {
            index = pool.withLoop(index, noteAttribute(loop, "start").value_or(0),
                                  noteAttribute(loop, "stop").value_or(INT32_MAX));
        }
        zone.rootKey = clampKey(noteAttribute(key, "root"), 60);
        zone.sampleIndex = index;
        // The tunings of key and sample add up in semitones: 1 and -0.5 give 50 cents.
        const double tune = std::clamp(decimalAttribute(key, "tune").value_or(0.0) +
                                           decimalAttribute(sample->attributes, "tune").value_or(0.0),
                                       -1000.0, 1000.0);
        zone.tuneCents = static_cast<int>(std::round(tune * 100.0));
        zone.attenuationCb = attenuationOf(decimalAttribute(sample->attributes, "gain").value_or(0.0));
        program.zones.push_back(zone);
    }
    if (program.zones.empty()) {
        throw KorgFormatException(multisampleWithoutSamplesText);
    }
    // Copied first, because `program` itself is moved into the result.
    std::string name = program.name;
    return {std::move(name), std::move(pool), {std::move(program)}};
}

ImportResult importMultisampleArchive(const fs::path& archive, std::optional<int> targetRate)
{
    return finishImportedInstrument(readMultisampleArchive(archive), targetRate);
}

ImportedInstrument readDecentSamplerLibrary(const fs::path& archive)
{
    const platform::LockedTemporaryFolder temporary(platform::kSamplerLibraryFolderPrefix, platform::temporaryFolder(),
                                                    "archive");
    const fs::path& root = temporary.work();
    extractZipArchive(archive, root, {}, [](const std::vector<fs::path>& entries) {
        // Unlike the multisample description, a preset may lie at any depth.
        if (std::none_of(entries.begin(), entries.end(), [](const fs::path& entry) { return isDsPresetFile(entry); })) {
            throw KorgFormatException(libraryWithoutPresetsText);
        }
    });

    std::vector<std::pair<std::string, fs::path>> presets;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && !entry.is_symlink() && isDsPresetFile(entry.path())) {
            // The lower-cased path is the sort key and the real path breaks ties, so the program
            // numbers don't depend on directory order.
            presets.emplace_back(shell::lowerAscii(entry.path().string()), entry.path());
        }
    }
    if (presets.empty()) {
        throw KorgFormatException(libraryWithoutPresetsText);
    }
    std::sort(presets.begin(), presets.end());
    SamplePool pool;
    std::vector<SoundFontPresetSpec> programs;
    for (const auto& [order, file] : presets) {
        std::vector<SoundFontZoneSpec> zones =
            readDecentSamplerZones(formats::readFileBytes(file), file.parent_path(), pool, root);
        if (zones.empty()) {
            continue;
        }
        // Counted from the programs kept, so a preset without zones leaves no gap. The 130th has n
        // = 129 and lands on bank 1, program 1.
        const int n = static_cast<int>(programs.size());
        programs.push_back({file.stem().string(), n / 128, n % 128, std::move(zones)});
    }
    if (programs.empty()) {
        throw KorgFormatException(dsWithoutSamplesText);
    }
    return {archive.stem().string(), std::move(pool), std::move(programs)};
}

ImportResult importDecentSamplerLibrary(const fs::path& archive, std::optional<int> targetRate)
{
    return finishImportedInstrument(readDecentSamplerLibrary(archive), targetRate);
}

} // namespace brovane::sampler
