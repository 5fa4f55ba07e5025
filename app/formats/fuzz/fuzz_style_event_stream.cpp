// libFuzzer entry: any bytes either parse as a style event stream (and encode back to themselves) or fail with the
// format error, the check without the event list agrees with the parse, and the short road reads only streams the
// parse reads, handing on the very events it keeps. The first two bytes are the declared length.
#include "app/formats/korg_format_exception.h"
#include "app/formats/style_events.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace brovane::formats;
    if (size < 2)
        return 0;
    const std::int64_t length = (data[0] << 8) | data[1];
    const ByteView stream{data + 2, size - 2};
    const auto notes = quickStyleEvents<StyleStreamForms::notes>(length, stream);
    const auto commands = quickStyleEvents<StyleStreamForms::commands>(length, stream);
    std::string checked;
    try {
        checkStyleEventStream(length, stream);
    }
    catch (const KorgFormatException& e) {
        checked = e.describe();
    }
    try {
        const auto pattern = parseStyleEventStream(length, stream);
        if (!checked.empty())
            __builtin_trap();
        if ((notes && *notes != pattern.events) || (commands && *commands != pattern.events))
            __builtin_trap();
        if (parseStyleEventStream(length, encodePatternEvents(pattern)) != pattern)
            __builtin_trap();
    }
    catch (const KorgFormatException& e) {
        if (e.describe() != checked || notes || commands)
            __builtin_trap();
    }
    return 0;
}
