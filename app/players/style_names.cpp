/*
 * Turns a style name into short ASCII text through a fixed chain of steps. Percent escapes are
 * decoded first; the result is then read as UTF-8, one character at a time, and each character is
 * replaced by ASCII text. Blanks are collapsed after that, so decoded ones count too. The cut
 * comes last, so the length limit applies to the transliterated text and not to the input.
 */
#include "app/players/style_names.h"

#include "app/shell/text_helpers.h"

#include <array>
#include <cstdint>
#include <optional>

namespace brovane::players {

namespace {

constexpr std::size_t kMaxLength = 16;

// а..я in alphabet order (ё is not among them).
constexpr std::array<std::string_view, 32> kRussian = {"a", "b",  "v",  "g",  "d", "e", "zh", "z", "i",  "j", "k",
                                                       "l", "m",  "n",  "o",  "p", "r", "s",  "t", "u",  "f", "h",
                                                       "c", "ch", "sh", "sh", "",  "y", "",   "e", "ju", "ja"};

std::optional<int> hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return std::nullopt;
}

std::string decodeEscapes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a "%4" at the end is copied as it is.
        if (text[i] == '%' && i + 2 < text.size()) {
            const auto high = hexValue(text[i + 1]);
            const auto low = hexValue(text[i + 2]);
            if (high && low) {
                const int value = *high * 16 + *low;
                // "%41" gives 4 * 16 + 1 = 65, an "A", while "%0A" gives 10 and stays as three
                // characters. The output is not scanned again, so "%2541" ends as "%41".
                if (value >= 32 && value <= 126) {
                    out += static_cast<char>(value);
                    i += 2;
                    continue;
                }
            }
        }
        out += text[i];
    }
    return out;
}

// One character of UTF-8 text from `at` on: its code point and its byte length; a byte that starts no valid
// sequence stands for itself with length 1 and no code point.
struct Decoded {
    std::optional<char32_t> codePoint;
    std::size_t length = 1;
};

Decoded decodeUtf8(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    // The smallest code point that needs this many bytes; a smaller value is an overlong form and
    // is turned down below.
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        least = 0x80;
    }
    else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        least = 0x800;
    }
    else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        least = 0x10000;
    }
    else {
        // A stray continuation byte or an invalid lead byte: the default length of 1 still moves
        // the caller's loop forward.
        return {};
    }
    if (at + length > text.size())
        return {};
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80)
            return {};
        value = (value << 6) | (byte(at + k) & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return {};
    return {value, length};
}

// What one character becomes.
std::string replacementFor(char32_t c)
{
    // The table index is the distance from U+0430: U+0436 gives 6, "zh". A capital's entry is
    // upper-cased whole, so U+0416 gives "ZH".
    if (c >= 0x0430 && c <= 0x044F)
        return std::string(kRussian[c - 0x0430]);
    if (c >= 0x0410 && c <= 0x042F)
        return shell::upperAscii(kRussian[c - 0x0410]);
    switch (c) {
    case U'ë':
        return "e";
    case U'Ë':
        return "E";
    case U'ç':
        return "c";
    case U'Ç':
        return "C";
    default:
        break;
    }
    if (c >= 32 && c <= 126)
        return std::string(1, static_cast<char>(c));
    // A character outside the basic plane is two UTF-16 units, and each gives its own mark.
    return c > 0xFFFF ? "__" : "_";
}

std::string collapseBlanks(std::string_view text)
{
    std::string out;
    bool pendingBlank = false;
    for (char c : text) {
        if (c == ' ') {
            // A blank is only remembered here and written when another character follows, which
            // drops trailing ones; leading ones are dropped because nothing has been written yet.
            pendingBlank = !out.empty();
            continue;
        }
        if (pendingBlank)
            out += ' ';
        pendingBlank = false;
        out += c;
    }
    return out;
}

} // namespace

std::string safeStyleFileName(std::string_view name)
{
    const std::string decoded = decodeEscapes(name);
    std::string mapped;
    for (std::size_t i = 0; i < decoded.size();) {
        const Decoded d = decodeUtf8(decoded, i);
        mapped += d.codePoint ? replacementFor(*d.codePoint) : "_";
        i += d.length;
    }
    std::string out = collapseBlanks(mapped);
    // The text is pure ASCII by now, so the cut cannot split a character, but it can leave a blank
    // at the end, which is taken off again.
    if (out.size() > kMaxLength) {
        out.resize(kMaxLength);
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
    }
    return out.empty() ? "STYLE" : out;
}

} // namespace brovane::players
