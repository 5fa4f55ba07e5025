/*
 * Reads style archives into elements and clips, edits them, and turns them into MIDI files and a
 * playable form. A clip read from an archive keeps its raw MIDI bytes, which are parsed when first
 * asked for, through a cache that threads share. An edit parses the archive again, finds its
 * target as a path of child indices, rebuilds the nodes along that path and encodes a new archive,
 * leaving the input bytes alone. XML descriptions are read through KstXml but edited as plain
 * text, so the rest of the text keeps its form. Note patterns and the playable form count 384
 * ticks per quarter, whatever the MIDI file uses.
 */
#include "app/formats/kst_style.h"
#include "app/formats/format_refusal.h"

#include "app/formats/korg_format_exception.h"
#include "app/formats/kst_xml.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

namespace brovane::formats {

namespace {

// The common resolution of note patterns, lengths and bars. Ticks of a MIDI file are rescaled to
// it from the file's own division.
constexpr int kTicksPerQuarter = 384;
// One 4/4 bar, 4 * 384 ticks. Bars of other meters are derived from it as numerator * 1536 /
// denominator, so 3/4 and 6/8 both give 1152.
constexpr int kDefaultClipLength = 1536;

bool endsWithNoCase(std::string_view text, std::string_view suffix)
{
    if (text.size() < suffix.size()) {
        return false;
    }
    return std::equal(
        suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()), [](char a, char b) {
            // tolower is defined for unsigned char values, so bytes above 0x7F are cast first; a
            // negative char would be undefined behaviour.
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
}

std::string withoutSuffix(std::string_view text, std::string_view suffix)
{
    return std::string(endsWithNoCase(text, suffix) ? text.substr(0, text.size() - suffix.size()) : text);
}

// A null pointer or a node that is no Leaf gives empty text, so the result of child() can be
// passed on unchecked.
std::string leafText(const KstNode* leaf)
{
    return leaf != nullptr && leaf->isLeaf() ? std::string(textOf(leaf->data.view())) : std::string();
}

// ---- where things are in a style archive ----

using NodePath = std::vector<std::size_t>;
using NameTest = std::function<bool(std::string_view)>;

// Gives an index and not a pointer, because an index still fits the copies that rebuilt makes and
// tells siblings of the same name apart.
std::optional<std::size_t> firstChildIndex(const KstNode& node, const NameTest& test)
{
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        if (test(node.children[i].name)) {
            return i;
        }
    }
    return std::nullopt;
}

// The path must come from this same tree, as its indices are not checked. An empty path gives the
// root, and the reference lives no longer than the tree.
const KstNode& nodeAt(const KstNode& root, const NodePath& path)
{
    const KstNode* node = &root;
    for (const std::size_t i : path) {
        node = &node->children[i];
    }
    return *node;
}

// A new tree in which only the node at the path is replaced (siblings of the same name stay as they are).
KstNode rebuilt(const KstNode& root, const NodePath& path, std::size_t level,
                const std::function<KstNode(const KstNode&)>& change)
{
    // Past the last index the target itself is reached; with an empty path that is the node passed
    // in.
    if (level == path.size()) {
        return change(root);
    }
    // Copies the child list of this level and exchanges one entry. With path {2, 0}, child 2 of
    // the root gets a new child 0, and the siblings on both levels are copied as they are.
    std::vector<KstNode> children = root.children;
    children[path[level]] = rebuilt(root.children[path[level]], path, level + 1, change);
    return root.withChildren(std::move(children));
}

KstNode rebuilt(const KstNode& root, const NodePath& path, const std::function<KstNode(const KstNode&)>& change)
{
    return rebuilt(root, path, 0, change);
}

// The returned test owns the name, so it may outlive the argument. The comparison is exact and
// works on stored bytes.
NameTest named(std::string name)
{
    return [name = std::move(name)](std::string_view n) { return n == name; };
}

// Index paths from the root, each one the beginning of the next. The body path stays empty when
// the style node has no inner Main.ssn.
struct StylePaths {
    NodePath styleScene; // Root > Main.ssn > SongStyle...
    NodePath style;      // ... > *.stc
    NodePath body;       // ... > Main.ssn
};

// Takes the first match on each level and does not go back: when the first SongStyle node has no
// .stc child, later ones are not tried. A missing body still gives a result, while a missing outer
// level gives none.
std::optional<StylePaths> locateStyle(const KstNode& root)
{
    StylePaths paths;
    const auto outer = firstChildIndex(root, named("Main.ssn"));
    if (!outer) {
        return std::nullopt;
    }
    const KstNode& outerNode = root.children[*outer];
    const auto scene = firstChildIndex(outerNode, [](std::string_view n) { return n.starts_with("SongStyle"); });
    if (!scene) {
        return std::nullopt;
    }
    const KstNode& sceneNode = outerNode.children[*scene];
    const auto style = firstChildIndex(sceneNode, [](std::string_view n) { return endsWithNoCase(n, ".stc"); });
    if (!style) {
        return std::nullopt;
    }
    paths.styleScene = {*outer, *scene};
    paths.style = {*outer, *scene, *style};
    const auto body = firstChildIndex(sceneNode.children[*style], named("Main.ssn"));
    if (body) {
        paths.body = {*outer, *scene, *style, *body};
    }
    return paths;
}

[[noreturn]] void elementMissing()
{
    throw FormatRefusal("Elementi s'u gjet te stili.");
}

// A style archive that lacks a node of the scene path is damaged, unlike one that merely lacks the element.
[[noreturn]] void archiveDamaged(std::string_view node)
{
    throw std::logic_error("Arkivi i stilit është i dëmtuar: mungon " + std::string(node));
}

// Follows the same levels as locateStyle but throws when one of them is missing, the body
// included. None is left for two cases: the element is absent, or its name does not fit one byte
// per character.
std::optional<NodePath> elementPath(const KstNode& root, std::string_view elementName)
{
    const auto outer = firstChildIndex(root, named("Main.ssn"));
    if (!outer)
        archiveDamaged("Main.ssn");
    const KstNode& outerNode = root.children[*outer];
    const auto styleScene = firstChildIndex(outerNode, [](std::string_view n) { return n.starts_with("SongStyle"); });
    if (!styleScene)
        archiveDamaged("SongStyle");
    const KstNode& styleSceneNode = outerNode.children[*styleScene];
    const auto style = firstChildIndex(styleSceneNode, [](std::string_view n) { return endsWithNoCase(n, ".stc"); });
    if (!style)
        archiveDamaged(".stc");
    const auto body = firstChildIndex(styleSceneNode.children[*style], named("Main.ssn"));
    if (!body)
        archiveDamaged(styleSceneNode.children[*style].name + "/Main.ssn");
    const std::optional<std::string> sceneName = writableKstName(elementName);
    if (!sceneName)
        return std::nullopt;
    // The element name goes without its extension: "Var1" is looked up as "Var1.scn", upper and
    // lower case distinguished.
    const auto scene = firstChildIndex(styleSceneNode.children[*style].children[*body], named(*sceneName + ".scn"));
    if (!scene)
        return std::nullopt;
    return NodePath{*outer, *styleScene, *style, *body, *scene};
}

NodePath locateElement(const KstNode& root, std::string_view elementName)
{
    std::optional<NodePath> path = elementPath(root, elementName);
    if (!path)
        elementMissing();
    return std::move(*path);
}

// ---- MIDI helpers ----

bool isChannelEvent(const MidiEvent& e)
{
    return e.status >= 0x80 && e.status <= 0xEF;
}
// Clears the channel bits, so 0x9A gives 0x90. Meta events (0xFF) give 0xF0 and cannot be taken
// for a channel event.
int kindOf(const MidiEvent& e)
{
    return e.status & 0xF0;
}

// Rounds to the nearest tick, the same way on both sides of zero. From 480 to 384, tick 241 is
// 192.8 and gives 193, where plain integer division would give 192. A division of 0 or less
// returns the tick unchanged, which also avoids dividing by zero.
std::int64_t rescale(std::int64_t tick, int from, int to)
{
    if (from <= 0 || from == to) {
        return tick;
    }
    const std::int64_t scaled = tick * to;
    return scaled >= 0 ? (scaled + from / 2) / from : -((-scaled + from / 2) / from);
}

// Channels count from 0. The eight known parts have fixed ones from 8 to 15; other clips take 0 to
// 7 in the order they are asked for, and the ninth gets 0 again. nextOther carries that count
// between calls, so the order of the calls decides the channels.
int partChannel(std::string_view clipName, int& nextOther)
{
    static constexpr std::pair<std::string_view, int> kChannels[] = {
        {"Bass.pdc", 8},  {"Drum.pdc", 9},  {"Perc.pdc", 10}, {"Acc1.pdc", 11},
        {"Acc2.pdc", 12}, {"Acc3.pdc", 13}, {"Acc4.pdc", 14}, {"Acc5.pdc", 15}};
    for (const auto& [name, channel] : kChannels) {
        if (clipName == name) {
            return channel;
        }
    }
    return nextOther++ % 8;
}

// ---- the process-wide cache of parsed clip MIDI, least recently used out first ----

class ClipMidiCache {
  public:
    static constexpr std::size_t kKeepAtMost = 511;

    // Looks in this thread's recent clips without a lock, then in the shared index under the lock,
    // and parses with the lock released so that other threads are not held up. Two threads may
    // therefore parse one clip at the same time; the first to insert fills the cache and the other
    // returns its own result. A null result is kept too, so unreadable MIDI is not parsed again
    // while its entry lasts.
    template <typename Owner>
    std::shared_ptr<const MidiFile> get(const std::shared_ptr<Owner>& owner,
                                        const std::function<std::shared_ptr<const MidiFile>()>& parse)
    {
        const void* key = owner.get();
        RecentClips& recent = recentClips();
        for (const Recent& entry : recent.entries) {
            // Sharing the owner's control block means the same clip, and a live one: the caller holds it.
            if (entry.key != key || entry.owner.owner_before(owner) || owner.owner_before(entry.owner))
                continue;
            // A weak pointer made from a null result looks the same as an expired one, so this
            // flag tells the two apart.
            if (entry.parsedNothing)
                return nullptr;
            if (std::shared_ptr<const MidiFile> kept = entry.result.lock())
                return kept;
            break; // the cache let it go: ask the cache
        }
        {
            std::lock_guard lock(m_mutex);
            const auto found = m_index.find(key);
            if (found != m_index.end()) {
                // A dead clip whose address came back for a new one is a miss.
                if (found->second->owner.lock().get() == key) {
                    // splice moves the entry to the front without invalidating the iterator that
                    // the index holds.
                    m_entries.splice(m_entries.begin(), m_entries, found->second);
                    recent.remember(key, owner, found->second->result);
                    return found->second->result;
                }
                m_entries.erase(found->second);
                m_index.erase(found);
            }
        }
        std::shared_ptr<const MidiFile> result = parse();
        std::list<Entry> evicted; // freed once the lock is let go
        {
            std::lock_guard lock(m_mutex);
            // Another thread may have stored the clip while this one was parsing. Its entry stays,
            // since the index holds one iterator per key.
            if (m_index.find(key) == m_index.end()) {
                // Makes room before the insert: with 512 entries the last one, used longest ago,
                // goes, and the count is 512 again afterwards.
                if (m_entries.size() > kKeepAtMost) {
                    // The key is read while the entry is still at the back of the list, before
                    // splice moves it out.
                    m_index.erase(m_entries.back().key);
                    evicted.splice(evicted.end(), m_entries, std::prev(m_entries.end()));
                }
                m_entries.push_front({key, owner, result});
                m_index[key] = m_entries.begin();
            }
        }
        recent.remember(key, owner, result);
        return result;
    }

  private:
    // The clips a thread asked for last, looked at before the shared lock: converting styles on every core asks
    // for each clip's MIDI hundreds of times, and every core queueing on one lock for them left the cores idle. The
    // results are held weakly, so what stays in memory is still what the cache keeps.
    struct Recent {
        const void* key = nullptr;
        std::weak_ptr<const void> owner;
        std::weak_ptr<const MidiFile> result;
        bool parsedNothing = false;
    };
    struct RecentClips {
        // A ring in which next is the slot to be written, so the 33rd clip remembered replaces the
        // first.
        std::array<Recent, 32> entries;
        std::size_t next = 0;

        void remember(const void* key, const std::shared_ptr<const void>& owner,
                      const std::shared_ptr<const MidiFile>& result)
        {
            entries[next] = {key, owner, result, result == nullptr};
            next = (next + 1) % entries.size();
        }
    };
    // On the heap: the library's thread-local storage is kept small.
    static RecentClips& recentClips()
    {
        thread_local const std::unique_ptr<RecentClips> recent = std::make_unique<RecentClips>();
        return *recent;
    }

    struct Entry {
        // The key is an address to look up by and may outlast its clip. The weak owner tells
        // whether the clip still lives without keeping it alive, and the strong result is what
        // holds the parsed file in memory.
        const void* key;
        std::weak_ptr<const void> owner;
        std::shared_ptr<const MidiFile> result;
    };
    std::mutex m_mutex;
    // Most recently used first. The index points into this list, so the two change together under
    // the mutex.
    std::list<Entry> m_entries;
    std::unordered_map<const void*, std::list<Entry>::iterator> m_index;
};

ClipMidiCache& clipMidiCache()
{
    static ClipMidiCache cache;
    return cache;
}

std::optional<int> rootIndex(std::string_view text)
{
    // A letter's position is its number of semitones above C, with blanks at the black keys. "Bb"
    // gives 11 - 1 = 10, and "Cb" gives -1, which the last step wraps to 11.
    static constexpr std::string_view kLetters = "C D EF G A B";
    if (text.empty()) {
        return std::nullopt;
    }
    const auto letter = kLetters.find(text[0]);
    // A blank is found in the table as well, so it has to be ruled out by itself.
    if (letter == std::string_view::npos || text[0] == ' ') {
        return std::nullopt;
    }
    int root = static_cast<int>(letter);
    const std::string_view accidental = text.substr(1);
    if (accidental == "#" || accidental == "s") {
        ++root;
    }
    else if (accidental == "b") {
        --root;
    }
    else if (!accidental.empty()) {
        return std::nullopt;
    }
    return (root + 12) % 12;
}

// ---- plain text scanning of the XML descriptions (edits must not disturb the rest of the text) ----

struct TextSpan {
    // A half-open range of byte offsets: end is just past the last byte. Spans refer to the text
    // they were found in and do not fit it any more once an earlier part changes length.
    std::size_t begin = 0;
    std::size_t end = 0;
};

bool isNameCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The tags "<name ...>" in text order; "<RESOURCES" is not a "<RESOURCE" tag.
std::vector<TextSpan> findTags(std::string_view text, std::string_view name)
{
    // A name that begins with a slash finds closing tags, which withResourceLine uses for
    // "/SCENE".
    std::vector<TextSpan> tags;
    const std::string open = "<" + std::string(name);
    for (std::size_t at = text.find(open); at != std::string_view::npos; at = text.find(open, at + 1)) {
        const std::size_t after = at + open.size();
        if (after < text.size() && isNameCharacter(text[after])) {
            continue;
        }
        // Without a closing bracket after this tag there is none for a later one either, so the
        // search ends here.
        const std::size_t close = text.find('>', after);
        if (close == std::string_view::npos) {
            break;
        }
        tags.push_back({at, close + 1});
    }
    return tags;
}

// The tag with the blanks before it and the line end after it.
TextSpan lineOf(std::string_view text, TextSpan tag)
{
    // Widens the span so that a copied tag brings its indentation and line end along, and an
    // insertion point falls between lines. It stops at the first character that is not a blank or
    // tab.
    while (tag.begin > 0 && (text[tag.begin - 1] == ' ' || text[tag.begin - 1] == '\t')) {
        --tag.begin;
    }
    if (tag.end < text.size() && text[tag.end] == '\r') {
        ++tag.end;
    }
    if (tag.end < text.size() && text[tag.end] == '\n') {
        ++tag.end;
    }
    return tag;
}

std::string_view spanText(std::string_view text, TextSpan span)
{
    return text.substr(span.begin, span.end - span.begin);
}

// The value of `attribute="..."` inside a tag, the attribute name standing on its own.
std::optional<std::string_view> attributeIn(std::string_view tag, std::string_view attribute)
{
    const std::string key = std::string(attribute) + "=\"";
    for (std::size_t at = tag.find(key); at != std::string_view::npos; at = tag.find(key, at + 1)) {
        // Skips a hit that is the tail of a longer name: looking for "name" passes over the one
        // inside "scenename".
        if (at > 0 && isNameCharacter(tag[at - 1])) {
            continue;
        }
        const std::size_t first = at + key.size();
        const std::size_t last = tag.find('"', first);
        if (last == std::string_view::npos) {
            return std::nullopt;
        }
        // The value is returned as written, with XML escapes still in it, and points into the
        // tag's text. Callers compare it with escaped names.
        return tag.substr(first, last - first);
    }
    return std::nullopt;
}

// Empty text is refused, so callers can hand an accepted value to std::stoi or replace it as a
// number.
bool allDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// ---- KstClip ----

struct KstClip::State {
    // Held through a shared pointer whose address is the clip's key in the MIDI cache. The MIDI
    // comes either from midiBytes, parsed on demand, or from given, which is already parsed; a
    // clip may have neither.
    std::string name;
    std::optional<std::string> description;
    std::optional<SharedBytes> midiBytes;
    std::shared_ptr<const MidiFile> given;
};

KstClip::KstClip(std::string name, std::optional<std::string> description, std::optional<SharedBytes> midiBytes)
    : m_state(std::make_shared<State>(State{std::move(name), std::move(description), std::move(midiBytes), {}}))
{
}

// Holds the parsed file itself, so midiFile() returns it without going through the cache, while
// midiBytes() stays empty.
KstClip::KstClip(std::string name, MidiFile midi)
    : m_state(std::make_shared<State>(
          State{std::move(name), std::nullopt, std::nullopt, std::make_shared<const MidiFile>(std::move(midi))}))
{
}

const std::string& KstClip::name() const
{
    return m_state->name;
}
const std::optional<std::string>& KstClip::description() const
{
    return m_state->description;
}
const std::optional<SharedBytes>& KstClip::midiBytes() const
{
    return m_state->midiBytes;
}

// Null both for a clip without MIDI and for one whose bytes are no valid MIDI file, so callers
// have one check for the two cases. The parsed file is shared and const; whoever wants to change
// it has to copy it.
std::shared_ptr<const MidiFile> KstClip::midiFile() const
{
    if (m_state->given) {
        return m_state->given;
    }
    if (!m_state->midiBytes) {
        return nullptr;
    }
    const SharedBytes bytes = *m_state->midiBytes;
    // The lambda may capture by reference because get either calls it before returning or not at
    // all.
    return clipMidiCache().get(m_state, [&bytes]() -> std::shared_ptr<const MidiFile> {
        try {
            return std::make_shared<const MidiFile>(readMidiFile(bytes.view()));
        }
        catch (const MidiFormatException&) {
            return nullptr;
        }
    });
}

// Lists the events track after track, not merged by time. The ticks can therefore jump back where
// a new track begins.
std::vector<MidiEvent> KstClip::events() const
{
    std::vector<MidiEvent> out;
    if (const auto midi = midiFile()) {
        for (const MidiTrack& track : midi->tracks) {
            out.insert(out.end(), track.events.begin(), track.events.end());
        }
    }
    return out;
}

std::optional<MidiFile> KstClip::variationMidiFile(int n) const
{
    const auto midi = midiFile();
    if (!midi) {
        return std::nullopt;
    }
    const int count = static_cast<int>(midi->tracks.size());
    // With up to two tracks there is a single variation and the whole file is returned. With more,
    // track 0 goes along with every variation and track n holds variation n; of five tracks, n = 9
    // is clamped to track 4.
    if (count <= 2) {
        return *midi;
    }
    MidiFile out;
    out.format = midi->format;
    out.division = midi->division;
    out.tracks = {midi->tracks[0], midi->tracks[static_cast<std::size_t>(std::clamp(n, 1, count - 1))]};
    return out;
}

// One variation number per chord type, counted from 1 and in the order of kKstChordTypeNames.
// Types the description does not mention keep 1.
std::array<int, 24> KstClip::chordTypeVariations() const
{
    std::array<int, 24> out;
    out.fill(1);
    const auto midi = midiFile();
    // Track 0 is not a variation, so four tracks allow numbers up to 3. The outer max keeps the
    // clamp range valid when there is one track or no MIDI.
    const int highest = std::max(1, (midi ? static_cast<int>(midi->tracks.size()) : 0) - 1);
    const std::unique_ptr<KstXml> xml = description() ? tryParseKstXml(*description()) : nullptr;
    if (!xml) {
        return out;
    }
    for (std::size_t i = 0; i < kKstChordTypeNames.size(); ++i) {
        if (const auto cv = xml->intAttribute(kKstChordTypeNames[i], "cv")) {
            out[i] = static_cast<int>(std::clamp<long long>(*cv, 1, highest));
        }
    }
    return out;
}

// Variation 2 is described by the tag "CV2". The root becomes semitones above C and the chord its
// index in kKstChordTypeNames; when either is missing or unknown there is no result, not a
// half-filled chord.
std::optional<KstChord> KstClip::chordVariationChord(int n) const
{
    const std::unique_ptr<KstXml> xml = description() ? tryParseKstXml(*description()) : nullptr;
    if (!xml) {
        return std::nullopt;
    }
    const std::string tag = "CV" + std::to_string(n);
    const auto root = xml->attribute(tag, "root");
    const auto chord = xml->attribute(tag, "chord");
    if (!root || !chord) {
        return std::nullopt;
    }
    const auto rootValue = rootIndex(*root);
    const auto type = std::find(kKstChordTypeNames.begin(), kKstChordTypeNames.end(), *chord);
    if (!rootValue || type == kKstChordTypeNames.end()) {
        return std::nullopt;
    }
    return KstChord{*rootValue, static_cast<int>(type - kKstChordTypeNames.begin())};
}

std::optional<SoundAddress> KstClip::programSelection() const
{
    const auto midi = midiFile();
    return midi ? firstSoundSelection(*midi).address() : std::nullopt;
}

// First in the order of events(), so a value in track 0 wins over one in track 1 even if it comes
// at a later tick.
std::optional<int> KstClip::controllerValue(int controller) const
{
    for (const MidiEvent& e : events()) {
        if (kindOf(e) == 0xB0 && e.data.size() == 2 && e.data[0] == controller) {
            return e.data[1];
        }
    }
    return std::nullopt;
}

// ---- KstElement ----

namespace {

// The greatest tick of any event of the tracks from `firstTrack` on (end-of-track events included), at 384 ticks
// per quarter.
std::int64_t lastTickAt384(const MidiFile& midi, std::size_t firstTrack = 0)
{
    std::int64_t last = 0;
    for (std::size_t t = firstTrack; t < midi.tracks.size(); ++t) {
        for (const MidiEvent& e : midi.tracks[t].events) {
            last = std::max(last, rescale(e.tick, midi.division, kTicksPerQuarter));
        }
    }
    return last;
}

// A clip's length at 384 ticks per quarter: its last event, one 4/4 bar when that is at 0.
std::int64_t clipLengthAt384(const MidiFile& midi)
{
    const std::int64_t last = lastTickAt384(midi);
    return last < 1 ? kDefaultClipLength : last;
}

} // namespace

// Merges the tracks and pairs note starts with note ends per pitch, with all ticks at 384 per
// quarter. Without readable MIDI the result is an empty clip.
NoteClip KstClip::notePattern() const
{
    NoteClip clip;
    const auto midi = midiFile();
    if (!midi) {
        return clip;
    }
    clip.length = clipLengthAt384(*midi);
    std::vector<MidiEvent> all;
    for (const MidiTrack& track : midi->tracks) {
        all.insert(all.end(), track.events.begin(), track.events.end());
    }
    std::array<std::vector<std::size_t>, 128> open; // per pitch, indices of notes still sounding, oldest first
    std::array<std::size_t, 128> firstOpen{};       // how many of open[pitch] are already closed
    for (const MidiEvent& e : stableSortEvents(std::move(all))) {
        const int kind = kindOf(e);
        // The pitch is used as an index into the 128-entry arrays below, so events with a pitch
        // outside 0 to 127 are passed over.
        if ((kind != 0x80 && kind != 0x90) || e.data.size() < 2 || e.data[0] < 0 || e.data[0] > 127) {
            continue;
        }
        const int pitch = e.data[0];
        const std::int64_t tick = rescale(e.tick, midi->division, kTicksPerQuarter);
        // A note-on with velocity 0 means a note-off in MIDI and takes the other branch, where the
        // release velocity becomes 64 because the event carries none.
        if (kind == 0x90 && e.data[1] > 0) {
            // Indices are kept and not references, since clip.notes may move its storage as it
            // grows.
            open[pitch].push_back(clip.notes.size());
            clip.notes.push_back(ClipNote{tick, 0, pitch, e.data[1], 64});
        }
        else if (firstOpen[pitch] < open[pitch].size()) {
            // The oldest sounding note of the pitch is closed first. Starts at 0 and 96 with ends
            // at 192 and 240 give lengths of 192 and 144. An end with no open note is ignored.
            ClipNote& note = clip.notes[open[pitch][firstOpen[pitch]++]];
            note.length = tick - note.start;
            note.releaseVelocity = kind == 0x80 ? e.data[1] : 64;
        }
    }
    for (int pitch = 0; pitch < 128; ++pitch) {
        for (std::size_t i = firstOpen[pitch]; i < open[pitch].size(); ++i) {
            // Notes that were not closed last until the end of the clip.
            ClipNote& note = clip.notes[open[pitch][i]];
            note.length = clip.length - note.start;
        }
    }
    return clip;
}

// Tells how much empty start to cut off: one bar when no note begins within the first bar and the
// music is longer than that, else 0. In 4/4, a first note at 1536 and an end at 7680 give 1536,
// while a single note at 1000 in one of the clips gives 0 for the whole element.
int leadInTicks(const KstElement& element)
{
    // Guards the division below; a denominator of 0 or less counts as 4.
    const int denominator = element.meterDenominator > 0 ? element.meterDenominator : 4;
    const int bar = element.meterNumerator * kDefaultClipLength / denominator;
    std::int64_t longest = 0;
    // Only clips with a readable MIDI file count: a part without one has no length of its own.
    for (const KstClip& clip : element.clips) {
        const auto midi = clip.midiFile();
        if (!midi) {
            continue;
        }
        for (const MidiTrack& track : midi->tracks) {
            for (const MidiEvent& e : track.events) {
                if (kindOf(e) == 0x90 && e.data.size() >= 2 && e.data[1] > 0 &&
                    rescale(e.tick, midi->division, kTicksPerQuarter) < bar) {
                    return 0;
                }
            }
        }
        longest = std::max(longest, clipLengthAt384(*midi));
    }
    // An element no longer than one bar keeps it, as nothing would be left after the cut.
    return bar < longest ? bar : 0;
}

// Lists the clips with readable MIDI in clip order. toMidiFile walks this list in step with its
// own loop, so both have to skip the same clips.
std::vector<std::pair<std::string, int>> KstElement::trackChannels() const
{
    std::vector<std::pair<std::string, int>> out;
    int nextOther = 0;
    for (const KstClip& clip : clips) {
        if (clip.midiFile()) {
            const int channel = partChannel(clip.name(), nextOther);
            out.emplace_back(withoutSuffix(clip.name(), ".pdc"), channel);
        }
    }
    return out;
}

// Writes one track per clip with readable MIDI, all in the division of the first such clip. A clip
// contributes the variation assigned to the first chord type, moved to the part's channel and
// shifted earlier by the lead-in.
MidiFile KstElement::toMidiFile() const
{
    MidiFile out;
    out.format = 1;
    out.division = kTicksPerQuarter;
    bool divisionSet = false;
    const std::vector<std::pair<std::string, int>> channels = trackChannels();
    const int leadIn = leadInTicks(*this);
    std::size_t part = 0;
    for (const KstClip& clip : clips) {
        const auto midi = clip.midiFile();
        if (!midi) {
            continue;
        }
        if (!divisionSet) {
            out.division = midi->division > 0 ? midi->division : kTicksPerQuarter;
            divisionSet = true;
        }
        // trackChannels() left out the same clips as the check above, so part stays in step with
        // this loop.
        const auto& [partName, channel] = channels[part++];
        const std::int64_t lead = rescale(leadIn, kTicksPerQuarter, out.division);
        // Holds a value here, since the clip's MIDI was found readable above.
        const std::optional<MidiFile> variation = clip.variationMidiFile(clip.chordTypeVariations()[0]);
        std::vector<MidiEvent> events;
        for (const MidiTrack& track : variation->tracks) {
            for (MidiEvent e : track.events) {
                // The clip's tracks are merged into one, where their end-of-track events would
                // fall among the other events. System exclusive data is dropped as well.
                if (e.status == 0xF0 || e.status == 0xF7 || e.isEndOfTrack()) {
                    continue;
                }
                if (isChannelEvent(e)) {
                    e.status = (e.status & 0xF0) | channel;
                }
                // Events from the lead-in bar land on 0 and not before it. At division 480 a 4/4
                // lead-in is 1920 ticks, so an event at 2400 moves to 480 and one at 100 to 0.
                e.tick = std::max<std::int64_t>(0, rescale(e.tick, midi->division, out.division) - lead);
                events.push_back(std::move(e));
            }
        }
        MidiTrack track;
        std::vector<int> nameData(partName.begin(), partName.end());
        for (int& c : nameData) {
            // A signed char turns byte 0xEB into -21; the mask brings it back to 235.
            c &= 0xFF;
        }
        // Meta event 0x03 is the track name. It is put in ahead of the sorted events, so it stays
        // the first one at tick 0.
        track.events.push_back(MidiEvent{0, 0xFF, std::move(nameData), 0x03});
        const std::vector<MidiEvent> sorted = stableSortEvents(std::move(events));
        track.events.insert(track.events.end(), sorted.begin(), sorted.end());
        out.tracks.push_back(std::move(track));
    }
    return out;
}

// ---- reading ----

namespace {

// Drops folders, the ".stg" ending and a leading number of three digits and a blank: "012
// Waltz.stg" becomes "Waltz", while "12 Waltz.stg" keeps its number.
std::string styleNameFromFile(std::string_view fileName)
{
    std::string_view base = fileName;
    if (const auto slash = base.find_last_of("/\\"); slash != std::string_view::npos) {
        base = base.substr(slash + 1);
    }
    std::string name = withoutSuffix(base, ".stg");
    if (name.size() >= 4 && std::isdigit(static_cast<unsigned char>(name[0])) &&
        std::isdigit(static_cast<unsigned char>(name[1])) && std::isdigit(static_cast<unsigned char>(name[2])) &&
        name[3] == ' ') {
        name.erase(0, 4);
    }
    return name;
}

// Scene numbers by escaped scene name, from the style body's resource lines; the first line of a name counts.
std::unordered_map<std::string, int> sceneNumbers(const std::string& session)
{
    std::unordered_map<std::string, int> numbers;
    for (const TextSpan tag : findTags(session, "RESOURCE")) {
        const std::string_view text = spanText(session, tag);
        const auto name = attributeIn(text, "name");
        const auto number = attributeIn(text, "scenenum");
        // Nine digits at most keep std::stoi within a 32-bit int; longer numbers are ignored and
        // do not throw.
        if (name && number && allDigits(*number) && number->size() <= 9) {
            numbers.emplace(std::string(*name), std::stoi(std::string(*number)));
        }
    }
    return numbers;
}

// The position counts scenes from 1 and serves as the scene number when the session description
// gives none for this scene.
KstElement readElement(const KstNode& scene, int position, const std::unordered_map<std::string, int>& numbers)
{
    KstElement element;
    const std::string sceneName = kstNameToText(scene.name);
    element.name = withoutSuffix(sceneName, ".scn");
    // The map's keys are attribute values as written in the XML, so the name has to be escaped
    // before the lookup.
    const auto number = numbers.find(xmlEscape(sceneName));
    element.sceneNumber = number != numbers.end() ? number->second : position;
    if (const KstNode* description = scene.child("SceneDescription.xml"); description && description->isLeaf()) {
        const KstXml xml(textOf(description->data.view()), sceneName + "/SceneDescription.xml");
        const auto numerator = xml.intAttribute("TimeSignature", "numerator");
        const auto exponent = xml.intAttribute("TimeSignature", "denominator");
        if (numerator && *numerator >= 1 && *numerator <= 255) {
            element.meterNumerator = static_cast<int>(*numerator);
        }
        // The description stores the denominator as a power of two: 3 means 1 << 3 = 8. Exponents
        // 0 to 6 cover 1 to 64, and a value outside the range leaves the element's default.
        if (exponent && *exponent >= 0 && *exponent <= 6) {
            element.meterDenominator = 1 << *exponent;
        }
    }
    for (const KstNode& child : scene.children) {
        // Clips are Branch nodes; the scene's Leaf children, such as its description, are passed
        // over.
        if (!child.isBranch()) {
            continue;
        }
        std::optional<std::string> description;
        if (const KstNode* leaf = child.child("ClipDescription.xml"); leaf && leaf->isLeaf()) {
            description = leafText(leaf);
        }
        std::optional<SharedBytes> midi;
        if (const KstNode* leaf = child.child("Main.mid"); leaf && leaf->isLeaf()) {
            midi = leaf->data;
        }
        // A clip without Main.mid is listed as well; its midiFile() is null and the conversions
        // skip it.
        element.clips.emplace_back(kstNameToText(child.name), std::move(description), std::move(midi));
    }
    return element;
}

} // namespace

// A KorgFormatException does not reach the caller but ends up in the style's error text. The name
// is taken from the file first, so a style that cannot be read still has one.
KstStyle readKstStyle(std::string fileName, const SharedBytes& bytes)
{
    KstStyle style;
    style.fileName = std::move(fileName);
    style.name = styleNameFromFile(style.fileName);
    try {
        const KstNode root = parseKstArchive(bytes);
        const std::optional<StylePaths> paths = locateStyle(root);
        // An archive that parses but lacks the style node is no error here: the style comes back
        // with its file name and no elements.
        if (!paths) {
            return style;
        }
        const KstNode& styleNode = nodeAt(root, paths->style);
        style.name = kstNameToText(withoutSuffix(styleNode.name, ".stc"));
        if (const KstNode* description = styleNode.child("ClipDescription.xml"); description && description->isLeaf()) {
            const KstXml xml(textOf(description->data.view()), "ClipDescription.xml");
            const auto bpm = xml.intAttribute("Tempo", "bpm");
            if (bpm && *bpm > 0 && *bpm <= 100000) {
                style.tempo = static_cast<int>(*bpm);
            }
        }
        if (paths->body.empty()) {
            return style;
        }
        // Scenes are the Branch children of the body whose names end in ".scn". The position goes
        // up for these alone, so other children leave no gaps in the numbering.
        const KstNode& body = nodeAt(root, paths->body);
        const auto numbers = sceneNumbers(leafText(body.child("SessionDescription.xml")));
        int position = 0;
        for (const KstNode& scene : body.children) {
            if (scene.isBranch() && endsWithNoCase(scene.name, ".scn")) {
                style.elements.push_back(readElement(scene, ++position, numbers));
            }
        }
    }
    catch (const KorgFormatException& e) {
        // Elements read before the failure are dropped, so a style with an error does not show
        // part of its contents.
        style.elements.clear();
        style.error = e.message();
    }
    return style;
}

// Returns the scene node by value, since the parsed tree it belongs to ends with this call.
KstNode findKstElement(const SharedBytes& bytes, std::string_view elementName)
{
    const KstNode root = parseKstArchive(bytes);
    return nodeAt(root, locateElement(root, elementName));
}

// None stands for an absent element or a name that cannot be stored. An archive that lacks one of
// the outer levels still throws.
std::optional<KstNode> findKstElementIfPresent(const SharedBytes& bytes, std::string_view elementName)
{
    const KstNode root = parseKstArchive(bytes);
    const std::optional<NodePath> path = elementPath(root, elementName);
    if (!path)
        return std::nullopt;
    return nodeAt(root, *path);
}

// ---- edits ----

ByteVector renameKstStyle(const SharedBytes& bytes, std::string_view newName)
{
    // The name stands in two places, as the .stc node's own name and as an attribute in the scene
    // description. Both change in a single rebuild, so they keep matching.
    const KstNode root = parseKstArchive(bytes);
    const std::optional<StylePaths> paths = locateStyle(root);
    if (!paths) {
        throw std::logic_error("SceneDescription");
    }
    const KstNode& scene = nodeAt(root, paths->styleScene);
    const auto descriptionIndex = firstChildIndex(scene, named("SceneDescription.xml"));
    if (!descriptionIndex || !scene.children[*descriptionIndex].isLeaf()) {
        throw std::logic_error("SceneDescription");
    }
    const KstNode* description = &scene.children[*descriptionIndex];
    const std::string oldNodeName = nodeAt(root, paths->style).name;
    // The node name is stored in Latin-1 and the description in UTF-8, so the new name is needed
    // in both forms. A name that does not fit Latin-1 is refused here, before anything is built.
    const std::string newNodeName = kstNameFromText(newName) + ".stc";
    const std::string oldText = kstNameToText(oldNodeName);
    std::string text(textOf(description->data.view()));
    // The keyboard escapes the name; a hand-made file may not.
    std::size_t at = std::string::npos;
    std::string found;
    for (const std::string& candidate : {xmlEscape(oldText), oldText}) {
        const std::string attribute = "name=\"" + candidate + "\"";
        at = text.find(attribute);
        if (at != std::string::npos) {
            found = attribute;
            break;
        }
    }
    if (at == std::string::npos) {
        throw std::logic_error("SceneDescription");
    }
    // Replaces the one place found above and leaves the rest of the text as it was.
    text.replace(at, found.size(), "name=\"" + xmlEscape(std::string(newName) + ".stc") + "\"");

    // The last index of the style path is the node's place among the scene's children, which holds
    // in the copy below because nothing is inserted or removed.
    const std::size_t styleIndex = paths->style.back();
    const KstNode newRoot = rebuilt(root, paths->styleScene, [&](const KstNode& node) {
        std::vector<KstNode> children = node.children;
        children[styleIndex].name = newNodeName;
        children[*descriptionIndex] = children[*descriptionIndex].withData(bytesOfText(text));
        return node.withChildren(std::move(children));
    });
    return newRoot.encode();
}

ByteVector setKstStyleTempo(const SharedBytes& bytes, int bpm)
{
    if (bpm < 30 || bpm > 250) {
        throw FormatRefusal("Tempo duhet të jetë nga 30 deri në 250.");
    }
    const KstNode root = parseKstArchive(bytes);
    const std::optional<StylePaths> paths = locateStyle(root);
    const KstNode* styleNode = paths ? &nodeAt(root, paths->style) : nullptr;
    const auto description =
        styleNode ? firstChildIndex(*styleNode, named("ClipDescription.xml")) : std::optional<std::size_t>();
    if (!description || !styleNode->children[*description].isLeaf()) {
        throw FormatRefusal("Stili s'ka tempo për të ndryshuar.");
    }
    std::string text(textOf(styleNode->children[*description].data.view()));
    // The first `<Tempo bpm="digits"` keeps everything but its digits.
    static constexpr std::string_view kTempo = "<Tempo bpm=\"";
    std::optional<TextSpan> digits;
    for (std::size_t at = text.find(kTempo); at != std::string::npos && !digits; at = text.find(kTempo, at + 1)) {
        const std::size_t first = at + kTempo.size();
        const std::size_t last = text.find('"', first);
        // A Tempo tag whose value is not plain digits is passed over and the search goes on to the
        // next.
        if (last != std::string::npos && allDigits(std::string_view(text).substr(first, last - first))) {
            digits = TextSpan{first, last};
        }
    }
    if (!digits) {
        throw FormatRefusal("Stili s'ka tempo për të ndryshuar.");
    }
    // The number may change length, as from 95 to 120; encode() works out the size fields afresh.
    text.replace(digits->begin, digits->end - digits->begin, std::to_string(bpm));
    NodePath path = paths->style;
    path.push_back(*description);
    return rebuilt(root, path, [&](const KstNode& leaf) { return leaf.withData(bytesOfText(text)); }).encode();
}

namespace {

// The value span of an attribute inside one tag's text [tagBegin, tagEnd); none when the tag lacks it.
std::optional<TextSpan> attributeValueSpan(const std::string& text, std::size_t tagBegin, std::size_t tagEnd,
                                           std::string_view name)
{
    // The leading blank makes the name stand on its own, so the end of a longer attribute name
    // does not match.
    const std::string wanted = " " + std::string(name) + "=\"";
    const std::size_t at = text.find(wanted, tagBegin);
    // The search runs on to the end of the text, so a hit beyond this tag belongs to another one
    // and is turned down.
    if (at == std::string::npos || at >= tagEnd) {
        return std::nullopt;
    }
    const std::size_t first = at + wanted.size();
    const std::size_t last = text.find('"', first);
    if (last == std::string::npos || last > tagEnd) {
        return std::nullopt;
    }
    return TextSpan{first, last};
}

} // namespace

ByteVector writeKstTimeSignature(const SharedBytes& bytes, std::string_view elementName, int numerator, int denominator)
{
    // The file stores the exponent of the denominator: 8 becomes 3. A denominator that is no power
    // of two up to 64 takes the loop to 7, which is refused below.
    int exponent = 0;
    while (exponent <= 6 && (1 << exponent) != denominator) {
        ++exponent;
    }
    if (numerator < 1 || numerator > 32 || exponent > 6) {
        throw FormatRefusal("Metri duhet të jetë nga 1/1 deri në 32/64.");
    }
    return rewriteKstElementScene(bytes, elementName, [&](const KstNode& scene) {
        const KstNode* description = scene.child("SceneDescription.xml");
        if (!description || !description->isLeaf()) {
            throw FormatRefusal("Elementi s'ka përshkrim metri.");
        }
        std::string text(textOf(description->data.view()));
        static constexpr std::string_view kTag = "<TimeSignature";
        const std::size_t tag = text.find(kTag);
        // When the tag is not found, npos is passed on to tagEnd, so one check covers both a
        // missing and an unclosed tag.
        const std::size_t tagEnd = tag == std::string::npos ? tag : text.find('>', tag);
        const auto top =
            tagEnd == std::string::npos ? std::nullopt : attributeValueSpan(text, tag, tagEnd, "numerator");
        const auto bottom =
            tagEnd == std::string::npos ? std::nullopt : attributeValueSpan(text, tag, tagEnd, "denominator");
        if (!top || !bottom) {
            throw FormatRefusal("Elementi s'ka përshkrim metri.");
        }
        // The later span first, so the earlier one's offsets stay valid.
        const auto& [later, laterText] = top->begin > bottom->begin ? std::pair{*top, std::to_string(numerator)}
                                                                    : std::pair{*bottom, std::to_string(exponent)};
        const auto& [earlier, earlierText] = top->begin > bottom->begin ? std::pair{*bottom, std::to_string(exponent)}
                                                                        : std::pair{*top, std::to_string(numerator)};
        text.replace(later.begin, later.end - later.begin, laterText);
        text.replace(earlier.begin, earlier.end - earlier.begin, earlierText);
        return scene.withChildReplaced("SceneDescription.xml", description->withData(bytesOfText(text)));
    });
}

namespace {

[[noreturn]] void noMidiTrack()
{
    throw FormatRefusal("Ky clip s'ka track MIDI.");
}

// Works on its own copy of the file. Everything except note-on and note-off events stays at its
// tick.
MidiFile withoutNotes(MidiFile midi)
{
    for (MidiTrack& track : midi.tracks) {
        std::erase_if(track.events, [](const MidiEvent& e) { return kindOf(e) == 0x80 || kindOf(e) == 0x90; });
    }
    return midi;
}

// The resource line of the track in a scene description, with its indentation and line end.
std::optional<std::string> resourceLine(const std::string& text, const std::string& escapedTrack)
{
    // The name is compared in escaped form, since the text is scanned without decoding it.
    for (const TextSpan tag : findTags(text, "RESOURCE")) {
        if (attributeIn(spanText(text, tag), "name") == std::optional<std::string_view>(escapedTrack)) {
            return std::string(spanText(text, lineOf(text, tag)));
        }
    }
    return std::nullopt;
}

// After the last resource line, else before the parameters or the closing tag.
std::string withResourceLine(const std::string& text, const std::string& line)
{
    std::optional<std::size_t> at;
    if (const std::vector<TextSpan> resources = findTags(text, "RESOURCE"); !resources.empty()) {
        // Points just past the last resource line, so the new one follows it.
        at = lineOf(text, resources.back()).end;
    }
    else {
        for (const char* name : {"PARAMS", "/SCENE"}) {
            if (const std::vector<TextSpan> tags = findTags(text, name); !tags.empty()) {
                at = lineOf(text, tags.front()).begin;
                break;
            }
        }
    }
    // With no resource line, no parameters and no closing tag there is nowhere to put the line,
    // and the text comes back as it was.
    if (!at) {
        return text;
    }
    std::string inserted = line;
    // A line taken from the end of its text may lack a line end. It then gets the kind this text
    // uses, so what follows starts on a line of its own.
    if (!inserted.ends_with('\n')) {
        inserted += text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    }
    std::string out = text;
    out.insert(*at, inserted);
    return out;
}

} // namespace

// Gives an element a part that it lacks. The part is copied from the first element that has it,
// without its notes, and the resource line for it is copied into the scene description. An element
// that already has the part gets its archive back unchanged.
ByteVector ensureKstTrack(const SharedBytes& bytes, std::string_view elementName, std::string_view trackName)
{
    const KstNode root = parseKstArchive(bytes);
    const NodePath scenePath = locateElement(root, elementName);
    const std::string track = kstNameFromText(trackName);
    if (nodeAt(root, scenePath).child(track) != nullptr) {
        return bytes.toVector();
    }
    // The model: the first element of the style that has this part with MIDI.
    const KstNode& body = nodeAt(root, NodePath(scenePath.begin(), scenePath.end() - 1));
    // Both pointers lead into the parsed root, which is not changed while they are in use.
    const KstNode* modelScene = nullptr;
    const KstNode* model = nullptr;
    for (const KstNode& scene : body.children) {
        const KstNode* clip = scene.isBranch() ? scene.child(track) : nullptr;
        if (clip != nullptr && clip->isBranch() && clip->child("Main.mid") != nullptr) {
            modelScene = &scene;
            model = clip;
            break;
        }
    }
    if (model == nullptr) {
        throw FormatRefusal("Ky stil s'ka track model për ta krijuar këtë.");
    }
    // The new track starts silent: the model's set-up events stay, its notes do not.
    std::vector<KstNode> clipChildren = model->children;
    for (KstNode& child : clipChildren) {
        if (child.name == "Main.mid" && child.isLeaf()) {
            try {
                const MidiFile midi = readMidiFile(child.data.view());
                child = child.withData(SharedBytes(writeMidiFile(withoutNotes(midi))));
            }
            catch (const MidiFormatException&) {
                // Unreadable MIDI is copied as it is: there are no notes to take out that we could see.
            }
        }
    }
    // withChildren keeps the model's kind, name and version, so the copy answers to the same track
    // name.
    const KstNode newClip = model->withChildren(std::move(clipChildren));
    const std::string escapedTrack = xmlEscape(kstNameToText(track));
    // None when the model's own scene has no line for the track; the description of the target
    // scene is then left alone.
    const std::optional<std::string> line =
        resourceLine(leafText(modelScene->child("SceneDescription.xml")), escapedTrack);

    return rebuilt(root, scenePath,
                   [&](const KstNode& scene) {
                       std::vector<KstNode> children = scene.children;
                       // Finds the place after the last Branch, so clips stay together: with a
                       // Leaf, two clips and another Leaf, the new clip goes in at index 3.
                       // Without a Branch it goes to the end.
                       std::size_t at = children.size();
                       for (std::size_t i = 0; i < children.size(); ++i) {
                           if (children[i].isBranch()) {
                               at = i + 1;
                           }
                       }
                       children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), newClip);
                       for (KstNode& child : children) {
                           if (line && child.name == "SceneDescription.xml" && child.isLeaf()) {
                               child = child.withData(bytesOfText(withResourceLine(leafText(&child), *line)));
                               break;
                           }
                       }
                       return scene.withChildren(std::move(children));
                   })
        .encode();
}

// Sets the clip's sound. Bank select and program events that exist are overwritten in all tracks,
// and those that are missing are added at the start of the first track.
ByteVector updateKstTrackMidi(const SharedBytes& bytes, std::string_view elementName, std::string_view clipName,
                              const SoundAddress& address)
{
    const KstNode root = parseKstArchive(bytes);
    NodePath path = locateElement(root, elementName);
    const KstNode& scene = nodeAt(root, path);
    // A clip name that cannot be stored in one byte per character is treated like a clip that does
    // not exist.
    const std::optional<std::string> clipNodeName = writableKstName(clipName);
    const auto clip = clipNodeName ? firstChildIndex(scene, named(*clipNodeName)) : std::optional<std::size_t>();
    const auto midiLeaf =
        clip ? firstChildIndex(scene.children[*clip], named("Main.mid")) : std::optional<std::size_t>();
    if (!midiLeaf || !scene.children[*clip].children[*midiLeaf].isLeaf()) {
        throw FormatRefusal("Ky track s'ka clip te ky element.");
    }
    path.push_back(*clip);
    path.push_back(*midiLeaf);
    MidiFile midi = readMidiFile(nodeAt(root, path).data.view());
    if (midi.tracks.empty()) {
        noMidiTrack();
    }
    bool hasMsb = false;
    bool hasLsb = false;
    bool hasProgram = false;
    std::optional<int> channel;
    for (MidiTrack& track : midi.tracks) {
        for (MidiEvent& e : track.events) {
            // The first channel event decides the channel for events that have to be added;
            // without one they go to channel 0.
            if (isChannelEvent(e) && !channel) {
                channel = e.status & 0x0F;
            }
            // Controllers 0 and 32 are the high and the low part of a bank select.
            if (kindOf(e) == 0xB0 && e.data.size() >= 2 && e.data[0] == 0) {
                e.data[1] = address.msb;
                hasMsb = true;
            }
            else if (kindOf(e) == 0xB0 && e.data.size() >= 2 && e.data[0] == 32) {
                e.data[1] = address.lsb;
                hasLsb = true;
            }
            else if (kindOf(e) == 0xC0 && !e.data.empty()) {
                e.data[0] = address.program;
                hasProgram = true;
            }
        }
    }
    // The order matters: a bank select takes effect with the program change that follows it, so
    // the program is added last.
    std::vector<MidiEvent> added;
    const int ch = channel.value_or(0);
    if (!hasMsb) {
        added.push_back(MidiEvent{0, 0xB0 | ch, {0, address.msb}, -1});
    }
    if (!hasLsb) {
        added.push_back(MidiEvent{0, 0xB0 | ch, {32, address.lsb}, -1});
    }
    if (!hasProgram) {
        added.push_back(MidiEvent{0, 0xC0 | ch, {address.program}, -1});
    }
    auto& first = midi.tracks.front().events;
    // Put ahead of the track's other events, so the bank is set before a program change that was
    // already in this track.
    first.insert(first.begin(), added.begin(), added.end());
    const SharedBytes newMidi(writeMidiFile(midi));
    // A rebuilt Main.mid is a plain Leaf of version 256, whatever it replaces.
    return rebuilt(root, path, [&](const KstNode& leaf) { return KstNode::leaf(leaf.name, newMidi); }).encode();
}

namespace {

[[noreturn]] void noClipMidi()
{
    throw FormatRefusal("Ky track s'ka clip MIDI te ky element.");
}

} // namespace

// The common frame of the scene edits: the scene is handed to transform, and what that returns
// takes its place. An exception thrown by transform passes through to the caller, and no archive
// is made.
ByteVector rewriteKstElementScene(const SharedBytes& bytes, std::string_view elementName,
                                  const std::function<KstNode(const KstNode&)>& transform)
{
    const KstNode root = parseKstArchive(bytes);
    return rebuilt(root, locateElement(root, elementName), transform).encode();
}

ByteVector rewriteKstElementClip(const SharedBytes& bytes, std::string_view elementName, std::string_view clipName,
                                 const std::function<ByteVector(ByteVector)>& transform)
{
    return rewriteKstElementScene(bytes, elementName, [&](const KstNode& scene) {
        const std::optional<std::string> clipNodeName = writableKstName(clipName);
        const auto clip = clipNodeName ? firstChildIndex(scene, named(*clipNodeName)) : std::optional<std::size_t>();
        const auto midiLeaf =
            clip ? firstChildIndex(scene.children[*clip], named("Main.mid")) : std::optional<std::size_t>();
        // An empty Main.mid counts as none, so transform is not called with zero bytes.
        if (!midiLeaf || scene.children[*clip].children[*midiLeaf].data.size() == 0) {
            noClipMidi();
        }
        const KstNode& leaf = scene.children[*clip].children[*midiLeaf];
        const SharedBytes newMidi(transform(leaf.data.toVector()));
        // This path starts at the scene and not at the root; the surrounding rebuild puts the new
        // scene back into the tree.
        return rebuilt(scene, {*clip, *midiLeaf}, [&](const KstNode& old) { return KstNode::leaf(old.name, newMidi); });
    });
}

ByteVector writeKstElementNotes(const SharedBytes& bytes, std::string_view elementName, std::string_view trackName,
                                const NoteClip& clip)
{
    return rewriteKstElementClip(bytes, elementName, trackName,
                                 [&](const ByteVector& data) { return replaceClipNotes(data, clip); });
}

// Puts the pattern's notes into a track and moves its other events with them. First the events
// other than notes are placed by the time map and the tracks get their new end, then
// replaceClipNotes exchanges the notes in the file so prepared.
ByteVector writeKstTrackPattern(const SharedBytes& bytes, std::string_view elementName, std::string_view trackName,
                                const NoteClip& pattern, const KstTimeMap& timeMap)
{
    return rewriteKstElementClip(bytes, elementName, trackName, [&](ByteVector data) {
        MidiFile midi = readMidiFile(data);
        const int division = midi.division;
        // The pattern's length in the file's own ticks: 1536 becomes 1920 at division 480.
        const std::int64_t end = rescale(pattern.length, kTicksPerQuarter, division);
        for (MidiTrack& track : midi.tracks) {
            std::vector<MidiEvent> kept;
            for (const MidiEvent& e : track.events) {
                const int kind = kindOf(e);
                if (e.isEndOfTrack()) {
                    continue;
                }
                if (kind == 0x80 || kind == 0x90) {
                    // Left for the note replacement, which removes them; kept in order up to the end.
                    MidiEvent note = e;
                    note.tick = std::min(note.tick, end);
                    kept.push_back(std::move(note));
                    continue;
                }
                // Events at tick 0 stay there whatever the map says.
                if (e.tick == 0) {
                    kept.push_back(e);
                    continue;
                }
                const std::int64_t p = rescale(e.tick, division, kTicksPerQuarter);
                // The map works at 384 ticks per quarter, so a tick is converted there and back.
                // At division 480, 960 becomes 768; a map that takes off 384 gives 384, which goes
                // back as 480. An empty map leaves the time as it is.
                const std::int64_t q = timeMap ? timeMap(p) : p;
                MidiEvent moved = e;
                // What falls before the start is dropped, except bank selects and program changes:
                // these move to 0, so the track keeps the sound chosen there.
                if (q < 0) {
                    const bool bankSelect = kind == 0xB0 && !e.data.empty() && (e.data[0] == 0 || e.data[0] == 32);
                    if (kind != 0xC0 && !bankSelect) {
                        continue;
                    }
                    moved.tick = 0;
                }
                else if (q < pattern.length) {
                    moved.tick = rescale(q, kTicksPerQuarter, division);
                }
                else {
                    // Events at or past the pattern's length are dropped.
                    continue;
                }
                kept.push_back(std::move(moved));
            }
            kept = stableSortEvents(std::move(kept));
            // Ends the track at the pattern's length, or at its last event if that is later. The
            // list is already sorted, so back() is the latest event.
            kept.push_back(MidiEvent{std::max(end, kept.empty() ? 0 : kept.back().tick), 0xFF, {}, 0x2F});
            track.events = std::move(kept);
        }
        return replaceClipNotes(writeMidiFile(midi), pattern);
    });
}

// ---- the playable form ----

namespace {

// Element names as the players know them; CountIn plays as the third intro.
constexpr std::pair<std::string_view, std::string_view> kPlayableElementNames[] = {
    {"Var1", "Var1"},      {"Var2", "Var2"},     {"Var3", "Var3"},   {"Var4", "Var4"},
    {"Intro1", "Intro1"},  {"Intro2", "Intro2"}, {"Fill1", "Fill1"}, {"Fill2", "Fill2"},
    {"End1", "Ending1"},   {"End2", "Ending2"},  {"Break", "Break"}, {"End3", "Ending3"},
    {"CountIn", "Intro3"}, {"Intro3", "Intro3"}, {"Fill3", "Fill3"}, {"Fill4", "Fill4"}};

// Track index by part: 0 Drum, 1 Percussion, 2 Bass, 3..7 Accompaniment 1..5.
constexpr std::string_view kPlayableParts[] = {"Drum.pdc", "Perc.pdc", "Bass.pdc", "Acc1.pdc",
                                               "Acc2.pdc", "Acc3.pdc", "Acc4.pdc", "Acc5.pdc"};

// Marks notes of the drum and percussion parts. Roots read from a description lie between 0 and
// 11, so a negative number cannot be one of them.
constexpr int kDrumNotesRoot = -2;

// Two elements can get the same name here, as CountIn and Intro3 both give "Intro3";
// toPlayableStyle settles such a clash.
std::optional<std::string> playableElementName(std::string_view name)
{
    for (const auto& [own, canonical] : kPlayableElementNames) {
        if (name == own) {
            return std::string(canonical);
        }
    }
    return std::nullopt;
}

std::int64_t coveringBars(std::int64_t ticks, std::int64_t bar)
{
    // Rounds up to whole bars: with a bar of 1536, 1536 stays and 1537 gives 3072. Zero or less
    // gives 0, so callers set their own minimum. The bar must be greater than 0.
    return (std::max<std::int64_t>(ticks, 0) + bar - 1) / bar * bar;
}

// The key range of a chord-following part from its description; 0..127 when it gives none that makes sense.
std::pair<int, int> playableKeyRange(const KstClip& clip, bool drums)
{
    // Drum parts get the whole range without a look at their description.
    const std::unique_ptr<KstXml> xml = !drums && clip.description() ? tryParseKstXml(*clip.description()) : nullptr;
    if (xml) {
        const auto low = xml->intAttribute("KeyLow", "value");
        const auto high = xml->intAttribute("KeyHigh", "value");
        if (low && high && *low >= 0 && *low <= *high && *high <= 127) {
            return {static_cast<int>(*low), static_cast<int>(*high)};
        }
    }
    return {0, 127};
}

// One chord variation: notes, controllers and pitch bend at 384 ticks per quarter, moved earlier by the lead-in.
PlayablePattern playablePattern(const MidiFile& variation, std::int64_t leadIn, std::int64_t bar, KstChord chord,
                                int chordRoot)
{
    PlayablePattern pattern;
    for (const MidiTrack& track : variation.tracks) {
        for (const MidiEvent& e : track.events) {
            if (!isChannelEvent(e) || e.data.empty()) {
                continue;
            }
            const int kind = kindOf(e);
            const int data1 = e.data[0] & 0x7F;
            const int data2 = e.data.size() >= 2 ? e.data[1] & 0x7F : 0;
            const std::int64_t tick = rescale(e.tick, variation.division, kTicksPerQuarter) - leadIn;
            PlayableEvent event;
            event.data1 = data1;
            event.data2 = data2;
            if (kind == 0x90 || kind == 0x80) {
                // Notes that fall within the lead-in are left out, while controllers and pitch
                // bend from there are moved to 0 further down, so their settings still apply.
                if (tick < 0) {
                    continue;
                }
                // A note-on with velocity 0 is passed on as a note-off (128), so players need not
                // know that rule.
                event.status = kind == 0x90 && data2 > 0 ? 144 : 128;
                event.chordRoot = chordRoot;
                event.chordType = chord.type;
            }
            else if ((kind == 0xB0 && data1 != 0 && data1 != 32) || kind == 0xE0) {
                event.status = kind;
            }
            else {
                continue;
            }
            event.tick = std::max<std::int64_t>(tick, 0);
            pattern.events.push_back(event);
        }
    }
    sortEventsByTickStable(pattern.events);
    // Track 0 goes with every variation, so when there are others it has no say in the length of
    // this one.
    const std::int64_t last = lastTickAt384(variation, variation.tracks.size() > 1 ? 1 : 0);
    // With a bar and lead-in of 1536, a last event at 7000 is covered by 7680 ticks, which leaves
    // 6144. The result is at least one bar.
    pattern.length = std::max(coveringBars(last, bar) - leadIn, bar);
    return pattern;
}

// The first value of a controller among the clips of that part in the elements that pass the test.
std::optional<int> partController(const std::vector<KstElement>& elements, std::string_view part, int controller,
                                  const std::function<bool(const KstElement&)>& test)
{
    // A clip of the part without the controller does not end the search; it goes on through the
    // later elements.
    for (const KstElement& element : elements) {
        if (!test(element)) {
            continue;
        }
        for (const KstClip& clip : element.clips) {
            if (clip.name() == part) {
                if (const auto value = clip.controllerValue(controller)) {
                    return value;
                }
            }
        }
    }
    return std::nullopt;
}

// The clip must have readable MIDI, since its file is used below without a null check;
// toPlayableStyle passes on such clips alone.
PlayableTrack playableTrack(const KstStyle& style, const KstClip& clip, int index, std::int64_t leadIn,
                            std::int64_t bar, std::int64_t elementLength)
{
    // Parts 0 and 1 of kPlayableParts are Drum and Percussion, which do not follow chords.
    const bool drums = index <= 1;
    PlayableTrack track;
    track.index = index;
    track.sound = clip.programSelection();
    // A part without its own volume plays at the one the same part has in Var1, else in any element.
    std::optional<int> volume = clip.controllerValue(7);
    if (!volume) {
        volume = partController(style.elements, clip.name(), 7, [](const KstElement& e) { return e.name == "Var1"; });
    }
    if (!volume) {
        volume = partController(style.elements, clip.name(), 7, [](const KstElement&) { return true; });
    }
    track.volume = volume.value_or(100);
    track.expression = clip.controllerValue(11).value_or(127);
    std::tie(track.lowKey, track.highKey) = playableKeyRange(clip, drums);

    const auto midi = clip.midiFile();
    // Track 0 is not a variation: four tracks give three patterns, one or two tracks give one.
    const int count = std::max(1, static_cast<int>(midi->tracks.size()) - 1);
    for (int n = 1; n <= count; ++n) {
        const std::optional<MidiFile> variation = clip.variationMidiFile(n);
        if (!variation || variation->tracks.empty()) {
            // An empty pattern still takes its place, so that pattern indices keep matching
            // variation numbers.
            PlayablePattern empty;
            empty.length = elementLength;
            track.patterns.push_back(std::move(empty));
            continue;
        }
        const KstChord chord = drums ? KstChord{} : clip.chordVariationChord(n).value_or(KstChord{});
        track.patterns.push_back(playablePattern(*variation, leadIn, bar, chord, drums ? kDrumNotesRoot : chord.root));
    }
    const std::array<int, 24> variations = clip.chordTypeVariations();
    const int highest = static_cast<int>(track.patterns.size()) - 1;
    for (std::size_t i = 0; i < variations.size(); ++i) {
        // Variation numbers count from 1 and patterns from 0, so 3 becomes 2. The loop above adds
        // at least one pattern, so the upper limit is not below 0.
        track.variationForChordType[i] = std::clamp(variations[i] - 1, 0, highest);
    }
    return track;
}

} // namespace

PlayableStyle KstStyle::toPlayableStyle() const
{
    PlayableStyle out;
    out.name = name;
    out.tempo = tempo;
    for (const KstElement& element : elements) {
        // A canonical name that is taken falls back to the element's own, and if that is taken too
        // the element is left out. After CountIn has become "Intro3", an element Intro3 is
        // skipped; in the other order CountIn keeps its own name.
        std::optional<std::string> playableName = playableElementName(element.name);
        if (!playableName || out.elements.contains(*playableName)) {
            playableName = element.name;
        }
        if (out.elements.contains(*playableName)) {
            continue;
        }
        PlayableElement playable;
        playable.name = *playableName;
        playable.meterNumerator = element.meterNumerator >= 1 ? element.meterNumerator : 4;
        playable.meterDenominator = element.meterDenominator >= 1 ? element.meterDenominator : 4;
        // The lead-in has to be worked out with the same corrected meter as the bar below, so it
        // is measured on a copy that carries it.
        KstElement metered = element;
        metered.meterNumerator = playable.meterNumerator;
        metered.meterDenominator = playable.meterDenominator;
        const std::int64_t leadIn = leadInTicks(metered);
        const std::int64_t bar = std::int64_t{playable.meterNumerator} * kDefaultClipLength / playable.meterDenominator;

        std::int64_t longest = 0;
        std::array<const KstClip*, 8> parts{};
        for (const KstClip& clip : element.clips) {
            const auto midi = clip.midiFile();
            if (!midi) {
                continue;
            }
            // Clips that match none of the eight parts still count towards the element's length.
            longest = std::max(longest, clipLengthAt384(*midi));
            const auto part = std::find(std::begin(kPlayableParts), std::end(kPlayableParts), clip.name());
            if (part != std::end(kPlayableParts)) {
                const auto at = static_cast<std::size_t>(part - std::begin(kPlayableParts));
                // The first readable clip of a part is used, and later ones of the same name are
                // ignored. The pointers lead into this style's elements, which stay unchanged
                // here.
                parts[at] = parts[at] != nullptr ? parts[at] : &clip;
            }
        }
        // Whole bars less the lead-in, and at least one bar, so an element without readable clips
        // still has a length.
        playable.length = std::max(coveringBars(longest, bar) - leadIn, bar);
        for (std::size_t t = 0; t < parts.size(); ++t) {
            if (parts[t] != nullptr) {
                playable.tracks[t] = playableTrack(*this, *parts[t], static_cast<int>(t), leadIn, bar, playable.length);
            }
        }
        out.elements.emplace(playable.name, std::move(playable));
    }
    return out;
}

} // namespace brovane::formats
