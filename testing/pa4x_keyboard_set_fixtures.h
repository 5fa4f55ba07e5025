// Pa4X Keyboard Sets for tests, written byte by byte from the keyboard's layout (not through the readers they test):
// the payload of one Keyboard Set in either form and .PRF banks of them.
#pragma once

#include "app/formats/set_document.h"
#include "app/formats/sound_address.h"
#include "testing/korf_builder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brovane::testing {

enum class KeyboardSetForm {
    chunks,    // 0x0901 track settings: eight for the style tracks, then one per keyboard part
    oldChunks, // the same tree with 0x0900 track settings
    markers,   // byte 3 is 8: the calls follow markers 7F 00 7F (USER banks) or 7F 15 6C (the others)
};

struct FixtureKeyboardSet {
    std::string name;
    std::uint8_t slot = 0;
    // The calls in stored order; the last four are the keyboard parts Upper 1, Upper 2, Upper 3, Lower.
    std::vector<formats::SoundAddress> parts;
    KeyboardSetForm form = KeyboardSetForm::chunks;
    bool compressed = false; // the data chunk as an OC31 block
};

// Chunk forms: top 0x0000 > 0x0100 > (0x0200 > 0x0501 > eight style track settings 0x0901 of Sound 0,0,0) and
// (0x0300 > 0x0A01 > name 0x0F00, then one track settings chunk per call). Track settings bodies are 24 bytes with
// the Sound at 12 (MSB), 13 (LSB) and 15 (program). Marker form: a 0x0100 leaf chunk whose body holds one 8-byte call
// per entry of parts after a few filler bytes.
Bytes pa4xKeyboardSetPayload(const FixtureKeyboardSet& set);
// A long-directory .PRF bank: one entry of kind 1 per Keyboard Set, bank 11 (USER01.PRF) unless told.
Bytes pa4xKeyboardSetBank(const std::vector<FixtureKeyboardSet>& sets, std::uint8_t bank = 11);
// A KORF file of a set document at "FOLDER/NAME".
formats::SetFileRef korfFileRef(const std::string& path);

} // namespace brovane::testing
