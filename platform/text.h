#pragma once
// UTF-8 and UTF-16 texts at the C boundaries of the native libraries, file names that every stick can hold, and the
// placeholders of the program's messages.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::platform {

// One code point as UTF-8, one to four bytes; a surrogate or a code past U+10FFFF becomes U+FFFD.
void appendUtf8(std::string& out, char32_t code);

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

// Why one segment of a path (a file or folder name, no '/') cannot be written as it stands on a FAT or NTFS stick,
// or be shown on one line as it is.
enum class PortableNameProblem {
    empty,
    notUtf8,
    control,            // C0 and C1 controls, DEL, line and paragraph separators, direction controls
    reservedCharacter,  // \ : * ? " < > |
    trailingDotOrSpace, // "a." and "a " both become "a" there; a name of dots alone too
    deviceName,         // CON, PRN, AUX, NUL, COM1..9, LPT1..9, with any extension, in any letter case
    tooLong,            // over 255 bytes
};
std::optional<PortableNameProblem> portableNameProblem(std::string_view segment);

// A name from outside made one segment that every stick holds: controls and bytes that are not UTF-8 dropped, the
// characters Windows forbids (and "/") as "_", blanks in front and dots and blanks at the end removed, a reserved
// device name given "_" in front, at most 255 bytes (cut between characters); "_" when nothing is left.
std::string portableFileName(std::string_view name);

// A name as one safe line of a message: every control, direction or line character and every byte that is not
// UTF-8 is written as \xNN or \u{XXXX}, and a backslash as two, so no name can forge or hide a line of a log or a
// dialog.
std::string escapedName(std::string_view name);

// Replaces every "{name}" whose name is a parameter by its value, and "{name|one|other}" by `one` where that
// parameter is "1" and by `other` for any other count; any other brace stays as it is. No lookup: the layers that
// translate fill the text of the chosen language, those below them the source text.
std::string fillPlaceholders(std::string_view text, const std::vector<std::pair<std::string, std::string>>& params);

} // namespace brovane::platform
