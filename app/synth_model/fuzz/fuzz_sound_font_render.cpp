// libFuzzer entry for soundFontRenderFuzzCase (see sound_font_render_fuzz.h).
#include "app/synth_model/fuzz/sound_font_render_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!brovane::synth_model::soundFontRenderFuzzCase(data, size)) {
        __builtin_trap();
    }
    return 0;
}
