// Pa4X Pads for tests: the payload of one Pad (its Sound and its patterns of notes) and .PAD banks of them.
#pragma once

#include "app/formats/sound_address.h"
#include "testing/korf_builder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brovane::testing {

struct FixturePadNote {
    std::int64_t tick = 0;
    int key = 60;
    int velocity = 100; // 0: only the note-off is written
    std::int64_t length = 96;
};

struct FixturePad {
    std::string name;
    std::uint8_t slot = 0;
    std::optional<formats::SoundAddress> sound;
    std::vector<std::vector<FixturePadNote>> patterns = {{{0, 60, 100, 96}}};
    std::int64_t patternLength = 384;
    bool compressed = false; // the data chunk as an OC31 block
};

// Root chunk 0x0105 (a pad is stored as style data): the Sound chunk 0x0300 (a 0x0200 body of 0, MSB, LSB,
// program) when the pad has a Sound, then the track chunk 0x0200 with its head 0x0100 and one child per pattern whose
// first sub-chunk, 0x0000, carries the length in its two attribute bytes and the event stream as its body.
Bytes pa4xPadPayload(const FixturePad& pad);
// A long-directory .PAD bank: one entry of kind 9 per pad, its data chunk 0x0C00 (pad data).
Bytes pa4xPadBank(const std::vector<FixturePad>& pads, std::uint8_t bank = 20);

} // namespace brovane::testing
