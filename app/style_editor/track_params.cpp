#include "app/style_editor/track_params.h"

#include "app/convert/clip_parameters.h"
#include "app/formats/style_content.h"
#include "app/formats/style_layout.h"
#include "app/shell/user_error.h"
#include "app/style_ops/style_settings.h"
#include "app/style_ops/track_parameters.h"

#include <stdexcept>

namespace brovane::style_editor {

namespace {

void refuse(const char* text)
{
    throw shell::UserError(text);
}

std::span<std::uint8_t> bodyIn(formats::ByteVector& copy, const formats::ChunkRef& chunk)
{
    return {copy.data() + chunk.bodyOffset(), chunk.bodySize()};
}

} // namespace

formats::KorfItem editElementScaleChunk(const formats::KorfItem& style, int element, std::size_t minBody,
                                        const BodyWriter& write)
{
    const formats::ByteVector payload = style_ops::dataBytes(style);
    const auto chunk = convert::findElementChunk(payload, element, formats::kStyleHeaderInfoChunk);
    if (!chunk || chunk->bodySize() < minBody)
        refuse(kOldElementParameterText);
    formats::ByteVector copy = payload;
    write(bodyIn(copy, *chunk));
    return style_ops::replaceStyleData(style, payload, copy);
}

formats::KorfItem editElementTrackChunk(const formats::KorfItem& style, std::optional<int> element, std::size_t minBody,
                                        const BodyWriter& write)
{
    const formats::ByteVector payload = style_ops::dataBytes(style);
    formats::ByteVector copy = payload;
    bool written = false;
    for (const int present : formats::presentElementIndices(payload)) {
        if (element && present != *element)
            continue;
        const auto chunk = convert::findElementChunk(payload, present, formats::kStyleTrackTableChunk);
        if (!chunk || chunk->bodySize() < minBody)
            continue;
        write(bodyIn(copy, *chunk));
        written = true;
    }
    if (!written)
        refuse(kOldElementParameterText);
    return style_ops::replaceStyleData(style, payload, copy);
}

formats::KorfItem setCueMode(const formats::KorfItem& style, int element, int mode)
{
    if (mode < 0 || mode > 3)
        refuse("Cue Mode duhet të jetë 0–3");
    return editElementScaleChunk(style, element, formats::kElementCueModeMinBody, [mode](std::span<std::uint8_t> b) {
        b[formats::kElementCueModeInBody] = static_cast<std::uint8_t>(mode);
    });
}

formats::KorfItem setScaleTuningNote(const formats::KorfItem& style, int element, int note, int cents)
{
    if (note < 0 || note > 11)
        refuse("Nota duhet të jetë 0–11");
    if (cents < -99 || cents > 99)
        refuse("Scale duhet të jetë -99 deri 99");
    return editElementScaleChunk(style, element, formats::kElementScaleTuningMinBody,
                                 [note, cents](std::span<std::uint8_t> b) {
                                     b[formats::kElementScaleTuningInBody + static_cast<std::size_t>(note)] =
                                         static_cast<std::uint8_t>(cents & 0xFF);
                                 });
}

formats::KorfItem setScaleTuningTrack(const formats::KorfItem& style, int element, int track, bool on)
{
    style_ops::checkTrackIndex(track);
    return editElementScaleChunk(
        style, element, formats::kElementScaleTuningMinBody, [track, on](std::span<std::uint8_t> b) {
            const auto bit = static_cast<std::uint8_t>(1u << track);
            std::uint8_t& flags = b[formats::kElementScaleTracksInBody];
            flags = on ? static_cast<std::uint8_t>(flags | bit) : static_cast<std::uint8_t>(flags & ~bit);
        });
}

formats::KorfItem setNtt(const formats::KorfItem& style, std::optional<int> element, int track, int value)
{
    style_ops::checkTrackIndex(track);
    if (value < 0 || value > 3)
        refuse("NTT duhet të jetë 0–3");
    return editElementTrackChunk(
        style, element, formats::kElementNttMinBody, [track, value](std::span<std::uint8_t> b) {
            std::uint8_t& byte = b[formats::kElementNttInBody + static_cast<std::size_t>(track)];
            byte = static_cast<std::uint8_t>((byte & ~formats::kElementNttMask) | value);
        });
}

formats::KorfItem setNtr(const formats::KorfItem& style, std::optional<int> element, int track, int value)
{
    style_ops::checkTrackIndex(track);
    if (value < 0 || value > 1)
        refuse("NTR duhet të jetë 0–1");
    return editElementTrackChunk(
        style, element, formats::kElementNttMinBody, [track, value](std::span<std::uint8_t> b) {
            std::uint8_t& byte = b[formats::kElementNttInBody + static_cast<std::size_t>(track)];
            byte = static_cast<std::uint8_t>((byte & ~formats::kElementNtrBit) |
                                             (value != 0 ? formats::kElementNtrBit : 0));
        });
}

formats::KorfItem setRxNoise(const formats::KorfItem& style, std::optional<int> element, int track, int value)
{
    style_ops::checkTrackIndex(track);
    if (value < -127 || value > 127)
        refuse("RX Noise duhet të jetë -127 deri 127");
    return editElementTrackChunk(
        style, element, formats::kElementRxNoiseMinBody, [track, value](std::span<std::uint8_t> b) {
            b[formats::kElementRxNoiseInBody + formats::kElementRxNoiseStride * static_cast<std::size_t>(track)] =
                static_cast<std::uint8_t>(value & 0xFF);
        });
}

formats::KorfItem setSoundRange(const formats::KorfItem& style, int track, bool on)
{
    style_ops::checkTrackIndex(track);
    const formats::ByteVector payload = style_ops::settingsBytes(style);
    const std::vector<std::size_t> fields = style_ops::tempoFieldOffsets(payload);
    if (fields.empty())
        refuse("Ky stil shumë i vjetër s'e ka këtë parametër.");
    formats::ByteVector copy = payload;
    for (const std::size_t h : fields) {
        const std::size_t at = h + formats::kSoundRangeAfterTempo + static_cast<std::size_t>(track);
        if (at < copy.size())
            copy[at] = on ? 1 : 0;
    }
    return style_ops::replaceStyleSettings(style, payload, copy);
}

bool readSoundRange(const formats::KorfItem& style, int track)
{
    try {
        const formats::ByteVector payload = style_ops::settingsBytes(style);
        const std::vector<std::size_t> fields = style_ops::tempoFieldOffsets(payload);
        if (fields.empty())
            return true;
        const std::size_t at = fields.front() + formats::kSoundRangeAfterTempo + static_cast<std::size_t>(track);
        return at >= payload.size() || payload[at] != 0;
    }
    catch (const std::exception&) {
        return true;
    }
}

formats::KorfItem setTrackTypeGuarded(const formats::KorfItem& style, int track, int type)
{
    if (track < 2 || track > 7)
        refuse("Te Drum dhe Perc tipi nuk ndryshon.");
    return style_ops::setTrackType(style, track, type);
}

} // namespace brovane::style_editor
