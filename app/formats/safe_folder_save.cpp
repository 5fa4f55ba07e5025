#include "app/formats/safe_folder_save.h"
#include "app/formats/hole_digest.h"

#include "app/formats/set_folder.h"
#include "platform/file_io.h"
#include "platform/sparse_copy.h"

#include "platform/temporary_folders.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>
#include <random>
#include <stdio.h>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace brovane::formats {

namespace fs = std::filesystem;

namespace {

using platform::Fd;
using platform::throwErrno;

void callHook(const SaveFaultHook& hook, SaveStep step, const fs::path& path)
{
    if (hook) {
        hook(step, path);
    }
}

fs::path absoluteResolved(const fs::path& path)
{
    return fs::weakly_canonical(fs::absolute(path)).lexically_normal();
}

// True when inner is outer or lies below it (both resolved).
bool isSameOrInside(const fs::path& inner, const fs::path& outer)
{
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty()) {
            continue; // trailing separator
        }
        if (i == inner.end() || *i != *o) {
            return false;
        }
    }
    return true;
}

fs::path makeTemporarySibling(const fs::path& target)
{
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[20];
        std::snprintf(suffix, sizeof suffix, ".saving-%08x", static_cast<unsigned>(random()));
        fs::path temp = target;
        temp += suffix;
        if (fs::create_directory(temp)) {
            return temp;
        }
    }
    throw fs::filesystem_error("cannot create a temporary folder", target,
                               std::make_error_code(std::errc::file_exists));
}

} // namespace

void renameNoReplace(const fs::path& from, const fs::path& to)
{
    platform::renameNoReplace(from, to);
}

namespace {

// A file system served by a program in user space (ntfs-3g, exfat-fuse and the like) may take a flush of the whole
// file system as done without handing it to that program; a flush of each file reaches it.
// One per thread, so that a container of 100,000 small files never clears a buffer for each, and writers on several
// threads never share one. Small enough to stay in a core's cache between the read and the write.
std::vector<std::uint8_t>& transferBuffer()
{
    thread_local std::vector<std::uint8_t> buffer(std::size_t{256} << 10);
    return buffer;
}

bool flushesFileByFile(int folderFd)
{
    constexpr long kFuseMagic = 0x65735546;
    struct statfs info {};
    return ::fstatfs(folderFd, &info) != 0 || static_cast<long>(info.f_type) == kFuseMagic;
}

} // namespace

FolderWriter::FolderWriter(fs::path root, SaveFaultHook hook) : m_root(std::move(root)), m_hook(std::move(hook))
{
    m_rootFd = ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_rootFd < 0) {
        throwErrno("cannot open folder", m_root);
    }
    m_folders.push_back(m_root);
}

FolderWriter::~FolderWriter()
{
    ::close(m_rootFd);
}

fs::path FolderWriter::prepare(const std::string& relativePath)
{
    const std::lock_guard guard(m_mutex);
    const fs::path path = m_root / fs::path(relativePath);
    fs::path folder = path.parent_path();
    std::vector<fs::path> created;
    while (folder != m_root && !fs::exists(folder)) {
        created.push_back(folder);
        folder = folder.parent_path();
    }
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
        fs::create_directory(*it);
        m_folders.push_back(*it);
    }
    return path;
}

int FolderWriter::createFile(const fs::path& path)
{
    callHook(m_hook, SaveStep::write, path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        throwErrno("cannot create file", path);
    }
    return fd;
}

void FolderWriter::finishFile(int fd, const fs::path& path)
{
    // A small file waits for the flush at the end, which hands the kernel all of them at once (far fewer requests than
    // one per file). A large one starts its way to the disk now, so the disk works while the next files are written;
    // a failure here shows again in that flush.
    constexpr off_t kEarlyWriteBack = off_t{8} << 20;
    if (::lseek(fd, 0, SEEK_CUR) >= kEarlyWriteBack) {
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    if (::close(fd) != 0) {
        throwErrno("cannot close", path);
    }
    const std::lock_guard guard(m_mutex);
    m_written.push_back(path);
}

void FolderWriter::record(const std::string& relativePath, const ContentDigest& digest)
{
    const std::lock_guard guard(m_mutex);
    m_record->insert_or_assign(relativePath, digest);
}

void FolderWriter::flushFiles()
{
    if (!flushesFileByFile(m_rootFd)) {
        callHook(m_hook, SaveStep::flush, m_root);
        // Since Linux 5.8 this reports any write-back error of the file system since m_rootFd was opened.
        if (::syncfs(m_rootFd) != 0) {
            throwErrno("cannot flush", m_root);
        }
        // A moved file may have been written, unflushed, before that; an error in its write-back may have been
        // reported to another flush of the file system since. Its own flush, on a new descriptor, still reports it.
        for (const fs::path& path : m_moved) {
            Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
            if (fd.get() < 0 || ::fsync(fd.get()) != 0) {
                throwErrno("cannot flush", path);
            }
        }
        return;
    }
    for (const fs::path& path : m_written) {
        callHook(m_hook, SaveStep::flush, path);
        // A new descriptor still reports a write-back error that no one has seen yet.
        Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (fd.get() < 0 || ::fsync(fd.get()) != 0) {
            throwErrno("cannot flush", path);
        }
    }
}

void FolderWriter::writeFile(const std::string& relativePath, std::span<const std::uint8_t> bytes)
{
    const fs::path path = prepare(relativePath);
    Fd fd(createFile(path));
    platform::writeAll(fd.get(), bytes.data(), bytes.size(), path);
    finishFile(fd.release(), path);
    if (m_record) {
        StreamingDigest digest;
        digest.add(ByteView(bytes.data(), bytes.size()));
        record(relativePath, digest.digest());
    }
}

void FolderWriter::writeStreamed(const std::string& relativePath,
                                 const std::function<std::size_t(std::uint8_t*, std::size_t)>& produce)
{
    const fs::path path = prepare(relativePath);
    Fd fd(createFile(path));
    std::vector<std::uint8_t>& buffer = transferBuffer();
    std::optional<StreamingDigest> digest;
    if (m_record)
        digest.emplace();
    for (std::size_t n = produce(buffer.data(), buffer.size()); n > 0; n = produce(buffer.data(), buffer.size())) {
        platform::writeAll(fd.get(), buffer.data(), n, path);
        if (digest)
            digest->add(ByteView(buffer.data(), n));
    }
    finishFile(fd.release(), path);
    if (digest)
        record(relativePath, digest->digest());
}

void FolderWriter::moveFile(const std::string& relativePath, const fs::path& source)
{
    struct stat from {};
    struct stat root {};
    if (::lstat(source.c_str(), &from) != 0 || !S_ISREG(from.st_mode) || ::stat(m_root.c_str(), &root) != 0 ||
        from.st_dev != root.st_dev) {
        copyFile(relativePath, source);
        return;
    }
    const fs::path path = prepare(relativePath);
    callHook(m_hook, SaveStep::write, path);
    // Never over a file already written: as the copy's exclusive create would refuse it.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS) {
            copyFile(relativePath, source);
            return;
        }
        throwErrno("cannot move file", source);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        throwErrno("cannot read file", path);
    }
    finishFile(fd, path);
    const std::lock_guard guard(m_mutex);
    m_moved.push_back(path);
}

void FolderWriter::linkFile(const std::string& relativePath, const fs::path& source)
{
    struct stat from {};
    if (::lstat(source.c_str(), &from) != 0 || !S_ISREG(from.st_mode)) {
        copyFile(relativePath, source);
        return;
    }
    const fs::path path = prepare(relativePath);
    callHook(m_hook, SaveStep::write, path);
    if (::link(source.c_str(), path.c_str()) != 0) {
        if (errno == EXDEV || errno == EPERM || errno == EMLINK || errno == EOPNOTSUPP || errno == ENOSYS) {
            copyFile(relativePath, source);
            return;
        }
        throwErrno("cannot link file", source);
    }
}

void FolderWriter::makeFolder(const std::string& relativePath)
{
    callHook(m_hook, SaveStep::write, m_root / fs::path(relativePath));
    // The parent folders of "<folder>/" are the folder itself and those above it.
    prepare(relativePath + "/");
}

void FolderWriter::copyFile(const std::string& relativePath, const fs::path& source)
{
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat info {};
    if (in.get() < 0 || ::fstat(in.get(), &info) != 0) {
        throwErrno("cannot read file", source);
    }
    const fs::path path = prepare(relativePath);
    Fd out(createFile(path));
    // Only the regions that hold data are read and written: a sparse file of gigabytes stays a few kilobytes on the
    // disk of the new set, and its copy reads no gigabytes of zeros.
    if (!m_record) {
        platform::copyKeepingHoles(in.get(), out.get(), info.st_size, source, path);
        finishFile(out.release(), path);
        return;
    }
    // Recording needs the bytes in hand: they pass through a buffer that stays in the processor's cache, and the
    // holes count as the zeros they read as, neither read nor written.
    StreamingDigest digest;
    std::vector<std::uint8_t>& buffer = transferBuffer();
    off_t digested = 0;
    const auto addZeros = [&](off_t until) {
        addZeroBytes(digest, static_cast<std::uint64_t>(std::max<off_t>(until - digested, 0)));
        digested = std::max(digested, until);
    };
    platform::forEachDataRegion(in.get(), info.st_size, source, [&](off_t offset, off_t length) {
        addZeros(offset);
        while (length > 0) {
            const std::size_t want = std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(length));
            const ssize_t got = ::pread(in.get(), buffer.data(), want, offset);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throwErrno("cannot copy file", source);
            if (got == 0)
                break;
            digest.add(ByteView(buffer.data(), static_cast<std::size_t>(got)));
            for (ssize_t done = 0; done < got;) {
                const ssize_t put =
                    ::pwrite(out.get(), buffer.data() + done, static_cast<std::size_t>(got - done), offset + done);
                if (put < 0 && errno != EINTR)
                    throwErrno("cannot write file", path);
                done += put < 0 ? 0 : put;
            }
            offset += got;
            length -= got;
            digested = offset;
        }
    });
    addZeros(info.st_size);
    if (::ftruncate(out.get(), info.st_size) != 0)
        throwErrno("cannot write file", path);
    finishFile(out.release(), path);
    record(relativePath, digest.digest());
}

void FolderWriter::flushFolders()
{
    flushFiles();
    for (auto it = m_folders.rbegin(); it != m_folders.rend(); ++it) {
        callHook(m_hook, SaveStep::flush, *it);
        platform::syncFolder(*it);
    }
}

fs::path backupPathFor(const fs::path& target)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    fs::path backup = target;
    backup += std::string(platform::kBackupMark) + stamp;
    return backup;
}

std::optional<fs::path> saveFolderSafely(const fs::path& target, const std::optional<fs::path>& protectedFolder,
                                         const std::function<void(FolderWriter&)>& fill, const SaveFaultHook& hook,
                                         OldTarget old)
{
    fs::path cleanTarget = fs::absolute(target).lexically_normal();
    if (!cleanTarget.has_filename()) {
        cleanTarget = cleanTarget.parent_path();
    }
    if (protectedFolder) {
        const fs::path resolvedTarget = absoluteResolved(cleanTarget);
        const fs::path resolvedSource = absoluteResolved(*protectedFolder);
        if (isSameOrInside(resolvedTarget, resolvedSource)) {
            throw SetFileError(std::string(kSaveOntoSourceText), cleanTarget);
        }
        // Renaming such a target to its backup would carry the source set away with it.
        if (isSameOrInside(resolvedSource, resolvedTarget)) {
            throw SetFileError(std::string(kSaveAroundSourceText), cleanTarget);
        }
    }
    std::error_code ec;
    const fs::file_status existing = fs::symlink_status(cleanTarget, ec);
    const bool targetExists = fs::exists(existing);
    if (targetExists && !fs::is_directory(fs::status(cleanTarget, ec))) {
        throw SetFileError(std::string(kTargetIsFileText), cleanTarget);
    }

    const fs::path temp = makeTemporarySibling(cleanTarget);
    const fs::path place = cleanTarget.parent_path();
    std::optional<fs::path> oldFolder; // where the folder now under the target's name goes
    bool oldRenamed = false;           // the old folder has left the target's name for oldFolder
    bool swapped = false;              // the two folders swapped names in one step: the old one is at temp
    // Held from the first write to the last rename and carried with the new folder: while it is held no other
    // instance takes the folder for a leftover, and once its owner is gone a start finishes the save at once.
    std::optional<platform::TemporaryFolderLock> lock;
    std::optional<fs::path> registered; // the save's word in the data folder, for a start to find it anywhere
    try {
        lock.emplace(temp);
        FolderWriter writer(temp, hook);
        fill(writer);
        writer.flushFolders();
        if (targetExists) {
            fs::path candidate = backupPathFor(cleanTarget);
            // Two saves within one second would share a stamp; never reuse an existing backup.
            for (int n = 2; fs::exists(fs::symlink_status(candidate, ec)); ++n) {
                candidate = backupPathFor(cleanTarget);
                candidate += "-" + std::to_string(n);
            }
            oldFolder = candidate;
        }
        // From here on the new folder is whole on the disk, and the note says so: a run stopped at any later step
        // is finished by the next start (platform::finishInterruptedSaves) rather than its folder taken for waste.
        const platform::FinishedSave note{cleanTarget.filename().string(), temp.filename().string(),
                                          oldFolder ? oldFolder->filename().string() : std::string(),
                                          old == OldTarget::keepAsBackup};
        platform::writeFinishedSaveMark(temp, note);
        registered = platform::registerPendingSave(temp, note);
        const bool exchange = targetExists && platform::folderExchangeAvailable();
        if (targetExists) {
            callHook(hook, SaveStep::rename, cleanTarget);
            if (!exchange) {
                renameNoReplace(cleanTarget, *oldFolder);
                oldRenamed = true;
            }
        }
        callHook(hook, SaveStep::rename, temp);
        if (exchange) {
            // The target's name holds the old folder, then the new one, with no moment in between.
            swapped = platform::exchangeFolders(temp, cleanTarget);
            if (!swapped) {
                callHook(hook, SaveStep::rename, cleanTarget);
                renameNoReplace(cleanTarget, *oldFolder);
                oldRenamed = true;
                callHook(hook, SaveStep::rename, temp);
            }
        }
        if (!swapped)
            renameNoReplace(temp, cleanTarget);
        lock->follow(cleanTarget);
    }
    catch (...) {
        if (oldRenamed) {
            try {
                renameNoReplace(*oldFolder, cleanTarget);
            }
            catch (const std::exception&) {
                // The old set stays whole under the backup's name; the first error is the one to report.
            }
        }
        std::error_code ignored;
        fs::remove_all(temp, ignored);
        lock.reset();
        platform::unregisterPendingSave(registered);
        throw;
    }
    // The new folder is in place. What is left (the old folder to its backup name or away, the note out of the new
    // folder) cannot undo that: a failure here leaves it to the next start, which finishes it the same way.
    try {
        if (swapped) {
            callHook(hook, SaveStep::finish, temp);
            if (old == OldTarget::keepAsBackup)
                renameNoReplace(temp, *oldFolder);
            else
                fs::remove_all(temp);
        }
        else if (oldRenamed && old == OldTarget::discard) {
            callHook(hook, SaveStep::finish, *oldFolder);
            fs::remove_all(*oldFolder);
        }
        // The lock file goes before the note: a note left without one waits for its age, never a lock file without
        // a note for nothing.
        callHook(hook, SaveStep::finish, cleanTarget);
        lock.reset();
        platform::removeFinishedSaveMark(cleanTarget);
        platform::unregisterPendingSave(registered);
    }
    catch (const std::exception&) {
    }
    try {
        platform::syncFolder(place);
    }
    catch (const fs::filesystem_error&) {
    }
    if (old == OldTarget::discard)
        return std::nullopt;
    return oldFolder;
}

} // namespace brovane::formats
