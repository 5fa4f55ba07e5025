#pragma once
// Small text forms shared by many screens.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::shell {

// "C4" for note 60: sharps only, octave = note / 12 - 1 (rounded down).
std::string keyNoteName(int note);

// Below 1 GiB: MiB with one decimal and " MB"; else GiB with two decimals and " GB".
std::string formatMemorySize(std::uint64_t bytes);

// The parts with the separator between each two of them ("; " for lists of problems, ", " for names).
std::string joined(const std::vector<std::string>& parts, std::string_view separator);

// a-z in upper case and every other byte as it is, whatever the locale: UTF-8 names keep their letters.
std::string upperAscii(std::string_view text);

// A-Z in lower case and every other byte as it is, whatever the locale.
std::string lowerAscii(std::string_view text);

// The form in which a search compares names: lower case, and Latin letters without their marks ("Ç" and "ç" give
// "c", "ë" gives "e", "ß" gives "ss"), whatever the locale; other characters and bytes that are not UTF-8 stay.
std::string searchKey(std::string_view text);

// Without blanks, tabs, line ends, form feeds and vertical tabs at either end.
std::string trimmed(std::string_view text);

// Every control character (below 0x20, and 0x7F) as U+FFFD: a name from a device stays on one line and cannot
// steer a terminal or a report.
std::string withoutControlCharacters(std::string_view text);

// The text between double quotes, as names appear in messages.
std::string inQuotes(std::string_view text);

} // namespace brovane::shell
