#include "app/merge/pad_content.h"

#include "app/formats/korg_format_exception.h"
#include "app/formats/set_style.h"
#include "app/formats/style_events.h"

#include <string>

namespace brovane::merge {

namespace {

constexpr std::uint16_t kPadTrackChunk = 0x0200;
constexpr std::uint16_t kPadTrackHeadChunk = 0x0100;
constexpr std::uint16_t kPadSoundChunk = 0x0300;
constexpr std::uint16_t kPadSoundBody = 0x0200;
constexpr int kDrumKitMsb = 120;
constexpr int kPadDivision = 384;

bool hasSoundingNote(const std::vector<formats::MidiEvent>& events)
{
    for (const formats::MidiEvent& event : events)
        if ((event.status & 0xF0) == 0x90 && event.data.size() >= 2 && event.data[1] > 0)
            return true;
    return false;
}

} // namespace

std::vector<formats::MidiEvent> soundSelectEvents(const formats::SoundAddress& sound, int channel)
{
    const int ch = channel & 0x0F;
    return {
        {0, 0xB0 | ch, {0, sound.msb}, -1},
        {0, 0xB0 | ch, {32, sound.lsb}, -1},
        {0, 0xC0 | ch, {sound.program}, -1},
    };
}

std::optional<formats::SoundAddress> pa4xPadSoundAddress(const formats::ChunkRef& root)
{
    for (const formats::ChunkRef& child : root.children()) {
        if (child.id() != kPadSoundChunk)
            continue;
        const auto subChunks = formats::readChunkSequence(child.source(), child.bodyOffset(), child.end());
        for (const formats::ChunkRef& sub : subChunks) {
            if (sub.id() != kPadSoundBody)
                continue;
            const formats::ByteView body = sub.body();
            if (body.size() >= 4 && body[1] != 0)
                return formats::SoundAddress{body[1], body[2], body[3]};
            break;
        }
    }
    return std::nullopt;
}

formats::KorfItem remapPa4xPadSounds(const formats::KorfItem& pad,
                                     const std::map<formats::SoundAddress, formats::SoundAddress>& changes)
{
    if (changes.empty() || pad.entries.empty())
        return pad;
    formats::ByteVector payload = formats::chunkPayload(pad.entries.front());
    bool changed = false;
    {
        const formats::ByteView bytes(payload);
        const auto chunks = formats::readChunkSequence(bytes, 0, bytes.size());
        if (chunks.empty())
            return pad;
        std::vector<std::size_t> offsets; // of each Sound body to patch
        for (const formats::ChunkRef& child : chunks.front().children()) {
            if (child.id() != kPadSoundChunk)
                continue;
            for (const formats::ChunkRef& sub : formats::readChunkSequence(bytes, child.bodyOffset(), child.end())) {
                if (sub.id() != kPadSoundBody)
                    continue;
                if (sub.bodySize() >= 4)
                    offsets.push_back(sub.bodyOffset());
                break;
            }
        }
        for (std::size_t at : offsets) {
            const formats::SoundAddress from{payload[at + 1], payload[at + 2], payload[at + 3]};
            const auto found = changes.find(from);
            if (found == changes.end())
                continue;
            payload[at + 1] = static_cast<std::uint8_t>(found->second.msb);
            payload[at + 2] = static_cast<std::uint8_t>(found->second.lsb);
            payload[at + 3] = static_cast<std::uint8_t>(found->second.program);
            changed = true;
        }
    }
    if (!changed)
        return pad;
    formats::KorfItem remapped = pad;
    remapped.entries.front() = pad.entries.front().withPayload(payload);
    return remapped;
}

std::optional<PadContent> padContentOfPa4xPad(const formats::KorfEntry& entry)
{
    const formats::SharedBytes payload = formats::storedChunkPayload(entry);
    const formats::ByteView bytes = payload.view();
    const auto chunks = formats::readChunkSequence(bytes, 0, bytes.size());
    if (chunks.empty())
        return std::nullopt;
    const formats::ChunkRef& root = chunks.front();
    const auto track = root.findChild(kPadTrackChunk);
    if (!track)
        return std::nullopt;
    const auto sound = pa4xPadSoundAddress(root);
    const int channel = sound && sound->msb == kDrumKitMsb ? 9 : 0;

    for (const formats::ChunkRef& child : track->children()) {
        if (child.id() == kPadTrackHeadChunk)
            continue;
        // The pattern's first sub-chunk carries its length in ticks where other chunks keep their two attribute
        // bytes.
        const formats::ChunkRef pattern(child.source(), child.bodyOffset());
        if (pattern.end() > child.end())
            throw formats::KorgFormatException("Chunk overrun at " + std::to_string(pattern.offset()));
        const std::int64_t length = (static_cast<int>(pattern.version()) << 8) | pattern.flags();
        const formats::PatternData data = formats::parseStyleEventStream(length, pattern.body());
        std::vector<formats::MidiEvent> notes =
            formats::styleElementMidiEvents(data, channel, 0, length, [](const formats::PatternEvent&, std::int64_t) {});
        if (!hasSoundingNote(notes))
            continue;
        formats::MidiTrack midiTrack;
        if (sound)
            midiTrack.events = soundSelectEvents(*sound, channel);
        midiTrack.events.insert(midiTrack.events.end(), notes.begin(), notes.end());
        midiTrack.sortStable();
        midiTrack.events.push_back({length, 0xFF, {}, 0x2F});
        PadContent content;
        content.midi.format = 0;
        content.midi.division = kPadDivision;
        content.midi.tracks.push_back(std::move(midiTrack));
        content.length = length;
        content.sound = sound;
        return content;
    }
    return std::nullopt;
}

} // namespace brovane::merge
