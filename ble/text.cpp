/*
 * Converts between UTF-16 text and the library's codes, addresses and names. The formatting
 * functions print into a local char buffer and widen it through ascii, while the name rules build
 * on lowercaseText, which works on ASCII letters alone and so does not depend on the locale.
 */
#include "ble/text.h"

#include "platform/text.h"

#include <cstdio>

namespace brovane::ble {

std::int32_t copyTextOut(std::u16string_view text, char16_t* buffer, std::int32_t capacity)
{
    platform::copyText(std::u16string(text), buffer, capacity);
    // The full length is returned even when the copy was cut, so a result of capacity or more
    // tells the caller that a larger buffer is needed.
    return static_cast<std::int32_t>(text.size());
}

namespace {
std::u16string ascii(const char* text)
{
    std::u16string out;
    for (; *text != 0; ++text) {
        out.push_back(static_cast<char16_t>(*text));
    }
    return out;
}
} // namespace

std::u16string hresultText(std::uint32_t code)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", code);
    return ascii(text);
}

std::u16string addressText(std::uint64_t address)
{
    char text[24];
    // Twelve digits are a minimum: a value above 48 bits prints up to 16, which still fits the
    // buffer with its NUL.
    std::snprintf(text, sizeof text, "%012llX", static_cast<unsigned long long>(address));
    return ascii(text);
}

std::uint64_t parseHexAddress(std::u16string_view text)
{
    std::uint64_t value = 0;
    for (char16_t c : text) {
        int digit = -1;
        if (c >= u'0' && c <= u'9') {
            digit = c - u'0';
        }
        else if (c >= u'a' && c <= u'f') {
            digit = c - u'a' + 10;
        }
        else if (c >= u'A' && c <= u'F') {
            digit = c - u'A' + 10;
        }
        if (digit < 0) {
            // Parsing ends at the first other character, so "1F:20" gives 0x1F. Beyond 16 digits
            // the earliest ones are shifted out.
            break;
        }
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    return value;
}

std::u16string lowercaseText(std::u16string_view text)
{
    std::u16string out(text);
    for (char16_t& c : out) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return out;
}

std::u16string normalizePortName(std::u16string_view name)
{
    // Lower-casing comes first because the search below is for a lower-case suffix.
    std::u16string text = lowercaseText(name);
    if (text.size() >= 11) {
        // Searching from the end keeps an earlier match in the name: "Keys (Bluetooth) (Bluetooth
        // MIDI OUT)" becomes "keys (bluetooth)".
        const std::size_t at = text.rfind(u" (bluetooth");
        if (at != std::u16string::npos) {
            text.resize(at);
        }
    }
    while (!text.empty() && text.back() == u' ') {
        text.pop_back();
    }
    return text;
}

} // namespace brovane::ble
