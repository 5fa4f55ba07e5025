/*
 * Turns an edit of parsed style content into a new item: the stored data payload is parsed,
 * changed through the callback, encoded, put into a copy of the item and read back from there. A
 * per-thread count of living DeferredStyleDecode objects decides whether that read-back ends at
 * the byte comparison or goes on to decode the whole item. A caller that defers has to run the
 * whole-item check itself on the result it keeps.
 */
#include "app/formats/style_edit.h"

#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/set_style.h"
#include "app/formats/style_layout.h"

#include <stdexcept>

namespace brovane::formats {
namespace {

constexpr const char* kBrokenAfterEdit = "Stili doli i dëmtuar pas ndryshimit";

// A count, not a flag: with two nested scopes the inner one's end takes it from 2 to 1, and
// decoding stays deferred.
thread_local int deferredDecodes = 0;

} // namespace

KorfItem withDataBytes(const KorfItem& item, ByteView payload)
{
    const KorfEntry* data = styleDataEntry(item);
    if (!data)
        throw std::logic_error("Style item without a style data entry");
    KorfItem out = item;
    // The pointer points into the source item's entries, so its distance from their start is the
    // index of the same entry in the copy.
    out.entries[static_cast<std::size_t>(data - item.entries.data())] = data->withPayload(payload);
    return out;
}

StyleEditResult editStyleVerified(const KorfItem& item, const std::function<void(StyleContent&)>& edit)
{
    const KorfEntry* data = styleDataEntry(item);
    if (!data)
        throw KorgFormatException("Style data chunk missing");
    const KorfEntry* settings = styleSettingsEntry(item);
    if (!settings)
        throw KorgFormatException("Style settings chunk missing");
    const SharedBytes original = storedChunkPayload(*data);

    StyleContent content = parseStyleContent(original);
    try {
        // May run twice, so the callback must not pile up state outside the content.
        edit(content);
    }
    catch (const std::out_of_range&) {
        if (content.elements.size() >= static_cast<std::size_t>(kStyleElementCount))
            throw;
        // An edit may reach for an element that an index-order style does not store: once more with all 15.
        content = parseStyleContent(original);
        // The fresh parse above dropped whatever the failed first run had already changed.
        content.padElements();
        edit(content);
    }
    if (!content.dirty) {
        returnStyleEvents(content);
        return {item, false};
    }

    // Must come before encoding, or the payload would carry the old mask.
    content.updateElementMask();
    const ByteVector payload = content.encode();
    returnStyleEvents(content);
    KorfItem edited = withDataBytes(item, payload);

    // Read back what was stored, not what was meant to be: the stored chunk must give the encoded bytes again, and
    // the item must decode from its stored entries.
    if (!bytesEqual(storedChunkPayload(*styleDataEntry(edited)), payload))
        throw KorgFormatException(kBrokenAfterEdit);
    if (deferredDecodes > 0)
        return {std::move(edited), true};
    const SetStyle reread = decodeSetStyle(edited);
    if (reread.elements.size() != static_cast<std::size_t>(kStyleElementCount))
        throw KorgFormatException(kBrokenAfterEdit);
    return {std::move(edited), true};
}

DeferredStyleDecode::DeferredStyleDecode()
{
    ++deferredDecodes;
}

DeferredStyleDecode::~DeferredStyleDecode()
{
    --deferredDecodes;
}

bool styleDecodeDeferred()
{
    return deferredDecodes > 0;
}

bool styleDecodesWhole(const KorfItem& item)
{
    // A decoder exception and a wrong element count both give false.
    try {
        return decodeSetStyle(item).elements.size() == static_cast<std::size_t>(kStyleElementCount);
    }
    catch (const std::exception&) {
        return false;
    }
}

} // namespace brovane::formats
