/*
 * Edits the track parameters of a style without touching the item passed in. The block, mixer and
 * Wrap Around edits copy raw bytes, patch the copy in place and hand old and new bytes to a
 * replace function. The type, filter and length edits change decoded content inside
 * editStyleVerified and set the content's dirty flag when they alter something. The clip path
 * reads numbers and words from a description with regular expressions, then chains the setters,
 * each taking the previous result. Pool indexes in references count from one, and several edits
 * must keep references, pool patterns and sequence commands in step.
 */
#include "app/style_ops/track_parameters.h"

#include "app/formats/korf_container.h"
#include "app/formats/style_content.h"
#include "app/formats/style_edit.h"
#include "app/formats/style_layout.h"
#include "app/formats/text_pattern.h"
#include "app/shell/user_error.h"
#include "app/style_ops/chord_variations.h"
#include "app/style_ops/editor_tracks.h"
#include "app/style_ops/note_edits.h"
#include "app/style_ops/style_settings.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <stdexcept>

namespace brovane::style_ops {

using formats::ByteVector;
using formats::ChordVariation;
using formats::ContentElement;
using formats::KorfItem;
using formats::PatternData;
using formats::PatternEvent;
using formats::StyleContent;
using formats::TrackPattern;
using formats::TrackPatternRef;

namespace {

// Largest tick count a 16-bit length can hold; setElementLength rounds down from it to whole bars.
constexpr std::int64_t kLengthFieldMax = 0xFFFF;

const char* const kNoBlock = "Ky stil shumë i vjetër s'e ka këtë parametër.";

// Shared path of the edits to the header's parameter block. The change callback gets a mutable
// copy and the block's offset in it, so it must address fields relative to that offset. The
// untouched bytes are kept beside the copy because replaceStyleData takes both. A style without
// the block is refused before the callback runs.
KorfItem blockEdit(const KorfItem& style, const std::function<void(ByteVector&, std::size_t)>& change)
{
    const ByteVector old = dataBytes(style);
    ByteVector copy = old;
    const auto p = formats::trackSettingsOffset(copy);
    if (!p)
        throw shell::UserError(kNoBlock);
    change(copy, *p);
    return replaceStyleData(style, old, copy);
}

bool isSequenceCommand(const PatternEvent& e)
{
    return e.isMeta() && e.metaType == formats::kStyleMetaSequenceCommand;
}

// Compiled on first use and then shared; initialisation of a function-local static is safe across
// threads. The part that excludes the closing bracket keeps the match inside one tag, so an
// enabled attribute of a later element is not picked up.
const formats::TextPattern& tensionPattern()
{
    static const formats::TextPattern pattern(R"re(<Tension\b[^>]*?\benabled="(\w+)")re");
    return pattern;
}

// The word boundaries matter: a longer tag name that merely begins with Pattern does not match,
// nor does an attribute such as subtype.
const formats::TextPattern& patternTypePattern()
{
    static const formats::TextPattern pattern(R"re(<Pattern\b[^>]*?\btype="(\w+)")re");
    return pattern;
}

// Compiled once per tag and attribute on each thread: a conversion asks for the same few thousands of times, on
// every core at once, and a cache of its own keeps the threads from waiting on each other. The names come from the
// program, never from the text searched, so each cache holds only the few names the program uses.
const formats::TextPattern& intAttributePattern(std::string_view tag, std::string_view attribute)
{
    // The map's nodes do not move when other entries are added, so a returned reference stays good
    // through later calls on the same thread. It dies with the thread and must not be kept beyond
    // it.
    thread_local std::map<std::string, formats::TextPattern, std::less<>> patterns;
    std::string key;
    key.reserve(tag.size() + attribute.size() + 1);
    // The zero character separates the two names, so that "ab" with "c" and "a" with "bc" get
    // different keys.
    key.append(tag).push_back('\0');
    key.append(attribute);
    auto found = patterns.find(key);
    // Tag and attribute are pasted into the expression unescaped, so they must be plain names
    // without regular expression characters. The captured group is an optional minus sign and
    // digits directly between the quotes; a value such as 2.5 does not match.
    if (found == patterns.end())
        found = patterns
                    .emplace(std::move(key), formats::TextPattern("<" + std::string(tag) + R"(\b[^>]*?\b)" +
                                                                  std::string(attribute) + R"re(="(-?\d+)")re"))
                    .first;
    return found->second;
}

// A reference that retyping the track to `type` changes: one of the track that names a pool pattern, where the
// reference or the pattern is of another type.
bool isRetyped(const TrackPatternRef& r, int track, int type, const std::vector<std::uint16_t>& poolIds)
{
    // Pool indexes count from one. Zero, a negative or a number past the pool's end names no
    // pattern, and leaving here keeps the subtraction below in range.
    if (r.track != track || r.poolIndex < 1 || static_cast<std::size_t>(r.poolIndex) > poolIds.size())
        return false;
    // The type's chunk code is dereferenced without a test, so callers must have checked the type
    // first, as setTrackTypes does. Either mismatch counts: a reference can carry the right type
    // while its pattern still has another id, or the reverse.
    return r.type != type || poolIds[static_cast<std::size_t>(r.poolIndex - 1)] != *formats::patternTypeChunk(type);
}

} // namespace

// The edits below use the track as a shift count or byte offset without a further check, so this
// has to run first.
void checkTrackIndex(int track)
{
    if (track < 0 || track >= formats::kStyleTrackCount)
        throw shell::UserError("Track i panjohur");
}

// A mask of 0x0B, bits 0, 1 and 3, gives 0, 1, 3.
std::vector<int> chordVariationIndexes(const formats::StyleElement& element)
{
    std::vector<int> out;
    for (int bit = 0; bit < kChordVariationBits; ++bit)
        if (element.chordVariationMask & (1u << bit))
            out.push_back(bit);
    return out;
}

KorfItem setTrackTrigger(const KorfItem& style, int track, int mode)
{
    checkTrackIndex(track);
    if (mode < 0 || mode >= formats::kRetriggerModeCount)
        throw shell::UserError("Trigger duhet të jetë 0–2");
    return blockEdit(style, [&](ByteVector& bytes, std::size_t p) {
        // The modes of the tracks are packed into one big-endian 16-bit word. With two bits a
        // track, track 3 has shift 6: mode 2 clears 0x00C0 and then sets 0x0080, leaving the other
        // tracks' bits alone. Clearing first is needed because OR alone could not lower a mode.
        const int shift = formats::kRetriggerBitsPerTrack * track;
        std::uint32_t v = formats::readBe16(bytes.data() + p + formats::kTrackParameterRetrigger);
        v = (v & ~(3u << shift)) | (static_cast<std::uint32_t>(mode) << shift);
        formats::writeBe16(bytes.data() + p + formats::kTrackParameterRetrigger, static_cast<std::uint16_t>(v));
    });
}

KorfItem setTrackSettingValue(const KorfItem& style, int track, bool on)
{
    checkTrackIndex(track);
    return blockEdit(style, [&](ByteVector& bytes, std::size_t p) {
        // One byte holds one bit per track: switching track 2 on sets 0x04, switching it off
        // clears just that bit.
        std::uint8_t& flags = bytes[p + formats::kTrackParameterTension];
        flags = static_cast<std::uint8_t>(on ? flags | (1u << track) : flags & ~(1u << track));
    });
}

KorfItem setTrackWrapAround(const KorfItem& style, int track, int degree)
{
    checkTrackIndex(track);
    if (degree < 0 || degree >= formats::kWrapAroundDegreeCount)
        throw shell::UserError("Wrap Around duhet të jetë 0–11");
    // The degree lives in several places, and this writes the header's byte for the track first. A
    // style without the block is refused here, before the copies are touched.
    const KorfItem blocked = blockEdit(style, [&](ByteVector& bytes, std::size_t p) {
        bytes[p + formats::kTrackParameterWrapAround + static_cast<std::size_t>(track)] =
            static_cast<std::uint8_t>(degree);
    });
    // Read from the item the first edit returned, not from the argument; starting from the
    // argument again would lose the header change.
    const ByteVector old = settingsBytes(blocked);
    ByteVector copy = old;
    // The copies sit at a fixed distance after each tempo field. A field too close to the end of
    // the settings to have a full copy behind it is skipped, which keeps the write within the
    // buffer.
    for (const std::size_t f : tempoFieldOffsets(copy))
        if (f + formats::kWrapAroundCopyReach <= copy.size())
            copy[f + formats::kWrapAroundCopyAfterTempo + static_cast<std::size_t>(track)] =
                static_cast<std::uint8_t>(degree);
    return replaceStyleSettings(blocked, old, copy);
}

// Works in three stages: check the whole map, leave early in deferred mode if no reference would
// change, then retype track by track in the decoded content. The checks come first because
// isRetyped and the edit dereference the chunk code of each type.
KorfItem setTrackTypes(const KorfItem& style, const std::map<int, int>& types)
{
    for (const auto& [track, type] : types) {
        checkTrackIndex(track);
        if (!formats::patternTypeChunk(type))
            throw shell::UserError("Tip i panjohur");
    }
    if (formats::styleDecodeDeferred())
        if (const formats::KorfEntry* data = formats::styleDataEntry(style)) {
            // Run after every element of a conversion, this mostly finds every type in place already: the
            // references tell without reading the patterns' events. A damaged stream it does not read is found by
            // the decode of the kept style, which the deferred caller makes.
            const formats::StyleReferences read = formats::readStyleReferences(storedChunkPayload(*data));
            const bool retypes = std::any_of(types.begin(), types.end(), [&read](const auto& entry) {
                return std::any_of(read.refs.begin(), read.refs.end(), [&](const TrackPatternRef& r) {
                    return isRetyped(r, entry.first, entry.second, read.poolIds);
                });
            });
            if (!retypes)
                return style;
        }
    return formats::editStyleVerified(
               style,
               [&types](StyleContent& content) {
                   for (const auto& [track, type] : types) {
                       // Collected anew for each track, since the pass for an earlier track may
                       // have changed ids or appended patterns.
                       std::vector<std::uint16_t> poolIds;
                       poolIds.reserve(content.patternPool.size());
                       for (const TrackPattern& p : content.patternPool)
                           poolIds.push_back(p.id);
                       bool retypes = false;
                       for (const ContentElement& e : content.elements)
                           for (const ChordVariation* cv : e.chordVariations())
                               retypes = retypes || std::any_of(cv->refs.begin(), cv->refs.end(),
                                                                [&, track = track, type = type](const auto& r) {
                                                                    return isRetyped(r, track, type, poolIds);
                                                                });
                       // Skipping a track that already has its type leaves the dirty flag as it
                       // was, so a call that changes nothing does not mark the content.
                       if (!retypes)
                           continue;
                       const std::uint16_t code = *formats::patternTypeChunk(type);
                       // Pool indexes that references of other tracks also name. Overwriting such
                       // a pattern would retype those tracks too, so it gets a copy instead.
                       std::set<int> shared;
                       for (const ContentElement& e : content.elements)
                           for (const ChordVariation* cv : e.chordVariations())
                               for (const TrackPatternRef& r : cv->refs)
                                   if (r.track != track)
                                       shared.insert(r.poolIndex);
                       // Later patterns overwrite earlier ones, so each id ends up with the
                       // attributes of its last pattern in the pool. A retyped pattern borrows
                       // these, and keeps its old attributes when the pool has none of the new
                       // type.
                       std::map<std::uint16_t, std::array<std::uint8_t, 2>> lastAttr;
                       for (const TrackPattern& p : content.patternPool)
                           lastAttr[p.id] = p.attr;
                       // Maps an old pool index to the one holding the retyped pattern, so
                       // references that shared a pattern go on sharing one. Take pattern 5 in a
                       // pool of 20, used by this track twice and by another track: the first
                       // reference appends a copy as 21, the second finds 5 mapped to 21, and the
                       // other track stays on 5.
                       std::map<int, int> moved;
                       for (ContentElement& e : content.elements)
                           for (ChordVariation* cv : e.chordVariations())
                               for (TrackPatternRef& r : cv->refs) {
                                   const int i = r.poolIndex;
                                   if (r.track != track || i < 1 ||
                                       static_cast<std::size_t>(i) > content.patternPool.size())
                                       continue;
                                   // Reference and pattern must both agree before a reference is
                                   // left alone. This also passes over a reference whose pattern
                                   // an earlier one has just retyped in place, if its own type
                                   // byte was already right.
                                   if (r.type == type &&
                                       content.patternPool[static_cast<std::size_t>(i - 1)].id == code)
                                       continue;
                                   auto found = moved.find(i);
                                   if (found == moved.end()) {
                                       // A reference into the pool, so everything needed from it
                                       // is copied into the new pattern before the append below,
                                       // which may reallocate the pool and leave it dangling.
                                       const TrackPattern& old = content.patternPool[static_cast<std::size_t>(i - 1)];
                                       TrackPattern made;
                                       made.id = code;
                                       const auto attr = lastAttr.find(code);
                                       made.attr = attr != lastAttr.end() ? attr->second : old.attr;
                                       made.data = old.data;
                                       // Types other than drum need a tail of at least the
                                       // original chord's size. An old tail that is long enough is
                                       // carried over whole; a shorter one, as after a drum
                                       // pattern, is replaced by zeros. For the drum type no tail
                                       // is copied.
                                       if (type != formats::kDrumPatternType)
                                           made.tail = old.tail.size() >= formats::kPatternOriginalChordTail
                                                           ? old.tail
                                                           : ByteVector(formats::kPatternOriginalChordTail, 0);
                                       // Replacing in place keeps the index. After an append the
                                       // pool's new size is itself the one-based index of the
                                       // added pattern.
                                       int j = i;
                                       if (shared.contains(i)) {
                                           content.patternPool.push_back(std::move(made));
                                           j = static_cast<int>(content.patternPool.size());
                                       }
                                       else {
                                           content.patternPool[static_cast<std::size_t>(i - 1)] = std::move(made);
                                       }
                                       found = moved.emplace(i, j).first;
                                   }
                                   // Index and type are written together, also when the pattern
                                   // was handled by an earlier reference, so the reference cannot
                                   // disagree with the pattern it names.
                                   r.poolIndex = found->second;
                                   r.type = static_cast<std::uint8_t>(type);
                                   content.dirty = true;
                               }
                   }
               })
        .item;
}

KorfItem setTrackType(const KorfItem& style, int track, int type)
{
    return setTrackTypes(style, {{track, type}});
}

std::optional<long long> xmlIntAttribute(const std::optional<std::string>& text, std::string_view tag,
                                         std::string_view attribute)
{
    if (!text)
        return std::nullopt;
    const auto digits = intAttributePattern(tag, attribute).firstGroup(*text);
    if (!digits)
        return std::nullopt;
    long long value = 0;
    // The expression has already limited the text to a sign and digits, so what can still fail
    // here is a number too large for the result type.
    const auto [end, error] = std::from_chars(digits->data(), digits->data() + digits->size(), value);
    if (error != std::errc() || end != digits->data() + digits->size())
        return std::nullopt; // more digits than any parameter holds
    return value;
}

std::optional<std::string> clipTensionWord(const std::optional<std::string>& description)
{
    return description ? tensionPattern().firstGroup(*description) : std::nullopt;
}

std::optional<int> clipPatternType(const std::optional<std::string>& description)
{
    if (!description)
        return std::nullopt;
    const auto word = patternTypePattern().firstGroup(*description);
    // The lookup is exact and case-sensitive: "Bass" gives 1, "bass" gives none.
    static const std::map<std::string, int, std::less<>> types{
        {"Drum", 0}, {"Bass", 1}, {"Accompaniment", 2}, {"Guitar", 3}};
    // A missing word is turned into the end iterator, so one test below covers both no match and
    // an unknown word.
    const auto found = word ? types.find(*word) : types.end();
    return found != types.end() ? std::optional<int>(found->second) : std::nullopt;
}

KorfItem applyKstTrackParameters(const KorfItem& style, const formats::KstClip& clip, int track)
{
    const auto& description = clip.description();
    const auto retrigger = xmlIntAttribute(description, "ReTrigger", "mode");
    const auto wrap = xmlIntAttribute(description, "WrapAroundDegree", "value");
    const auto tension = clipTensionWord(description);
    const auto type = clipPatternType(description);

    KorfItem result = style;
    // The three setters inside throw for a style without the block. Testing for it here lets such
    // a style still receive the pattern type and the controllers.
    if (formats::trackSettingsOffset(dataBytes(result))) {
        // The range is tested on the wide integer before the cast, so an oversized number is
        // ignored instead of being narrowed into a valid mode, and the setter does not refuse the
        // whole clip over it.
        if (retrigger && *retrigger >= 0 && *retrigger < formats::kRetriggerModeCount)
            result = setTrackTrigger(result, track, static_cast<int>(*retrigger));
        if (wrap && *wrap >= 0 && *wrap < formats::kWrapAroundDegreeCount)
            result = setTrackWrapAround(result, track, static_cast<int>(*wrap));
        // A word other than "true" switches Tension off; a description without the word leaves the
        // style's setting alone.
        if (tension)
            result = setTrackSettingValue(result, track, *tension == "true");
    }
    if (type)
        result = setTrackType(result, track, *type);
    // The MIDI data stays alive in the condition's variable while its first track is in use. A
    // clip without MIDI, or with no tracks in it, adds no controllers.
    if (const auto midi = clip.midiFile(); midi && !midi->tracks.empty())
        result = applyClipControllers(result, midi->tracks.front(), track);
    return result;
}

KorfItem applyClipControllers(const KorfItem& style, const formats::MidiTrack& midiTrack, int track)
{
    const ByteVector old = settingsBytes(style);
    ByteVector copy = old;
    std::optional<formats::ChunkRef> chunk;
    // A chunk is matched by the big-endian 32-bit track number at the start of its body; the size
    // test comes first so that a body under four bytes is not read. The first match wins. Its
    // offsets remain valid during the edit because bytes are overwritten and not inserted.
    for (const formats::ChunkRef& c : formats::allTrackSubChunks(copy))
        if (c.bodySize() >= 4 && formats::readBe32(copy.data() + c.bodyOffset()) == static_cast<std::uint32_t>(track)) {
            chunk = c;
            break;
        }
    if (!chunk)
        return style;
    const std::size_t body = chunk->bodyOffset();
    const std::size_t size = chunk->bodySize();
    const auto& offsets = formats::clipControllerOffsets();
    std::set<int> seen;
    for (const formats::MidiEvent& e : midiTrack.events) {
        if (e.isMeta())
            continue;
        // Control change on any of the sixteen channels: the first data byte is the controller
        // number, the second its value. The channel is not compared with the track.
        if (e.status >= 0xB0 && e.status <= 0xBF && e.data.size() == 2) {
            const auto found = offsets.find(e.data[0]);
            // The order of the tests matters: a controller is recorded as seen only once it is
            // known to have a place inside the body. If a listed controller arrives with 100 and
            // later 90, the second insert fails and 100 stays.
            if (found == offsets.end() || found->second >= size || !seen.insert(e.data[0]).second)
                continue;
            copy[body + found->second] = static_cast<std::uint8_t>(e.data[1]);
        }
        else if (formats::isKorgStyleSysEx(e)) {
            // Unlike the controllers, repeats are not filtered here, so a later valid value
            // overwrites an earlier one.
            const int value = e.data[formats::kKorgStyleSysExValue];
            if (size > formats::kTrackSettingsSysExParameterInBody && value >= 0 &&
                value <= formats::kTrackSettingsSysExParameterMax)
                copy[body + formats::kTrackSettingsSysExParameterInBody] = static_cast<std::uint8_t>(value);
        }
    }
    return replaceStyleSettings(style, old, copy);
}

// Filters the references of each chord variation and rebuilds its meta track to match. The
// callback gets the element index, the chord variation number and the track, and is asked once per
// reference.
KorfItem forEachChordVariation(const KorfItem& style, const std::function<bool(int, int, int)>& keep)
{
    return formats::editStyleVerified(style,
                                      [&keep](StyleContent& content) {
                                          for (std::size_t e = 0; e < content.elements.size(); ++e) {
                                              ContentElement& element = content.elements[e];
                                              const std::uint8_t mask = chordVariationMask(element);
                                              std::vector<int> bits;
                                              for (int bit = 0; bit < kChordVariationBits; ++bit)
                                                  if (mask & (1u << bit))
                                                      bits.push_back(bit);
                                              const std::vector<ChordVariation*> parts = element.chordVariations();
                                              for (std::size_t k = 0; k < parts.size(); ++k) {
                                                  ChordVariation& cv = *parts[k];
                                                  // Stored chord variations are numbered by the set
                                                  // bits of the mask, not by their place: mask 0x05
                                                  // with two parts gives numbers 0 and 2. If there are
                                                  // more parts than bits, the place itself serves as
                                                  // the number.
                                                  const int number = k < bits.size() ? bits[k] : static_cast<int>(k);
                                                  std::vector<TrackPatternRef> kept;
                                                  // Old reference index to new one, filled for kept
                                                  // references. Sequence commands name references by
                                                  // index, so they need this once something before
                                                  // them is dropped.
                                                  std::map<std::size_t, std::size_t> position;
                                                  for (std::size_t j = 0; j < cv.refs.size(); ++j)
                                                      if (keep(static_cast<int>(e), number, cv.refs[j].track)) {
                                                          position[j] = kept.size();
                                                          kept.push_back(cv.refs[j]);
                                                      }
                                                  // With nothing dropped, the indexes still hold, so
                                                  // the variation and the dirty flag are left alone.
                                                  if (kept.size() == cv.refs.size())
                                                      continue;
                                                  PatternData meta{cv.metaTrack.length, {}};
                                                  for (const PatternEvent& event : cv.metaTrack.events) {
                                                      if (!isSequenceCommand(event)) {
                                                          meta.events.push_back(event);
                                                          continue;
                                                      }
                                                      // A command for the whole sequence names no single
                                                      // reference and stays as long as one remains. With
                                                      // none left it falls through, finds no entry in the
                                                      // empty map and is dropped.
                                                      if (!kept.empty() && !event.data.empty() &&
                                                          event.data[0] == kSequenceWhole) {
                                                          meta.events.push_back(event);
                                                          continue;
                                                      }
                                                      if (event.data.size() < 2)
                                                          continue;
                                                      // The second data byte is the reference index.
                                                      // Dropping reference 1 of 0 to 3 removes its
                                                      // commands, and those for 3 are renumbered to 2.
                                                      const auto to = position.find(event.data[1]);
                                                      if (to == position.end())
                                                          continue;
                                                      PatternEvent renamed = event;
                                                      renamed.data[1] = static_cast<std::uint8_t>(to->second);
                                                      renamed.prefix.reset();
                                                      meta.events.push_back(std::move(renamed));
                                                  }
                                                  // References and meta track are replaced as a pair;
                                                  // either one alone would leave commands pointing at
                                                  // the wrong references.
                                                  cv.refs = std::move(kept);
                                                  cv.setMetaTrack(std::move(meta));
                                                  content.dirty = true;
                                              }
                                          }
                                      })
        .item;
}

KorfItem setElementLength(const KorfItem& style, int element, std::int64_t length,
                          const std::map<int, formats::NoteClip>& clips)
{
    if (element < 0 || element >= formats::kStyleElementCount)
        throw shell::UserError("Element i panjohur");
    const formats::SetStyle decoded = formats::decodeSetStyle(style);
    // Taken from the style before the edit, so it lists the variations the element had on entry.
    const std::vector<int> variations = chordVariationIndexes(decoded.elements[static_cast<std::size_t>(element)]);
    return formats::editStyleVerified(
               style,
               [&](StyleContent& content) {
                   // The other chord variations lose their music first; an element the style does not store has
                   // none to lose (one padded in for the edit holds no chord variation).
                   for (const int c : variations)
                       if (c != 0 && static_cast<std::size_t>(element) < content.elements.size() &&
                           hasChordVariation(content, element, c))
                           cleanTrackEventsIn(content, element, c, std::nullopt, TrackCleanKind::any);
                   ContentElement& e = content.elements.at(static_cast<std::size_t>(element));
                   const std::int64_t bar = barTicks(e);
                   // The limit is in whole bars. With a bar of 1920 ticks it is 65535 / 1920 = 34
                   // bars, or 65280 ticks. The lower bound of one keeps the clamp's range valid
                   // even for a bar longer than the field's maximum.
                   const std::int64_t most = std::max<std::int64_t>(1, kLengthFieldMax / bar);
                   const std::int64_t whole = std::max<std::int64_t>(length, 0);
                   // Rounds up to whole bars: at 1920 ticks a bar, a length of 2000 gives two
                   // bars, 3840 ticks, while zero or a negative length gives one. Adding the
                   // remainder test after the division avoids the overflow that adding a bar
                   // beforehand could cause near the type's limit.
                   const std::int64_t bars = std::clamp<std::int64_t>(whole / bar + (whole % bar != 0), 1, most);
                   const std::int64_t n = bars * bar;
                   ChordVariation& v = ensureChordVariation(content, element, 0, n);
                   // An existing variation 0 may have another length, so it is brought to the new
                   // one before patterns of that length are put in.
                   if (v.metaTrack.length != n)
                       setChordVariationLength(content, v, n);
                   ContentElement& owner = content.elements.at(static_cast<std::size_t>(element));
                   if (formats::RawChunk* info = owner.infoChunk(); info != nullptr) {
                       // From the base, the second byte is the number of entries and the entries
                       // follow it. Zeroing them sends every chord type to variation 0: base 4
                       // with a count of 3 clears bytes 6, 7 and 8. Both bounds tests guard
                       // against a table cut short by the chunk's end.
                       if (const auto base = owner.chordTableBase();
                           base && static_cast<std::size_t>(*base) + 1 < info->bytes.size()) {
                           const std::size_t b = static_cast<std::size_t>(*base);
                           const std::size_t count = info->bytes[b + 1];
                           for (std::size_t j = 0; j < count && b + 2 + j < info->bytes.size(); ++j)
                               info->bytes[b + 2 + j] = 0;
                       }
                   }
                   for (int track = 0; track < formats::kStyleTrackCount; ++track) {
                       const auto clip = clips.find(track);
                       // Tells a track that must be emptied from one that was never there. Without
                       // a clip, the first gets an empty pattern and the second is skipped, so no
                       // pattern is made for it.
                       const bool held = std::any_of(v.refs.begin(), v.refs.end(),
                                                     [&](const TrackPatternRef& r) { return r.track == track; });
                       if (clip == clips.end() && !held)
                           continue;
                       // The length is that of the rounded element, not the clip's own; just the
                       // notes and events are taken from the clip.
                       formats::NoteClip notes{n, {}, {}};
                       if (clip != clips.end()) {
                           notes.notes = clip->second.notes;
                           notes.events = clip->second.events;
                       }
                       setTrackPattern(content, v, track, patternFromEditorTrack(notes));
                   }
                   content.dirty = true;
               })
        .item;
}

} // namespace brovane::style_ops
