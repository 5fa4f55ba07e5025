#include "app/formats/style_edit.h"

#include "app/formats/korg_format_exception.h"
#include "app/formats/set_style.h"

#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace brovane::formats {
namespace {

constexpr std::uint16_t kStyleDataId = 0x0600;
constexpr const char* kBrokenAfterEdit = "Stili doli i dëmtuar pas ndryshimit";

const KorfEntry* dataEntry(const KorfItem& item)
{
    for (const KorfEntry& e : item.entries)
        if (e.chunk.size() >= 8 && e.chunkId() == kStyleDataId)
            return &e;
    return nullptr;
}

const KorfEntry* settingsEntry(const KorfItem& item)
{
    for (const KorfEntry& e : item.entries)
        if (e.chunk.size() >= 8 && e.chunkId() >= 0x0900 && e.chunkId() <= 0x0902)
            return &e;
    return nullptr;
}

struct EditedMarks {
    std::mutex mutex;
    std::unordered_map<const KorfItem*, std::weak_ptr<const KorfItem>> items;
    std::size_t pruneAt = 64;
};

EditedMarks& editedMarks()
{
    static EditedMarks marks;
    return marks;
}

// True when the weak pointer still owns exactly this item (a dead item's address may be reused by a new one).
bool sameLiveItem(const std::weak_ptr<const KorfItem>& held, const std::shared_ptr<const KorfItem>& item)
{
    return !held.expired() && !held.owner_before(item) && !item.owner_before(held);
}

} // namespace

void markEditedStyle(const std::shared_ptr<const KorfItem>& item)
{
    if (!item)
        return;
    EditedMarks& marks = editedMarks();
    std::lock_guard lock(marks.mutex);
    marks.items[item.get()] = item;
    if (marks.items.size() >= marks.pruneAt) {
        std::erase_if(marks.items, [](const auto& entry) { return entry.second.expired(); });
        marks.pruneAt = std::max<std::size_t>(64, marks.items.size() * 2);
    }
}

bool isEditedStyle(const std::shared_ptr<const KorfItem>& item)
{
    if (!item)
        return false;
    EditedMarks& marks = editedMarks();
    std::lock_guard lock(marks.mutex);
    const auto found = marks.items.find(item.get());
    return found != marks.items.end() && sameLiveItem(found->second, item);
}

KorfItem withDataBytes(const KorfItem& item, ByteView payload)
{
    KorfItem out = item;
    for (KorfEntry& e : out.entries) {
        if (e.chunk.size() >= 8 && e.chunkId() == kStyleDataId) {
            e = e.withPayload(payload);
            return out;
        }
    }
    throw std::logic_error("Style item without a style data entry");
}

std::shared_ptr<const KorfItem> editStyleVerified(const std::shared_ptr<const KorfItem>& item,
                                                  const std::function<void(StyleContent&)>& edit)
{
    const KorfEntry* data = dataEntry(*item);
    if (!data)
        throw KorgFormatException("Style data chunk missing");
    const KorfEntry* settings = settingsEntry(*item);
    if (!settings)
        throw KorgFormatException("Style settings chunk missing");
    const ByteVector original = chunkPayload(*data);

    StyleContent content = parseStyleContent(original);
    try {
        edit(content);
    } catch (const std::out_of_range&) {
        if (content.elements.size() >= static_cast<std::size_t>(kStyleElementCount))
            throw;
        // An edit may reach for an element that an index-order style does not store: once more with all 15.
        content = parseStyleContent(original);
        content.padElements();
        edit(content);
    }
    if (!content.dirty)
        return item;

    content.updateElementMask();
    const ByteVector payload = content.encode();
    auto edited = std::make_shared<const KorfItem>(withDataBytes(*item, payload));

    // Read back what was stored, not what was meant to be: the stored chunk must give the encoded bytes again.
    if (chunkPayload(*dataEntry(*edited)) != payload)
        throw KorgFormatException(kBrokenAfterEdit);
    const SetStyle reread = decodeSetStyleChecked(payload, chunkPayload(*settings));
    if (reread.elements.size() != static_cast<std::size_t>(kStyleElementCount))
        throw KorgFormatException(kBrokenAfterEdit);
    markEditedStyle(edited);
    return edited;
}

} // namespace brovane::formats
