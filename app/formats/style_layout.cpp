/*
 * Finds where a style item keeps its Sounds and track parameters, and reads or rewrites those
 * bytes in place. The offset functions walk the chunk tree of a payload and return positions
 * counted from the payload's start, which readSoundField, writeSoundField and remapSoundFields
 * then take. The offsets and the field form must match: settingsSoundRefOffsets walks the data
 * payload and yields packed fields, while soundRefOffsets walks the settings payload and yields
 * settings fields. Rewriting a Sound never changes the payload's size, so collected offsets stay
 * valid through a remap.
 */
#include "app/formats/style_layout.h"

#include "app/formats/chunk_sequence.h"
#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/set_style.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>

namespace brovane::formats {

namespace {

constexpr std::size_t kChunkHeadSize = 8;

std::string chunkName(std::uint16_t id)
{
    return fmt::format("chunk 0x{:04x}", id);
}

// A field must lie wholly inside the chunk it was found in: a damaged payload is an error, never a write elsewhere.
void requireInside(const ChunkRef& chunk, std::size_t offset, std::size_t width)
{
    // The chunk's end is exclusive, so a field whose last byte is the chunk's last byte passes.
    if (offset + width > chunk.end())
        throw KorgFormatException("Sound field outside its chunk at " + std::to_string(offset),
                                  {chunkName(chunk.id()), offset, {}});
}

// Payload order decides, not argument order: when both ids are present, the earlier child wins.
std::optional<ChunkRef> firstChildOf(const ChunkRef& chunk, std::uint16_t a, std::uint16_t b)
{
    for (const ChunkRef& child : chunk.children())
        if (child.id() == a || child.id() == b)
            return child;
    return std::nullopt;
}

// Only an entry whose chunk holds a whole head counts: its id is then its own, not the start of something shorter.
const KorfEntry* firstEntry(const KorfItem& style, bool settings)
{
    // The size test comes first so that the id is not looked at for an entry shorter than a chunk
    // head.
    for (const KorfEntry& entry : style.entries)
        if (entry.chunk.size() >= kChunkHeadSize &&
            (settings ? isStyleSettingsEntry(entry) : entry.chunkId() == kStyleDataChunk))
            return &entry;
    return nullptr;
}

} // namespace

bool isStyleSettingsEntry(const KorfEntry& entry)
{
    return isStyleSettingsChunkId(entry.chunkId());
}

// The result points into style.entries, so it dangles once that container is destroyed or
// reallocates.
const KorfEntry* styleDataEntry(const KorfItem& style)
{
    return firstEntry(style, false);
}

const KorfEntry* styleSettingsEntry(const KorfItem& style)
{
    return firstEntry(style, true);
}

SoundAddress readSoundField(ByteView payload, std::size_t offset, SoundFieldForm form)
{
    const auto& bytes = soundFieldBytes(form);
    // The last index in the table is also the largest, so checking it covers all three bytes. A
    // settings field at 20 reaches byte 23 and needs a payload of at least 24 bytes.
    if (offset + bytes.back() >= payload.size()) {
        const bool settings = form == SoundFieldForm::settings;
        throw KorgFormatException(
            std::string(settings ? "Sound field outside the settings at " : "Sound field outside its chunk at ") +
                std::to_string(offset),
            {settings ? "style settings" : "Sound field", offset, {}});
    }
    return {payload[offset + bytes[0]], payload[offset + bytes[1]], payload[offset + bytes[2]]};
}

void writeSoundField(ByteVector& payload, std::size_t offset, SoundFieldForm form, const SoundAddress& sound)
{
    // The result is dropped; the call is made for its exception, which comes before the first byte
    // is written, so a bad offset leaves the payload unchanged.
    readSoundField(payload, offset, form); // the same range check
    const auto& bytes = soundFieldBytes(form);
    // In the settings form the byte between LSB and program keeps its old value.
    payload[offset + bytes[0]] = static_cast<std::uint8_t>(sound.msb);
    payload[offset + bytes[1]] = static_cast<std::uint8_t>(sound.lsb);
    payload[offset + bytes[2]] = static_cast<std::uint8_t>(sound.program);
}

int remapSoundFields(ByteVector& payload, const std::vector<std::size_t>& offsets, SoundFieldForm form,
                     const SoundAddressMap& map)
{
    int count = 0;
    // Each listed offset is looked up once by the Sound it holds at that moment, so a map that
    // swaps A and B works. An offset listed twice would be mapped twice. If an offset is out of
    // range, the fields before it have already been rewritten when the exception leaves.
    for (const std::size_t offset : offsets) {
        const auto found = map.find(readSoundField(payload, offset, form));
        if (found == map.end())
            continue;
        writeSoundField(payload, offset, form, found->second);
        ++count;
    }
    return count;
}

std::vector<std::size_t> settingsSoundRefOffsets(ByteView dataPayload)
{
    const ChunkRef top(dataPayload, 0);
    const std::vector<ChunkRef> parts = top.children();
    std::vector<std::size_t> offsets;
    // With two parts or fewer the loop does not run and the result is empty.
    for (std::size_t i = kStylePartsBeforeElements; i < parts.size(); ++i) {
        const ChunkRef table = parts[i].child(kStyleTrackTableChunk);
        for (std::size_t track = 0; track < kStyleTrackTableTracks; ++track) {
            // With a table body at 100, track 2 has its record at 112 and its MSB at 113.
            const std::size_t offset = table.bodyOffset() + kStyleTrackRecordSize * track + kTrackRecordSound;
            requireInside(table, offset, kPackedSoundFieldBytes.back() + 1);
            offsets.push_back(offset);
        }
    }
    return offsets;
}

std::vector<std::size_t> soundRefOffsets(ByteView settingsPayload)
{
    const std::optional<ChunkRef> root = styleSettingsRoot(settingsPayload);
    // Without a root there is no chunk tree to walk, so the fields are found by their markers
    // instead.
    if (!root)
        return scanSoundRefMarkers(settingsPayload);
    std::vector<std::size_t> offsets;
    const auto add = [&offsets](const ChunkRef& chunk) {
        // A track chunk at 200 has its MSB at 220, its LSB at 221 and its program at 223, hence
        // the width of 4 checked next.
        const std::size_t offset = chunk.offset() + kTrackSettingsSoundField;
        requireInside(chunk, offset, kSettingsSoundFieldBytes.back() + 1);
        offsets.push_back(offset);
    };
    for (const ChunkRef& track : allTrackSubChunks(settingsPayload))
        add(track);
    // Single-touch parts without a body hold no Sound: passed over here, where the element walk refuses them.
    for (const ChunkRef& child : root->children()) {
        if (child.id() != kSingleTouchChunk)
            continue;
        if (const std::optional<ChunkRef> body = firstChildOf(child, kSingleTouchOldBodyChunk, kSingleTouchBodyChunk))
            for (const ChunkRef& chunk : trackChunks(*body))
                add(chunk);
    }
    return offsets;
}

std::optional<std::size_t> trackSettingsOffset(ByteView dataPayload)
{
    const ChunkRef top(dataPayload, 0);
    if (top.id() == kStyleOldTopChunk)
        return std::nullopt;
    const std::vector<ChunkRef> children = top.children();
    if (children.empty())
        return std::nullopt;
    const ChunkRef& header = children.front();
    // The name's length byte must exist before it is read below.
    if (header.bodySize() < 1)
        return std::nullopt;
    // The first body byte is the length of the name that follows it. With the body at 16 and a
    // length of 9, the block starts at 26 and the header chunk must reach at least 40.
    const std::size_t p = header.bodyOffset() + 1 + dataPayload[header.bodyOffset()];
    if (p + kTrackParameterBlockSize > header.end())
        return std::nullopt;
    return p;
}

std::optional<std::uint16_t> patternTypeChunk(int type)
{
    // Negative types are refused before the cast, which would turn them into huge indexes.
    if (type < 0 || type >= static_cast<int>(kPatternTypeChunks.size()))
        return std::nullopt;
    return kPatternTypeChunks[static_cast<std::size_t>(type)];
}

std::vector<ChunkRef> allTrackSubChunks(ByteView settingsPayload)
{
    const std::optional<ChunkRef> root = styleSettingsRoot(settingsPayload);
    std::vector<ChunkRef> out;
    if (!root)
        return out;
    for (const ChunkRef& track : stsListChunk(*root).children())
        if (track.id() == kOldTrackSettingsChunk || track.id() == kTrackSettingsChunk)
            out.push_back(track);
    return out;
}

std::vector<ChunkRef> elementSubChunks(ByteView settingsPayload, int i)
{
    if (i < 0)
        return allTrackSubChunks(settingsPayload);
    const std::optional<ChunkRef> root = styleSettingsRoot(settingsPayload);
    if (!root)
        return {};
    // Only single-touch children advance the counter, because the id test short-circuits. For root
    // children 0x0200, 0x0300, 0x0300, an i of 1 picks the third child.
    int seen = 0;
    for (const ChunkRef& child : root->children())
        if (child.id() == kSingleTouchChunk && seen++ == i)
            return trackChunks(stsBodyChunk(child));
    return {};
}

std::vector<ChunkRef> effectBlockChunks(ByteView settingsPayload, int scope)
{
    const std::optional<ChunkRef> root = styleSettingsRoot(settingsPayload);
    std::vector<ChunkRef> out;
    if (!root)
        return out;
    std::optional<ChunkRef> holder;
    // Any negative scope means the style's own track list.
    if (scope < 0) {
        holder = stsListChunk(*root);
    }
    else {
        int seen = 0;
        // The loop runs on after a match, but the counter has then passed scope, so holder is set
        // at most once. A part without a body leaves it empty and gives an empty result, where
        // elementSubChunks throws.
        for (const ChunkRef& child : root->children())
            if (child.id() == kSingleTouchChunk && seen++ == scope)
                holder = firstChildOf(child, kSingleTouchOldBodyChunk, kSingleTouchBodyChunk);
    }
    if (!holder)
        return out;
    for (const ChunkRef& child : holder->children())
        if (child.id() == kEffectBlockChunk)
            out.push_back(child);
    return out;
}

// Counts the same children that elementSubChunks and effectBlockChunks number, so their valid part
// indexes run from 0 to this count minus 1.
int singleTouchCount(ByteView settingsPayload)
{
    const std::optional<ChunkRef> root = styleSettingsRoot(settingsPayload);
    if (!root)
        return 0;
    const std::vector<ChunkRef> children = root->children();
    return static_cast<int>(std::count_if(children.begin(), children.end(),
                                          [](const ChunkRef& child) { return child.id() == kSingleTouchChunk; }));
}

const std::map<int, std::size_t>& clipControllerOffsets()
{
    // Offsets count from the chunk's body, not its head: controller 7 maps to body byte 16, which
    // is byte 24 of the chunk. Controllers 71 to 78 lie in a row at 20 to 27.
    static const std::map<int, std::size_t> offsets{
        {7, kTrackSettingsVolumeInBody},
        {10, kTrackSettingsPanInBody},
        {71, 20},
        {72, 21},
        {73, 22},
        {74, 23},
        {75, 24},
        {76, 25},
        {77, 26},
        {78, 27},
        {91, 31},
        {93, 32},
        {94, 47},
        {65, 48},
        {5, 49},
    };
    return offsets;
}

bool isKorgStyleSysEx(const MidiEvent& event)
{
    const auto& d = event.data;
    // The length test must precede the indexing. It asks for 7 bytes though only the first five
    // are examined, so a caller can read the value at byte 6 after a true result. Byte 1 is not
    // compared and may hold anything.
    return event.status == 0xF0 && d.size() >= kKorgStyleSysExMinData && d[0] == 0x42 && d[2] == 0x78 && d[3] == 0x06 &&
           d[4] == 0x01;
}

} // namespace brovane::formats
