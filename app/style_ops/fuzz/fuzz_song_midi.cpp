// libFuzzer entry: any bytes are refused as MIDI or made into styles, never a crash or a hang.
#include "app/style_ops/fuzz/song_midi_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!brovane::style_ops::songMidiFuzzCase(data, size))
        __builtin_trap();
    return 0;
}
