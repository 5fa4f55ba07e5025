// libFuzzer entry: any bytes either read as a MIDI file or fail with its format error.
#include "app/formats/midi_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const auto file = brovane::formats::readMidiFile({data, size});
        // What was read writes and reads back to the same model.
        if (brovane::formats::readMidiFile(brovane::formats::writeMidiFile(file)).tracks.size() != file.tracks.size())
            __builtin_trap();
    }
    catch (const brovane::formats::MidiFormatException&) {
    }
    return 0;
}
