#pragma once
// Files mapped read-only into memory, so that large sound libraries play straight from their drive: the system
// reads a page from the disk when it is first touched, and nothing is copied into the program's memory.
//
// A mapped file can vanish under its mapping (a stick pulled out, a file shrunk by another program); the next read
// of a page it no longer backs raises SIGBUS. Reads of mapped data that may meet that go through readMappedGuarded,
// which turns the fault into a failed read and marks the mapping dead.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

namespace brovane::platform {

// The failures of mapFileForReading; what() is the untranslated text shown to the user.
inline constexpr const char* emptyFileText = "Skedar bosh";
inline constexpr const char* openForMappingFailedText = "Skedari nuk u hap për lexim direkt";
inline constexpr const char* mappingFailedText = "Skedari nuk u lidh me diskun";

class FileMappingError : public std::runtime_error {
  public:
    FileMappingError(const char* source, std::filesystem::path path);
    const char* source() const { return m_source; }
    const std::filesystem::path& path() const { return path_; }

  private:
    const char* m_source;
    std::filesystem::path path_;
};

class FileMapping {
  public:
    // Maps the whole of the open file `fd` of `size` bytes; throws FileMappingError.
    FileMapping(std::filesystem::path path, int fd, std::size_t size);
    ~FileMapping();
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    bool holds(const void* address) const;
    // True once a read met a page the file no longer backs: nothing is read through the mapping again.
    bool dead() const { return m_dead.load(std::memory_order_acquire); }
    void markDead() const { m_dead.store(true, std::memory_order_release); }

  private:
    std::filesystem::path path_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    mutable std::atomic<bool> m_dead{false};
};

// The file mapped read-only with the random-access hint. One mapping per file for the rest of the run, found again
// by the file's canonical path while the file is the one mapped (same file, length and modification time); a file
// replaced or rewritten since is mapped anew, and banks over the old mapping keep playing it. Throws
// FileMappingError: emptyFileText for a file of length 0, openForMappingFailedText when it cannot be opened,
// mappingFailedText when the mapping fails.
std::shared_ptr<const FileMapping> mapFileForReading(const std::filesystem::path& path);

// Runs read(context), which reads nothing of `mapping` but its bytes, with SIGBUS inside those bytes turned into
// an early end. Returns false when the reads faulted (the mapping is then dead) or the mapping was already dead,
// leaving read cut short at the fault: it must hold nothing that needs cleaning up (no allocation, no lock). Any
// other fault goes to the handler that was installed before.
bool readMappedGuarded(const FileMapping& mapping, void (*read)(void*), void* context);

// A run of mapped bytes to read ahead.
struct PageRange {
    std::uintptr_t address = 0;
    std::size_t bytes = 0;
    friend bool operator==(const PageRange&, const PageRange&) = default;
};
// Asks the system to read the pages of the ranges ahead (whole pages around each); it reads them in the
// background and this returns at once. The sum of the byte counts of the ranges the system took; a range it
// refuses (memory not mapped) counts nothing. Never faults.
std::uint64_t prefetchMappedPages(std::span<const PageRange> ranges);

} // namespace brovane::platform
