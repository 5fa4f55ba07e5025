/*
 * Writes to a temporary file beside the target and gives it the target's name at the end. The
 * constructor creates that file, write() fills it, and one of the commit methods closes it and
 * puts it in place; until then the target is not touched. Two members carry the state: an open fd_
 * means that writing may go on, a non-empty m_temporary that there is still a file to remove. The
 * free functions run this sequence for one block of bytes, and removeStaleTemporaryFiles()
 * recognises leftovers by the pattern of the unique names.
 */
#include "platform/safe_file.h"

#include "platform/file_io.h"

#include <atomic>
#include <string>

#include <cstdio>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brovane::platform {

namespace fs = std::filesystem;

namespace {

// O_EXCL makes open() fail when the name is taken, even by a link, so a writer only gets a file it
// has just created. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;

// The temporary file must share the target's folder, because rename() cannot move a file to
// another file system. A target without a folder gives a bare name in the current one.
fs::path sibling(const fs::path& target, const std::string& name)
{
    return target.has_parent_path() ? target.parent_path() / name : fs::path(name);
}

std::span<const std::uint8_t> asBytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

SafeFileWriter::SafeFileWriter(fs::path target, TemporaryName name) : m_target(std::move(target))
{
    if (!m_target.has_filename())
        throwErrno("cannot create file", m_target, EISDIR);
    if (name == TemporaryName::appendTmp) {
        m_temporary = m_target;
        m_temporary += ".tmp";
        // ENOENT only means that there was no leftover to remove.
        if (::unlink(m_temporary.c_str()) != 0 && errno != ENOENT)
            throwErrno("cannot create file", m_temporary);
        fd_ = ::open(m_temporary.c_str(), kCreateFlags, 0666);
        if (fd_ < 0)
            throwErrno("cannot create file", m_temporary);
        return;
    }
    // Shared by all writers of the process, so threads that write the same target get different
    // numbers: for "a.json" in process 1234 first ".a.json.1234-0.tmp", then ".a.json.1234-1.tmp".
    static std::atomic<unsigned> counter{0};
    const std::string stem = "." + m_target.filename().string() + "." + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = sibling(m_target, stem + std::to_string(counter.fetch_add(1)) + ".tmp");
        fd_ = ::open(candidate.c_str(), kCreateFlags, 0666);
        if (fd_ >= 0) {
            m_temporary = candidate;
            return;
        }
        // Only a taken name is worth another try, such as one left by an earlier process with the
        // same id. Other errors are reported at once.
        if (errno != EEXIST)
            throwErrno("cannot create file", candidate);
    }
    throwErrno("cannot create file", m_target, EEXIST);
}

SafeFileWriter::~SafeFileWriter()
{
    // After a successful commit both members are already empty and nothing is left to do.
    discard();
}

void SafeFileWriter::discard() noexcept
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
}

void SafeFileWriter::write(std::span<const std::uint8_t> bytes)
{
    if (fd_ < 0)
        throwErrno("cannot write file", m_target, EBADF);
    writeAll(fd_, bytes.data(), bytes.size(), m_temporary);
}

void SafeFileWriter::write(std::string_view bytes)
{
    write(asBytes(bytes));
}

void SafeFileWriter::flushAndClose()
{
    if (fd_ < 0)
        throwErrno("cannot replace file", m_target, EBADF);
    // The descriptor that wrote the file flushes it, so a write error on its way to the disk is seen here.
    if (::fsync(fd_) != 0)
        throwErrno("cannot flush file", m_temporary);
    // fd_ is emptied before the result is checked. On Linux the descriptor is gone even when
    // close() reports an error, and a second close in discard() could hit another file that has
    // since got the number.
    if (::close(std::exchange(fd_, -1)) != 0)
        throwErrno("cannot close file", m_temporary);
}

void SafeFileWriter::syncTargetFolder() noexcept
{
    try {
        syncFolder(m_target.parent_path());
    }
    catch (const fs::filesystem_error&) {
    }
}

void SafeFileWriter::renameOverTarget()
{
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        // Saved first, because building the exception may change errno.
        const int error = errno;
        throw fs::filesystem_error("cannot replace file", m_temporary, m_target,
                                   std::error_code(error, std::system_category()));
    }
    // The temporary name no longer exists, so discard() must not try to unlink it.
    m_temporary.clear();
}

void SafeFileWriter::commit()
{
    // The contents reach the disk before the rename; the other way round, a power cut could leave
    // the target's name on an incomplete file.
    flushAndClose();
    renameOverTarget();
    syncTargetFolder();
}

void SafeFileWriter::commitUnflushed(bool startWriteBack)
{
    if (fd_ < 0)
        throwErrno("cannot replace file", m_target, EBADF);
    // Offset 0 with length 0 means the whole file up to its end.
    if (startWriteBack)
        ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE); // a failure shows again in the later flush
    if (::close(std::exchange(fd_, -1)) != 0)
        throwErrno("cannot close file", m_temporary);
    renameOverTarget();
}

void SafeFileWriter::commitNew()
{
    flushAndClose();
    // The check and the naming are one step, so a file that appears meanwhile is never replaced. File systems that
    // cannot rename that way get a hard link, which names the file only where nothing is.
    if (::renameat2(AT_FDCWD, m_temporary.c_str(), AT_FDCWD, m_target.c_str(), RENAME_NOREPLACE) == 0) {
        m_temporary.clear();
        syncTargetFolder();
        return;
    }
    // These two errors mean that the file system or the kernel does not know the flag. Others,
    // EEXIST among them, are final, and the destructor removes the temporary file.
    if (errno != EINVAL && errno != ENOSYS) {
        const int error = errno;
        throw fs::filesystem_error("cannot create file", m_target, std::error_code(error, std::system_category()));
    }
    // link() fails with EEXIST if the target's name is taken. After it succeeds the file has two
    // names until the temporary one is unlinked.
    if (::link(m_temporary.c_str(), m_target.c_str()) != 0) {
        const int error = errno;
        throw fs::filesystem_error("cannot create file", m_target, std::error_code(error, std::system_category()));
    }
    ::unlink(m_temporary.c_str());
    m_temporary.clear();
    syncTargetFolder();
}

void writeFileSafely(const fs::path& target, std::span<const std::uint8_t> bytes, TemporaryName name)
{
    SafeFileWriter writer(target, name);
    writer.write(bytes);
    writer.commit();
}

void writeFileSafely(const fs::path& target, std::string_view bytes, TemporaryName name)
{
    writeFileSafely(target, asBytes(bytes), name);
}

void writeNewFileSafely(const fs::path& target, std::span<const std::uint8_t> bytes)
{
    SafeFileWriter writer(target);
    writer.write(bytes);
    writer.commitNew();
}

// Works from the end, since the target's own name may hold dots and dashes. In
// ".a-b.json.1234-7.tmp" the suffix goes first, the last dash leaves 7, and the last dot before
// that dash leaves 1234.
bool isWriterTemporaryName(std::string_view name, long* process)
{
    constexpr std::string_view suffix = ".tmp";
    if (name.size() < 1 + suffix.size() || name.front() != '.' || !name.ends_with(suffix))
        return false;
    const std::string_view rest = name.substr(0, name.size() - suffix.size());
    // ".<name>." + digits + "-" + digits
    const std::size_t dash = rest.rfind('-');
    if (dash == std::string_view::npos || dash + 1 == rest.size())
        return false;
    for (const char c : rest.substr(dash + 1))
        if (c < '0' || c > '9')
            return false;
    const std::size_t dot = rest.rfind('.', dash);
    // A dot before index 2 would mean an empty target name. The limit of 10 allows at most nine
    // digits, so the number fits a pid_t.
    if (dot == std::string_view::npos || dot < 2 || dot + 1 == dash || dash - dot > 10)
        return false;
    long pid = 0;
    for (const char c : rest.substr(dot + 1, dash - dot - 1)) {
        if (c < '0' || c > '9')
            return false;
        pid = pid * 10 + (c - '0');
    }
    if (process != nullptr)
        *process = pid;
    // 0 is refused because kill() takes it as the caller's whole process group, not as one
    // process.
    return pid > 0;
}

std::vector<fs::path> removeStaleTemporaryFiles(const std::vector<fs::path>& places, std::chrono::seconds maxAge)
{
    std::vector<fs::path> removed;
    const auto now = fs::file_time_type::clock::now();
    for (const fs::path& place : places) {
        std::error_code ec;
        // An error while listing ends this folder only; the next place starts with a fresh error
        // code.
        for (fs::directory_iterator it(place, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const fs::path file = it->path();
            long process = 0;
            if (!isWriterTemporaryName(file.filename().string(), &process))
                continue;
            struct stat info {};
            // lstat() looks at the entry itself, so a link with such a name is not a regular file
            // and stays.
            if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
                continue;
            std::error_code timeError;
            const auto changed = fs::last_write_time(file, timeError);
            // A time in the future, as after the clock was set back, gives a negative age, and the
            // file stays.
            if (timeError || now - changed < maxAge)
                continue;
            // Its writer still runs (or a process of another user has its number): left alone.
            if (::kill(static_cast<pid_t>(process), 0) == 0 || errno == EPERM)
                continue;
            if (::unlink(file.c_str()) == 0)
                removed.push_back(file);
        }
    }
    return removed;
}

} // namespace brovane::platform
