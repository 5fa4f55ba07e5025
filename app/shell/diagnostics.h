#pragma once
// The diagnostics file a user sends when something goes wrong: what the program is and runs on, the devices and
// libraries it found, its settings and the last lines of its work log. It never holds a set, a style or samples:
// the settings' maps (presets, designs, the sound map, tags) are given by their size alone, and every path under the
// user's home folder is written with the home folder as "~".

#include "app/shell/app_settings.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::shell {

struct DiagnosticsFacts {
    std::string version;
    std::string platform;
    std::vector<std::string> devices;   // one line each
    std::vector<std::string> libraries; // one line each
    Json settings = Json::object();     // AppSettings::values()
    std::vector<std::string> logLines;  // oldest first
};

// The home folders to mask: HOME and, where set, USERPROFILE; never "/" or an empty text.
std::vector<std::string> userHomeFolders();

// `text` with every path that starts with one of `homes` written from "~" on. A folder only matches as a whole
// ("/home/al" does not mask "/home/alba"); "/" and "\" both end it.
std::string maskHomeFolders(std::string text, const std::vector<std::string>& homes);

// The last `count` lines of the newest work-log files in `logsFolder` (brovane-yyyyMMdd.log), oldest first. Reads
// no more than the end of each file; a missing folder gives none.
std::vector<std::string> lastWorkLogLines(const std::filesystem::path& logsFolder, std::size_t count);
inline constexpr std::size_t kDiagnosticsLogLines = 200;

// The file's text in `language`, masked as above.
std::string diagnosticsText(const DiagnosticsFacts& facts, const std::vector<std::string>& homes,
                            const std::string& language);

} // namespace brovane::shell
