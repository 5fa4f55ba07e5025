// Text forms the instrument readers share: the bytes of a text file as valid UTF-8, and the plain decimal numbers
// their attributes hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brovane::sampler {

// A C0 control (NUL included), DEL or a C1 control in UTF-8: never part of a path an instrument may name.
bool hasControlCharacter(std::string_view text);

// Malformed UTF-8 sequences become U+FFFD; everything else is kept byte for byte.
std::string validUtf8(std::string_view bytes);

// An optional sign, digits with an optional point, an optional exponent, blanks around: a finite number, else none.
// No hexadecimal, no "inf" or "nan".
std::optional<double> decimalNumber(std::string_view text);

// One code point as UTF-8; 0 (which no path or name may hold), a surrogate or a code past Unicode becomes U+FFFD.
void appendUtf8(std::string& out, std::uint32_t code);

} // namespace brovane::sampler
