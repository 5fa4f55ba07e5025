/*
 * Resolves relative paths below a folder one name at a time, without regard to letter case. The
 * functions that join or look up a path first pass it through formats::confinedRelativePath and
 * throw when that gives nothing, so the disk is touched only after the check. The walk then looks
 * for each name inside the entry the name before it matched. The slot prefix helpers work on the
 * text of a name alone.
 */
#include "app/merge_screens/kst_folder_paths.h"

#include "app/formats/bytes.h"
#include "app/formats/hashing.h"
#include "app/formats/set_folder.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace brovane::merge_screens {

namespace fs = std::filesystem;

namespace {

// Empty pieces are dropped, so "STYLE//A/" gives "STYLE" and "A". An empty string gives no parts,
// and the walks of the callers then end at the folder itself.
std::vector<std::string> componentsOf(std::string_view confined)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= confined.size()) {
        const std::size_t slash = confined.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? confined.size() : slash;
        if (end > start)
            parts.emplace_back(confined.substr(start, end - start));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return parts;
}

// The entry of the folder named like `name` ignoring case, exact spelling first.
std::optional<fs::path> entryIgnoringCase(const fs::path& folder, const std::string& name)
{
    std::error_code error;
    const fs::path exact = folder / name;
    // symlink_status looks at the entry itself, so a link whose target is gone still counts as
    // holding the name.
    if (fs::symlink_status(exact, error).type() != fs::file_type::not_found && !error)
        return exact;
    // A missing entry can also arrive as an error code; that is the normal case and goes on to the
    // listing. Other errors must not pass for "not there", because newKstFolderPath takes that
    // answer as a free name.
    if (error && error != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("cannot test", exact, error);
    if (!fs::is_directory(fs::symlink_status(folder, error)))
        return std::nullopt;
    const std::string key = formats::pathKey(name);
    fs::directory_iterator it(folder, error);
    if (error)
        throw fs::filesystem_error("cannot list", folder, error);
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            throw fs::filesystem_error("cannot list", folder, error);
        if (formats::pathKey(it->path().filename().string()) == key)
            return it->path();
    }
    return std::nullopt;
}

} // namespace

fs::path confinedJoin(const fs::path& folder, std::string_view relativePath)
{
    const std::optional<std::string> confined = formats::confinedRelativePath(relativePath);
    if (!confined)
        throw pathOutsideFolderError(relativePath);
    return folder / fs::path(*confined);
}

shell::UserError pathOutsideFolderError(std::string_view relativePath)
{
    return shell::UserError("Rruga del jashtë dosjes: {p}", {{"p", std::string(relativePath)}});
}

// A zero byte is refused as well, since a system call that takes a C string would end the name
// there.
bool isSingleFolderName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::optional<fs::path> findIgnoringCase(const fs::path& folder, std::string_view relativePath)
{
    const std::optional<std::string> confined = formats::confinedRelativePath(relativePath);
    if (!confined)
        throw pathOutsideFolderError(relativePath);
    fs::path at = folder;
    for (const std::string& part : componentsOf(*confined)) {
        const std::optional<fs::path> next = entryIgnoringCase(at, part);
        if (!next)
            return std::nullopt;
        at = *next;
    }
    return at;
}

// Below a missing component nothing can exist, so from there on the names are appended without
// asking the disk. With only "STYLE" present, "Style/New/a.STG" becomes "STYLE/New/a.STG", which
// keeps a case-sensitive disk from getting a second style folder.
fs::path spellingOnDisk(const fs::path& folder, std::string_view relativePath)
{
    const std::optional<std::string> confined = formats::confinedRelativePath(relativePath);
    if (!confined)
        throw pathOutsideFolderError(relativePath);
    fs::path at = folder;
    bool onDisk = true;
    for (const std::string& part : componentsOf(*confined)) {
        if (onDisk) {
            if (const std::optional<fs::path> next = entryIgnoringCase(at, part)) {
                at = *next;
                continue;
            }
            onDisk = false;
        }
        at /= part;
    }
    return at;
}

void writeFileReplacing(const fs::path& path, std::span<const std::uint8_t> bytes)
{
    formats::writeFileBytes(path, bytes);
}

// With "set.kst" and "Set_2.KST" present, the base "Set" gives "Set_3.KST". Nothing is created
// here, so the name is free only until something else takes it.
fs::path newKstFolderPath(const fs::path& folder, const std::string& base)
{
    std::string name = base + ".KST";
    for (int number = 2; findIgnoringCase(folder, name); ++number)
        name = base + "_" + std::to_string(number) + ".KST";
    return folder / name;
}

bool hasSlotPrefix(std::string_view fileName)
{
    // The length test comes first because it guards the four indexes; the casts are needed because
    // isdigit is undefined for negative char values, such as bytes of accented letters.
    return fileName.size() >= 4 && std::isdigit(static_cast<unsigned char>(fileName[0])) &&
           std::isdigit(static_cast<unsigned char>(fileName[1])) &&
           std::isdigit(static_cast<unsigned char>(fileName[2])) && fileName[3] == ' ';
}

std::string withoutSlotPrefix(std::string_view fileName)
{
    return std::string(hasSlotPrefix(fileName) ? fileName.substr(4) : fileName);
}

// The width pads but does not cut: slot 7 gives "007 Name", while 1000 gives "1000 Name", which
// hasSlotPrefix does not take for a prefix.
std::string withSlotPrefix(int slot, std::string_view name)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", slot);
    return std::string(digits) + " " + std::string(name);
}

} // namespace brovane::merge_screens
