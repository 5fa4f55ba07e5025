// A Pa4X Pad read into something playable: its first pattern with notes as a one-track MIDI file that selects the
// Pad's Sound first.
#pragma once

#include "app/formats/chunk_sequence.h"
#include "app/formats/korf_types.h"
#include "app/formats/midi_file.h"
#include "app/formats/pad_layout.h"
#include "app/formats/sound_address.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace brovane::merge {

struct PadContent {
    formats::MidiFile midi;  // format 0, 384 ticks per quarter note, one track
    std::int64_t length = 0; // ticks: the end of the track
    std::optional<formats::SoundAddress> sound;
};

// The Pad of one entry of a .PAD bank; none without a track chunk or without a pattern that plays a note.
// KorgFormatException when its chunks do not tile or a pattern does not read: callers treat such a Pad as one
// without Sound or notes.
std::optional<PadContent> padContentOfPa4xPad(const formats::KorfEntry& entry);

// The Pad layout's Sound call, as the Pad copy knows it.
using formats::pa4xPadSoundAddress;

// The pad with every Sound call of its layout found in the map changed to the mapped
// address, its record unchanged and its chunk kept in its stored form; the pad itself when nothing changes.
// KorgFormatException when its chunks do not tile.
formats::KorfItem remapPa4xPadSounds(const formats::KorfItem& pad,
                                     const std::map<formats::SoundAddress, formats::SoundAddress>& changes);

// Bank Select MSB, LSB and the program change at tick 0 on the channel.
std::vector<formats::MidiEvent> soundSelectEvents(const formats::SoundAddress& sound, int channel);

} // namespace brovane::merge
