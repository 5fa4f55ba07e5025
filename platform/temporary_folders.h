#pragma once
// The program's own temporary folders: a save's "<target>.saving-<8 hex digits>" beside its target, and the
// self-test's "brovane-selftest-<...>", a Time Slice import's "brovane_ts_<...>" and the instrument imports'
// "brovane_bws_<...>" (multisample archives) and "brovane_dslib_<...>" (sampler libraries) in the system's temporary
// folder.
// Each holds a lock file, ".brovane-lock", locked by the running instance that works in the folder for as long as it
// does, so that another instance can tell a leftover of a run that ended abruptly from a folder in use.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::platform {

inline constexpr std::string_view kTemporaryFolderLockName = ".brovane-lock";
inline constexpr std::string_view kSelfTestFolderPrefix = "brovane-selftest-";
inline constexpr std::string_view kTimeSliceFolderPrefix = "brovane_ts_";
inline constexpr std::string_view kMultisampleFolderPrefix = "brovane_bws_";
inline constexpr std::string_view kSamplerLibraryFolderPrefix = "brovane_dslib_";
// Where a synth set's libraries wait in the synth library until the whole set has been read and checked.
inline constexpr std::string_view kSynthSetLoadFolderPrefix = ".vexsynth-load-";
// A folder is locked within milliseconds of its making, so an unlocked one this old is a leftover of a run that ended
// abruptly; waiting longer only keeps gigabytes of a killed run on the disk.
inline constexpr std::chrono::minutes kStaleTemporaryFolderAge{10};

// "<anything>.saving-" followed by exactly 8 lower-case hexadecimal digits.
bool isTemporarySaveFolderName(std::string_view name);
// A save's temporary folder, the self-test's, a Time Slice import's or an instrument import's.
bool isOwnTemporaryFolderName(std::string_view name);

// Creates the lock file inside a folder and holds its lock until release() or destruction. Throws
// std::filesystem::filesystem_error when the file cannot be created or locked.
class TemporaryFolderLock {
  public:
    explicit TemporaryFolderLock(const std::filesystem::path& folder);
    ~TemporaryFolderLock();
    TemporaryFolderLock(const TemporaryFolderLock&) = delete;
    TemporaryFolderLock& operator=(const TemporaryFolderLock&) = delete;

    // Removes the lock file, then lets the lock go: the folder is then exactly what was written into it.
    void release();
    // The locked folder now has this name (it was renamed with its lock file in it); the lock stays held.
    void follow(const std::filesystem::path& folder);

  private:
    std::filesystem::path m_file;
    int m_fd = -1;
};

// True while a running instance holds the folder's lock.
bool temporaryFolderIsHeld(const std::filesystem::path& folder);

// A folder save's note of a finished write, put into its temporary folder once every file of it is on the disk and
// before the folder goes in under its final name; removed from the folder once everything is in place. All three
// names are of siblings in one place.
inline constexpr std::string_view kFinishedSaveMarkName = ".brovane-saved";
// A save keeps the folder it replaces as "<target>.backup-<yyyyMMddHHmmss>[-n]".
inline constexpr std::string_view kBackupMark = ".backup-";
struct FinishedSave {
    std::string target;    // the final name
    std::string temporary; // the temporary folder the new folder was written in
    std::string oldFolder; // where the folder that was under the final name goes; empty when there was none
    bool keepOld = true;   // false: the old folder is removed once the new one is in place
};
// Writes the note into the folder and flushes it and the folder to disk. Throws std::filesystem::filesystem_error.
void writeFinishedSaveMark(const std::filesystem::path& folder, const FinishedSave& save);
// The note in a folder; nothing when there is none or it cannot be read.
std::optional<FinishedSave> readFinishedSaveMark(const std::filesystem::path& folder);
// Removes the note from a folder now in place (a missing one counts as removed) and flushes the folder.
void removeFinishedSaveMark(const std::filesystem::path& folder);

// Puts right, in each place, what a folder save stopped between its steps left (a kill, a power cut): a finished
// temporary folder whose final name is empty goes in under it; an old folder left under the temporary name after the
// swap goes to its backup name (or is removed when the save discards it); a note left in a folder in place is
// removed; where the set's name is empty beside an unfinished temporary folder, its newest backup goes back. A save
// holds its folder's lock from its first write to its last rename, so a folder with a lock file that no running
// instance holds is a dead save's and is finished at once; one without a lock file (an older program's) only once
// its note is older than maxAge. Returns the final names it put a folder under or finished. Never throws.
std::vector<std::filesystem::path> finishInterruptedSaves(const std::vector<std::filesystem::path>& places,
                                                          std::chrono::seconds maxAge);

// Saves leave word of themselves in the data folder ("Pending saves" in it), one small file each, from before their
// first rename to after their last, so that a start finishes a save stopped anywhere, also outside the folders it
// sweeps (a set saved with Save As to a folder of its own). The registry folder itself, made on first use.
std::filesystem::path pendingSaveRegistry();
// Writes, and flushes, the word of a save whose note is in `temporary`; returns its file, or nothing when the
// registry cannot be written (the save still goes on: the folders it sweeps are finished at start without it).
std::optional<std::filesystem::path> registerPendingSave(const std::filesystem::path& temporary,
                                                         const FinishedSave& save);
// Removes the word of a save that is over (a missing file counts as removed). Never throws.
void unregisterPendingSave(const std::optional<std::filesystem::path>& entry);
// Finishes the saves the registry names (as finishInterruptedSaves, in their own places only), removes what a save
// that never went in left there, and drops the word of each save that is over. Returns the final names it finished.
// Never throws.
std::vector<std::filesystem::path> finishRegisteredSaves(const std::filesystem::path& registry,
                                                         std::chrono::seconds maxAge);

// A library Load's note, in its staging folder: the sweep never removes a folder holding one; the Load's own
// recovery at start settles it.
inline constexpr std::string_view kLoadNoteName = ".brovane-load";

// Removes, from the direct entries of each place, the program's own temporary folders (real folders, not links)
// that were last changed more than `maxAge` ago and whose lock no running instance holds. Returns what was removed.
// Interrupted saves are finished first (finishInterruptedSaves), and a folder that is still part of one (a finished
// save whose final name is empty, the old folder of a swap not finished) or holds a Load's note is never removed.
// Never throws: a place that cannot be listed or a folder that cannot be removed is passed over.
std::vector<std::filesystem::path> removeStaleTemporaryFolders(const std::vector<std::filesystem::path>& places,
                                                               std::chrono::seconds maxAge);
// The same for the folders whose names `isOwnName` accepts; folders of another user are never touched.
std::vector<std::filesystem::path>
removeStaleTemporaryFolders(const std::vector<std::filesystem::path>& places, std::chrono::seconds maxAge,
                            const std::function<bool(std::string_view name)>& isOwnName);

// A new folder "<prefix><6 random characters>" inside `place` that only this user can enter; never an existing
// name or a link. Throws std::filesystem::filesystem_error.
std::filesystem::path makeOwnTemporaryFolder(std::string_view prefix, const std::filesystem::path& place);

// A folder made by makeOwnTemporaryFolder that is removed with its contents when its owner goes, on every path.
// Removal never follows a link inside it.
class OwnTemporaryFolder {
  public:
    OwnTemporaryFolder(std::string_view prefix, const std::filesystem::path& place)
        : m_path(makeOwnTemporaryFolder(prefix, place))
    {
    }
    ~OwnTemporaryFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    OwnTemporaryFolder(const OwnTemporaryFolder&) = delete;
    OwnTemporaryFolder& operator=(const OwnTemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    // Hands the folder to another owner, who removes it; this object then removes nothing.
    std::filesystem::path release() { return std::exchange(m_path, {}); }

  private:
    std::filesystem::path m_path;
};

// A folder made by makeOwnTemporaryFolder that holds its lock and a work sub-folder of the given name, so the lock
// file never becomes part of the work; removed with its contents, then unlocked, when its owner goes, on every path.
// Throws std::filesystem::filesystem_error when the folder, its lock or the sub-folder cannot be made (and leaves
// nothing behind).
class LockedTemporaryFolder {
  public:
    LockedTemporaryFolder(std::string_view prefix, const std::filesystem::path& place, std::string_view workName);
    ~LockedTemporaryFolder();
    LockedTemporaryFolder(const LockedTemporaryFolder&) = delete;
    LockedTemporaryFolder& operator=(const LockedTemporaryFolder&) = delete;
    const std::filesystem::path& folder() const { return m_folder; }
    const std::filesystem::path& work() const { return m_work; }

  private:
    std::filesystem::path m_folder;
    std::filesystem::path m_work;
    std::optional<TemporaryFolderLock> m_lock;
    void removeAll() noexcept;
};

} // namespace brovane::platform
