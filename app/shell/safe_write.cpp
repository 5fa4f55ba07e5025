#include "app/shell/safe_write.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>

namespace brovane::shell {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int err)
{
    throw fs::filesystem_error(what, path, std::error_code(err, std::generic_category()));
}

}  // namespace

void writeFileSafely(const fs::path& target, std::string_view bytes)
{
    if (target.has_parent_path())
        fs::create_directories(target.parent_path());
    fs::path tmp = target;
    tmp += ".tmp";
    {
        std::FILE* out = std::fopen(tmp.c_str(), "wb");
        if (out == nullptr)
            fail("cannot create", tmp, errno);
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        const int writeErr = errno;
        // fflush + fclose report a full disk that fwrite may have hidden in its buffer.
        const bool flushed = std::fflush(out) == 0;
        const bool closed = std::fclose(out) == 0;
        if (!written || !flushed || !closed) {
            std::error_code ignored;
            fs::remove(tmp, ignored);
            fail("cannot write", tmp, writeErr != 0 ? writeErr : EIO);
        }
    }
    std::error_code ec;
    fs::rename(tmp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        throw fs::filesystem_error("cannot replace", target, ec);
    }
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

}  // namespace brovane::shell
