// The rules that turn typed names, folder names of a Pa5X set and style names into the Windows file and folder names
// of new sets and banks. Pure text functions: the same name always gives the same answer on every system, because the
// sets they name end up on the keyboard's FAT media.
#pragma once

#include <optional>
#include <regex>
#include <string>
#include <string_view>

namespace brovane::convert {

// USER or FAVORITE in any case, optional white space, digits, nothing else: group 1 the word, group 2 the digits.
const std::regex& userFavoriteBankPattern();

// Every character Windows forbids in a file name (\ / : * ? " < > |) as "_", then white space trimmed at both ends.
// Nothing else changes: trailing dots, control characters and letters outside ASCII stay.
std::string cleanFileName(std::string_view text);

// True for a name that is empty, ends with ".", holds a forbidden character, or is a reserved device name as a whole
// (CON, PRN, AUX, NUL, COM0..COM9, LPT0..LPT9 in any case). "CON.STY" and a trailing blank are not caught.
bool isUnsafeFileName(std::string_view name);

// The bank file of a bank or folder name: "USER03.STY" for "user 3", "FAVORITE10.STY" for "Favorite10"; any other
// name as its short plain-ASCII form with forbidden characters replaced. `extension` includes its dot.
std::string bankFileName(std::string_view name, std::string_view extension);

// The folder name of a new set from a typed name: cleaned, a typed extension (any case) not doubled, trailing dots
// and blanks removed, then the extension (".SET" or ".KST"). None when nothing is left: the caller refuses to save.
std::optional<std::string> normalizeSetFolderName(std::string_view name, std::string_view extension);

} // namespace brovane::convert
