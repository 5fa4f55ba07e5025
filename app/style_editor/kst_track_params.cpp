/*
 * Reads and changes single values inside a style archive, either as text in its XML descriptions
 * or as messages in a track's MIDI data. A writer checks its arguments, finds the element's scene
 * or clip, replaces the one part and returns a new archive, leaving the input bytes alone. XML
 * edits share one path: a pattern finds the span, splicedLeaf builds the new leaf, and the clip
 * and scene are rebuilt around it. Writers that touch several tracks feed each result into the
 * next rewrite, so earlier changes are carried along. No state is held between calls except
 * compiled patterns.
 */
#include "app/style_editor/kst_track_params.h"

#include "app/convert/clip_parameters.h"
#include "app/convert/kst_text.h"
#include "app/formats/kst_xml.h"
#include "app/formats/style_layout.h"
#include "app/formats/text_pattern.h"
#include "app/shell/user_error.h"
#include "app/style_editor/measure_edit.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace brovane::style_editor {

namespace {

constexpr const char* kClipDescription = "ClipDescription.xml";
constexpr const char* kSceneDescription = "SceneDescription.xml";

// Tag and attribute names go into a pattern: only the program's own word-character names are taken.
std::string checkedName(std::string_view name)
{
    // The name enters the pattern unescaped, so a character with a meaning there would change what
    // is matched. A bad name is an error in the calling code, hence logic_error and not a
    // UserError.
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        }))
        throw std::logic_error("XML name " + std::string(name));
    return std::string(name);
}

// "(<Tag\b[^>]*?\battr=")[^"]*(")": group 1 up to the opening quote, group 2 the closing one.
formats::TextPattern attributePattern(std::string_view tag, std::string_view attribute)
{
    // The word boundary before the attribute keeps "root" from matching the tail of a longer word,
    // and [^>]* keeps the match inside one tag. The two groups frame the value, so a caller can
    // replace just what lies between them.
    return formats::TextPattern("(<" + checkedName(tag) + "\\b[^>]*?\\b" + checkedName(attribute) + "=\")[^\"]*(\")");
}

// Every match begins with "<" and the tag, so the search may start where that text first stands: the same first
// match, without running the pattern over the megabytes of text that cannot hold one.
std::optional<formats::TextMatch> firstAttributeMatch(const formats::TextPattern& pattern, std::string_view text,
                                                      std::string_view tag)
{
    // The tag's own first letter is rarer than "<" in a text full of tags: look for the tag, then for the "<".
    std::size_t at = text.find(tag, 1);
    // The search begins at index 1, so text[at - 1] is always readable. Hits without "<" in front,
    // such as closing tags or plain words, are stepped over.
    while (at != std::string_view::npos && text[at - 1] != '<')
        at = text.find(tag, at + 1);
    if (at == std::string_view::npos)
        return std::nullopt;
    // This spot is only a lower bound: for CV1 it may be a CV10 tag, which the pattern's word
    // boundary rejects before the search moves on.
    return pattern.search(text, at - 1);
}

} // namespace

std::optional<int> parseWholeNumber(const std::optional<std::string>& text)
{
    if (!text || text->empty())
        return std::nullopt;
    int value = 0;
    const char* end = text->data() + text->size();
    // from_chars takes a leading minus but neither a plus nor spaces. "12a" stops before the end
    // and a number too large for int reports an error, so both give none.
    const auto [at, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc() || at != end)
        return std::nullopt;
    return value;
}

namespace {

// A missing or empty leaf reads as empty text, which lets octaveTuningIn fall back to its defaults
// without a separate check.
std::string textOfLeaf(const formats::KstNode* leaf)
{
    return convert::hasData(leaf) ? std::string(formats::textOf(leaf->data.view())) : std::string();
}

// The text with one span replaced, as the bytes of a new Leaf: one copy of each part, however large the text.
formats::KstNode splicedLeaf(const char* name, std::string_view text, std::size_t from, std::size_t to,
                             std::string_view inserted)
{
    // Needs from <= to <= text.size(). Replacing bytes 40 to 42 of a 100-byte text with three
    // characters gives 100 - 2 + 3 = 101 bytes. The buffer is new, so text may be a view into the
    // leaf being replaced.
    formats::ByteVector bytes(text.size() - (to - from) + inserted.size());
    std::uint8_t* out = bytes.data();
    const auto put = [&out](std::string_view part) {
        // An empty view may hold a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!part.empty())
            std::memcpy(out, part.data(), part.size());
        out += part.size();
    };
    put(text.substr(0, from));
    put(inserted);
    put(text.substr(to));
    return formats::KstNode::leaf(name, formats::SharedBytes(std::move(bytes)));
}

bool isChannelEvent(const formats::MidiEvent& event)
{
    // Status bytes 0x80 to 0xEF carry a channel in their low four bits; system messages from 0xF0
    // up do not.
    return event.status >= 0x80 && event.status <= 0xEF;
}

} // namespace

std::optional<std::string> readXmlAttribute(std::string_view text, std::string_view tag, std::string_view attribute)
{
    const formats::TextPattern pattern("<" + checkedName(tag) + "\\b[^>]*?\\b" + checkedName(attribute) +
                                       "=\"([^\"]*)\"");
    const auto match = firstAttributeMatch(pattern, text, tag);
    // An attribute that is present but empty still matches and returns an empty string, which
    // callers can tell apart from none. The value is returned as it stands in the file, with XML
    // entities not decoded.
    if (!match || !match->groups[1])
        return std::nullopt;
    const auto [start, end] = *match->groups[1];
    return std::string(text.substr(start, end - start));
}

std::optional<std::string> readKstClipDescription(const formats::SharedBytes& bytes, std::string_view elementName,
                                                  std::string_view trackName)
{
    // The clip and description pointers lead into scene, so the text is copied out before scene
    // goes away.
    const std::optional<formats::KstNode> scene = formats::findKstElementIfPresent(bytes, elementName);
    const formats::KstNode* clip = scene ? scene->child(trackName) : nullptr;
    const formats::KstNode* description = clip != nullptr ? clip->child(kClipDescription) : nullptr;
    if (!convert::hasData(description))
        return std::nullopt;
    return textOfLeaf(description);
}

std::vector<std::pair<std::string, int>> parseKstChordTable(std::string_view text)
{
    static const formats::TextPattern table("(?s)<CHORD_TABLE>(.*?)</CHORD_TABLE>");
    static const formats::TextPattern entry("<(\\w+) cv=\"(\\d+)\"");
    std::vector<std::pair<std::string, int>> out;
    const auto found = table.search(text);
    if (!found || !found->groups[1])
        return out;
    // The body is cut only at its end, so offsets still count from the start of the whole text and
    // the search can begin at the table's first character.
    const std::string_view body = text.substr(0, found->groups[1]->second);
    std::size_t from = found->groups[1]->first;
    while (const auto match = entry.search(body, from)) {
        const auto [nameStart, nameEnd] = *match->groups[1];
        const auto [cvStart, cvEnd] = *match->groups[2];
        const auto cv = parseWholeNumber(std::string(body.substr(cvStart, cvEnd - cvStart)));
        // The pattern admits digits only, so parsing can fail just by overflow; such an entry is
        // kept with the largest int.
        out.emplace_back(std::string(body.substr(nameStart, nameEnd - nameStart)),
                         cv.value_or(std::numeric_limits<int>::max()));
        // Moves at least one character on, so the loop ends whatever the match length.
        from = std::max(match->end(), match->start() + 1);
    }
    return out;
}

formats::ByteVector setKstClipAttribute(const formats::SharedBytes& bytes, std::string_view elementName,
                                        std::string_view trackName, std::string_view tag, std::string_view attribute,
                                        std::string_view value)
{
    // Built before the archive is opened, so a bad tag or attribute name throws before any
    // rewriting starts.
    const formats::TextPattern pattern = attributePattern(tag, attribute);
    return formats::rewriteKstElementScene(bytes, elementName, [&](const formats::KstNode& scene) {
        const formats::KstNode* clip = scene.child(trackName);
        const formats::KstNode* description = clip != nullptr ? clip->child(kClipDescription) : nullptr;
        if (!convert::hasData(description))
            throw shell::UserError("Ky track s'ka clip te ky element.");
        const std::string_view text = formats::textOf(description->data.view());
        const auto match = firstAttributeMatch(pattern, text, tag);
        if (!match)
            throw shell::UserError(kMissingParameterText);
        // The span between the two groups is the old value without its quotes. The new value is
        // escaped because a raw quote or "<" would break the tag.
        const formats::KstNode leaf = splicedLeaf(kClipDescription, text, match->groups[1]->second,
                                                  match->groups[2]->first, formats::xmlEscape(value));
        // Nodes are replaced from the inside out: the description in its clip, then the clip in
        // its scene.
        return scene.withChildReplaced(trackName, clip->withChildReplaced(kClipDescription, leaf));
    });
}

formats::ByteVector setKstClipController(const formats::SharedBytes& bytes, std::string_view elementName,
                                         std::string_view trackName, int controller, int value)
{
    if (value < 0 || value > 127)
        throw shell::UserError("Vlera duhet të jetë 0–127");
    return formats::rewriteKstElementClip(bytes, elementName, trackName, [&](formats::ByteVector midi) {
        formats::MidiFile file = formats::readMidiFile(midi);
        // The first pass must finish before anything is changed, because the earliest note may sit
        // in a later track than the controller.
        std::optional<std::int64_t> firstNote;
        std::optional<int> channel;
        for (const formats::MidiTrack& track : file.tracks)
            for (const formats::MidiEvent& event : track.events) {
                // A note-on with velocity 0 is a note-off by MIDI convention, so it does not count
                // as sounding.
                if ((event.status & 0xF0) == 0x90 && event.data.size() == 2 && event.data[1] > 0)
                    firstNote = std::min(firstNote.value_or(event.tick), event.tick);
                // The channel comes from the first channel message in track order; it is needed
                // only if a controller has to be inserted.
                if (!channel && isChannelEvent(event))
                    channel = event.status & 0x0F;
            }
        bool replaced = false;
        // Only the setting in force when the clip begins to sound is changed. With the first note
        // at 96, changes at 0 and 48 take the value, while those at 96 or 200 stay as part of the
        // performance. A change at tick 0 counts even if a note starts there too, and in a clip
        // without notes every change of this controller counts.
        for (formats::MidiTrack& track : file.tracks)
            for (formats::MidiEvent& event : track.events)
                if ((event.status & 0xF0) == 0xB0 && event.data.size() == 2 && event.data[0] == controller &&
                    (event.tick == 0 || !firstNote || event.tick < *firstNote)) {
                    event.data = {controller, value};
                    replaced = true;
                }
        if (!replaced) {
            if (file.tracks.empty())
                throw shell::UserError("Ky clip s'ka track MIDI.");
            formats::MidiEvent inserted;
            // 0xB0 is a control change and the low bits the channel: channel value 9 gives 0xB9. A
            // file without channel messages uses 0.
            inserted.status = 0xB0 | channel.value_or(0);
            inserted.data = {controller, value};
            auto& events = file.tracks.front().events;
            // Placed ahead of the track's other events, so it comes before any note stored there.
            events.insert(events.begin(), inserted);
        }
        return formats::writeMidiFile(file);
    });
}

// Reader and writer of the mode share this one test, and both index the message's value byte only
// after it has passed.
bool isKorgTrackModeSysEx(const formats::MidiEvent& event)
{
    return formats::isKorgStyleSysEx(event);
}

formats::ByteVector setKstClipMode(const formats::SharedBytes& bytes, std::string_view elementName,
                                   std::string_view trackName, int mode)
{
    if (mode < 0 || mode > 2)
        throw shell::UserError("Mode duhet të jetë Drum, Poly ose Mono.");
    return formats::rewriteKstElementClip(bytes, elementName, trackName, [&](formats::ByteVector midi) {
        formats::MidiFile file = formats::readMidiFile(midi);
        bool replaced = false;
        // All matching messages are set, including those whose stored value is out of range, so
        // that no later one brings the old mode back.
        for (formats::MidiTrack& track : file.tracks)
            for (formats::MidiEvent& event : track.events)
                if (isKorgTrackModeSysEx(event)) {
                    event.data[formats::kKorgStyleSysExValue] = mode;
                    replaced = true;
                }
        if (!replaced)
            throw shell::UserError("Ky track s'e ka këtë parametër.");
        return formats::writeMidiFile(file);
    });
}

std::optional<int> readKstClipMode(const formats::KstClip& clip)
{
    const std::shared_ptr<const formats::MidiFile> file = clip.midiFile();
    if (file == nullptr)
        return std::nullopt;
    for (const formats::MidiTrack& track : file->tracks)
        for (const formats::MidiEvent& event : track.events)
            if (isKorgTrackModeSysEx(event)) {
                const int mode = event.data[formats::kKorgStyleSysExValue];
                // A message with a value outside 0 to 2 does not end the search; a later valid one
                // is still taken.
                if (mode >= 0 && mode <= 2)
                    return mode;
            }
    return std::nullopt;
}

namespace {

// Each attribute is looked up by itself, so one that is missing or not a number falls back to its
// own default and leaves the rest as read. Empty text gives the defaults throughout.
KstOctaveTuning octaveTuningIn(std::string_view text)
{
    KstOctaveTuning tuning;
    const auto read = [&](std::string_view attribute) {
        return parseWholeNumber(readXmlAttribute(text, "OctaveTuning", attribute));
    };
    // The attribute names come from the root note table, in the same order writeKstOctaveTuning
    // writes them.
    for (std::size_t n = 0; n < tuning.cents.size(); ++n)
        tuning.cents[n] = read(convert::kRootNoteNames[n]).value_or(0);
    tuning.keys = read("keys").value_or(4095);
    tuning.root = read("root").value_or(0);
    tuning.tracks = read("tracks").value_or(0);
    return tuning;
}

} // namespace

KstOctaveTuning readKstOctaveTuning(const formats::SharedBytes& bytes, std::string_view elementName)
{
    // A missing element and a missing description both give the default tuning, so a caller cannot
    // tell them from stored defaults. Writing is stricter and refuses both a missing description
    // and a missing tag.
    const std::optional<formats::KstNode> scene = formats::findKstElementIfPresent(bytes, elementName);
    if (!scene)
        return {};
    return octaveTuningIn(textOfLeaf(scene->child(kSceneDescription)));
}

formats::ByteVector writeKstOctaveTuning(const formats::SharedBytes& bytes, std::string_view elementName,
                                         std::optional<std::array<int, 12>> cents, std::optional<int> tracks)
{
    static const formats::TextPattern tag("<OctaveTuning\\b[^>]*/>");
    return formats::rewriteKstElementScene(bytes, elementName, [&](const formats::KstNode& scene) {
        const formats::KstNode* description = scene.child(kSceneDescription);
        if (!convert::hasData(description))
            throw shell::UserError("Elementi s'u gjet te stili.");
        const std::string_view text = formats::textOf(description->data.view());
        // Read before the tag is replaced: root, keys and whatever the caller leaves out are taken
        // from here.
        const KstOctaveTuning stored = octaveTuningIn(text);
        const std::array<int, 12> values = cents.value_or(stored.cents);
        // The check covers stored cents too, so changing only the tracks is refused if the file
        // holds a value such as 120.
        if (std::any_of(values.begin(), values.end(), [](int c) { return c < -99 || c > 99; }))
            throw shell::UserError("Scale duhet të jetë -99 deri 99");
        const auto match = tag.search(text);
        if (!match)
            throw shell::UserError("Ky element s'e ka këtë parametër.");
        const auto attribute = [](std::string_view name, int value) {
            return " " + std::string(name) + "=\"" + std::to_string(value) + "\"";
        };
        // The tag is built anew from root, the twelve notes, keys and tracks, and then takes the
        // place of the old one from "<" to "/>".
        std::string written = "<OctaveTuning" + attribute("root", stored.root);
        for (std::size_t n = 0; n < values.size(); ++n)
            written += attribute(convert::kRootNoteNames[n], values[n]);
        written += attribute("keys", stored.keys) + attribute("tracks", tracks.value_or(stored.tracks)) + "/>";
        return scene.withChildReplaced(kSceneDescription,
                                       splicedLeaf(kSceneDescription, text, match->start(), match->end(), written));
    });
}

namespace {

// The tracks that setKstStyleKey gives a key, by their names in the scene; the drum and percussion
// tracks are not among them.
constexpr std::array<const char*, 6> kMelodicTracks = {"Bass.pdc", "Acc1.pdc", "Acc2.pdc",
                                                       "Acc3.pdc", "Acc4.pdc", "Acc5.pdc"};

// The track's description Leaf; "Ky track s'ka clip te ky element." without it.
const formats::KstNode& descriptionOf(const formats::KstNode& scene, std::string_view trackName,
                                      const formats::KstNode*& clip)
{
    // The clip is handed back through the reference because callers must rebuild it around the new
    // description. It and the returned leaf both point into scene, so scene has to outlive them.
    clip = scene.child(trackName);
    const formats::KstNode* description = clip != nullptr ? clip->child(kClipDescription) : nullptr;
    if (!convert::hasData(description))
        throw shell::UserError("Ky track s'ka clip te ky element.");
    return *description;
}

} // namespace

formats::ByteVector setKstChordVariation(const formats::SharedBytes& bytes, std::string_view elementName,
                                         const std::vector<std::string>& tracks, std::string_view chord, int cv)
{
    static const formats::TextPattern table("(?s)<CHORD_TABLE>(.*?)</CHORD_TABLE>");
    // Matches only where cv directly follows the chord name after one space; the groups frame the
    // number as in attributePattern.
    const formats::TextPattern entry("(<" + checkedName(chord) + " cv=\")[^\"]*(\")");
    formats::SharedBytes current = bytes;
    for (const std::string& track : tracks) {
        // Read from current rather than the input, so a track listed twice is seen with its first
        // change already made.
        const auto description = readKstClipDescription(current, elementName, track);
        if (!description)
            continue;
        const auto span = table.search(*description);
        if (!span || !span->groups[1])
            continue;
        // Searched inside the table only: the body's end bounds the match.
        const std::string_view text(*description);
        // Cutting at the table's end but not at its start keeps the offsets valid for the whole
        // text, which is what the splice below needs.
        const auto found = entry.search(text.substr(0, span->groups[1]->second), span->groups[1]->first);
        if (!found)
            continue;
        current = formats::rewriteKstElementScene(current, elementName, [&](const formats::KstNode& scene) {
            const formats::KstNode* clip = nullptr;
            // Called for the clip pointer; the description was already found above, and its copy
            // in text is what gets spliced.
            descriptionOf(scene, track, clip);
            const formats::KstNode leaf = splicedLeaf(kClipDescription, text, found->groups[1]->second,
                                                      found->groups[2]->first, std::to_string(cv));
            return scene.withChildReplaced(track, clip->withChildReplaced(kClipDescription, leaf));
        });
    }
    return formats::ByteVector(current.view().begin(), current.view().end());
}

namespace {

const formats::TextPattern& originalChordField()
{
    // The field may be stored as an empty self-closing tag or with content over several lines;
    // (?s) lets the dot cross line ends. Both forms are replaced whole by setKstOriginalChord.
    static const formats::TextPattern field("(?s)<ORIGINAL_CHORD/>|<ORIGINAL_CHORD>.*?</ORIGINAL_CHORD>");
    return field;
}

// The element has a clip for the track whose description holds the ORIGINAL_CHORD field.
bool holdsOriginalChord(const formats::KstElement& element, std::string_view trackName)
{
    // The first clip with the name decides, and a clip without a description counts as not holding
    // the field.
    for (const formats::KstClip& clip : element.clips)
        if (clip.name() == trackName)
            return clip.description() && originalChordField().search(*clip.description()).has_value();
    return false;
}

} // namespace

// Works on a scene already taken from the archive, so it can run inside a rewrite. Root and chord
// index name tables without a check here: root must be 0 to 11 and chord a valid chord type, which
// setKstStyleKey ensures before calling.
formats::KstNode setKstOriginalChord(const formats::KstNode& scene, std::string_view trackName, int root, int chord)
{
    const formats::KstNode* clip = nullptr;
    const std::string_view text = formats::textOf(descriptionOf(scene, trackName, clip).data.view());
    const auto match = originalChordField().search(text);
    if (!match)
        throw shell::UserError("Ky track s'ka fushë për Original Key/Chord.");
    // The count is the highest cv in the chord table, not its number of entries: cv values 1, 3
    // and 2 give lines CV1 to CV3. A missing or empty table gives one line.
    int variations = 1;
    for (const auto& [name, cv] : parseKstChordTable(text))
        variations = std::max(variations, cv);
    std::string written = "<ORIGINAL_CHORD>";
    for (int j = 1; j <= variations; ++j)
        written += "\n      <CV" + std::to_string(j) + " root=\"" +
                   std::string(convert::kRootNoteNames[static_cast<std::size_t>(root)]) + "\" chord=\"" +
                   std::string(formats::kKstChordTypeNames[static_cast<std::size_t>(chord)]) + "\"/>";
    written += "\n    </ORIGINAL_CHORD>";
    return scene.withChildReplaced(
        trackName, clip->withChildReplaced(kClipDescription,
                                           splicedLeaf(kClipDescription, text, match->start(), match->end(), written)));
}

formats::ByteVector setKstStyleKey(const formats::SharedBytes& bytes, int root, int chord)
{
    if (root < 0 || root > 11 || chord < 0 || chord >= static_cast<int>(formats::kKstChordTypeNames.size()))
        throw shell::UserError("Tonalitet i panjohur.");
    formats::SharedBytes current = bytes;
    // The style is read once from the input and steers the whole loop. That stays valid because
    // the rewrites change only what the ORIGINAL_CHORD field contains, never which tracks have
    // one.
    const formats::KstStyle style = formats::readKstStyle("", bytes);
    for (const formats::KstElement& element : style.elements)
        for (const char* track : kMelodicTracks) {
            // A track that holds no original chord is passed over: the others still take the key.
            if (!holdsOriginalChord(element, track))
                continue;
            // setKstOriginalChord throws on a track without the field, which would lose the key
            // for all tracks; the test above keeps such tracks away from it.
            current = formats::rewriteKstElementScene(current, element.name, [&](const formats::KstNode& scene) {
                return setKstOriginalChord(scene, track, root, chord);
            });
        }
    return formats::ByteVector(current.view().begin(), current.view().end());
}

formats::ByteVector setKstElementCvLength(const formats::SharedBytes& bytes, std::string_view elementName, int bars)
{
    if (bars < 1 || bars > 32)
        throw shell::UserError("CV Length duhet të jetë nga 1 deri në 32 masa.");
    const formats::KstElement element = kstStyleElement(bytes, elementName);
    // The target is measured in the element's own meter: three bars of 1536 ticks make 4608.
    const std::int64_t length = bars * kstBarTicks(element);
    formats::SharedBytes current = bytes;
    for (const formats::KstClip& clip : element.clips) {
        // Clips without MIDI are left untouched in the archive.
        if (!clip.midiFile())
            continue;
        const formats::NoteClip old = clip.notePattern();
        formats::NoteClip repeated;
        // The new pattern starts empty and receives notes only. An old clip of length 0 yields no
        // notes, just the new length.
        repeated.length = length;
        // The whole old clip, setup bar included, again and again until the new length.
        for (std::int64_t from = 0; old.length > 0 && from < length; from += old.length)
            for (const formats::ClipNote& note : old.notes) {
                const std::int64_t start = from + note.start;
                // Skips the one note and goes on, so the notes need not be in time order.
                if (start >= length)
                    continue;
                formats::ClipNote copy = note;
                copy.start = start;
                // Start lies below the new length here, so the upper bound is at least 1 and the
                // clamp is well defined.
                copy.length = std::clamp<std::int64_t>(note.length, 1, length - start);
                repeated.notes.push_back(copy);
            }
        // Each clip is written into the result of the one before; the source notes come from the
        // element read at the start, so the order of clips does not matter to them.
        current = formats::writeKstTrackPattern(current, elementName, clip.name(), repeated);
    }
    return formats::ByteVector(current.view().begin(), current.view().end());
}

} // namespace brovane::style_editor
