// libFuzzer entry: any bytes either parse as a style event stream (and encode back to themselves) or fail with the
// format error, and the check without the event list agrees with the parse. The first two bytes are the declared
// length.
#include "app/formats/korg_format_exception.h"
#include "app/formats/style_events.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::int64_t length = (data[0] << 8) | data[1];
    std::string checked;
    try {
        brovane::formats::checkStyleEventStream(length, {data + 2, size - 2});
    }
    catch (const brovane::formats::KorgFormatException& e) {
        checked = e.describe();
    }
    try {
        const auto pattern = brovane::formats::parseStyleEventStream(length, {data + 2, size - 2});
        if (!checked.empty())
            __builtin_trap();
        if (brovane::formats::parseStyleEventStream(length, brovane::formats::encodePatternEvents(pattern)) != pattern)
            __builtin_trap();
    }
    catch (const brovane::formats::KorgFormatException& e) {
        if (e.describe() != checked)
            __builtin_trap();
    }
    return 0;
}
