/*
 * Turns a picked path into a set folder, tells which kind of set it is, and lists the regular
 * files inside it. Names are compared with ASCII letters folded to one case, and the order in
 * which the disk returns entries is kept out of the results by sorting or by rules that do not
 * depend on it. The folder walk hands its relative paths to SetFileNames, which sorts them into an
 * index by case-blind key; lookups search that index, and the clashes found while building it
 * become warnings after those of the walk. The path confinement check works on text alone and
 * reads nothing from disk.
 */
#include "app/formats/set_folder.h"

#include "app/formats/hashing.h"
#include "app/formats/korg_format_exception.h"

#include "platform/temporary_folders.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

namespace brovane::formats {

namespace fs = std::filesystem;

namespace {

// Bytes outside a to z pass through unchanged, so UTF-8 names stay intact and the result does not
// depend on the locale.
std::string upperAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

std::string lowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    // The strict comparison means a name that is nothing but the suffix, such as ".SET", does not
    // count; it also keeps the subtraction from wrapping for shorter names.
    return text.size() > suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string upperName(const fs::path& path)
{
    return upperAscii(path.filename().string());
}

// The last name of a path, ignoring a trailing separator ("X.SET/" names X.SET).
fs::path lastName(const fs::path& path)
{
    fs::path p = path;
    if (!p.has_filename() && p.has_parent_path()) {
        p = p.parent_path();
    }
    return p.filename();
}

bool isDirectoryNoThrow(const fs::path& path)
{
    // With the error code, a path that is missing or cannot be examined gives false instead of an
    // exception.
    std::error_code ec;
    return fs::is_directory(path, ec);
}

} // namespace

SetFolderKind detectSetFolderKind(const fs::path& path)
{
    const std::string name = upperAscii(lastName(path).string());
    if (endsWith(name, ".KST")) {
        return SetFolderKind::pa5xKst;
    }
    if (endsWith(name, ".SET")) {
        return SetFolderKind::pa4xSet;
    }
    if (!isDirectoryNoThrow(path)) {
        return SetFolderKind::unknown;
    }
    static constexpr std::array<std::string_view, 6> kPa4xFolders{"STYLE",    "SOUND", "PCM",
                                                                  "MULTISMP", "PAD",   "PERFORM"};
    bool pa4x = false;
    for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
        const std::string entryName = upperName(entry.path());
        if (endsWith(entryName, ".KST")) {
            return SetFolderKind::pa5xKst;
        }
        std::error_code ec;
        if (entry.is_directory(ec) &&
            std::find(kPa4xFolders.begin(), kPa4xFolders.end(), entryName) != kPa4xFolders.end()) {
            // Only remembered, not returned: entries arrive in no fixed order, and a ".KST" entry
            // after a STYLE folder must still decide for pa5xKst.
            pa4x = true;
        }
    }
    return pa4x ? SetFolderKind::pa4xSet : SetFolderKind::unknown;
}

fs::path findSetFolder(const fs::path& picked, const SetFolderChooser& chooser)
{
    const fs::path name = lastName(picked);
    if (upperAscii(name.string()) == "STYLE") {
        // "X.SET/STYLE/" has an empty last name, so one parent step drops the separator and the
        // next gives "X.SET"; "X.SET/STYLE" needs just the second step.
        const fs::path parent = (picked.has_filename() ? picked : picked.parent_path()).parent_path();
        if (endsWith(upperAscii(parent.filename().string()), ".SET")) {
            return parent;
        }
    }
    if (!isDirectoryNoThrow(picked)) {
        return picked;
    }
    std::vector<fs::path> candidates;
    for (const fs::directory_entry& entry : fs::directory_iterator(picked)) {
        std::error_code ec;
        const bool isDir = entry.is_directory(ec);
        const std::string entryName = upperName(entry.path());
        // A style folder or bank found here wins even when set sub-folders were already collected,
        // so candidates count only once the whole listing has passed without one.
        if ((isDir && entryName == "STYLE") || (!isDir && endsWith(entryName, ".STY"))) {
            return picked;
        }
        if (isDir && (endsWith(entryName, ".SET") || endsWith(entryName, ".KST"))) {
            candidates.push_back(entry.path());
        }
    }
    if (candidates.empty()) {
        return picked;
    }
    // Directory order is unspecified; sorting gives the chooser a steady list and makes the first
    // candidate repeatable.
    std::sort(candidates.begin(), candidates.end(),
              [](const fs::path& a, const fs::path& b) { return lowerAscii(a.string()) < lowerAscii(b.string()); });
    if (candidates.size() == 1) {
        return candidates.front();
    }
    if (chooser) {
        return chooser(candidates).value_or(picked);
    }
    return candidates.front();
}

std::optional<std::string> confinedRelativePath(std::string_view relativePath)
{
    std::string path(relativePath);
    // Done before the split, so that "a\..\b" is seen as three segments and its ".." is refused.
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos ||
        path.find(':') != std::string::npos) {
        return std::nullopt;
    }
    std::size_t start = 0;
    // The bound includes the size so that a trailing separator is caught: for "a/" the second
    // round starts at 2, equal to the size, finds an empty segment and refuses the path.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = std::string_view(path).substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") {
            return std::nullopt;
        }
        start = end + 1;
    }
    return path;
}

SetFileNames::SetFileNames(std::vector<std::string> relativePaths) : m_paths(std::move(relativePaths))
{
    std::sort(m_paths.begin(), m_paths.end());
    // Exact repeats go first; otherwise a path listed twice would be reported as clashing with
    // itself.
    m_paths.erase(std::unique(m_paths.begin(), m_paths.end()), m_paths.end());
    m_keys.reserve(m_paths.size());
    for (const std::string& path : m_paths) {
        m_keys.emplace_back(pathKey(path), path);
    }
    // Stable, so that among equal keys the first path in sorted order stays first.
    std::stable_sort(m_keys.begin(), m_keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<std::string, std::string>> unique;
    unique.reserve(m_keys.size());
    for (auto& entry : m_keys) {
        if (!unique.empty() && unique.back().first == entry.first) {
            // Each further spelling is paired with the first one kept. Capitals sort before small
            // letters, so "PAD/USER01.PAD" is used and "pad/user01.pad" is passed over.
            m_clashes.emplace_back(unique.back().second, entry.second);
            continue;
        }
        unique.push_back(std::move(entry));
    }
    m_keys = std::move(unique);
    std::sort(m_clashes.begin(), m_clashes.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
}

std::optional<std::string> SetFileNames::find(std::string_view relativePath) const
{
    const std::string key = pathKey(relativePath);
    // The binary search relies on the constructor leaving m_keys sorted by key, with one entry per
    // key.
    const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), key,
                                     [](const auto& entry, const std::string& k) { return entry.first < k; });
    if (it == m_keys.end() || it->first != key) {
        return std::nullopt;
    }
    return it->second;
}

void refuseTemporarySaveFolder(const fs::path& folder)
{
    // Normalising by text turns "X/." into "X/", whose empty last name the next step removes, so
    // such spellings cannot hide the folder's name from the check.
    fs::path clean = folder.lexically_normal();
    if (!clean.has_filename()) {
        clean = clean.parent_path();
    }
    if (platform::isTemporarySaveFolderName(clean.filename().string())) {
        throw SetFileError(std::string(kTemporarySaveFolderText), folder);
    }
}

SetFolderListing listSetFolder(const fs::path& folder)
{
    std::error_code ec;
    // Follows links, so the set folder itself may be reached through one, unlike entries inside
    // it. An error that leaves the type undetermined is reported as missing too.
    const fs::file_status status = fs::status(folder, ec);
    if (!fs::exists(status)) {
        throw SetFileError(std::string(kMissingText), folder);
    }
    if (!fs::is_directory(status)) {
        throw SetFileError(std::string(kNotAFolderText), folder);
    }
    SetFolderListing listing;
    std::vector<std::string> files;
    fs::recursive_directory_iterator it(folder); // links to folders are not followed by default
    for (; it != fs::recursive_directory_iterator(); ++it) {
        const fs::directory_entry& entry = *it;
        const std::string relative = entry.path().lexically_relative(folder).generic_string();
        // The entry's own type, not its target's: a link to a regular file would otherwise be
        // listed as a file of the set.
        const fs::file_status own = entry.symlink_status();
        // The note and the lock file of a save that a kill stopped, until the next start takes them away: never part
        // of the set.
        if (relative == platform::kFinishedSaveMarkName || relative == platform::kTemporaryFolderLockName) {
            // The whole relative path was compared, so these names are skipped just at the top of
            // the set; deeper down they are ordinary entries.
            continue;
        }
        if (fs::is_symlink(own)) {
            listing.warnings.push_back(relative + ": " + std::string(kSkippedLinkWarning));
        }
        else if (fs::is_regular_file(own)) {
            files.push_back(relative);
        }
        else if (!fs::is_directory(own)) {
            listing.warnings.push_back(relative + ": " + std::string(kSkippedSpecialWarning));
        }
    }
    // Sorted before the clash warnings are added, which therefore follow as a group in their own
    // order.
    std::sort(listing.warnings.begin(), listing.warnings.end());
    listing.files = SetFileNames(std::move(files));
    for (const auto& [used, passedOver] : listing.files.caseClashes()) {
        listing.warnings.push_back(passedOver + ": " + std::string(kCaseClashWarning) + used);
    }
    return listing;
}

} // namespace brovane::formats
