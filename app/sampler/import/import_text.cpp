/*
 * Checks, repairs and parses text taken from instrument files. The functions share no state and
 * need no order of calls. Bad input is reported in the result: a flag for control characters,
 * U+FFFD in place of malformed UTF-8, and an empty optional for a bad number.
 */
#include "app/sampler/import/import_text.h"

#include "app/shell/text_helpers.h"
#include "platform/text.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace brovane::sampler {

bool hasControlCharacter(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // C1 controls are encoded as C2 80 to C2 9F, so C2 needs its next byte; C2 A0 passes.
        if (c < 0x20 || c == 0x7F ||
            (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
             static_cast<unsigned char>(text[i + 1]) <= 0x9F)) {
            return true;
        }
    }
    return false;
}

std::string validUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        std::uint32_t minimum = 0;
        if (lead < 0x80) {
            length = 1;
        }
        else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            minimum = 0x80;
        }
        else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            minimum = 0x800;
        }
        else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            minimum = 0x10000;
        }
        bool good = length > 0 && i + length <= bytes.size();
        // The mask keeps the lead's payload bits: E2 82 AC starts from 2 and ends as 0x20AC.
        std::uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t k = 1; good && k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            good = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3Fu);
        }
        // Refuses overlong forms, such as E0 80 80 giving 0 below 0x800, and surrogates, such as
        // ED A0 80.
        good = good && code >= minimum && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (good) {
            out.append(bytes.substr(i, length));
            i += length;
        }
        else {
            out += "\xEF\xBF\xBD";
            // Skipping one byte keeps valid text after a broken sequence: E2 82 41 becomes two
            // U+FFFD and "A".
            ++i;
        }
    }
    return out;
}

std::optional<double> decimalNumber(std::string_view raw)
{
    const std::string text = shell::trimmed(raw);
    std::string_view digits(text);
    // from_chars takes a minus but no plus, so the plus is dropped here; "+-5" must not then pass
    // as -5.
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && digits.front() == '-') {
            return std::nullopt;
        }
    }
    double value = 0.0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::general);
    // The end check refuses trailing text such as "12dB" or "0x10"; isfinite refuses the "inf" and
    // "nan" that from_chars accepts.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

void appendUtf8(std::string& out, std::uint32_t code)
{
    platform::appendUtf8(out, code == 0 ? char32_t{0xFFFD} : char32_t{code});
}

} // namespace brovane::sampler
