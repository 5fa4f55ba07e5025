/*
 * Picks an executable from a list of paths and starts programs as child processes. startProgram()
 * checks for test mode, lets spawnProgram() do the start and leaves the waiting to a detached
 * thread. Callers of spawnProgram() get the child's id and must wait for it themselves.
 */
#include "platform/process.h"

#include "platform/system.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace brovane::platform {

std::optional<std::filesystem::path> firstExecutable(const std::vector<std::filesystem::path>& candidates)
{
    for (const auto& path : candidates) {
        struct stat info {};
        // stat() follows links, so a link to a program counts. The mode bits show that somebody
        // may execute the file, access() that this user may.
        if (path.is_absolute() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 && ::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return std::nullopt;
}

std::optional<pid_t> spawnProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments)
{
    if (!program.is_absolute())
        return std::nullopt;
    std::string name = program.string();
    // argv needs writable strings. All copies exist before their addresses are taken, and they
    // live until posix_spawn() returns.
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    argv.push_back(name.data());
    for (auto& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn, not posix_spawnp: the path is taken as it is and never looked up on PATH.
    if (::posix_spawn(&pid, name.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return std::nullopt;
    return pid;
}

bool startProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments)
{
    const auto test = environmentVariable("BROVANE_TEST_MODE");
    // A variable that is set but empty does not count as test mode.
    if (test && !test->empty())
        return false;
    const auto pid = spawnProgram(program, arguments);
    if (!pid)
        return false;
    // The thread holds its own copy of the id, so it can outlive this call. A wait broken off by a
    // signal is started again.
    std::thread([child = *pid] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace brovane::platform
