#include "app/convert/style_pad_links.h"

#include "app/convert/style_pads.h"
#include "app/formats/set_style.h"
#include "app/formats/style_layout.h"
#include "app/shell/user_error.h"
#include "app/style_ops/style_settings.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <stdexcept>

namespace brovane::convert {

using formats::ByteVector;
using formats::ByteView;
using formats::ChunkRef;

namespace {

constexpr int kAssignmentKind = 0;
constexpr int kPadRecordKind = 1;
constexpr std::uint16_t kPadLinkChunk = formats::kStylePadLinkChunk;
constexpr std::size_t kAssignmentAt = 4; // body bytes 4..7 of an assignment record
constexpr std::uint8_t kUserPadSource = 9;
constexpr int kFirstUserPadBank = 20;
constexpr int kUserPadBanks = 10;

const char* const kNoSuchPadText = "Ky stil s'ka këtë Pad.";
const char* const kNoModelText = "Te ky stil s'ka asnjë Pad USER për model.";

// The pad record's body the link is written into: the first child of its 0x2300 chunk.
ChunkRef linkTarget(const ChunkRef& record, ChunkRef& linkChunk)
{
    linkChunk = record.child(kPadLinkChunk);
    const std::vector<ChunkRef> children = linkChunk.children();
    if (children.empty())
        throw std::logic_error("Pad record's 0x2300 chunk has no child");
    return children.front();
}

ByteVector clearedLinkBody()
{
    return ByteVector{255, 255, 255, 255, 0, 0, 0, 0, 0, 0};
}

} // namespace

std::optional<ByteVector> userPadModelBytes(ByteView body)
{
    if (body.size() < 9 || body[0] == 0xFF)
        return std::nullopt;
    const auto zero = std::find(body.begin() + 8, body.end(), std::uint8_t{0});
    if (zero == body.end())
        return std::nullopt;
    ByteVector model{'U', 's', 'e', 'r'};
    model.insert(model.end(), zero, body.end());
    return model;
}

ByteVector replaceChunkBody(ByteView payload, const ChunkRef& chunk, ByteView newBody,
                            const std::vector<ChunkRef>& enclosing)
{
    ByteVector out(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(chunk.bodyOffset()));
    out.reserve(payload.size() - chunk.bodySize() + newBody.size());
    formats::appendBytes(out, newBody);
    out.insert(out.end(), payload.begin() + static_cast<std::ptrdiff_t>(chunk.end()), payload.end());
    const auto difference = static_cast<std::int64_t>(newBody.size()) - static_cast<std::int64_t>(chunk.bodySize());
    if (difference == 0)
        return out;

    std::vector<ChunkRef> sized{ChunkRef(payload, 0)};
    if (const std::optional<ChunkRef> root = formats::styleSettingsRoot(payload)) {
        sized.push_back(*root);
        if (const std::optional<ChunkRef> accompaniment = root->findChild(formats::kSettingsAccompanimentChunk)) {
            sized.push_back(*accompaniment);
            for (const ChunkRef& group : accompaniment->children()) {
                if (group.id() == formats::kSettingsTrackListChunk ||
                    group.id() == formats::kSettingsOldTrackListChunk) {
                    sized.push_back(group);
                    break;
                }
            }
        }
    }
    sized.insert(sized.end(), enclosing.begin(), enclosing.end());
    // A chunk named twice grows once, and a chunk beside the replaced one keeps its size: growing it would tear the
    // chunk sequence it belongs to.
    std::set<std::size_t> done;
    for (const ChunkRef& c : sized) {
        const bool encloses = c.offset() <= chunk.offset() && c.end() >= chunk.end();
        if (!encloses || !done.insert(c.offset()).second)
            continue;
        const std::int64_t size = static_cast<std::int64_t>(c.bodySize()) + difference;
        if (size < 0 || size > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("Chunk size past 32 bits");
        formats::writeBe32(out.data() + c.offset() + 4, static_cast<std::uint32_t>(size));
    }
    return out;
}

formats::KorfItem setStylePadRef(const formats::KorfItem& style, int padIndex, std::optional<int> userBankIndex,
                                 std::optional<int> slot)
{
    // The pages offer only USER banks and their slots: another one is a caller's bug.
    if (userBankIndex && slot && (*userBankIndex < 0 || *userBankIndex >= kUserPadBanks || *slot < 0 || *slot > 255))
        throw std::invalid_argument("USER pad bank " + std::to_string(*userBankIndex) + " slot " +
                                    std::to_string(*slot) + " is not a USER pad");
    const ByteVector old = style_ops::settingsBytes(style);
    ByteVector settings = old;

    const std::vector<ChunkRef> assignments = styleSettingsRecords(settings, kAssignmentKind);
    if (padIndex < 0 || static_cast<std::size_t>(padIndex) >= assignments.size())
        throw shell::UserError(kNoSuchPadText);
    const bool clear = !userBankIndex || !slot;
    const auto bankByte = static_cast<std::uint8_t>(clear ? 255 : kFirstUserPadBank + *userBankIndex);
    const auto slotByte = static_cast<std::uint8_t>(clear ? 255 : *slot);
    const ChunkRef assignment = assignments[static_cast<std::size_t>(padIndex)];
    if (assignment.bodySize() < kAssignmentAt + 4)
        throw shell::UserError(kNoSuchPadText);
    const ByteVector link = clear ? ByteVector{255, 255, 0, 255} : ByteVector{kUserPadSource, bankByte, 0, slotByte};
    std::copy(link.begin(), link.end(), settings.begin() + static_cast<std::ptrdiff_t>(assignment.bodyOffset() + 4));

    const std::vector<ChunkRef> records = styleSettingsRecords(settings, kPadRecordKind);
    if (static_cast<std::size_t>(padIndex) < records.size()) {
        const ChunkRef record = records[static_cast<std::size_t>(padIndex)];
        ChunkRef linkChunk = record;
        const ChunkRef target = linkTarget(record, linkChunk);
        ByteVector body = clearedLinkBody();
        if (!clear) {
            std::optional<ByteVector> model = userPadModelBytes(target.body());
            for (std::size_t i = 0; !model && i < records.size(); ++i) {
                ChunkRef otherLink = records[i];
                model = userPadModelBytes(linkTarget(records[i], otherLink).body());
            }
            if (!model)
                throw shell::UserError(kNoModelText);
            body = {kUserPadSource, slotByte, bankByte, static_cast<std::uint8_t>(*userBankIndex)};
            formats::appendBytes(body, *model);
        }
        settings = replaceChunkBody(settings, target, body, {record, linkChunk, target});
    }
    return style_ops::replaceStyleSettings(style, old, settings);
}

} // namespace brovane::convert
