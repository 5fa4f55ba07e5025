#include "ble/text.h"

#include <cstdio>

namespace brovane::ble {

std::int32_t copyTextOut(std::u16string_view text, char16_t* buffer, std::int32_t capacity)
{
    if (buffer != nullptr && capacity > 0) {
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
        text.copy(buffer, n);
        buffer[n] = 0;
    }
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
    std::u16string text = lowercaseText(name);
    if (text.size() >= 11) {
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

std::u16string toUtf16(std::string_view text)
{
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        char32_t cp = 0xFFFD;
        std::size_t length = 1;
        auto cont = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[i + k]) & 0x3F); };
        if (c < 0x80) {
            cp = c;
        }
        else if ((c >> 5) == 0x6 && i + 1 < text.size()) {
            cp = (static_cast<char32_t>(c & 0x1F) << 6) | cont(1);
            length = 2;
        }
        else if ((c >> 4) == 0xE && i + 2 < text.size()) {
            cp = (static_cast<char32_t>(c & 0x0F) << 12) | (cont(1) << 6) | cont(2);
            length = 3;
        }
        else if ((c >> 3) == 0x1E && i + 3 < text.size()) {
            cp = (static_cast<char32_t>(c & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
            length = 4;
        }
        i += length;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
        else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string toUtf8(std::u16string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        }
        else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

} // namespace brovane::ble
