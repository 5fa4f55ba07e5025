#pragma once
// UTF-8 and UTF-16 texts at the C boundaries of the native libraries.

#include <cstdint>
#include <string>

namespace brovane::platform {

// A null text gives the empty text. Malformed UTF-8 becomes U+FFFD.
std::u16string utf8ToUtf16(const char* text);
// A null text gives the empty text. A lone surrogate becomes U+FFFD.
std::string utf16ToUtf8(const char16_t* text);
std::string utf16ToUtf8(const std::u16string& text);

// Copies `text` into a caller's buffer: nothing for a null buffer or a capacity below 1, otherwise at most
// capacity - 1 units and a NUL.
void copyText(const std::u16string& text, char16_t* buffer, std::int32_t capacity);

// "message (0xcode)", the code in lower-case hexadecimal without leading zeros.
std::u16string withCode(const std::u16string& message, std::uint32_t code);

} // namespace brovane::platform
