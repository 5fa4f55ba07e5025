/*
 * Turns SFZ text into a sample pool and one SF2-style preset. scanSfz strips the text and flattens
 * the nested headers, so each region arrives as a complete opcode map; readSfzInstrument then
 * takes the regions in order, puts each one's sample in the pool and translates its opcodes into a
 * zone. Unreadable numeric opcodes fall back to defaults, but an unreadable note name in a key
 * opcode throws and ends the import. importSfz passes the result on for finishing at the target
 * rate.
 */
#include "app/sampler/import/sfz_reader.h"

#include "app/formats/bytes.h"
#include "app/formats/korg_format_exception.h"
#include "app/sampler/import/import_text.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "platform/text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace brovane::sampler {

using formats::KorgFormatException;

namespace {

// The characters that can form an opcode or header name. The cast is needed because isalnum is
// undefined for negative char values, which UTF-8 bytes can be.
bool isWord(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The lines without comments and "#" directives, trimmed, joined again.
std::string cleanedText(std::string_view raw)
{
    // CR LF, LF and a lone CR (old Mac editors) each end a line.
    const std::string valid = validUtf8(raw);
    std::string text;
    text.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        if (valid[i] != '\r') {
            text += valid[i];
        }
        else if (i + 1 >= valid.size() || valid[i + 1] != '\n') {
            text += '\n';
        }
    }
    std::string out;
    std::size_t start = 0;
    bool first = true;
    // Uses <= so that the text after the last line feed counts as a line even when empty; start
    // then becomes size + 1 and ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string_view line(text.data() + start, end - start);
        if (const std::size_t comment = line.find("//"); comment != std::string_view::npos) {
            line = line.substr(0, comment);
        }
        line = trimmed(line);
        // Runs after the comment is cut and the line trimmed, so an indented directive is caught
        // too. Blank lines are kept.
        if (line.empty() || line.front() != '#') {
            // A flag rather than a test for empty output, because the first kept line may itself
            // be blank.
            if (!first) {
                out += '\n';
            }
            out += line;
            first = false;
        }
        start = end + 1;
    }
    return out;
}

// Where an opcode's value ends: before white space and another "name=", before white space and "<", at the line's
// end or the text's end, whichever comes first.
std::size_t valueEnd(const std::string& text, std::size_t from)
{
    // Tries each position as a possible end and looks past the white space there. In "my piano.wav
    // key=60" the first space doesn't end the value, because "piano" is followed by a dot, but the
    // second does, because "key" is followed by "=". The loop always stops, at the latest at the
    // end of the text.
    for (std::size_t p = from;; ++p) {
        std::size_t w = p;
        bool newline = false;
        while (w < text.size() && isSpace(text[w])) {
            newline = newline || text[w] == '\n';
            ++w;
        }
        // The run of white space may be empty, so a "<" ends the value even when it follows
        // directly.
        if (newline || w == text.size() || text[w] == '<') {
            return p;
        }
        // Requires white space before the name, so an "=" inside an unbroken value doesn't split
        // it.
        if (w > p && isWord(text[w])) {
            std::size_t x = w;
            while (x < text.size() && isWord(text[x])) {
                ++x;
            }
            if (x < text.size() && text[x] == '=') {
                return p;
            }
        }
    }
}

// The whole trimmed text must be one number that fits: "12.5", "60a" and empty text all give none.
// The plus sign is removed by hand because from_chars doesn't accept one.
std::optional<long long> integerValue(std::string_view text)
{
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> decimalValue(std::string_view text)
{
    // strtod needs a terminated string, which a view doesn't guarantee.
    const std::string value(trimmed(text));
    if (value.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double parsed = std::strtod(value.c_str(), &end);
    // Besides trailing text, this refuses "inf", "nan" and numbers too large for a double, such as
    // 1e999.
    if (end != value.c_str() + value.size() || !std::isfinite(parsed)) {
        return std::nullopt;
    }
    return parsed;
}

// Null means the opcode is absent, which differs from present but empty. The pointer refers into
// the map and is good only while that entry exists.
const std::string* opcode(const SfzOpcodes& map, const char* name)
{
    const auto found = map.find(name);
    return found == map.end() ? nullptr : &found->second;
}

// A missing and an unreadable opcode both give none, so a caller's value_or default covers both
// cases.
std::optional<long long> integerOpcode(const SfzOpcodes& map, const char* name)
{
    const std::string* value = opcode(map, name);
    return value ? integerValue(*value) : std::nullopt;
}

std::optional<double> decimalOpcode(const SfzOpcodes& map, const char* name)
{
    const std::string* value = opcode(map, name);
    return value ? decimalValue(*value) : std::nullopt;
}

// The limits must themselves fit in an int, as the narrowing relies on them.
int clampInt(long long v, long long low, long long high)
{
    return static_cast<int>(std::clamp(v, low, high));
}

std::string slashes(std::string text)
{
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

} // namespace

SfzScan scanSfz(std::string_view raw)
{
    const std::string text = cleanedText(raw);
    SfzScan scan;
    SfzOpcodes global;
    SfzOpcodes group;
    // The map that opcodes are currently written to. Null before the first header and under
    // headers this importer doesn't use: opcodes there are still parsed, then dropped.
    SfzOpcodes* target = nullptr;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '<') {
            std::size_t e = i + 1;
            while (e < text.size() && isWord(text[e])) {
                ++e;
            }
            // Only "<", word characters and ">" without a gap make a header; any other "<" is
            // skipped as a single character.
            if (e > i + 1 && e < text.size() && text[e] == '>') {
                const std::string header = shell::lowerAscii(std::string_view(text).substr(i + 1, e - i - 1));
                if (header == "region") {
                    // The region takes a copy, with group values replacing global ones: global
                    // volume=-6 and group volume=-3 start it at -3, and its own opcodes may
                    // replace that. Being a copy, it isn't touched by later group or global
                    // opcodes.
                    SfzOpcodes region = global;
                    for (const auto& [name, value] : group) {
                        region[name] = value;
                    }
                    scan.regions.push_back(std::move(region));
                    // A later push_back may move the regions, but this pointer is set again right
                    // after each one, so it never refers to an old place.
                    target = &scan.regions.back();
                }
                else if (header == "group") {
                    // A new group inherits nothing from the one before it.
                    group.clear();
                    target = &group;
                }
                else if (header == "global") {
                    target = &global;
                }
                else if (header == "control") {
                    target = &scan.control;
                }
                else {
                    target = nullptr;
                }
                i = e + 1;
                continue;
            }
            ++i;
            continue;
        }
        if (isWord(text[i])) {
            std::size_t e = i;
            while (e < text.size() && isWord(text[e])) {
                ++e;
            }
            if (e < text.size() && text[e] == '=') {
                const std::size_t end = valueEnd(text, e + 1);
                // Names are stored in lower case, which the lookups rely on. A repeated opcode
                // under the same header replaces the earlier value.
                if (target != nullptr) {
                    (*target)[shell::lowerAscii(std::string_view(text).substr(i, e - i))] =
                        std::string(trimmed(std::string_view(text).substr(e + 1, end - e - 1)));
                }
                // Skips the value even when it was dropped, so its words aren't taken for opcode
                // names.
                i = end;
                continue;
            }
            i = e;
            continue;
        }
        ++i;
    }
    return scan;
}

int parseNoteName(std::string_view text)
{
    // Plain integers come first and are clamped, so "200" gives 127.
    if (const auto number = integerValue(text)) {
        return clampInt(*number, 0, 127);
    }
    const std::string_view note = trimmed(text);
    const auto unknown = [&] {
        return KorgFormatException(shell::translate("Notë e panjohur: {t}", {{"t", platform::escapedName(text)}}));
    };
    // The shortest note name is a letter and one octave digit.
    if (note.size() < 2) {
        throw unknown();
    }
    // Semitones above C, indexed from the letter a, which is why the table starts at 9.
    static constexpr int steps[] = {9, 11, 0, 2, 4, 5, 7}; // a b c d e f g
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(note[0])));
    if (letter < 'a' || letter > 'g') {
        throw unknown();
    }
    std::size_t at = 1;
    int accidental = 0;
    // A "b" in second place is always a flat, while the first character is always the letter: "b3"
    // is 11 + 36 + 12 = 59 and "bb3" is one less.
    if (note[at] == '#' || note[at] == 'b') {
        accidental = note[at] == '#' ? 1 : -1;
        ++at;
    }
    std::string_view octave = note.substr(at);
    const bool negative = !octave.empty() && octave.front() == '-';
    const std::string_view digits = negative ? octave.substr(1) : octave;
    // The octave is required and must be all digits, so "c#" and "c-" are refused.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        throw unknown();
    }
    // Beyond any keyboard either way: the clamp decides, so long octave numbers need not be read in full.
    long long n = 0;
    for (const char c : digits) {
        n = std::min<long long>(n * 10 + (c - '0'), 1000000);
    }
    if (negative) {
        n = -n;
    }
    // Adding 12 puts octave -1 at key 0. "g9" gives 7 + 108 + 12 = 127, the top key; "a9" would be
    // 129 and is clamped to 127.
    return clampInt(steps[letter - 'a'] + accidental + 12 * n + 12, 0, 127);
}

std::optional<int> parseNoteOrNumber(const std::string* text)
{
    if (text == nullptr || trimmed(*text).empty()) {
        return std::nullopt;
    }
    // A number is limited only to the range of int here, not to 0..127 as a note name is.
    if (const auto number = decimalNumber(*text)) {
        return static_cast<int>(std::clamp(std::round(*number), double{INT32_MIN}, double{INT32_MAX}));
    }
    try {
        return parseNoteName(*text);
    }
    catch (const KorgFormatException&) {
        return std::nullopt;
    }
}

SfzInstrument readSfzInstrument(const std::filesystem::path& path)
{
    // Held in a local so that the bytes outlive the view used by the overload below.
    const formats::SharedBytes bytes = formats::readFileBytes(path);
    return readSfzInstrument(bytes, path);
}

SfzInstrument readSfzInstrument(formats::ByteView bytes, const std::filesystem::path& path)
{
    const SfzScan scan = scanSfz(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (scan.regions.empty()) {
        throw KorgFormatException("SFZ pa asnjë region");
    }
    // The scan keeps a single control map for the whole text, so one default_path serves all
    // regions.
    const std::string* defaultPath = opcode(scan.control, "default_path");
    // Joined to the sample name as plain text, not as a folder: "Samples/pn_" and "a.wav" give
    // "Samples/pn_a.wav".
    const std::string prefix = defaultPath ? slashes(*defaultPath) : std::string();
    const std::filesystem::path folder = path.parent_path();

    SamplePool pool;
    SoundFontPresetSpec preset;
    preset.name = path.stem().string();
    preset.bank = 1;
    preset.program = 0;
    for (const SfzOpcodes& region : scan.regions) {
        const std::string* sample = opcode(region, "sample");
        const std::string* trigger = opcode(region, "trigger");
        // Leaves out regions without a sample, those whose name starts with "*" (generated sounds,
        // not files), and those that sound on key release.
        if (sample == nullptr || sample->starts_with('*') ||
            (trigger != nullptr && (*trigger == "release" || *trigger == "release_key"))) {
            continue;
        }
        const std::string samplePath = slashes(*sample);
        // A sample path that starts with "/" ignores both the instrument's folder and the
        // default_path prefix.
        const std::filesystem::path file =
            (samplePath.starts_with('/') ? std::filesystem::path(samplePath) : folder / (prefix + samplePath))
                .lexically_normal();
        const int start = clampInt(integerOpcode(region, "offset").value_or(0), 0, INT32_MAX);
        std::optional<int> end;
        // The opcode names the last frame played, so one is added to get the position after it:
        // end=999 becomes 1000. A missing or negative value leaves the end unset.
        if (const auto last = integerOpcode(region, "end"); last && *last >= 0) {
            end = clampInt(*last + 1, 0, INT32_MAX);
        }
        // The end is passed before the start.
        int index = pool.indexForFile(file, end, start, folder);

        const DecodedSample& source = pool.sources[static_cast<std::size_t>(index)];

        SoundFontZoneSpec zone;
        const std::string* key = opcode(region, "key");
        // key sets both limits and overrides lokey and hikey. Without it, each missing limit opens
        // the range on its own side, to 0 or 127.
        if (key != nullptr) {
            zone.keyLow = zone.keyHigh = parseNoteName(*key);
        }
        else {
            const std::string* low = opcode(region, "lokey");
            const std::string* high = opcode(region, "hikey");
            zone.keyLow = parseNoteName(low ? *low : "0");
            zone.keyHigh = parseNoteName(high ? *high : "127");
        }
        // The root key is the given pitch_keycenter, else key, else 60. The word "sample" takes
        // the root stored with the sample instead, or 60 if it has none.
        const std::string* keyCenter = opcode(region, "pitch_keycenter");
        const bool fromSample = keyCenter != nullptr && *keyCenter == "sample";
        if (fromSample) {
            zone.rootKey = source.rootKey.value_or(60);
        }
        else {
            zone.rootKey = parseNoteName(keyCenter ? *keyCenter : key ? *key : "60");
        }
        // Both spellings are read; the one with the underscore wins whenever it holds a valid
        // integer.
        const auto loopStart = integerOpcode(region, "loop_start") ? integerOpcode(region, "loop_start")
                                                                   : integerOpcode(region, "loopstart");
        const auto loopEnd =
            integerOpcode(region, "loop_end") ? integerOpcode(region, "loop_end") : integerOpcode(region, "loopend");
        // Both ends are needed. loop_end is the last frame inside the loop, so 100 and 199 are
        // passed as 100 and 200. The index is replaced by the returned one, which the zone and the
        // loop lookup below must use.
        if (loopStart && loopEnd) {
            index = pool.withLoop(index, clampInt(*loopStart, INT32_MIN, INT32_MAX),
                                  clampInt(*loopEnd + 1, INT32_MIN, INT32_MAX));
        }
        zone.velocityLow = clampInt(integerOpcode(region, "lovel").value_or(0), 0, 127);
        zone.velocityHigh = clampInt(integerOpcode(region, "hivel").value_or(127), 0, 127);
        zone.sampleIndex = index;
        // transpose counts semitones of 100 cents: transpose=-12 with tune=5 gives -1195. It is
        // clamped before the multiplication to keep the product small.
        const long long tune = integerOpcode(region, "tune").value_or(0) +
                               100 * std::clamp<long long>(integerOpcode(region, "transpose").value_or(0), -1000, 1000);
        // The sample's own fine tuning belongs with its root key, so it counts only when that root
        // is used.
        zone.tuneCents = clampInt(tune + (fromSample ? source.tuneCents : 0), -100000, 100000);
        const double volume = decimalOpcode(region, "volume").value_or(0.0);
        // SFZ volume is a gain and the zone stores an attenuation, hence the sign change:
        // volume=-6 is passed as 6.
        zone.attenuationCb = synth_model::attenuationGeneratorCb(-volume);
        // SF2 pan ends at the sides: a wider SFZ pan is as far as it goes.
        zone.pan = std::clamp(decimalOpcode(region, "pan").value_or(0.0) / 100.0, -1.0, 1.0);
        zone.release = decimalOpcode(region, "ampeg_release").value_or(0.2);
        // When the opcode is absent, the zone loops if the pool holds a loop for its sample.
        const std::string* loopMode = opcode(region, "loop_mode");
        // no_loop and one_shot play no loop; loop_sustain leaves its loop at the release, as sample mode 3 does.
        zone.loopOn = loopMode ? (*loopMode == "loop_continuous" || *loopMode == "loop_sustain")
                               : pool.loops[static_cast<std::size_t>(index)].has_value();
        zone.loopUntilRelease = zone.loopOn && loopMode != nullptr && *loopMode == "loop_sustain";
        preset.zones.push_back(zone);
    }
    // Reached when regions exist but each one was skipped above.
    if (preset.zones.empty()) {
        throw KorgFormatException("SFZ pa samples");
    }
    return SfzInstrument{path.stem().string(), std::move(pool), {std::move(preset)}};
}

ImportResult importSfz(const std::filesystem::path& path, std::optional<int> targetRate)
{
    return finishImportedInstrument(readSfzInstrument(path), targetRate);
}

} // namespace brovane::sampler
