#pragma once
// The work log: one file a day in the data folder's "logs", lines of local date and time, two blanks, the text.

#include <chrono>
#include <filesystem>
#include <string>

namespace brovane::shell {

std::filesystem::path logsFolder();

// brovane-yyyyMMdd.log for the local day of `when`, inside logsFolder().
std::filesystem::path logFileFor(std::chrono::system_clock::time_point when);

// Appends one line to the day's log. Never throws: a log that cannot be written must not stop the work.
void appendLog(const std::string& text);

// Keeps the 10 newest work-log files and deletes the others; a file-system error reaches the caller.
void pruneLogs();

// The line appendLog writes for `text` at `when` (without the line feed).
std::string formatLogLine(std::chrono::system_clock::time_point when, const std::string& text);

} // namespace brovane::shell
