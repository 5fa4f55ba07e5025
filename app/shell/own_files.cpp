#include "app/shell/own_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brovane::shell {

namespace {

OwnFile refused(std::string problem)
{
    OwnFile out;
    out.status = OwnFile::Status::refused;
    out.problem = std::move(problem);
    return out;
}

std::string tooLarge(std::uint64_t cap)
{
    return "larger than " + std::to_string(cap) + " bytes, not read";
}

} // namespace

OwnFile readOwnFile(const std::filesystem::path& file, std::uint64_t cap)
{
    // Looked at before it is opened: opening a FIFO would wait for a writer, and a device may answer forever.
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return {};
        return refused(std::string("cannot be read: ") + std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode))
        return refused("not a regular file, not read");
    if (static_cast<std::uint64_t>(info.st_size) > cap)
        return refused(tooLarge(cap));

    // Non-blocking, in case something else was swapped in since the look.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return refused(std::string("cannot be read: ") + std::strerror(errno));
    OwnFile out;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return refused("not a regular file, not read");
    }
    // One byte past the cap tells a file that grew since the look.
    std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(opened.st_size, cap)) + 1, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return refused(std::string("cannot be read: ") + std::strerror(error));
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
        if (done == bytes.size() && done <= cap)
            bytes.resize(std::min<std::size_t>(bytes.size() * 2, cap + 1));
    }
    ::close(fd);
    if (done > cap)
        return refused(tooLarge(cap));
    bytes.resize(done);
    out.status = OwnFile::Status::read;
    out.bytes = std::move(bytes);
    return out;
}

JsonExtent scanJsonExtent(std::string_view text, std::size_t from, bool untilValueEnd)
{
    JsonExtent out;
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        }
        else if (c == '[' || c == '{') {
            out.deepest = std::max(out.deepest, ++depth);
        }
        else if (c == ']' || c == '}' || c == ',') {
            if (depth == 0 && untilValueEnd) {
                out.end = i;
                return out;
            }
            if (c != ',' && depth > 0)
                --depth;
        }
    }
    return out;
}

std::size_t jsonTextDepth(std::string_view text)
{
    return scanJsonExtent(text, 0, false).deepest;
}

bool jsonDeeperThan(const nlohmann::ordered_json& value, std::size_t limit)
{
    std::vector<std::pair<const nlohmann::ordered_json*, std::size_t>> pending{{&value, 0}};
    while (!pending.empty()) {
        const auto [node, above] = pending.back();
        pending.pop_back();
        if (!node->is_structured())
            continue;
        if (above + 1 > limit)
            return true;
        for (const auto& child : *node)
            pending.emplace_back(&child, above + 1);
    }
    return false;
}

} // namespace brovane::shell
