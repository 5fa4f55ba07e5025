// Throwaway folders for tests that write sets, and whole-tree reads to compare what landed on disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace brovane::testing {

// A fresh folder below the system temporary folder, removed with everything in it when the object goes.
class ScratchFolder {
  public:
    ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder();

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

  private:
    std::filesystem::path m_path;
};

using FileTree = std::map<std::string, std::vector<std::uint8_t>>; // relative path ('/') -> bytes

std::vector<std::uint8_t> bytesOf(const std::string& text);
// Writes every file, creating folders.
void writeTree(const std::filesystem::path& root, const FileTree& files);
// Every regular file below root, links not followed.
FileTree readTree(const std::filesystem::path& root);
// Every regular file below root, links not followed, sorted.
std::vector<std::filesystem::path> filesBelow(const std::filesystem::path& root);
// The names directly inside a folder, sorted.
std::vector<std::string> entryNames(const std::filesystem::path& folder);

} // namespace brovane::testing
