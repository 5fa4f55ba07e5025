/*
 * Rewrites the meter byte of one style element and returns the result as a new item, leaving the
 * input as it was. The data entry's payload is copied first, the element's chunk is looked up in
 * that copy, and the meter's offset is taken from its info child. After one byte is overwritten,
 * the entries are rebuilt around the changed payload.
 */
#include "app/style_ops/element_meter.h"

#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/style_content.h"
#include "app/formats/style_layout.h"
#include "app/shell/user_error.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace brovane::style_ops {

using formats::ChunkRef;
using formats::KorfItem;
using formats::KorgFormatException;

std::optional<ChunkRef> elementSettingsChunk(formats::ByteView dataPayload, int element)
{
    const std::vector<int> present = formats::presentElementIndices(dataPayload);
    const auto found = std::find(present.begin(), present.end(), element);
    if (found == present.end())
        return std::nullopt;
    // Element chunks follow two other children and absent elements take no slot, so the rank among
    // present elements counts, not the element number: with 0, 2 and 5 present, element 5 is child
    // 4.
    const std::size_t position = static_cast<std::size_t>(found - present.begin()) + 2;
    const std::vector<ChunkRef> children = ChunkRef(dataPayload, 0).children();
    if (position >= children.size())
        return std::nullopt;
    return children[position];
}

KorfItem setElementTimeSignature(const KorfItem& style, int element, int numerator, int denominator)
{
    if (element < 0 || element >= formats::kStyleElementCount)
        throw shell::UserError("Elementi {n} nuk ekziston", {{"n", std::to_string(element)}});
    // The byte holds the numerator in its upper five bits and the exponent in the lower three: anything wider
    // would be cut and stored as another meter.
    if (numerator < 1 || numerator > 31 || denominator < 1 || denominator > 128)
        throw shell::UserError("Metri {m} nuk mund të ruhet",
                               {{"m", std::to_string(numerator) + "/" + std::to_string(denominator)}});
    const auto data = std::find_if(style.entries.begin(), style.entries.end(), [](const formats::KorfEntry& entry) {
        return entry.chunkId() == formats::kStyleDataChunk;
    });
    if (data == style.entries.end())
        throw KorgFormatException("Ky stil i vjetër nuk e ka këtë element.");
    formats::ByteVector payload = formats::chunkPayload(*data);
    const auto chunk = elementSettingsChunk(payload, element);
    if (!chunk)
        throw KorgFormatException("Ky stil i vjetër nuk e ka këtë element.");

    std::optional<std::size_t> position;
    // The older info chunk is consulted only when the newer one is absent; each id has its own
    // meter offset.
    if (const auto info = chunk->findChild(formats::kStyleHeaderInfoChunk))
        position = info->offset() + formats::elementInfoMeterOffset(info->id());
    else if (const auto older = chunk->findChild(formats::kStyleOldHeaderInfoChunk))
        position = older->offset() + formats::elementInfoMeterOffset(older->id());
    // A truncated info part could put the offset past the element's chunk, so this check must come
    // before the write.
    if (!position || *position >= chunk->end())
        throw KorgFormatException("Stil i dëmtuar: elementi " + std::to_string(element) + " s'ka pjesën e metrit");

    int exponent = 0;
    while ((1 << exponent) < denominator)
        ++exponent;
    // 6/8 gives 6 * 8 + 3 = 51; the largest accepted meter, 31/128, gives 255 and still fits.
    payload[*position] = static_cast<std::uint8_t>(numerator * 8 + exponent);

    KorfItem result;
    result.entries.reserve(style.entries.size());
    // Comparing iterators replaces only the entry found above, even if another has the same chunk
    // id, and keeps the order.
    for (auto entry = style.entries.begin(); entry != style.entries.end(); ++entry)
        result.entries.push_back(entry == data ? entry->withPayload(payload) : *entry);
    return result;
}

} // namespace brovane::style_ops
