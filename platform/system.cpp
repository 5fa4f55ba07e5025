#include "platform/system.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace brovane::platform {

namespace fs = std::filesystem;

fs::path executableFolder()
{
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return fs::current_path(ec);
    return self.parent_path();
}

std::optional<std::string> environmentVariable(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

fs::path userDataFolder()
{
    if (auto xdg = environmentVariable("XDG_DATA_HOME"); xdg && !xdg->empty() && fs::path(*xdg).is_absolute())
        return fs::path(*xdg);
    if (auto home = environmentVariable("HOME"); home && !home->empty())
        return fs::path(*home) / ".local" / "share";
    return {};
}

fs::path temporaryFolder()
{
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : tmp;
}

bool attachParentConsole()
{
    // A POSIX process inherits its parent's terminal with its standard streams; there is nothing to attach.
    return ::isatty(STDERR_FILENO) == 1 || ::isatty(STDOUT_FILENO) == 1;
}

}  // namespace brovane::platform
