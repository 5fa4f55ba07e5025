#include "app/convert/template_style.h"

#include "app/formats/korf_container.h"
#include "app/formats/style_layout.h"

#include <algorithm>
#include <array>

namespace brovane::convert {

namespace {

constexpr std::uint16_t kElementHeaderId = formats::kStyleHeaderInfoChunk;
constexpr std::uint8_t kOs3HeaderVersion = 3;
constexpr std::size_t kStyleTopParts = 17; // header, pattern section, fifteen elements
constexpr int kBestScore = 4;

} // namespace

bool isZeroByte(std::uint8_t byte)
{
    return byte == 0;
}

bool isOtherElementHeader(const formats::ChunkRef& header)
{
    return !(header.id() == kElementHeaderId && header.version() == kOs3HeaderVersion);
}

bool isPlainElementHeader(const formats::ChunkRef& header)
{
    const formats::ByteView body = header.body();
    if (body.size() < 3)
        return false;
    const std::size_t from = std::size_t{body[2]} + 3;
    if (from > body.size() || body.size() - from != 17)
        return false;
    const formats::ByteView tail = body.subspan(from);
    return tail[1] == 0 && tail[2] == 0 && tail[3] == 10 &&
           std::all_of(tail.begin() + 4, tail.begin() + 16, isZeroByte) && tail[16] == 1;
}

int templateStyleScore(const formats::KorfItem& style)
{
    try {
        const formats::KorfEntry* data = formats::styleDataEntry(style);
        if (data == nullptr)
            return 0;
        const formats::ByteVector payload = formats::chunkPayload(*data);
        const formats::ChunkRef root(payload, 0);
        const std::vector<formats::ChunkRef> parts = root.children();
        if (parts.size() != kStyleTopParts)
            return 0;
        bool other = false;
        bool plain = true;
        for (std::size_t i = 2; i < parts.size(); ++i) {
            const std::vector<formats::ChunkRef> children = parts[i].children();
            if (children.empty())
                return 0;
            other = other || isOtherElementHeader(children.front());
            plain = plain && isPlainElementHeader(children.front());
        }
        if (other)
            return 1;
        const formats::KorfEntry* settings = formats::styleSettingsEntry(style);
        return 2 + (plain ? 1 : 0) +
               (settings != nullptr && settings->chunkId() == formats::kStyleSettingsChunkLast ? 1 : 0);
    }
    catch (...) {
        // A style that does not read is simply no template.
        return 0;
    }
}

std::optional<formats::KorfItem> pickTemplateStyle(const formats::SetDocument& set)
{
    std::optional<formats::KorfItem> best;
    int bestScore = -1;
    for (const formats::StyleBank& bank : set.banks)
        for (const formats::KorfItem& style : bank.file.items) {
            const int score = templateStyleScore(style);
            if (score > bestScore) {
                best = style;
                bestScore = score;
            }
            if (bestScore >= kBestScore)
                return best;
        }
    return best;
}

} // namespace brovane::convert
