/*
 * Cleaning and checking share one list of forbidden characters: cleanFileName replaces them,
 * isUnsafeFileName refuses them. bankFileName tries the USER/FAVORITE pattern first and falls back
 * on cleaning, while normalizeSetFolderName always cleans first. Both append the extension last,
 * so it is never altered itself.
 */
#include "app/convert/file_name_rules.h"

#include "app/players/style_names.h"
#include "app/shell/text_helpers.h"

namespace brovane::convert {

namespace {

constexpr std::string_view kForbidden = "\\/:*?\"<>|";

bool isReservedDeviceName(std::string_view name)
{
    const std::string upper = shell::upperAscii(name);
    for (std::string_view word : {"CON", "PRN", "AUX", "NUL"})
        if (upper == word)
            return true;
    // The numbered devices are exactly four characters long, so "COM10" passes as an ordinary
    // name.
    if (upper.size() != 4)
        return false;
    const std::string_view stem = std::string_view(upper).substr(0, 3);
    return (stem == "COM" || stem == "LPT") && upper[3] >= '0' && upper[3] <= '9';
}

} // namespace

const std::regex& userFavoriteBankPattern()
{
    // Compiled once, on the first call, then shared by all callers.
    static const std::regex pattern("^(USER|FAVORITE)\\s*(\\d+)$", std::regex::ECMAScript | std::regex::icase);
    return pattern;
}

std::string cleanFileName(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (kForbidden.find(c) != std::string_view::npos)
            c = '_';
    return std::string(shell::trimmed(out));
}

bool isUnsafeFileName(std::string_view name)
{
    if (name.empty() || name.back() == '.')
        return true;
    if (name.find_first_of(kForbidden) != std::string_view::npos)
        return true;
    return isReservedDeviceName(name);
}

std::string bankFileName(std::string_view name, std::string_view extension)
{
    const std::string trimmedName(shell::trimmed(name));
    std::smatch match;
    // match keeps iterators into trimmedName, so that string must live until both groups are read.
    if (std::regex_match(trimmedName, match, userFavoriteBankPattern())) {
        std::string digits = match[2].str();
        // Pads to at least two digits: "3" becomes "03", while "10" and "123" stay.
        if (digits.size() < 2)
            digits.insert(0, 2 - digits.size(), '0');
        return shell::upperAscii(match[1].str()) + digits + std::string(extension);
    }
    return cleanFileName(players::safeStyleFileName(name)) + std::string(extension);
}

std::optional<std::string> normalizeSetFolderName(std::string_view name, std::string_view extension)
{
    std::string c = cleanFileName(name);
    const std::string upperExtension = shell::upperAscii(extension);
    if (!upperExtension.empty() && shell::upperAscii(c).ends_with(upperExtension))
        c.resize(c.size() - extension.size());
    // Runs after the extension is cut, which can expose new trailing characters: "Mix. .set"
    // becomes "Mix. ", then "Mix".
    while (!c.empty() && (c.back() == '.' || c.back() == ' '))
        c.pop_back();
    if (c.empty())
        return std::nullopt;
    return c + std::string(extension);
}

} // namespace brovane::convert
