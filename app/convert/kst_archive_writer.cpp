#include "app/convert/kst_archive_writer.h"

#include "app/convert/file_name_rules.h"
#include "app/convert/pad_conversion.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/kst_archive.h"
#include "app/formats/kst_style.h"
#include "app/formats/set_folder.h"
#include "app/shell/user_error.h"
#include "platform/safe_file.h"

#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace brovane::convert {

namespace fs = std::filesystem;

namespace {

std::string digits(int value, int width)
{
    std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
    return text;
}

// Stored names are one byte per character; file names are UTF-8.
std::string storedNameAsText(std::string_view storedName)
{
    return formats::kstNameToText(storedName);
}

} // namespace

void checkKstArchiveFile(const fs::path& path, KstArchiveKind kind)
{
    const formats::SharedBytes bytes = formats::readFileBytes(path);
    if (kind == KstArchiveKind::style) {
        const formats::KstStyle style = formats::readKstStyle(path.filename().string(), bytes);
        if (style.error)
            throw std::logic_error(*style.error);
        return;
    }
    const formats::KstParsedNode parsed = formats::parseKstNode(bytes, 0);
    if (parsed.end != bytes.size())
        throw formats::KorgFormatException("KST: pema mbaron te " + std::to_string(parsed.end) + " nga " +
                                           std::to_string(bytes.size()));
}

void writeKstArchive(const fs::path& path, formats::ByteView bytes, KstArchiveKind kind)
{
    platform::writeNewFileSafely(path, bytes);
    checkKstArchiveFile(path, kind);
}

bool isUsableFileName(std::string_view name)
{
    return name != "." && name != ".." && !isUnsafeFileName(name);
}

std::string kstBankFolderName(std::string_view bankName, int position)
{
    const std::string folder = bankDisplayName(storedNameAsText(bankName));
    return isUsableFileName(folder) ? folder : "Bank " + digits(position, 2);
}

std::string kstStyleFileName(int slot, std::string_view storedName)
{
    const std::string name = digits(slot, 3) + " " + cleanFileName(storedNameAsText(storedName)) + ".stg";
    return isUsableFileName(name) ? name : digits(slot, 3) + " Style.stg";
}

std::string kstPadFileBase(int slot, std::string_view storedName)
{
    const std::string base = cleanFileName(storedNameAsText(storedName));
    return isUsableFileName(base) ? base : "Pad " + std::to_string(slot + 1);
}

std::string kstKeyboardSetFileBase(int slot, std::string_view storedName)
{
    const std::string base = cleanFileName(std::to_string(slot + 1) + " " + storedNameAsText(storedName));
    return isUsableFileName(base) ? base : "Keyboard Set " + std::to_string(slot + 1);
}

fs::path pathUnderTarget(const fs::path& target, const std::string& relativePath)
{
    const std::optional<std::string> confined = formats::confinedRelativePath(relativePath);
    if (!confined)
        throw shell::UserError("Shteg jashtë dosjes: {p}", {{"p", relativePath}});
    fs::path path = target;
    std::size_t start = 0;
    while (start <= confined->size()) {
        const std::size_t end = std::min(confined->find('/', start), confined->size());
        path /= confined->substr(start, end - start);
        std::error_code error;
        // A link inside the target could lead anywhere: nothing is written through one.
        if (fs::is_symlink(fs::symlink_status(path, error)))
            throw shell::UserError("Shteg jashtë dosjes: {p}", {{"p", relativePath}});
        start = end + 1;
    }
    return path;
}

std::string reportedErrorText(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const formats::SetFileError*>(&error))
        return std::string(own->what()) + ": " + own->path().string();
    return error.what();
}

} // namespace brovane::convert
