// Writing a whole folder so that the user's sets survive any failure.
//
// The new folder is written into a temporary sibling of the target and flushed to disk, and a note that it is whole
// is put into it; only then does it take the target's name. An existing target swaps names with it in one step where
// the file system can (the old folder then goes on to "<target>.backup-<yyyyMMddHHmmss>"), else is renamed to that
// backup first. A failure at any step before the new folder is in place removes the temporary folder, puts the old
// target back and rethrows, so the target is always either the old folder or the complete new one. A run stopped
// between two steps (a kill, a power cut) is finished at the next start by the note: the finished folder goes in
// under an empty target name, the old one to its backup.
#pragma once

#include "app/formats/hashing.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brovane::formats {

// finish: after the new folder is in place (the old one on to its backup or away, the note out of the new folder).
enum class SaveStep { write, flush, rename, finish };

// What becomes of the folder that was under the target's name.
enum class OldTarget { keepAsBackup, discard };

// Called before every step that touches the disk, with the path it is about to touch. Tests throw from it to
// simulate a failure at that step.
using SaveFaultHook = std::function<void(SaveStep step, const std::filesystem::path& path)>;

// Writes the files of the new folder; every file is flushed to disk before the folder is put in place. A written file
// is closed at once; flushFolders then flushes all of them together with one flush
// of the file system they lie on (thousands of flushes one by one cost a disk round trip each), then the folders. A
// write-back failure of any file since the writer began fails that flush and so the save. On a file system in user
// space, whose flush of the whole file system need not reach the disk, each file is flushed on its own instead.
// What a writer put into each file, by the relative path it was given.
using WrittenFiles = std::map<std::string, ContentDigest>;

class FolderWriter {
  public:
    FolderWriter(std::filesystem::path root, SaveFaultHook hook);
    ~FolderWriter();
    FolderWriter(const FolderWriter&) = delete;
    FolderWriter& operator=(const FolderWriter&) = delete;

    const std::filesystem::path& root() const { return m_root; }
    // relativePath must already be confined (confinedRelativePath); parent folders are created.
    void writeFile(const std::string& relativePath, std::span<const std::uint8_t> bytes);
    // Writes what produce puts into the buffer (its return value: the bytes put, 0 at the end).
    void writeStreamed(const std::string& relativePath,
                       const std::function<std::size_t(std::uint8_t* buffer, std::size_t capacity)>& produce);
    // Copies a file byte for byte without following a link at the source.
    void copyFile(const std::string& relativePath, const std::filesystem::path& source);
    // Moves a file the caller owns into the folder, to be flushed as a written one (a write-back error from before the
    // writer began included); copies it (leaving the source) where it lies on another file system, and when the
    // source is not a plain file.
    void moveFile(const std::string& relativePath, const std::filesystem::path& source);
    // Hard-links a file that stays where it is (an unchanged file of the folder being replaced, so that it stays
    // whole until the swap); copies it where the file system cannot link the two. Never follows a link at the source.
    void linkFile(const std::string& relativePath, const std::filesystem::path& source);
    // Creates a folder that may stay empty, with its parents.
    void makeFolder(const std::string& relativePath);
    // Flushes every file written, then every folder created so far.
    void flushFolders();
    // From now on the length and digest of every file written or copied are put into written, taken from the bytes
    // as they go out, so that a check of the folder read back needs no second read of the sources. A moved file is
    // not read and so not recorded. The writer may be called from several threads at once.
    void recordInto(WrittenFiles* written) { m_record = written; }

  private:
    std::filesystem::path prepare(const std::string& relativePath);
    int createFile(const std::filesystem::path& path);
    // Starts the file's way to the disk and closes it; it is flushed with the others by flushFolders.
    void finishFile(int fd, const std::filesystem::path& path);
    void flushFiles();
    void record(const std::string& relativePath, const ContentDigest& digest);

    std::filesystem::path m_root;
    SaveFaultHook m_hook;
    // Opened before the first file is written: the flush of the file system through it reports every write-back
    // error since then.
    int m_rootFd = -1;
    std::vector<std::filesystem::path> m_folders;
    std::vector<std::filesystem::path> m_written;
    std::vector<std::filesystem::path> m_moved;
    WrittenFiles* m_record = nullptr;
    std::mutex m_mutex; // over the folder and file lists and the record
};

// Writes a folder at target through fill. Refuses a target that is the protected folder (the set being saved from),
// lies inside it or contains it, and a target that exists but is not a folder. Returns the backup's path when a
// target existed and is kept.
std::optional<std::filesystem::path> saveFolderSafely(const std::filesystem::path& target,
                                                      const std::optional<std::filesystem::path>& protectedFolder,
                                                      const std::function<void(FolderWriter&)>& fill,
                                                      const SaveFaultHook& hook = {},
                                                      OldTarget old = OldTarget::keepAsBackup);

// A rename that never replaces what is already at the destination: POSIX rename would silently replace an empty
// folder, and a backup or a set appearing between our check and the rename must never be lost. Throws
// std::filesystem::filesystem_error (EXDEV when the two lie on different file systems).
void renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// "<target>.backup-" + the local time as yyyyMMddHHmmss.
std::filesystem::path backupPathFor(const std::filesystem::path& target);

// Refusal texts.
inline constexpr std::string_view kSaveOntoSourceText = "Seti nuk mund të ruhet mbi dosjen burim ose brenda saj";
inline constexpr std::string_view kSaveAroundSourceText = "Destinacioni përmban dosjen burim të setit";
inline constexpr std::string_view kTargetIsFileText = "Destinacioni ekziston dhe nuk është dosje";

} // namespace brovane::formats
