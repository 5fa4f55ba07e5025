// A work folder of one conversion step in the system temporary folder: a fresh name for this user alone (0700), made
// so that no existing folder or link is ever taken over, and removed with its contents by its owner on every path.
#pragma once

#include <filesystem>
#include <string_view>

namespace brovane::convert {

class WorkFolder {
  public:
    // "<prefix>XXXXXX" below the system temporary folder; std::filesystem::filesystem_error when it cannot be made.
    explicit WorkFolder(std::string_view prefix);
    ~WorkFolder();
    WorkFolder(WorkFolder&& other) noexcept;
    WorkFolder& operator=(WorkFolder&&) = delete;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // Hands the folder to a new owner, who removes it with removeWorkFolder.
    std::filesystem::path release();

  private:
    std::filesystem::path m_path;
};

// Removes the folder and everything in it; a link inside is removed as a link, never followed. Errors are swallowed:
// a left-over temporary folder must not turn a finished conversion into a failure.
void removeWorkFolder(const std::filesystem::path& folder) noexcept;

} // namespace brovane::convert
