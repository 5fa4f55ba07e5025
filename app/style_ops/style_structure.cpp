/*
 * Changes the element and chord variation structure of a style's data payload: padding elements,
 * refreshing the element mask, emptying or dropping variations, renumbering chord tables and
 * copying music between styles. The payload is parsed into a StyleContent, changed there and put
 * into a new style, either by encode and withDataBytes or through editStyleVerified. Code that
 * alters the content's fields directly sets content.dirty as well. Patterns sit in a pool shared
 * by the variations and are reached through references whose poolIndex counts from 1, so 0 is
 * treated as no pattern.
 */
#include "app/style_ops/style_structure.h"

#include "app/shell/user_error.h"
#include "app/style_ops/chord_variations.h"
#include "app/style_ops/editor_tracks.h"
#include "app/style_ops/note_edits.h"

#include "app/formats/korf_container.h"
#include "app/formats/set_style.h"
#include "app/formats/style_content.h"
#include "app/formats/style_edit.h"
#include "app/formats/style_layout.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace brovane::style_ops {

using formats::ChordVariation;
using formats::ContentElement;
using formats::KorfItem;
using formats::StyleContent;

namespace {

const formats::KorfEntry& dataEntry(const KorfItem& style)
{
    for (const auto& entry : style.entries)
        if (entry.chunkId() == formats::kStyleDataChunk)
            return entry;
    throw std::logic_error("Stili s'ka pjesë të dhënash");
}

StyleContent contentOf(const KorfItem& style)
{
    return formats::parseStyleContent(formats::chunkPayload(dataEntry(style)));
}

// The mask is one byte inside the element's info chunk. The chunk must be longer than that offset,
// or the write would fall outside it; such an element throws instead.
void setMask(ContentElement& element, std::uint8_t mask)
{
    formats::RawChunk* info = element.infoChunk();
    if (info == nullptr || info->bytes.size() <= formats::kElementInfoMask)
        throw std::logic_error("Elementi s'ka pjesën e variacioneve");
    info->bytes[formats::kElementInfoMask] = mask;
}

// True once one reference leads to a pattern with an event other than meta. References of 0 or
// past the pool's end are passed over, so a variation with nothing but those, or with meta events
// alone, counts as empty.
bool holdsEvents(const StyleContent& content, const ChordVariation& cv)
{
    for (const auto& ref : cv.refs)
        if (ref.poolIndex >= 1 && static_cast<std::size_t>(ref.poolIndex) <= content.patternPool.size()) {
            const auto& events = content.patternPool[static_cast<std::size_t>(ref.poolIndex - 1)].data.events;
            if (std::any_of(events.begin(), events.end(),
                            [](const formats::PatternEvent& e) { return e.kind != formats::kStyleKindMeta; }))
                return true;
        }
    return false;
}

// The tracks of source variation `a` into variation h of target element t, which is created with a's length when
// missing (modelled on `a` when the target has no variation at all).
void copyChordVariation(const StyleContent& from, const ChordVariation& a, StyleContent& to, int t, int h,
                        const MusicCopySelection& selection)
{
    const std::int64_t length = a.metaTrack.length;
    ChordVariation& b = ensureChordVariation(to, t, h, length, &a);
    // Copying the whole variation brings the source's length along. Copying one track keeps the
    // length the target has, since its other tracks stay.
    if (!selection.fromTrack && b.metaTrack.length != length)
        setChordVariationLength(to, b, length);
    for (int l = 0; l < formats::kStyleTrackCount; ++l) {
        if (selection.fromTrack && l != *selection.fromTrack)
            continue;
        // With all tracks chosen, toTrack is absent and each track goes to its own number;
        // otherwise l is the source track and r the target.
        const int r = selection.toTrack.value_or(l);
        const auto m = std::find_if(a.refs.begin(), a.refs.end(), [&](const formats::TrackPatternRef& ref) {
            return ref.track == l && ref.poolIndex > 0 &&
                   static_cast<std::size_t>(ref.poolIndex) <= from.patternPool.size();
        });
        const bool held = std::any_of(b.refs.begin(), b.refs.end(),
                                      [&](const formats::TrackPatternRef& ref) { return ref.track == r; });
        // The source has no usable pattern for this track. A target that holds the track gets an
        // empty pattern, so its old notes do not play under the copied music; one that lacks it
        // needs nothing.
        if (m == a.refs.end()) {
            if (held)
                setTrackPattern(to, b, r, emptyPatternData(b.metaTrack.length));
            continue;
        }
        const formats::TrackPattern& p = from.patternPool[static_cast<std::size_t>(m->poolIndex - 1)];
        // Rendered to the target variation's length, which may differ from the source's when a
        // single track is copied.
        formats::PatternData data = renderTrackPattern(from, a, l, b.metaTrack.length);
        if (!held) {
            formats::TrackPattern made;
            made.id = p.id;
            made.attr = p.attr;
            made.tail = p.tail;
            made.data = std::move(data);
            to.patternPool.push_back(std::move(made));
            // The pattern is pushed first, so the pool's new size is its index counted from 1:
            // added to a pool of 40, it gets poolIndex 41.
            b.refs.push_back({m->type, static_cast<std::uint8_t>(r), static_cast<int>(to.patternPool.size())});
            to.dirty = true;
        }
        else {
            setTrackPattern(to, b, r, std::move(data), &p, m->type);
        }
    }
}

} // namespace

KorfItem ensureFifteenElements(const KorfItem& style)
{
    StyleContent content = contentOf(style);
    // A style whose elements were expanded from the mask, or that already has the full count, is
    // returned without being encoded again.
    if (content.expandedFromMask || content.elements.size() >= formats::kStyleElementCount)
        return style;
    content.padElements();
    return formats::withDataBytes(style, content.encode());
}

KorfItem refreshElementMask(const KorfItem& style)
{
    StyleContent content = contentOf(style);
    // The old mask is kept for comparison, so a style whose mask is already right comes back
    // unchanged.
    const auto before = content.elementMask();
    content.updateElementMask();
    if (content.elementMask() == before)
        return style;
    return formats::withDataBytes(style, content.encode());
}

KorfItem clearMusic(const KorfItem& style)
{
    // Two readings are combined: the layout supplies the mask of each element, the structure tells
    // whether the variation is really there. A mask of 0x05 selects k 0 and 2, and one of them
    // missing from the structure is skipped.
    const formats::SetStyle layout = formats::decodeSetStyle(style);
    const StyleContent structure = formats::parseStyleContentForReading(formats::chunkPayload(dataEntry(style)));
    KorfItem result = style;
    // One verified edit per chord variation: cleaning keeps every mask, so the structure read once holds throughout.
    for (const formats::StyleElement& element : layout.elements)
        for (int k = 0; k < kChordVariationBits; ++k) {
            const int j = element.index;
            if (!(element.chordVariationMask & (1u << k)) || static_cast<std::size_t>(j) >= structure.elements.size() ||
                !hasChordVariation(structure, j, k))
                continue;
            // Each pass cleans the result of the one before; starting again from `style` would
            // lose the earlier cleaning.
            result = cleanTrackEvents(result, j, k, std::nullopt, TrackCleanKind::any);
        }
    return result;
}

KorfItem clearEmptyChordVariations(const KorfItem& style)
{
    return formats::editStyleVerified(
               style,
               [](StyleContent& content) {
                   for (ContentElement& element : content.elements) {
                       std::uint8_t mask = chordVariationMask(element);
                       std::vector<std::size_t> drop;
                       for (const auto& [number, index] : numberedChordVariations(element))
                           if (!holdsEvents(content, std::get<ChordVariation>(element.parts[index]))) {
                               // Clears the variation's bit along with its part, so that the mask
                               // and the parts agree: dropping number 2 from 0x3F leaves 0x3B.
                               mask = static_cast<std::uint8_t>(mask & ~(1u << number));
                               drop.push_back(index);
                           }
                       if (drop.empty())
                           continue;
                       // Erased from the back, because removing a part moves the later ones down:
                       // with 2 and 4 to drop, taking 2 first would leave the other at 3. This
                       // relies on the indices having been gathered in rising order.
                       for (auto it = drop.rbegin(); it != drop.rend(); ++it)
                           element.parts.erase(element.parts.begin() + static_cast<std::ptrdiff_t>(*it));
                       setMask(element, mask);
                       content.dirty = true;
                   }
               })
        .item;
}

// The map goes from element index to the variation numbers for its chord table. Elements that are
// out of range, or that have no info chunk or no table base, are passed over without an error.
KorfItem setChordVariationTables(const KorfItem& style, const std::map<int, std::vector<int>>& tables)
{
    return formats::editStyleVerified(
               style,
               [&tables](StyleContent& content) {
                   for (const auto& [e, numbers] : tables) {
                       if (e < 0 || static_cast<std::size_t>(e) >= content.elements.size())
                           continue;
                       ContentElement& element = content.elements[static_cast<std::size_t>(e)];
                       formats::RawChunk* info = element.infoChunk();
                       const auto base = element.chordTableBase();
                       if (info == nullptr || !base)
                           continue;
                       const std::size_t b = static_cast<std::size_t>(*base);
                       if (info->bytes.size() <= b + 1)
                           continue;
                       // The byte after the base is the table's count and the entries follow it:
                       // with a base of 10, the count is at 11 and entry 0 at 12. Surplus numbers
                       // are ignored, and a shorter list leaves the remaining entries as they
                       // were.
                       const std::size_t count = info->bytes[b + 1];
                       for (std::size_t j = 0; j < numbers.size() && j < count && b + 2 + j < info->bytes.size(); ++j) {
                           const int number = numbers[j];
                           // A number the element cannot hold ends this table; the entries before
                           // it stay written and the next element is still handled.
                           if (number < 0 || number >= chordVariationCapacity(e))
                               break;
                           if (info->bytes[b + 2 + j] != number) {
                               info->bytes[b + 2 + j] = static_cast<std::uint8_t>(number);
                               content.dirty = true;
                           }
                       }
                   }
               })
        .item;
}

// Splits the elements at kVariationElementCount and returns the whole group on the argument's
// side, the argument itself included. It does not check the range: -1 falls into the first group.
std::vector<int> compatibleElements(int element)
{
    std::vector<int> out;
    const bool variation = element < kVariationElementCount;
    for (int e = variation ? 0 : kVariationElementCount;
         e < (variation ? kVariationElementCount : formats::kStyleElementCount); ++e)
        out.push_back(e);
    return out;
}

KorfItem copyMusicFrom(const KorfItem& target, const KorfItem& source, const MusicCopySelection& selection)
{
    // For element, track and variation alike, both sides must be named or both left open. The code
    // below reads the second value without testing it and depends on this.
    if (selection.fromElement.has_value() != selection.toElement.has_value())
        throw shell::UserError("Elementi \"All\" zgjidhet në të dyja anët.");
    if (selection.fromTrack.has_value() != selection.toTrack.has_value())
        throw shell::UserError("Track \"All\" zgjidhet në të dyja anët.");
    if (selection.fromCv.has_value() != selection.toCv.has_value())
        throw shell::UserError("CV \"All\" zgjidhet në të dyja anët.");
    if (selection.fromElement) {
        const auto like = compatibleElements(*selection.fromElement);
        if (std::find(like.begin(), like.end(), *selection.toElement) == like.end())
            throw shell::UserError(
                "Kopjohet vetëm mes elementeve të ngjashëm: Variation me Variation, të tjerët mes tyre.");
        // Still needed after the group check, which looks at the target's number but accepts any
        // source: from 99 to an element of the second group gets this far.
        for (const int e : {*selection.fromElement, *selection.toElement})
            if (e < 0 || e >= formats::kStyleElementCount)
                throw shell::UserError("Element i panjohur");
    }
    // A track outside 0..7 would be written into the reference list as it is.
    if (selection.fromTrack)
        for (const int t : {*selection.fromTrack, *selection.toTrack})
            if (t < 0 || t >= formats::kStyleTrackCount)
                throw shell::UserError("Track i panjohur");

    // Read once, before the target is touched: a copy inside one style reads the style as it was.
    const StyleContent from = contentOf(source);
    return formats::editStyleVerified(
               target,
               [&from, &selection](StyleContent& to) {
                   for (int j = 0; j < formats::kStyleElementCount; ++j) {
                       if (selection.fromElement && j != *selection.fromElement)
                           continue;
                       if (static_cast<std::size_t>(j) >= from.elements.size())
                           continue; // an element the source does not hold has no music
                       const int t = selection.toElement.value_or(j);
                       const ContentElement& s = from.elements[static_cast<std::size_t>(j)];
                       // Music is not carried between different meters. An element asked for by
                       // name is reported, while a copy of all elements skips it and goes on with
                       // the rest.
                       if (elementMeter(s) != elementMeter(to.elements.at(static_cast<std::size_t>(t)))) {
                           if (selection.fromElement)
                               throw shell::UserError("Metri i elementeve është i ndryshëm: s'mund të kopjohet.");
                           continue;
                       }
                       for (int k = 0; k < chordVariationCapacity(j); ++k) {
                           // A chosen variation that the source element lacks is skipped without
                           // an error, leaving the target variation as it is.
                           if ((selection.fromCv && k != *selection.fromCv) || !hasChordVariation(from, j, k))
                               continue;
                           const int h = selection.toCv.value_or(k);
                           // The capacity is that of the target element, which can matter when
                           // toCv is named. The exception leaves through editStyleVerified, so no
                           // partly copied style is returned.
                           if (h < 0 || h >= chordVariationCapacity(t))
                               throw shell::UserError("Ky element s'ka këtë Chord Variation.");
                           copyChordVariation(from, chordVariationAt(from, j, k), to, t, h, selection);
                       }
                   }
               })
        .item;
}

} // namespace brovane::style_ops
