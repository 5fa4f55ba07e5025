#include "app/style_editor/mixer_fx.h"

#include "app/formats/chunk_sequence.h"
#include "app/formats/style_layout.h"
#include "app/shell/user_error.h"
#include "app/style_ops/style_settings.h"

#include <stdexcept>

namespace brovane::style_editor {

namespace {

// The settings payload, none when the style has none or it does not read.
std::optional<formats::ByteVector> payloadOf(const formats::KorfItem& style)
{
    try {
        return style_ops::settingsBytes(style);
    }
    catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<formats::ChunkRef> trackChunksOf(formats::ByteView payload, int scope)
{
    try {
        return formats::elementSubChunks(payload, scope);
    }
    catch (const std::exception&) {
        return {};
    }
}

int trackNumber(const formats::ChunkRef& chunk)
{
    return chunk.bodySize() < 4 ? -1 : static_cast<int>(formats::readBe32(chunk.source().data() + chunk.bodyOffset()));
}

// The payload offset of the parameter byte, none when it is not there.
std::optional<std::size_t> parameterOffset(formats::ByteView payload, int scope, int track, int parameter)
{
    if (parameter < 0)
        return std::nullopt;
    for (const formats::ChunkRef& chunk : trackChunksOf(payload, scope))
        if (trackNumber(chunk) == track)
            return static_cast<std::size_t>(parameter) < chunk.bodySize()
                       ? std::optional(chunk.bodyOffset() + static_cast<std::size_t>(parameter))
                       : std::nullopt;
    return std::nullopt;
}

formats::KorfItem withByte(const formats::KorfItem& style, const formats::ByteVector& payload, std::size_t offset,
                           int value)
{
    formats::ByteVector edited = payload;
    edited[offset] = static_cast<std::uint8_t>(value & 0xFF);
    return style_ops::replaceStyleSettings(style, payload, edited);
}

formats::KorfItem withEffectByte(const formats::KorfItem& style, int scope, int block, std::size_t inBody, int value)
{
    const auto payload = payloadOf(style);
    if (payload) {
        const std::vector<formats::ChunkRef> blocks = formats::effectBlockChunks(*payload, scope);
        if (block >= 0 && block < static_cast<int>(blocks.size()) &&
            inBody < blocks[static_cast<std::size_t>(block)].bodySize())
            return withByte(style, *payload, blocks[static_cast<std::size_t>(block)].bodyOffset() + inBody, value);
    }
    throw shell::UserError(kOldStyleParameterText);
}

} // namespace

std::optional<int> readTrackParameter(const formats::KorfItem& style, int scope, int track, int parameter)
{
    const auto payload = payloadOf(style);
    if (!payload)
        return std::nullopt;
    const auto offset = parameterOffset(*payload, scope, track, parameter);
    if (!offset)
        return std::nullopt;
    const std::uint8_t byte = (*payload)[*offset];
    return parameter == formats::kTrackTransposeParameter ? static_cast<int>(static_cast<std::int8_t>(byte))
                                                          : static_cast<int>(byte);
}

formats::KorfItem writeTrackParameter(const formats::KorfItem& style, int scope, int track, int parameter, int value)
{
    const int lowest = parameter == formats::kTrackTransposeParameter ? -127 : 0;
    if (value < lowest || value > 127)
        throw shell::UserError("Vlera duhet të jetë {min} deri 127", {{"min", std::to_string(lowest)}});
    const auto payload = payloadOf(style);
    const auto offset = payload ? parameterOffset(*payload, scope, track, parameter) : std::nullopt;
    if (!offset)
        throw shell::UserError(kOldStyleParameterText);
    return withByte(style, *payload, *offset, value);
}

std::vector<int> trackSettingsTracks(const formats::KorfItem& style, int scope)
{
    std::vector<int> tracks;
    if (const auto payload = payloadOf(style))
        for (const formats::ChunkRef& chunk : trackChunksOf(*payload, scope))
            tracks.push_back(trackNumber(chunk));
    return tracks;
}

std::vector<EffectBlock> effectBlocks(const formats::KorfItem& style, int scope)
{
    std::vector<EffectBlock> blocks;
    const auto payload = payloadOf(style);
    if (!payload)
        return blocks;
    try {
        for (const formats::ChunkRef& chunk : formats::effectBlockChunks(*payload, scope)) {
            const formats::ByteView body = chunk.body();
            EffectBlock block;
            block.on = body.size() > formats::kEffectBlockOnInBody && body[formats::kEffectBlockOnInBody] != 0;
            block.type = body.size() > formats::kEffectBlockTypeInBody ? body[formats::kEffectBlockTypeInBody] : 0;
            blocks.push_back(block);
        }
    }
    catch (const std::exception&) {
        blocks.clear();
    }
    return blocks;
}

formats::KorfItem setEffectType(const formats::KorfItem& style, int scope, int block, int type)
{
    if (type < 0 || type > 127)
        throw shell::UserError("FX Type duhet të jetë 0–127");
    return withEffectByte(style, scope, block, formats::kEffectBlockTypeInBody, type);
}

formats::KorfItem setEffectOn(const formats::KorfItem& style, int scope, int block, bool on)
{
    return withEffectByte(style, scope, block, formats::kEffectBlockOnInBody, on ? 1 : 0);
}

int stsCount(const formats::KorfItem& style)
{
    const auto payload = payloadOf(style);
    if (!payload)
        return 0;
    try {
        return formats::singleTouchCount(*payload);
    }
    catch (const std::exception&) {
        return 0;
    }
}

} // namespace brovane::style_editor
