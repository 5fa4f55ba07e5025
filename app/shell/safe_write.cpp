#include "app/shell/safe_write.h"

#include "platform/safe_file.h"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace brovane::shell {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int err)
{
    throw fs::filesystem_error(what, path, std::error_code(err, std::generic_category()));
}

} // namespace

void writeFileSafely(const fs::path& target, std::string_view bytes)
{
    if (target.has_parent_path())
        fs::create_directories(target.parent_path());
    platform::writeFileSafely(target, bytes, platform::TemporaryName::appendTmp);
}

std::string readWholeFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        fail("cannot open", file, errno != 0 ? errno : ENOENT);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        fail("cannot read", file, EIO);
    return bytes;
}

} // namespace brovane::shell
