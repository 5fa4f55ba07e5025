#include "app/style_ops/style_structure.h"

#include "app/style_ops/chord_variations.h"
#include "app/style_ops/note_edits.h"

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

void setMask(ContentElement& element, std::uint8_t mask)
{
    formats::RawChunk* info = element.infoChunk();
    if (info == nullptr || info->bytes.size() <= formats::kElementInfoMask)
        throw std::logic_error("Elementi s'ka pjesën e variacioneve");
    info->bytes[formats::kElementInfoMask] = mask;
}

// The stored meter byte, none without an info chunk that holds one.
std::optional<int> meterOf(const ContentElement& element)
{
    const formats::RawChunk* info = element.infoChunk();
    const auto base = element.chordTableBase();
    if (info == nullptr || !base || info->bytes.size() <= static_cast<std::size_t>(*base))
        return std::nullopt;
    return info->bytes[static_cast<std::size_t>(*base)];
}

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

} // namespace

KorfItem ensureFifteenElements(const KorfItem& style)
{
    StyleContent content = contentOf(style);
    if (content.expandedFromMask || content.elements.size() >= formats::kStyleElementCount)
        return style;
    content.padElements();
    return formats::withDataBytes(style, content.encode());
}

KorfItem refreshElementMask(const KorfItem& style)
{
    StyleContent content = contentOf(style);
    const auto before = content.elementMask();
    content.updateElementMask();
    if (content.elementMask() == before)
        return style;
    return formats::withDataBytes(style, content.encode());
}

KorfItem clearMusic(const KorfItem& style)
{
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
                               mask = static_cast<std::uint8_t>(mask & ~(1u << number));
                               drop.push_back(index);
                           }
                       if (drop.empty())
                           continue;
                       for (auto it = drop.rbegin(); it != drop.rend(); ++it)
                           element.parts.erase(element.parts.begin() + static_cast<std::ptrdiff_t>(*it));
                       setMask(element, mask);
                       content.dirty = true;
                   }
               })
        .item;
}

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
                       const std::size_t count = info->bytes[b + 1];
                       for (std::size_t j = 0; j < numbers.size() && j < count && b + 2 + j < info->bytes.size(); ++j) {
                           const int number = numbers[j];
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

KorfItem copyMusicFrom(const KorfItem& target, const KorfItem& source)
{
    // Read once, before the target is touched.
    const StyleContent from = contentOf(source);
    return formats::editStyleVerified(
               target,
               [&from](StyleContent& to) {
                   const std::size_t elements =
                       std::min({from.elements.size(), to.elements.size(), std::size_t(formats::kStyleElementCount)});
                   for (std::size_t j = 0; j < elements; ++j) {
                       const ContentElement& s = from.elements[j];
                       ContentElement& t = to.elements[j];
                       const auto meter = meterOf(s);
                       if (!meter || meter != meterOf(t))
                           continue;
                       for (const auto& [number, index] : numberedChordVariations(s)) {
                           if (number >= chordVariationCapacity(static_cast<int>(j)))
                               continue;
                           ChordVariation cv = std::get<ChordVariation>(s.parts[index]);
                           for (auto& ref : cv.refs) {
                               if (ref.poolIndex < 1 ||
                                   static_cast<std::size_t>(ref.poolIndex) > from.patternPool.size())
                                   throw std::logic_error("Stili burim ka një referencë pa pattern");
                               to.patternPool.push_back(from.patternPool[static_cast<std::size_t>(ref.poolIndex - 1)]);
                               ref.poolIndex = static_cast<int>(to.patternPool.size());
                           }
                           const auto present = numberedChordVariations(t);
                           const auto same = std::find_if(present.begin(), present.end(),
                                                          [n = number](const auto& p) { return p.first == n; });
                           if (same != present.end()) {
                               t.parts[same->second] = std::move(cv);
                           }
                           else {
                               // In number order among the variations; after the element's other parts when it has
                               // none.
                               const auto next = std::find_if(present.begin(), present.end(),
                                                              [n = number](const auto& p) { return p.first > n; });
                               const std::size_t at = next != present.end() ? next->second : t.parts.size();
                               t.parts.insert(t.parts.begin() + static_cast<std::ptrdiff_t>(at), std::move(cv));
                               setMask(t, static_cast<std::uint8_t>(chordVariationMask(t) | (1u << number)));
                           }
                           to.dirty = true;
                       }
                   }
               })
        .item;
}

} // namespace brovane::style_ops
