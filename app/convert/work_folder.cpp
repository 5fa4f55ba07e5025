#include "app/convert/work_folder.h"

#include "platform/temporary_folders.h"

#include <system_error>
#include <utility>

namespace brovane::convert {

namespace fs = std::filesystem;

WorkFolder::WorkFolder(std::string_view prefix)
    : m_path(platform::makeOwnTemporaryFolder(prefix, fs::temp_directory_path()))
{
}

WorkFolder::~WorkFolder()
{
    if (!m_path.empty())
        removeWorkFolder(m_path);
}

WorkFolder::WorkFolder(WorkFolder&& other) noexcept : m_path(std::exchange(other.m_path, {})) {}

fs::path WorkFolder::release()
{
    return std::exchange(m_path, {});
}

void removeWorkFolder(const fs::path& folder) noexcept
{
    std::error_code ignored;
    // A link at the folder's own place is not the folder that was made: only the link goes.
    if (fs::is_symlink(fs::symlink_status(folder, ignored))) {
        fs::remove(folder, ignored);
        return;
    }
    fs::remove_all(folder, ignored); // removes links inside as links
}

} // namespace brovane::convert
