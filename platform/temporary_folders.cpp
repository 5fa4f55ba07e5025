#include "platform/temporary_folders.h"

#include "platform/file_io.h"
#include "platform/synth_folders.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brovane::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSavingMark = ".saving-";

bool isLowerHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

fs::path lockFileOf(const fs::path& folder)
{
    return folder / std::string(kTemporaryFolderLockName);
}

// The lock taken without waiting; -1 when another instance holds it. A missing lock file counts as not held.
int tryLock(const fs::path& folder, bool& held)
{
    held = false;
    const int fd = ::open(lockFileOf(folder).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        held = errno == EWOULDBLOCK;
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool isTemporarySaveFolderName(std::string_view name)
{
    const std::size_t digits = 8;
    if (name.size() <= kSavingMark.size() + digits)
        return false;
    const std::size_t mark = name.size() - digits - kSavingMark.size();
    if (name.substr(mark, kSavingMark.size()) != kSavingMark)
        return false;
    for (const char c : name.substr(name.size() - digits))
        if (!isLowerHex(c))
            return false;
    return true;
}

bool isOwnTemporaryFolderName(std::string_view name)
{
    const auto startsWith = [name](std::string_view prefix) {
        return name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix;
    };
    return isTemporarySaveFolderName(name) || startsWith(kSelfTestFolderPrefix) || startsWith(kTimeSliceFolderPrefix) ||
           startsWith(kMultisampleFolderPrefix) || startsWith(kSamplerLibraryFolderPrefix) ||
           startsWith(kSynthSetLoadFolderPrefix);
}

TemporaryFolderLock::TemporaryFolderLock(const fs::path& folder) : m_file(lockFileOf(folder))
{
    m_fd = ::open(m_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        throw fs::filesystem_error("cannot create lock file", m_file, std::error_code(errno, std::generic_category()));
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        throw fs::filesystem_error("cannot lock", m_file, std::error_code(error, std::generic_category()));
    }
}

TemporaryFolderLock::~TemporaryFolderLock()
{
    release();
}

void TemporaryFolderLock::release()
{
    if (m_fd < 0)
        return;
    // Unlinked while still locked: no other instance can take the folder for a leftover in between.
    ::unlink(m_file.c_str());
    ::close(m_fd);
    m_fd = -1;
}

void TemporaryFolderLock::follow(const fs::path& folder)
{
    m_file = lockFileOf(folder);
}

bool temporaryFolderIsHeld(const fs::path& folder)
{
    bool held = false;
    const int fd = tryLock(folder, held);
    if (fd >= 0)
        ::close(fd);
    return held;
}

namespace {

constexpr std::string_view kMarkHead = "brovane-saved 1";

fs::path markOf(const fs::path& folder)
{
    return folder / std::string(kFinishedSaveMarkName);
}

// A name of a sibling, never a path that leads elsewhere.
bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool isOwnRealFolder(const fs::path& folder)
{
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

bool entryExists(const fs::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// How long ago the note was written: a save still on its way has a fresh one.
bool markIsOlderThan(const fs::path& folder, std::chrono::seconds maxAge)
{
    std::error_code ec;
    const auto written = fs::last_write_time(markOf(folder), ec);
    return !ec && fs::file_time_type::clock::now() - written >= maxAge;
}

bool hasLockFile(const fs::path& folder)
{
    struct stat info {};
    return ::lstat(lockFileOf(folder).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Whether the save that left the folder is over: its lock file held by no one (the save held it through all its
// steps, so its owner is gone), else, for a folder without one, a note older than maxAge.
bool saveOwnerIsGone(const fs::path& folder, std::chrono::seconds maxAge)
{
    if (hasLockFile(folder))
        return !temporaryFolderIsHeld(folder);
    return markIsOlderThan(folder, maxAge);
}

// The lock file a dead save left in a folder now in place; never one a running instance holds.
void removeDeadLockFile(const fs::path& folder)
{
    if (hasLockFile(folder) && !temporaryFolderIsHeld(folder) && ::unlink(lockFileOf(folder).c_str()) != 0 &&
        errno != ENOENT)
        throwErrno("cannot remove", lockFileOf(folder));
}

// The finished new folder of the save that the note describes (its note names it as the temporary folder).
bool isFinishedTemporary(const fs::path& folder, const FinishedSave& save)
{
    return folder.filename().string() == save.temporary;
}

// A name beside `wanted` that is free: the wanted one, else "-2", "-3" and so on.
fs::path freeName(const fs::path& wanted)
{
    if (!entryExists(wanted))
        return wanted;
    for (int n = 2;; ++n) {
        fs::path candidate = wanted;
        candidate += "-" + std::to_string(n);
        if (!entryExists(candidate))
            return candidate;
    }
}

// The folder in place under the save's final name: its swap is finished, then its note goes.
void finishInPlace(const fs::path& place, const fs::path& target, const FinishedSave& save)
{
    if (isPlainName(save.temporary)) {
        const fs::path temporary = place / save.temporary;
        // Under the temporary name after a swap: the old folder, unless it is the finished new one itself.
        const auto itsMark = readFinishedSaveMark(temporary);
        if (isOwnRealFolder(temporary) && !(itsMark && isFinishedTemporary(temporary, *itsMark)) &&
            !temporaryFolderIsHeld(temporary)) {
            if (save.keepOld && isPlainName(save.oldFolder))
                renameNoReplace(temporary, freeName(place / save.oldFolder));
            else if (!save.keepOld)
                fs::remove_all(temporary);
        }
    }
    // Where the old folder was renamed before the new one went in, and the save does not keep it.
    if (!save.keepOld && isPlainName(save.oldFolder) && isOwnRealFolder(place / save.oldFolder))
        fs::remove_all(place / save.oldFolder);
    removeDeadLockFile(target);
    removeFinishedSaveMark(target);
    syncFolder(place);
}

// True while the folder is part of a save that is not finished: a finished new folder whose final name is empty, or
// the old folder under the temporary name that the note in the folder in place names.
bool isPartOfUnfinishedSave(const fs::path& place, const fs::path& folder)
{
    if (const auto save = readFinishedSaveMark(folder);
        save && isFinishedTemporary(folder, *save) && isPlainName(save->target) && !entryExists(place / save->target))
        return true;
    const std::string name = folder.filename().string();
    if (!isTemporarySaveFolderName(name))
        return false;
    const std::string target = name.substr(0, name.size() - kSavingMark.size() - 8);
    const auto inPlace = readFinishedSaveMark(place / target);
    return inPlace && inPlace->temporary == name && inPlace->target == target;
}

// The newest "<target>.backup-<stamp>[-n]" in the place, by its stamp and then its number.
std::optional<fs::path> newestBackupOf(const fs::path& place, const std::string& target)
{
    const std::string prefix = target + std::string(kBackupMark);
    std::optional<fs::path> newest;
    std::pair<std::string, long> newestKey;
    std::error_code ec;
    for (fs::directory_iterator it(place, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix) || !isOwnRealFolder(it->path()))
            continue;
        const std::string rest = name.substr(prefix.size());
        const std::size_t dash = rest.find('-');
        std::pair<std::string, long> key{rest.substr(0, dash), 1};
        if (dash != std::string::npos)
            key.second = std::strtol(rest.c_str() + dash + 1, nullptr, 10);
        if (!newest || key > newestKey) {
            newest = it->path();
            newestKey = key;
        }
    }
    return newest;
}

} // namespace

void writeFinishedSaveMark(const fs::path& folder, const FinishedSave& save)
{
    std::string text(kMarkHead);
    text += '\0';
    for (const std::string* field : {&save.target, &save.temporary, &save.oldFolder}) {
        text += *field;
        text += '\0';
    }
    text += save.keepOld ? "keep" : "discard";
    text += '\0';
    const fs::path file = markOf(folder);
    // Never through one that came in with the folder's files (a link to the note of a set a kill left it in).
    if (::unlink(file.c_str()) != 0 && errno != ENOENT)
        throwErrno("cannot remove", file);
    Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0)
        throwErrno("cannot create file", file);
    writeAll(fd.get(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), file);
    if (::fsync(fd.get()) != 0)
        throwErrno("cannot flush", file);
    syncFolder(folder);
}

std::optional<FinishedSave> readFinishedSaveMark(const fs::path& folder)
{
    const fs::path file = markOf(folder);
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > 4 * 4096)
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> fields;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\0', start);
        if (end == std::string::npos)
            return std::nullopt; // cut short: never written whole
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (fields.size() != 5 || fields[0] != kMarkHead || (fields[4] != "keep" && fields[4] != "discard"))
        return std::nullopt;
    return FinishedSave{fields[1], fields[2], fields[3], fields[4] == "keep"};
}

void removeFinishedSaveMark(const fs::path& folder)
{
    if (::unlink(markOf(folder).c_str()) != 0 && errno != ENOENT)
        throwErrno("cannot remove", markOf(folder));
    syncFolder(folder);
}

namespace {

// finishInterruptedSaves over some of one place's entries.
void finishSavesAmong(const fs::path& place, const std::vector<fs::path>& folders, std::chrono::seconds maxAge,
                      std::vector<fs::path>& finished)
{
    for (const fs::path& folder : folders) {
        try {
            const auto save = readFinishedSaveMark(folder);
            if (!save || !isPlainName(save->target) || !isOwnRealFolder(folder) || !saveOwnerIsGone(folder, maxAge))
                continue;
            const fs::path target = place / save->target;
            if (isFinishedTemporary(folder, *save)) {
                // A save stopped between its two renames: the new folder is whole, its name is empty.
                if (entryExists(target))
                    continue; // it never went in: the old folder is whole in place; the sweep removes this one
                renameNoReplace(folder, target);
                syncFolder(place);
                finishInPlace(place, target, *save);
                finished.push_back(target);
            }
            else if (folder.filename().string() == save->target) {
                finishInPlace(place, target, *save);
                finished.push_back(target);
            }
        }
        catch (const std::exception&) {
            // Left as it is: the next start tries again, and nothing of it is removed meanwhile.
        }
    }
    // A save stopped before its folder was whole, after the old folder had left the set's name (or one by a
    // program that wrote no note): the old folder goes back.
    for (const fs::path& folder : folders) {
        try {
            const std::string name = folder.filename().string();
            if (!isTemporarySaveFolderName(name) || !isOwnRealFolder(folder) || readFinishedSaveMark(folder))
                continue;
            const std::string target = name.substr(0, name.size() - kSavingMark.size() - 8);
            if (entryExists(place / target))
                continue;
            if (hasLockFile(folder)) {
                if (temporaryFolderIsHeld(folder))
                    continue;
            }
            else {
                std::error_code timeError;
                const auto changed = fs::last_write_time(folder, timeError);
                if (timeError || fs::file_time_type::clock::now() - changed < maxAge)
                    continue;
            }
            if (const auto backup = newestBackupOf(place, target)) {
                renameNoReplace(*backup, place / target);
                syncFolder(place);
                finished.push_back(place / target);
            }
        }
        catch (const std::exception&) {
        }
    }
}

constexpr std::string_view kRegistryHead = "brovane-pending-save 1";

} // namespace

std::vector<fs::path> finishInterruptedSaves(const std::vector<fs::path>& places, std::chrono::seconds maxAge)
{
    std::vector<fs::path> finished;
    for (const fs::path& place : places) {
        std::vector<fs::path> folders;
        std::error_code ec;
        for (fs::directory_iterator it(place, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            folders.push_back(it->path());
        finishSavesAmong(place, folders, maxAge, finished);
    }
    return finished;
}

fs::path pendingSaveRegistry()
{
    return programSettingsFile().parent_path() / "Pending saves";
}

std::optional<fs::path> registerPendingSave(const fs::path& temporary, const FinishedSave& save)
{
    try {
        const fs::path registry = pendingSaveRegistry();
        fs::create_directories(registry);
        std::string text(kRegistryHead);
        text += '\0';
        for (const std::string& field : {fs::absolute(temporary).parent_path().string(), save.target, save.temporary}) {
            text += field;
            text += '\0';
        }
        std::string pattern = (registry / "save-XXXXXX").string();
        Fd fd(::mkstemp(pattern.data()));
        if (fd.get() < 0)
            throwErrno("cannot create file", registry);
        const fs::path entry(pattern);
        try {
            writeAll(fd.get(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), entry);
            if (::fsync(fd.get()) != 0)
                throwErrno("cannot flush", entry);
            syncFolder(registry);
        }
        catch (...) {
            ::unlink(entry.c_str());
            throw;
        }
        return entry;
    }
    catch (const std::exception&) {
        return std::nullopt;
    }
}

void unregisterPendingSave(const std::optional<fs::path>& entry)
{
    if (!entry)
        return;
    ::unlink(entry->c_str());
    try {
        syncFolder(entry->parent_path());
    }
    catch (const std::exception&) {
    }
}

std::vector<fs::path> finishRegisteredSaves(const fs::path& registry, std::chrono::seconds maxAge)
{
    std::vector<fs::path> finished;
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(registry, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        entries.push_back(it->path());
    for (const fs::path& entry : entries) {
        try {
            struct stat info {};
            if (::lstat(entry.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
                !entry.filename().string().starts_with("save-"))
                continue;
            const std::string text = readRegularFile(entry, 3 * 4096);
            std::vector<std::string> fields;
            for (std::size_t start = 0; start < text.size();) {
                const std::size_t end = text.find('\0', start);
                if (end == std::string::npos)
                    break;
                fields.push_back(text.substr(start, end - start));
                start = end + 1;
            }
            // Cut short (killed while it was written): its save had not begun its renames.
            if (fields.size() != 4 || fields[0] != kRegistryHead) {
                unregisterPendingSave(entry);
                continue;
            }
            const fs::path place = fields[1];
            if (!place.is_absolute() || !isPlainName(fields[2]) || !isPlainName(fields[3]) ||
                !isTemporarySaveFolderName(fields[3])) {
                unregisterPendingSave(entry);
                continue;
            }
            const fs::path target = place / fields[2];
            const fs::path temporary = place / fields[3];
            if (!entryExists(place))
                continue; // a drive not mounted now: the word stays for a start that sees it
            finishSavesAmong(place, {temporary, target}, maxAge, finished);
            // A finished folder whose save never went in (the old set is whole in place) is what is left of it.
            if (const auto save = readFinishedSaveMark(temporary); save && isFinishedTemporary(temporary, *save) &&
                                                                   entryExists(target) && isOwnRealFolder(temporary) &&
                                                                   saveOwnerIsGone(temporary, maxAge))
                fs::remove_all(temporary);
            const bool over = !readFinishedSaveMark(target) && !readFinishedSaveMark(temporary) &&
                              !(entryExists(temporary) && temporaryFolderIsHeld(temporary));
            if (over)
                unregisterPendingSave(entry);
        }
        catch (const std::exception&) {
            // The word stays: the next start tries again.
        }
    }
    return finished;
}

std::vector<fs::path> removeStaleTemporaryFolders(const std::vector<fs::path>& places, std::chrono::seconds maxAge)
{
    return removeStaleTemporaryFolders(places, maxAge, isOwnTemporaryFolderName);
}

std::vector<fs::path> removeStaleTemporaryFolders(const std::vector<fs::path>& places, std::chrono::seconds maxAge,
                                                  const std::function<bool(std::string_view name)>& isOwnName)
{
    finishInterruptedSaves(places, maxAge);
    std::vector<fs::path> removed;
    const auto now = fs::file_time_type::clock::now();
    for (const fs::path& place : places) {
        std::error_code ec;
        fs::directory_iterator it(place, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const fs::path folder = it->path();
            if (!isOwnName(folder.filename().string()))
                continue;
            // A real folder of this user: never a link, never what another user left in a shared temporary folder.
            struct stat info {};
            if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
                continue;
            std::error_code statError;
            const auto changed = fs::last_write_time(folder, statError);
            if (statError || now - changed < maxAge)
                continue;
            if (isPartOfUnfinishedSave(place, folder) || entryExists(folder / std::string(kLoadNoteName)))
                continue;
            bool held = false;
            const int fd = tryLock(folder, held);
            if (held)
                continue;
            std::error_code removeError;
            fs::remove_all(folder, removeError);
            if (fd >= 0)
                ::close(fd);
            if (!removeError)
                removed.push_back(folder);
        }
    }
    return removed;
}

fs::path makeOwnTemporaryFolder(std::string_view prefix, const fs::path& place)
{
    std::string pattern = (place / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp makes the folder with mode 0700 under a name no one had, so nothing can be planted in it.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw fs::filesystem_error("cannot create a temporary folder", place,
                                   std::error_code(errno, std::generic_category()));
    return fs::path(pattern);
}

LockedTemporaryFolder::LockedTemporaryFolder(std::string_view prefix, const fs::path& place, std::string_view workName)
    : m_folder(makeOwnTemporaryFolder(prefix, place)), m_work(m_folder / workName)
{
    try {
        m_lock.emplace(m_folder);
        fs::create_directory(m_work);
    }
    catch (...) {
        removeAll();
        throw;
    }
}

LockedTemporaryFolder::~LockedTemporaryFolder()
{
    removeAll();
}

void LockedTemporaryFolder::removeAll() noexcept
{
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
    m_lock.reset();
}

} // namespace brovane::platform
