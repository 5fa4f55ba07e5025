#pragma once
// The one way this program replaces a file: the bytes go to a temporary sibling, which is flushed to disk and then
// renamed over the target, and the folder is flushed so the new name lasts. A crash, a full disk or any error leaves
// either the old file or the new one at the target, never a mix, and the temporary file is removed on failure.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace brovane::platform {

enum class TemporaryName {
    // ".<name>.<process>-<n>.tmp", created exclusively, so two writers of one target never share it.
    unique,
    // "<name>.tmp": the sibling that the program's small JSON files are known to use. One left behind by a crash is
    // removed first; the new one is created afresh, never through a link.
    appendTmp,
};

class SafeFileWriter {
  public:
    // Creates the temporary sibling; the target's folder must exist. Throws std::filesystem::filesystem_error.
    explicit SafeFileWriter(std::filesystem::path target, TemporaryName name = TemporaryName::unique);
    // A writer not committed removes its temporary file; the target stays as it was.
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    void write(std::span<const std::uint8_t> bytes);
    void write(std::string_view bytes);
    // For code that writes through the descriptor itself (a codec library); it must not close it.
    int descriptor() const { return fd_; }
    const std::filesystem::path& target() const { return m_target; }
    const std::filesystem::path& temporaryPath() const { return m_temporary; }

    // Flushes the file to disk, renames it over the target and flushes the folder. Once the rename is done the new
    // file is in place: a failure to flush the folder after it is not reported, as it cannot undo the write.
    void commit();
    // As commit, but a target that exists by then (a file, a folder or a link) is never replaced: the commit fails
    // with EEXIST and the temporary file is removed.
    void commitNew();
    // As commit, without waiting for the disk: for a file of a work folder that the run reads back and removes, or
    // that a later step flushes before it counts (a folder save that moves it into place). startWriteBack starts its
    // way to the disk at once, for a file that will be kept.
    void commitUnflushed(bool startWriteBack);

  private:
    void flushAndClose();
    void renameOverTarget();
    void syncTargetFolder() noexcept;
    void discard() noexcept;

    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    int fd_ = -1;
};

// Replaces target with bytes through a SafeFileWriter. The target's folder must exist.
void writeFileSafely(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                     TemporaryName name = TemporaryName::unique);
void writeFileSafely(const std::filesystem::path& target, std::string_view bytes,
                     TemporaryName name = TemporaryName::unique);
// Writes a new file: the same way, but a path that exists is refused (EEXIST) and left as it is.
void writeNewFileSafely(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

// True for a writer's temporary sibling: ".<name>.<process>-<n>.tmp". Gives the process's number.
bool isWriterTemporaryName(std::string_view name, long* process = nullptr);
// Removes, from the direct entries of each place, the writers' temporary files (plain files of this user) that a
// process no longer running left and that were last changed more than maxAge ago: what a write stopped by a kill or a
// power cut leaves (an instrument of 60 MB that was being written). Returns what was removed. Never throws.
std::vector<std::filesystem::path> removeStaleTemporaryFiles(const std::vector<std::filesystem::path>& places,
                                                             std::chrono::seconds maxAge);

} // namespace brovane::platform
