#include "app/shell/safe_write.h"

#include "platform/safe_file.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <limits>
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
    // One read of the size the file has now and one byte more, so that a file of the size it says ends that read;
    // one that grows meanwhile (or says no size, as a pipe) is read on in ever larger pieces.
    std::error_code error;
    const std::uintmax_t stated = fs::file_size(file, error);
    std::size_t want = !error && stated < std::numeric_limits<std::size_t>::max() / 2
                           ? static_cast<std::size_t>(stated) + 1
                           : std::size_t{1} << 16;
    std::string bytes;
    std::size_t have = 0;
    for (;;) {
        bytes.resize(have + want);
        in.read(bytes.data() + have, static_cast<std::streamsize>(want));
        const auto got = static_cast<std::size_t>(in.gcount());
        have += got;
        if (got < want || in.bad())
            break;
        want = std::max(want, have);
    }
    if (in.bad())
        fail("cannot read", file, EIO);
    bytes.resize(have);
    return bytes;
}

} // namespace brovane::shell
