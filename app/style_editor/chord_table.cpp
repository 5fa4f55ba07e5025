/*
 * Translates between the stored form of a style element and what the chord controls show. The
 * reading functions go through chordVariationOf, which maps a variation number to its part, or
 * test the element's mask directly, and they answer with empty values where the data does not
 * reach. The edits take an encoded style and return a changed one, leaving the argument as it was.
 */
#include "app/style_editor/chord_table.h"

#include "app/convert/clip_midi.h"
#include "app/formats/style_edit.h"
#include "app/players/chords.h"
#include "app/style_ops/chord_variations.h"
#include "app/style_ops/note_edits.h"
#include "app/style_ops/track_parameters.h"

#include <algorithm>

namespace brovane::style_editor {

namespace {

std::string chordVariationLabel(int k, bool present)
{
    return present ? "CV" + std::to_string(k + 1) : "(cv" + std::to_string(k + 1) + ")";
}

} // namespace

int chordVariationCount(int element)
{
    return style_ops::chordVariationCapacity(element);
}

const formats::StyleChordVariation* chordVariationOf(const formats::StyleElement& element, int k)
{
    // Parts are stored without gaps. With bits 0 and 2 set, k = 2 is found at position 1 and reads
    // chordVariations[1], while k = 1 gives none.
    const std::vector<int> bits = style_ops::chordVariationIndexes(element);
    const auto at = std::find(bits.begin(), bits.end(), k);
    if (at == bits.end())
        return nullptr;
    const auto position = static_cast<std::size_t>(at - bits.begin());
    return position < element.chordVariations.size() ? &element.chordVariations[position] : nullptr;
}

std::string chordTableEntryLabel(int entry)
{
    if (entry >= 0 && entry < formats::kChordTypeCount)
        return std::string(players::chordTypes()[static_cast<std::size_t>(entry)].displayName());
    return "#" + std::to_string(entry + 1);
}

std::vector<ChordTableEntry> chordTableEntries(const formats::StyleElement& element, int elementIndex)
{
    const int count = chordVariationCount(elementIndex);
    std::vector<std::string> items;
    // Labels here follow the mask alone, whereas the grid cell also needs the part to be there.
    for (int k = 0; k < count; ++k)
        items.push_back(chordVariationLabel(k, (element.chordVariationMask & (1u << k)) != 0));
    std::vector<ChordTableEntry> out;
    for (std::size_t i = 0; i < element.chordTable.size(); ++i) {
        ChordTableEntry entry{chordTableEntryLabel(static_cast<int>(i)), items, std::nullopt};
        const int value = element.chordTable[i];
        // An element with two variations accepts 0 and 1; a stored 2 leaves the entry without a
        // selection.
        if (value >= 0 && value < count)
            entry.selected = value;
        out.push_back(std::move(entry));
    }
    return out;
}

ChordVariationCellView chordVariationCell(const formats::StyleElement& element, int k, std::optional<int> track)
{
    const formats::StyleChordVariation* v = chordVariationOf(element, k);
    ChordVariationCellView cell;
    cell.label = chordVariationLabel(k, v != nullptr);
    if (v == nullptr)
        return cell;
    cell.dataAtAll = !v->refs.empty();
    // Without a track the two flags are equal, so the cell reports data found on any track.
    cell.dataOnTrack = track ? !convert::chordVariationRefsFor(*v, *track).empty() : cell.dataAtAll;
    return cell;
}

std::optional<OriginalKeyChord> originalKeyChordOf(const formats::SetStyle& style, int element, int cv,
                                                   std::optional<int> track)
{
    // Tracks 0 and 1 are refused because DRUM and PERC record no key and chord.
    if (!track || *track < 2 || element < 0 || static_cast<std::size_t>(element) >= style.elements.size())
        return std::nullopt;
    const formats::StyleChordVariation* v = chordVariationOf(style.elements[static_cast<std::size_t>(element)], cv);
    if (v == nullptr)
        return std::nullopt;
    const auto refs = convert::chordVariationRefsFor(*v, *track);
    // Pattern numbers count from 1, so 3 reads patterns[2]; 0 or a number past the list gives
    // none. Only the first reference of the track is looked at.
    if (refs.empty() || refs.front().pattern <= 0 || refs.front().pattern > static_cast<int>(style.patterns.size()))
        return std::nullopt;
    const formats::StylePattern& pattern = style.patterns[static_cast<std::size_t>(refs.front().pattern - 1)];
    // The size is tested before byte 1 is read. Only the key is checked for range; the chord byte
    // is passed on as stored.
    if (pattern.tail.size() < 2 || pattern.tail[1] >= 12)
        return std::nullopt;
    return OriginalKeyChord{pattern.tail[1], pattern.tail[0]};
}

formats::KorfItem setChordTableEntry(const formats::KorfItem& style, int element, int entry, int cv)
{
    // The edit works on the decoded content; the caller has to keep the returned item, since the
    // one passed in is const.
    return formats::editStyleVerified(
               style,
               [&](formats::StyleContent& content) { style_ops::setChordTableEntry(content, element, entry, cv); })
        .item;
}

formats::KorfItem setTrackOriginalKeyChord(const formats::KorfItem& style, int element, int cv, int track, int key,
                                           int chord)
{
    return formats::editStyleVerified(style,
                                      [&](formats::StyleContent& content) {
                                          style_ops::setOriginalChord(content, element, cv, track, key, chord);
                                      })
        .item;
}

formats::KorfItem deleteChordVariationEvents(const formats::KorfItem& style, int element, int cv)
{
    // The empty optional stands for all tracks of the chord variation.
    return style_ops::cleanTrackEvents(style, element, cv, std::nullopt, style_ops::TrackCleanKind::any);
}

} // namespace brovane::style_editor
