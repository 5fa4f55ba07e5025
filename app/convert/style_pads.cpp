#include "app/convert/style_pads.h"

#include "app/formats/set_style.h"
#include "app/formats/style_layout.h"
#include "app/style_ops/style_settings.h"

namespace brovane::convert {

using formats::ChunkRef;

namespace {

constexpr std::uint16_t kStyleRecordChunk = 0x0800;
constexpr int kPadAssignmentKind = 0;
// Body bytes of a pad assignment record.
constexpr std::size_t kPadBank = 5;
constexpr std::size_t kPadSlot = 7;
constexpr std::size_t kPadVolume = 8;
constexpr std::size_t kPadPan = 9;

} // namespace

std::vector<ChunkRef> styleSettingsRecords(formats::ByteView settings, int kind)
{
    const std::optional<ChunkRef> root = formats::styleSettingsRoot(settings);
    if (!root)
        return {};
    const ChunkRef accompaniment = root->child(formats::kSettingsAccompanimentChunk);
    std::vector<ChunkRef> records;
    for (const ChunkRef& group : accompaniment.children()) {
        if (group.id() != formats::kSettingsTrackListChunk && group.id() != formats::kSettingsOldTrackListChunk)
            continue;
        for (const ChunkRef& record : group.children())
            if (record.id() == kStyleRecordChunk && record.version() == kind)
                records.push_back(record);
        break;
    }
    return records;
}

std::vector<StylePadRef> stylePadRefs(const formats::KorfItem& style)
{
    const formats::ByteVector settings = style_ops::settingsBytes(style);
    std::vector<StylePadRef> refs;
    for (const ChunkRef& record : styleSettingsRecords(settings, kPadAssignmentKind)) {
        const formats::ByteView body = record.body();
        StylePadRef ref;
        if (body.size() > kPadPan) {
            if (body[kPadBank] != kNoPadBank) {
                ref.bank = body[kPadBank];
                ref.slot = body[kPadSlot];
            }
            ref.volume = body[kPadVolume];
            ref.pan = body[kPadPan];
        }
        refs.push_back(ref);
    }
    return refs;
}

} // namespace brovane::convert
