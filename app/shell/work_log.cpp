#include "app/shell/work_log.h"

#include "app/shell/data_folder.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <mutex>
#include <system_error>
#include <vector>

namespace brovane::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kKeptLogFiles = 10;
constexpr std::string_view kLogPrefix = "brovane-";

std::tm localTime(std::chrono::system_clock::time_point when)
{
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    localtime_r(&t, &parts);
    return parts;
}

std::string formatTime(std::chrono::system_clock::time_point when, const char* pattern)
{
    const std::tm parts = localTime(when);
    char buffer[64];
    const std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &parts);
    return std::string(buffer, n);
}

std::mutex& logMutex()
{
    static std::mutex m;
    return m;
}

} // namespace

fs::path logsFolder()
{
    return dataFolderPath() / "logs";
}

fs::path logFileFor(std::chrono::system_clock::time_point when)
{
    return logsFolder() / (std::string(kLogPrefix) + formatTime(when, "%Y%m%d") + ".log");
}

std::string formatLogLine(std::chrono::system_clock::time_point when, const std::string& text)
{
    return formatTime(when, "%Y-%m-%d %H:%M:%S") + "  " + text;
}

void appendLog(const std::string& text)
{
    const auto now = std::chrono::system_clock::now();
    std::lock_guard lock(logMutex());
    try {
        const fs::path file = logFileFor(now);
        std::error_code ec;
        const bool newDay = !fs::exists(file, ec);
        fs::create_directories(file.parent_path(), ec);
        std::ofstream out(file, std::ios::app | std::ios::binary);
        if (!out)
            return;
        out << formatLogLine(now, text) << '\n';
        out.close();
        // A new file is the only moment the count can pass the limit.
        if (newDay)
            pruneLogs();
    }
    catch (const std::exception&) {
        // The log is a convenience; failing to prune or write it must not stop the user's work.
    }
}

void pruneLogs()
{
    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(logsFolder())) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.starts_with(kLogPrefix))
            logs.push_back(entry.path());
    }
    if (logs.size() <= kKeptLogFiles)
        return;
    // The date in the name sorts the same way as the files' age.
    std::sort(logs.begin(), logs.end(), std::greater<>());
    for (std::size_t i = kKeptLogFiles; i < logs.size(); ++i)
        fs::remove(logs[i]);
}

} // namespace brovane::shell
