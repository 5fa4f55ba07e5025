#include "app/merge/pad_content.h"

#include "app/formats/bank_tables.h"
#include "app/formats/korf_container.h"
#include "app/formats/set_style.h"
#include "app/formats/style_events.h"
#include "app/formats/style_layout.h"

#include <string>

namespace brovane::merge {

namespace {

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

formats::KorfItem remapPa4xPadSounds(const formats::KorfItem& pad,
                                     const std::map<formats::SoundAddress, formats::SoundAddress>& changes)
{
    if (changes.empty() || pad.entries.empty())
        return pad;
    formats::ByteVector payload = formats::chunkPayload(pad.entries.front());
    const std::vector<std::size_t> offsets = formats::pa4xPadSoundFieldOffsets(payload);
    const bool changed = formats::remapSoundFields(payload, offsets, formats::SoundFieldForm::packed, changes) > 0;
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
    const auto track = formats::pa4xPadTrack(root);
    if (!track)
        return std::nullopt;
    const auto sound = formats::pa4xPadSoundAddress(root);
    const int channel = sound && sound->msb == formats::kDrumKitBankMsb ? 9 : 0;

    for (const formats::ChunkRef& child : track->children()) {
        if (formats::isPa4xPadTrackHead(child))
            continue;
        const formats::PadPattern pattern = formats::pa4xPadPattern(child);
        const std::int64_t length = pattern.length;
        const formats::PatternData data = formats::parseStyleEventStream(length, pattern.events);
        std::vector<formats::MidiEvent> notes = formats::styleElementMidiEvents(
            data, channel, 0, length, [](const formats::PatternEvent&, std::int64_t) {});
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
