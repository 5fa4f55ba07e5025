/*
 * Builds a single SF2 image from the KMP files found under a folder. buildKmpLibrary lists and
 * reads the files, collects refused samples, and passes those with a sampled zone to
 * encodeKmpSoundFont. That step turns top keys into key ranges, stores shared samples once and
 * names and numbers the presets. The order from listKmpFiles is kept all the way through, so it
 * decides both preset numbers and which of two equal names gets a suffix.
 */
#include "app/synth_model/kmp_library.h"

#include "app/synth_model/sound_font_writer.h"
#include "platform/text.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <system_error>

namespace brovane::synth_model {

namespace fs = std::filesystem;

namespace {

std::string upper(std::string text)
{
    // toupper is undefined for negative values other than EOF, so bytes are taken as unsigned
    // char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// The first `count` characters of a text whose characters are all below 256 after toLatin1Text.
std::string firstCharacters(const std::string& text, std::size_t count)
{
    // Cutting in UTF-16 can't split a multi-byte UTF-8 sequence, and with characters below 256 one
    // unit is one character.
    std::u16string units = platform::utf8ToUtf16(text.c_str());
    if (units.size() > count) {
        units.resize(count);
    }
    return platform::utf16ToUtf8(units);
}

std::size_t characterCount(const std::string& text)
{
    return platform::utf8ToUtf16(text.c_str()).size();
}

std::string presetName(const std::string& kmpName, const std::set<std::string>& taken)
{
    std::string name = toLatin1Text(kmpName);
    if (characterCount(name) > 19) {
        name = firstCharacters(name, 19);
    }
    if (!taken.contains(name)) {
        return name;
    }
    // Cutting to 16 leaves room for a space and two digits within the 19. A 19-character name
    // already taken becomes its first 16 characters plus " 2", 18 in all.
    const std::string base = characterCount(name) > 16 ? firstCharacters(name, 16) : name;
    for (int n = 2;; ++n) {
        std::string candidate = base + " " + std::to_string(n);
        if (!taken.contains(candidate)) {
            return candidate;
        }
    }
}

bool hasSampledZone(const formats::StandaloneKmp& kmp)
{
    return std::any_of(kmp.zones.begin(), kmp.zones.end(),
                       [](const formats::StandaloneKmpZone& zone) { return zone.sample.has_value(); });
}

} // namespace

std::vector<KmpZoneRange> kmpZoneKeyRanges(const formats::StandaloneKmp& kmp)
{
    // Each result points into kmp.zones, so the ranges are usable only while that record lives and
    // its zone list is unchanged.
    std::vector<KmpZoneRange> ranges;
    int bound = 0;
    for (const formats::StandaloneKmpZone& zone : kmp.zones) {
        const int top = std::clamp(zone.topKey, 0, 127);
        if (top >= bound && zone.sample) {
            ranges.push_back({&zone, bound, top});
        }
        // The bound moves past a zone without a sample too, which keeps its keys silent. With tops
        // 40, 52 (no sample) and 127, the ranges are 0 to 40 and 53 to 127.
        bound = top + 1;
    }
    return ranges;
}

std::string toLatin1Text(const std::string& text)
{
    const std::u16string units = platform::utf8ToUtf16(text.c_str());
    std::u16string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit < 256) {
            out.push_back(unit);
            continue;
        }
        // A surrogate pair is one character.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            ++i;
        }
        // Also reached by a lone surrogate. Whatever goes in, each character that comes out is a
        // single UTF-16 unit, as firstCharacters needs.
        out.push_back(u'?');
    }
    return platform::utf16ToUtf8(out);
}

std::optional<std::vector<fs::path>> listKmpFiles(const fs::path& folder)
{
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        return std::nullopt;
    }
    std::vector<fs::path> files;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
    // Errors arrive through the error code instead of being thrown. One that stops the walk ends
    // the loop, and the files found so far are still returned.
    for (const fs::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
        // A separate code, so that an entry whose type can't be read is passed over without ending
        // the walk.
        std::error_code kind;
        if (walk->is_regular_file(kind) && upper(walk->path().extension().string()) == ".KMP") {
            files.push_back(walk->path());
        }
    }
    std::stable_sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        const std::string ua = upper(a.filename().string());
        const std::string ub = upper(b.filename().string());
        // Equal names in different folders fall back to the full path, so the order doesn't depend
        // on how the disk lists them.
        return ua != ub ? ua < ub : a < b;
    });
    return files;
}

std::vector<std::uint8_t> encodeKmpSoundFont(const std::string& libraryName,
                                             const std::vector<formats::StandaloneKmp>& kmps)
{
    std::vector<std::vector<std::int16_t>> samples;
    std::vector<int> rates;
    std::vector<SoundFontLoop> loops;
    std::vector<SoundFontPresetSpec> presets;
    std::map<fs::path, int> sampleIndex;
    std::set<std::string> names;
    for (const formats::StandaloneKmp& kmp : kmps) {
        SoundFontPresetSpec preset;
        for (const KmpZoneRange& range : kmpZoneKeyRanges(kmp)) {
            const formats::KsfSample& sample = *range.zone->sample;
            // The index offered is the size before the push, the slot the new sample will take. A
            // path met again, even from another KMP, keeps its first index. Samples, rates and
            // loops are pushed together so that one index fits all three.
            auto [at, added] = sampleIndex.try_emplace(sample.path, static_cast<int>(samples.size()));
            if (added) {
                samples.push_back(sample.samples ? *sample.samples : std::vector<std::int16_t>{});
                rates.push_back(sample.sampleRate);
                loops.push_back(sample.loop ? SoundFontLoop{{sample.loopStart, sample.loopEnd}} : std::nullopt);
            }
            SoundFontZoneSpec zone;
            zone.sampleIndex = at->second;
            zone.tuneCents = range.zone->tune;
            zone.release = 0.25;
            zone.resonance = 0.707;
            zone.loopOn = sample.loop;
            // The shared fields are set once above; each call changes only the keys and pushes a
            // copy.
            const auto place = [&](int low, int high, int root) {
                zone.keyLow = low;
                zone.keyHigh = high;
                zone.rootKey = root;
                preset.zones.push_back(zone);
            };
            if (range.zone->fixedPitch) {
                // With the root equal to the key, no key transposes the sample. A range of 36 to
                // 38 becomes three zones, rooted at 36, 37 and 38.
                for (int key = range.lowKey; key <= range.highKey; ++key) {
                    place(key, key, key);
                }
            }
            else {
                place(range.lowKey, range.highKey, range.zone->originalKey);
            }
        }
        // Skipped before a number or name is taken, so an empty multisample leaves no gap in the
        // numbering.
        if (preset.zones.empty()) {
            continue;
        }
        const int number = static_cast<int>(presets.size());
        preset.name = presetName(kmp.name, names);
        names.insert(preset.name);
        // Each bank holds 128 programs: preset number 130 lands in bank 1, program 2.
        preset.bank = number / 128;
        preset.program = number % 128;
        presets.push_back(std::move(preset));
    }
    return buildSoundFontBytes(toLatin1Text(libraryName), samples, rates, loops, presets);
}

KmpLibrary buildKmpLibrary(const fs::path& folder, const std::string& libraryName)
{
    KmpLibrary library;
    const std::optional<std::vector<fs::path>> files = listKmpFiles(folder);
    if (!files) {
        return library;
    }
    std::vector<formats::StandaloneKmp> used;
    std::set<std::string> named;
    for (const fs::path& file : *files) {
        std::optional<formats::StandaloneKmp> kmp = formats::readStandaloneKmp(file);
        // A file that didn't read gives an empty list here and is counted as skipped below.
        for (const formats::StandaloneKmpZone& zone : kmp ? kmp->zones : std::vector<formats::StandaloneKmpZone>{}) {
            // Several zones, or several KMP files, may name the same sample; the set lets only the
            // first refusal of each name through.
            if (zone.refusal && named.insert(zone.sampleFile).second) {
                library.refused.emplace_back(zone.sampleFile, *zone.refusal);
            }
        }
        if (kmp && hasSampledZone(*kmp)) {
            // Moved only after the refusals above have been collected, as kmp is not to be read
            // afterwards.
            used.push_back(std::move(*kmp));
        }
        else {
            ++library.skipped;
        }
    }
    library.used = static_cast<int>(used.size());
    // With nothing to encode, the bytes stay empty and the writer isn't called.
    if (!used.empty()) {
        library.bytes = encodeKmpSoundFont(libraryName, used);
    }
    return library;
}

} // namespace brovane::synth_model
