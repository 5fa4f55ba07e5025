#pragma once
// Texts of the library: copying out to callers, error codes, the name rules that match ports to devices.
#include <cstdint>
#include <string>
#include <string_view>

namespace brovane::ble {

// Copies at most capacity - 1 units and a NUL when the buffer is given; returns the full length.
std::int32_t copyTextOut(std::u16string_view text, char16_t* buffer, std::int32_t capacity);

// "0x" and eight uppercase hexadecimal digits of the code taken as unsigned 32-bit.
std::u16string hresultText(std::uint32_t code);

// Maps A-Z to a-z only; every other unit stays as it is.
std::u16string lowercaseText(std::u16string_view text);

// Lower-cased, cut at the last " (bluetooth", without trailing blanks: a port "Keys (Bluetooth MIDI IN)" and a
// device "Keys" get the same name.
std::u16string normalizePortName(std::u16string_view name);

// Twelve uppercase hexadecimal digits.
std::u16string addressText(std::uint64_t address);

// The value of the leading hexadecimal digits; 0 without any.
std::uint64_t parseHexAddress(std::u16string_view text);

} // namespace brovane::ble
