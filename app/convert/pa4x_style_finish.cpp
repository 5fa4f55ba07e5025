/*
 * Moves style items between compressed and plain storage and narrows which tracks and sounds they
 * refer to. Each function leaves its input untouched and returns a new item, so the steps share no
 * state and the caller sets their order. Unpacking and repacking both go through
 * rebuildEntryChunk. Repacking pairs entries by position, so it needs the template as stored, not
 * its plain copy, and the entry order kept in between.
 */
#include "app/convert/pa4x_style_finish.h"

#include "app/formats/korf_container.h"
#include "app/formats/oc31.h"
#include "app/formats/set_style.h"
#include "app/merge/style_sound_remap.h"
#include "app/style_ops/track_parameters.h"

#include <map>
#include <set>
#include <stdexcept>

namespace brovane::convert {

namespace {

constexpr int kDrumKitMsb = 120;
constexpr int kSoundMsb = 121;
constexpr int kFirstUserLsb = 64;

} // namespace

formats::ByteVector rebuildEntryChunk(const formats::KorfEntry& entry, formats::ByteView body, bool bodyIsOc31)
{
    if (entry.chunk.size() < 4)
        throw std::out_of_range("Chunk shorter than its id and attribute bytes");
    return formats::makeKorfChunk(entry.chunk.view(), body, bodyIsOc31);
}

formats::KorfItem decompressKorfItem(const formats::KorfItem& item)
{
    formats::KorfItem out;
    // The payload comes back decoded, so the rebuilt head must say plain, or a later reader would
    // decode it again.
    for (const formats::KorfEntry& entry : item.entries)
        out.entries.push_back(
            formats::isCompressedKorfEntry(entry)
                ? formats::KorfEntry{entry.record, rebuildEntryChunk(entry, formats::chunkPayload(entry), false)}
                : entry);
    return out;
}

formats::KorfItem keepFirstTrackReferences(const formats::KorfItem& templateStyle)
{
    const formats::SetStyle style = formats::decodeSetStyle(templateStyle);
    std::map<int, std::pair<int, int>> firstUse; // track -> (element, chord variation number)
    for (const formats::StyleElement& element : style.elements) {
        const std::vector<int> numbers = style_ops::chordVariationIndexes(element);
        for (std::size_t a = 0; a < element.chordVariations.size(); ++a) {
            // Must be the numbering the callback below receives, since the two are compared; the
            // position stands in when the list is short.
            const int c = a < numbers.size() ? numbers[a] : static_cast<int>(a);
            // emplace never overwrites, so the first use wins: track 3 in (0, 1) and later in (2,
            // 0) stays at (0, 1).
            for (const formats::ChordVariationRef& ref : element.chordVariations[a].refs)
                firstUse.emplace(ref.track, std::pair(element.index, c));
        }
    }
    return style_ops::forEachChordVariation(templateStyle, [&](int element, int cv, int track) {
        const auto found = firstUse.find(track);
        return found != firstUse.end() && found->second == std::pair(element, cv);
    });
}

formats::KorfItem replaceMissingUserSounds(const formats::KorfItem& style, const SoundConversionPlan& plan)
{
    // Holds the plan's target addresses, so the style must already call those, not the source
    // ones.
    std::set<formats::SoundAddress> present;
    for (const auto& [from, to] : plan.addressMap)
        present.insert(to);
    merge::SoundRemap map;
    // With 121/64/5 not among the targets, the call becomes 121/0/0; LSB 63 is left alone.
    for (const formats::SoundAddress& a : formats::decodeSetStyle(style).soundAddresses())
        if ((a.msb == kDrumKitMsb || a.msb == kSoundMsb) && a.lsb >= kFirstUserLsb && !present.count(a))
            map.emplace(a, formats::SoundAddress{a.msb, 0, 0});
    if (map.empty())
        return style;
    return merge::remapStyleSounds(style, map).style;
}

formats::KorfItem compressLikeTemplate(const formats::KorfItem& style, const formats::KorfItem& templateStyle)
{
    formats::KorfItem out;
    for (std::size_t j = 0; j < style.entries.size(); ++j) {
        const formats::KorfEntry& entry = style.entries[j];
        // Entries already compressed are not encoded twice, and those past the template's end stay
        // plain.
        if (!formats::isCompressedKorfEntry(entry) && j < templateStyle.entries.size() &&
            formats::isCompressedKorfEntry(templateStyle.entries[j]))
            out.entries.push_back(
                {entry.record, rebuildEntryChunk(entry, formats::encodeOc31(formats::chunkPayload(entry)), true)});
        else
            out.entries.push_back(entry);
    }
    return out;
}

} // namespace brovane::convert
