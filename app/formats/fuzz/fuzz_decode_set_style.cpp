// libFuzzer entry: a style data payload either decodes (and its content re-encodes) or fails with the format error.
// The settings payload is a fixed minimal rooted tree so that the data payload gets the fuzzer's attention.
#include "app/formats/korg_format_exception.h"
#include "app/formats/set_style.h"
#include "app/formats/style_content.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace brovane::formats;
    static const ByteVector settings = makeStyleChunk(
        0x0000, 0, 0, makeStyleChunk(0x0100, 0, 0, makeStyleChunk(0x0200, 0, 0, makeStyleChunk(0x0501, 0, 0, {}))));
    try {
        const SetStyle style = decodeSetStyleChecked({data, size}, settings);
        for (const StyleElement& e : style.elements)
            for (std::size_t cv = 0; cv < e.chordVariations.size(); ++cv)
                style.elementMidiFile(e.index, static_cast<int>(cv));
        StyleContent content = parseStyleContent({data, size});
        content.encode();
    }
    catch (const KorgFormatException&) {
    }
    catch (const std::length_error&) {
        // content that an encoder cannot write back (lengths past 16 bits) is refused, not crashed on
    }
    return 0;
}
