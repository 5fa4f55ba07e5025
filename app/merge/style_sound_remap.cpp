#include "app/merge/style_sound_remap.h"

#include "app/formats/bank_tables.h"
#include "app/formats/chunk_sequence.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/set_style.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>

namespace brovane::merge {

using formats::ByteVector;
using formats::ByteView;
using formats::ChunkRef;
using formats::KorfEntry;
using formats::KorfItem;
using formats::KorgFormatException;
using formats::SoundAddress;

namespace {

constexpr std::uint16_t kStyleDataChunk = 0x0600;
constexpr std::size_t kTrackRecordSize = 6;

// A field must lie wholly inside the chunk it was found in: a damaged payload is an error, never a write elsewhere.
void requireInside(const ChunkRef& chunk, std::size_t offset, std::size_t width)
{
    if (offset + width > chunk.end())
        throw KorgFormatException("Sound field outside its chunk at " + std::to_string(offset));
}

std::optional<ChunkRef> firstChildOf(const ChunkRef& chunk, std::uint16_t a, std::uint16_t b)
{
    for (const ChunkRef& child : chunk.children())
        if (child.id() == a || child.id() == b)
            return child;
    return std::nullopt;
}

const KorfEntry* firstEntry(const KorfItem& style, bool settings)
{
    for (const KorfEntry& entry : style.entries)
        if (settings ? isStyleSettingsEntry(entry) : entry.chunkId() == kStyleDataChunk)
            return &entry;
    return nullptr;
}

} // namespace

bool isStyleSettingsEntry(const KorfEntry& entry)
{
    const std::uint16_t id = entry.chunkId();
    return id == 0x0900 || id == 0x0901 || id == 0x0902;
}

std::vector<std::size_t> settingsSoundRefOffsets(ByteView dataPayload)
{
    const ChunkRef top(dataPayload, 0);
    const std::vector<ChunkRef> parts = top.children();
    std::vector<std::size_t> offsets;
    // The first two parts are the name and the layout; every further one is an element with its track table.
    for (std::size_t i = 2; i < parts.size(); ++i) {
        const ChunkRef table = parts[i].child(0x0200);
        for (std::size_t track = 0; track < 8; ++track) {
            const std::size_t offset = table.offset() + 9 + kTrackRecordSize * track;
            requireInside(table, offset, 3);
            offsets.push_back(offset);
        }
    }
    return offsets;
}

std::vector<std::size_t> soundRefOffsets(ByteView settingsPayload)
{
    const std::optional<ChunkRef> root = formats::styleSettingsRoot(settingsPayload);
    if (!root)
        return formats::scanSoundRefMarkers(settingsPayload);
    std::vector<std::size_t> offsets;
    const auto add = [&offsets](const ChunkRef& chunk) {
        const std::size_t offset = chunk.offset() + 20;
        requireInside(chunk, offset, 4);
        offsets.push_back(offset);
    };
    for (const ChunkRef& track : formats::stsListChunk(*root).children())
        if (track.id() == 0x0900 || track.id() == 0x0901)
            add(track);
    for (const ChunkRef& child : root->children()) {
        if (child.id() != 0x0300)
            continue;
        const std::optional<ChunkRef> body = firstChildOf(child, 0x0A00, 0x0A01);
        if (!body)
            continue;
        for (const ChunkRef& chunk : body->descendantsWithId(0x0901))
            add(chunk);
        for (const ChunkRef& chunk : body->descendantsWithId(0x0900))
            add(chunk);
    }
    return offsets;
}

SoundRemap soundRemapOf(const ResourcePlan& plan)
{
    SoundRemap map;
    for (const SoundCopyItem& item : plan.sounds) {
        const auto from = formats::userSoundAddress(item.sound->bank(), item.sound->slot());
        const auto to = formats::userSoundAddress(item.bank, item.slot);
        if (from && to && *from != *to)
            map[*from] = *to;
    }
    return map;
}

RemappedStyle remapStyleSounds(const KorfItem& style, const SoundRemap& map)
{
    if (map.empty())
        return {style, 0};
    const KorfEntry* dataEntry = firstEntry(style, false);
    const KorfEntry* settingsEntry = firstEntry(style, true);
    if (dataEntry == nullptr || settingsEntry == nullptr)
        throw KorgFormatException("Stili s'ka hyrjen e të dhënave ose të cilësimeve");
    ByteVector data = formats::chunkPayload(*dataEntry);
    ByteVector settings = formats::chunkPayload(*settingsEntry);
    const formats::SetStyle before = formats::decodeSetStyleChecked(data, settings);

    int count = 0;
    for (const std::size_t o : settingsSoundRefOffsets(data)) {
        const auto found = map.find(SoundAddress{data[o], data[o + 1], data[o + 2]});
        if (found == map.end())
            continue;
        data[o] = static_cast<std::uint8_t>(found->second.msb);
        data[o + 1] = static_cast<std::uint8_t>(found->second.lsb);
        data[o + 2] = static_cast<std::uint8_t>(found->second.program);
        ++count;
    }
    for (const std::size_t o : soundRefOffsets(settings)) {
        if (o + 3 >= settings.size())
            throw KorgFormatException("Sound field outside the settings at " + std::to_string(o));
        const auto found = map.find(SoundAddress{settings[o], settings[o + 1], settings[o + 3]});
        if (found == map.end())
            continue;
        settings[o] = static_cast<std::uint8_t>(found->second.msb);
        settings[o + 1] = static_cast<std::uint8_t>(found->second.lsb);
        settings[o + 3] = static_cast<std::uint8_t>(found->second.program);
        ++count;
    }
    if (count == 0)
        return {style, 0};

    // Proof by parsing again: the style must call exactly the old addresses with the mapped ones replaced.
    const formats::SetStyle after = formats::decodeSetStyleChecked(data, settings);
    std::set<SoundAddress> expected;
    for (const SoundAddress& address : before.soundAddresses()) {
        const auto found = map.find(address);
        expected.insert(found == map.end() ? address : found->second);
    }
    if (after.soundAddresses() != expected)
        throw KorgFormatException(std::string(kRemapChangedOtherReferences));

    KorfItem remapped = style;
    for (KorfEntry& entry : remapped.entries) {
        if (&entry - remapped.entries.data() == dataEntry - style.entries.data())
            entry = dataEntry->withPayload(data);
        else if (&entry - remapped.entries.data() == settingsEntry - style.entries.data())
            entry = settingsEntry->withPayload(settings);
    }
    return {std::move(remapped), count};
}

} // namespace brovane::merge
