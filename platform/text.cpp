/*
 * Converts text between UTF-8 and UTF-16 and makes names fit for disks and for messages. The two
 * directions of conversion repair bad input with U+FFFD through the append helpers, so a
 * conversion goes on to the end of its text. The name functions instead decode strictly with
 * codePointAt, which reports a malformed sequence and leaves each caller to refuse, drop or escape
 * it. They share one notion of a control character, and the check and the repair of file names
 * share one test for device names. The functions hold no state between calls.
 */
#include "platform/text.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace brovane::platform {
namespace {

// Takes a code point already known to be at most U+10FFFF. Above U+FFFF it is split into a
// surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper ten bits 0x3D give D83D and lower
// ten bits 0x200 give DE00.
void appendUtf16(std::u16string& out, char32_t c)
{
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    }
    else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

constexpr char32_t kReplacement = 0xFFFD;

} // namespace

void appendUtf8(std::string& out, char32_t code)
{
    // Replaced before the length is chosen, so the branches below see only encodable values and
    // four bytes are enough.
    if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        code = kReplacement;
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    }
    else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
    else if (code < 0x10000) {
        // U+20AC, for example, becomes E2 82 AC: the top four bits go in the lead byte, then six
        // bits in each following byte.
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
    else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

std::u16string utf8ToUtf16(const char* text)
{
    std::u16string out;
    if (text == nullptr)
        return out;
    // Read as unsigned bytes, since a plain char may be signed and would spoil the comparison with
    // 0x80.
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        const unsigned char lead = *p;
        int extra = 0;
        char32_t c = 0;
        if (lead < 0x80) {
            c = lead;
        }
        else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            c = lead & 0x1F;
        }
        else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            c = lead & 0x0F;
        }
        else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            c = lead & 0x07;
        }
        else {
            // A stray continuation byte or an impossible lead costs one byte and gives one
            // replacement, so decoding picks up again at the next byte.
            appendUtf16(out, kReplacement);
            ++p;
            continue;
        }
        ++p;
        bool ok = true;
        for (int i = 0; i < extra; ++i) {
            // The byte that breaks a sequence is not consumed; the outer loop reads it again as a
            // possible lead. E2 41 therefore gives U+FFFD and then "A".
            if ((*p & 0xC0) != 0x80) { // also stops at the terminating NUL
                ok = false;
                break;
            }
            c = (c << 6) | (*p & 0x3F);
            ++p;
        }
        // The smallest code point that needs each number of continuation bytes, indexed by
        // `extra`. An overlong form falls below it: C0 80 decodes to 0, less than 0x80, and
        // becomes a single U+FFFD.
        static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (!ok || c < kLeast[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = kReplacement;
        appendUtf16(out, c);
    }
    return out;
}

std::string utf16ToUtf8(const std::u16string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // The test on i + 1 comes before the reads of the next unit, so a high surrogate at the
        // end of the text counts as a lone one.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::string utf16ToUtf8(const char16_t* text)
{
    return text == nullptr ? std::string() : utf16ToUtf8(std::u16string(text));
}

void copyText(const std::u16string& text, char16_t* buffer, std::int32_t capacity)
{
    // Checked before the cast below, where a negative capacity would turn into a huge size. A
    // capacity of 1 leaves room for the NUL alone.
    if (buffer == nullptr || capacity < 1)
        return;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(capacity) - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = u'\0';
}

std::u16string withCode(const std::u16string& message, std::uint32_t code)
{
    // A 32-bit code has at most eight hexadecimal digits, so these and the NUL fit.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%x", code);
    std::u16string out = message + u" (0x";
    for (const char* d = digits; *d != 0; ++d)
        out.push_back(static_cast<char16_t>(*d));
    out += u")";
    return out;
}

namespace {

// The code point of the well-formed UTF-8 sequence at `i` and its length; none for a byte that does not start one.
std::optional<std::pair<char32_t, std::size_t>> codePointAt(std::string_view text, std::size_t i)
{
    // `i` must lie inside the text. The view need not end in a NUL, so the length is checked
    // before any continuation byte is read.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return std::make_pair(char32_t{lead}, std::size_t{1});
    std::size_t length = 0;
    char32_t c = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0)
        length = 2, c = lead & 0x1Fu, least = 0x80;
    else if ((lead & 0xF0) == 0xE0)
        length = 3, c = lead & 0x0Fu, least = 0x800;
    else if ((lead & 0xF8) == 0xF0)
        length = 4, c = lead & 0x07u, least = 0x10000;
    else
        return std::nullopt;
    if (i + length > text.size())
        return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return std::nullopt;
        c = (c << 6) | (byte(i + k) & 0x3Fu);
    }
    // Refuses overlong forms, surrogates and values past the Unicode range, so a byte sequence
    // that passes is the only encoding of its character.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return std::nullopt;
    return std::make_pair(c, length);
}

// Characters that end or reorder a line on screen, or are not seen at all.
bool isControlCharacter(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

bool isDeviceName(std::string_view segment)
{
    // The part before the first dot, trailing blanks ignored, as Windows reads it.
    std::string stem(segment.substr(0, segment.find('.')));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    // Only ASCII letters are raised, independent of the locale. "nul .txt" has the stem "nul "
    // here, loses the blank and matches as "NUL".
    for (char& c : stem)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" || stem == "CONOUT$")
        return true;
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

} // namespace

std::optional<PortableNameProblem> portableNameProblem(std::string_view segment)
{
    if (segment.empty())
        return PortableNameProblem::empty;
    // The first problem found is the one reported, so the order of the checks decides the answer
    // for a name with several.
    for (std::size_t i = 0; i < segment.size();) {
        const auto point = codePointAt(segment, i);
        if (!point)
            return PortableNameProblem::notUtf8;
        if (isControlCharacter(point->first))
            return PortableNameProblem::control;
        i += point->second;
    }
    // A search by bytes is enough: in valid UTF-8, the bytes of a longer character are all 0x80 or
    // above and cannot match these.
    if (segment.find_first_of("\\:*?\"<>|") != std::string_view::npos)
        return PortableNameProblem::reservedCharacter;
    if (segment.back() == '.' || segment.back() == ' ')
        return PortableNameProblem::trailingDotOrSpace;
    if (isDeviceName(segment))
        return PortableNameProblem::deviceName;
    if (segment.size() > 255)
        return PortableNameProblem::tooLong;
    return std::nullopt;
}

std::string portableFileName(std::string_view name)
{
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        const auto point = codePointAt(name, i);
        if (!point) {
            // Only the one bad byte is skipped, so a valid character right after it is kept.
            ++i;
            continue;
        }
        const std::string_view character = name.substr(i, point->second);
        i += point->second;
        if (isControlCharacter(point->first))
            continue;
        if (out.size() + character.size() > 255)
            break;
        out += character.find_first_of("\\/:*?\"<>|") != std::string_view::npos ? std::string_view("_") : character;
    }
    // Trimmed after the cut at 255 bytes, because the cut itself can leave a dot or blank at the
    // end.
    while (!out.empty() && (out.back() == '.' || out.back() == ' '))
        out.pop_back();
    const std::size_t start = out.find_first_not_of(' ');
    out.erase(0, start == std::string::npos ? out.size() : start);
    if (out.empty())
        return "_";
    // Tested after trimming, since " con" becomes a device name only once its leading blank is
    // gone; it ends as "_con".
    if (isDeviceName(out))
        out.insert(out.begin(), '_');
    return out;
}

std::string escapedName(std::string_view name)
{
    std::string out;
    char hex[16];
    for (std::size_t i = 0; i < name.size();) {
        const auto point = codePointAt(name, i);
        if (!point) {
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(name[i])));
            out += hex;
            ++i;
            continue;
        }
        const char32_t c = point->first;
        if (c == '\\') {
            // Doubling keeps the result unambiguous: a name that holds the four characters \x0A
            // reads differently from one that holds a real line feed.
            out += "\\\\";
        }
        else if (c < 0x80 && isControlCharacter(c)) {
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(c));
            out += hex;
        }
        else if (isControlCharacter(c)) {
            std::snprintf(hex, sizeof hex, "\\u{%04X}", static_cast<unsigned>(c));
            out += hex;
        }
        else {
            out.append(name.substr(i, point->second));
        }
        i += point->second;
    }
    return out;
}

// Makes one pass from left to right and never scans inserted text again, so a value that itself
// contains "{name}" appears literally. If a name occurs twice in `params`, the first entry wins.
std::string fillPlaceholders(std::string_view text, const std::vector<std::pair<std::string, std::string>>& params)
{
    if (params.empty() || text.find('{') == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '{') {
            const std::size_t close = text.find('}', i + 1);
            if (close != std::string_view::npos) {
                const std::string_view name = text.substr(i + 1, close - i - 1);
                // "{n|one|other}": the form by the count, the same rule in every shipped language (one for 1).
                if (const auto bar = name.find('|'); bar != std::string_view::npos) {
                    const std::string_view count = name.substr(0, bar);
                    const std::string_view forms = name.substr(bar + 1);
                    const std::size_t second = forms.find('|');
                    const auto hit =
                        std::find_if(params.begin(), params.end(), [&](const auto& p) { return p.first == count; });
                    if (hit != params.end() && second != std::string_view::npos) {
                        // With "{n|file|files}", the value "1" gives "file" and "3" gives "files".
                        // The value is compared as text, so "01" takes the second form.
                        out += hit->second == "1" ? forms.substr(0, second) : forms.substr(second + 1);
                        i = close + 1;
                        continue;
                    }
                }
                // Also reached by a name with a bar whose count is unknown or whose second form is
                // absent; it is then looked up whole.
                const auto hit =
                    std::find_if(params.begin(), params.end(), [&](const auto& p) { return p.first == name; });
                if (hit != params.end()) {
                    out += hit->second;
                    i = close + 1;
                    continue;
                }
            }
        }
        // An unmatched brace is copied alone and the scan goes on just behind it, so in "{a{n}"
        // the inner "{n}" is still filled.
        out += text[i++];
    }
    return out;
}

} // namespace brovane::platform
