/*
 * Converts a Pa4X pad into a small archive around Main.mid, and finds the templates and names that
 * go with pads. pa4xPadToPdc reads the pad's patterns, scales the notes of the first one to the
 * template's division, and writes them as a second track behind the template's own first track,
 * whose Sound calls callSound has redirected. The other functions take a pad template or pad names
 * out of a style archive, or search the folders near a template for part files. Malformed pads and
 * templates throw, while absent scenes, pads or folders give empty results.
 */
#include "app/convert/pad_conversion.h"

#include "app/convert/file_name_rules.h"
#include "app/convert/kst_text.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/kst_archive.h"
#include "app/formats/pad_layout.h"
#include "app/shell/text_helpers.h"
#include "app/style_ops/editor_tracks.h"

#include <algorithm>
#include <regex>
#include <system_error>

namespace brovane::convert {

namespace fs = std::filesystem;
using formats::ByteVector;
using formats::ByteView;
using formats::KstNode;
using formats::MidiEvent;

namespace {

constexpr std::int64_t kPadTicksPerQuarter = 384;
const char* const kMainMid = "Main.mid";

// ticks x division / 384 to the nearest tick, halves away from zero (ticks are never negative here).
std::int64_t scaleTick(std::int64_t ticks, int division)
{
    // Adding half the divisor first does the rounding: 2 ticks at division 480 are 2.5, and (1920
    // + 384) / 768 gives 3.
    return (ticks * division * 2 + kPadTicksPerQuarter) / (2 * kPadTicksPerQuarter);
}

MidiEvent endOfTrack(std::int64_t tick)
{
    return MidiEvent{tick, 0xFF, {}, 0x2F};
}

bool isPadSetScene(std::string_view name)
{
    static const std::regex pattern(R"(^PadSet\d+\.scn$)");
    return std::regex_match(name.begin(), name.end(), pattern);
}

const KstNode* padSetScene(const KstNode& root)
{
    const KstNode* main = root.child("Main.ssn");
    return main ? main->childWhere(isPadSetScene) : nullptr;
}

// The text with every byte that does not belong to a well-formed UTF-8 sequence as U+FFFD.
std::string utf8WithReplacement(ByteView bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t b = bytes[i];
        // The lead byte sets the sequence length; 0 marks a byte that cannot start one, such as a
        // stray continuation byte.
        std::size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        bool valid = length > 0 && i + length <= bytes.size();
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (bytes[i + k] & 0xC0) == 0x80;
        if (valid && length > 1) {
            // The shift leaves only the payload bits of the lead byte: mask 0x1F for two bytes,
            // 0x0F for three, 0x07 for four.
            std::uint32_t code = b & (0xFF >> (length + 1));
            for (std::size_t k = 1; k < length; ++k)
                code = (code << 6) | (bytes[i + k] & 0x3F);
            // The smallest code each length may carry, indexed by length. It rejects overlong
            // forms: C0 80 decodes to 0, below 0x80.
            const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            valid = code >= least[length] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        }
        // Only one byte is skipped, so a valid character right after a broken one is not lost. A
        // cut-off E2 82 at the end gives two replacement characters.
        if (!valid) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(reinterpret_cast<const char*>(bytes.data() + i), length);
        i += length;
    }
    return out;
}

// The four XML references a scene writes, each decoded once, left to right.
std::string decodeXmlReferences(const std::string& text)
{
    static const std::pair<std::string_view, char> references[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [reference, character] : references) {
            // The scan goes on behind the reference, so "&amp;lt;" becomes "&lt;" and is not
            // decoded a second time. Near the end, compare sees a shorter piece, which cannot
            // match.
            if (text.compare(i, reference.size(), reference) == 0) {
                out += character;
                i += reference.size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

// The set-up events calling the Sound: every bank select and program change of the track takes its part of the
// address, and a part the track lacks is added at tick 0 on the track's channel, so the pad never plays the
// template's own Sound (a USER Sound the new set need not hold).
void callSound(std::vector<MidiEvent>& events, const formats::SoundAddress& sound)
{
    bool msb = false;
    bool lsb = false;
    bool program = false;
    int channel = -1;
    for (MidiEvent& event : events) {
        // Meta and system events carry no channel in their low four bits, so they must not set the
        // channel used for added events.
        if (event.status == 0xFF || event.status >= 0xF0)
            continue;
        if (channel < 0)
            channel = event.status & 0x0F;
        const int high = event.status & 0xF0;
        if (high == 0xB0 && event.data.size() == 2 && event.data[0] == 0) {
            event.data[1] = sound.msb;
            msb = true;
        }
        else if (high == 0xB0 && event.data.size() == 2 && event.data[0] == 32) {
            event.data[1] = sound.lsb;
            lsb = true;
        }
        else if (high == 0xC0 && !event.data.empty()) {
            event.data[0] = sound.program;
            program = true;
        }
    }
    // A track without any channel event gets the added events on channel 0.
    channel = std::max(channel, 0);
    std::vector<MidiEvent> added;
    if (!msb)
        added.push_back({0, 0xB0 | channel, {0, sound.msb}, -1});
    if (!lsb)
        added.push_back({0, 0xB0 | channel, {32, sound.lsb}, -1});
    if (!program)
        added.push_back({0, 0xC0 | channel, {sound.program}, -1});
    // When all three parts are missing they go in as MSB, LSB, program, because a bank select
    // takes effect with the program change that follows it.
    events.insert(events.begin(), added.begin(), added.end());
}

} // namespace

formats::PatternData readPadPattern(const formats::ChunkRef& track)
{
    // The size is tested first so that the two leading bytes are there to read.
    if (track.bodySize() < 8 || formats::readBe16(track.source().data() + track.bodyOffset()) != 0x0000)
        throw formats::KorgFormatException("Pattern pa evente");
    const formats::PadPattern pattern = formats::pa4xPadPattern(track);
    return formats::parseStyleEventStream(pattern.length, pattern.events);
}

std::vector<formats::PatternData> readPa4xPadTracks(ByteView payload)
{
    if (payload.size() < 8 || payload[0] != 0x01)
        throw formats::KorgFormatException("Pad-i s'ka rrënjën 0105");
    const formats::ChunkRef root(payload, 0);
    const auto children = root.children();
    const auto tracks = std::find_if(children.begin(), children.end(),
                                     [](const formats::ChunkRef& c) { return c.id() == formats::kPadTrackChunk; });
    if (tracks == children.end())
        throw formats::KorgFormatException("Pad-i s'ka pattern");
    const auto patterns = tracks->children();
    std::vector<formats::PatternData> out;
    // The first child is passed over, so patterns[1] becomes element 0 of the result. A chunk with
    // a single child gives an empty list, which pa4xPadToPdc refuses.
    for (std::size_t i = 1; i < patterns.size(); ++i)
        out.push_back(readPadPattern(patterns[i]));
    return out;
}

std::vector<MidiEvent> padTrackNoteEvents(const formats::PatternData& pattern, int division)
{
    formats::MidiTrack track;
    for (const auto& note : style_ops::editorTrackFromPattern(pattern).notes) {
        track.events.push_back({scaleTick(note.start, division), 0x90, {note.pitch, note.velocity}, -1});
        // The end is scaled as a position, not as a scaled length added to the start, so adjoining
        // notes still meet: at division 480 a note from 1 to 2 ends at 3, where a note starting at
        // 2 begins.
        track.events.push_back({scaleTick(note.start + note.length, division), 0x80, {note.pitch, 64}, -1});
    }
    // Overlapping notes are pushed out of time order. pa4xPadToPdc takes the last event's tick as
    // the latest one, so the sort has to come before the return.
    track.sortStable();
    return track.events;
}

ByteVector pa4xPadToPdc(ByteView padPayload, ByteView templatePdc)
{
    const auto tracks = readPa4xPadTracks(padPayload);
    if (tracks.empty())
        throw formats::KorgFormatException("Pad-i s'ka nota");
    const KstNode root = formats::parseKstArchive(templatePdc);
    const KstNode* main = root.child(kMainMid);
    if (!hasData(main))
        throw formats::KorgFormatException("Shablloni .pdc s'ka Main.mid");
    const formats::MidiFile templateMidi = formats::readMidiFile(main->data.view());
    const int division = templateMidi.division;
    // Only the first pattern counts, both for the length here and for the notes below.
    const std::int64_t end = scaleTick(tracks[0].length, division);

    formats::MidiFile midi;
    midi.format = 1;
    midi.division = division;
    formats::MidiTrack first;
    std::int64_t last = end;
    if (!templateMidi.tracks.empty()) {
        for (const auto& event : templateMidi.tracks[0].events) {
            // The template's end marker is dropped because a new one is appended once the latest
            // tick is known.
            if (event.isEndOfTrack())
                continue;
            first.events.push_back(event);
            last = std::max(last, event.tick);
        }
    }
    // A pad without a Sound address leaves the template's own Sound calls in place.
    if (const auto sound = formats::pa4xPadSoundAddress(formats::ChunkRef(padPayload, 0)))
        callSound(first.events, *sound);
    // A template event past the Pad's end keeps its place; the track then ends with it rather than failing.
    first.events.push_back(endOfTrack(last));
    formats::MidiTrack notes;
    notes.events = padTrackNoteEvents(tracks[0], division);
    // A note released after the pattern's end moves the end marker with it: with end = 1920 and a
    // last release at 2000, the marker stands at 2000.
    notes.events.push_back(endOfTrack(std::max(end, notes.events.empty() ? end : notes.events.back().tick)));
    midi.tracks = {std::move(first), std::move(notes)};

    const KstNode leaf = KstNode::leaf(kMainMid, formats::SharedBytes(formats::writeMidiFile(midi)));
    return root.withChildReplaced(kMainMid, leaf).encode();
}

std::optional<ByteVector> padTemplateFromStyle(ByteView stg)
{
    // A style that does not parse is a broken template, not one without pads: its error reaches the user.
    const KstNode root = formats::parseKstArchive(stg);
    const KstNode* scene = padSetScene(root);
    const KstNode* pad =
        scene ? scene->childWhere([](std::string_view name) { return name.ends_with(".pdc"); }) : nullptr;
    if (!pad)
        return std::nullopt;
    // The clip's children become the top level of a new archive, which is where pa4xPadToPdc looks
    // for Main.mid.
    return KstNode::root(pad->children).encode();
}

std::array<std::optional<std::string>, 4> scenePadNames(ByteView stg)
{
    std::array<std::optional<std::string>, 4> names;
    KstNode root;
    try {
        root = formats::parseKstArchive(stg);
    }
    catch (const formats::KorgFormatException&) {
        return names;
    }
    const KstNode* scene = padSetScene(root);
    const KstNode* description = scene ? scene->child("SceneDescription.xml") : nullptr;
    if (!hasData(description))
        return names;
    const std::string text = utf8WithReplacement(description->data.view());
    // Matches only where track follows name inside the same tag, since [^>]* cannot cross its end.
    // References are decoded after matching; a decoded quote would otherwise end the name too
    // early.
    static const std::regex resource(R"re(<RESOURCE name="([^"]+)\.pdc"[^>]*track="(\d+)")re");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), resource); it != std::sregex_iterator(); ++it) {
        const std::string digits = (*it)[2].str();
        // Longer digit runs are skipped before std::stoi, which would throw on a number too large
        // for int.
        if (digits.size() > 3)
            continue;
        const int track = std::stoi(digits);
        // Tracks 17 to 20 fill slots 0 to 3, so track 18 names slot 1. If a track occurs twice,
        // the later name stays.
        if (track >= 17 && track <= 20)
            names[static_cast<std::size_t>(track - 17)] = decodeXmlReferences((*it)[1].str());
    }
    return names;
}

std::optional<ByteVector> firstFileWithExtension(const fs::path& folder, const std::string& lowerExtension)
{
    // A Pa5X set keeps its pads and keyboard sets in bank folders below "PAD" and "KEYBOARDSET", so the search goes
    // down into them; links are not followed.
    std::error_code error;
    std::vector<fs::path> files;
    // A missing folder sets error, the loop does not run, and the answer is nullopt.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
        const std::string name = shell::lowerAscii(it->path().filename().string());
        if (name.ends_with(lowerExtension) && !it->is_symlink(error) && it->is_regular_file(error))
            files.push_back(it->path());
    }
    if (files.empty())
        return std::nullopt;
    // Directory order is unspecified, so sorting by path makes the choice the same on every run
    // over the same files.
    std::sort(files.begin(), files.end());
    return formats::readFileBytes(files.front()).toVector();
}

KstPartTemplates findKstPartTemplates(const fs::path& templatePath)
{
    std::error_code error;
    fs::path level = fs::is_directory(templatePath, error) ? templatePath : templatePath.parent_path();
    // Looks in the starting folder and at most three parents above it.
    for (int i = 0; i < 4 && !level.empty(); ++i) {
        KstPartTemplates found{firstFileWithExtension(level / "KEYBOARDSET", ".ksc"),
                               firstFileWithExtension(level / "PAD", ".pdc")};
        // One part is enough to stop. The other then stays empty rather than being taken from a
        // higher folder, so both come from the same level.
        if (found.keyboardSet || found.pad)
            return found;
        // At the root the parent is the path itself, and going on would search the same folder
        // again.
        if (level == level.root_path() || level.parent_path() == level)
            break;
        level = level.parent_path();
    }
    return {};
}

std::string bankDisplayName(const std::string& name)
{
    const std::string trimmed = shell::trimmed(name);
    std::smatch match;
    if (std::regex_match(trimmed, match, userFavoriteBankPattern())) {
        const std::string word = shell::upperAscii(match[1].str());
        std::string digits = match[2].str();
        // Single digits are padded to two, so the word "USER" with "3" gives "User 03"; any other
        // word the pattern accepts becomes "Favorite".
        if (digits.size() < 2)
            digits.insert(0, 2 - digits.size(), '0');
        return (word == "USER" ? "User " : "Favorite ") + digits;
    }
    return cleanFileName(name);
}

} // namespace brovane::convert
