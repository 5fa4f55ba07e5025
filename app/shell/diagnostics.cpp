#include "app/shell/diagnostics.h"

#include "app/shell/translate.h"
#include "platform/system.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace brovane::shell {

namespace fs = std::filesystem;

namespace {

// A work-log file of several months stays small, but one that grew wild must not fill the diagnostics or memory.
constexpr std::uintmax_t kLogTailBytes = 256 * 1024;
// A list longer than this says its size instead of its entries.
constexpr std::size_t kListedEntries = 50;

bool continuesName(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '.' || c == '_' || c == '-' || u >= 0x80;
}

// The lines of the end of `file`, the first one dropped when the read began inside it.
std::vector<std::string> tailLines(const fs::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return lines;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    const std::streamoff from = size > static_cast<std::streamoff>(kLogTailBytes) ? size - kLogTailBytes : 0;
    in.seekg(from);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (first && from > 0) {
            first = false;
            continue;
        }
        first = false;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

Json maskedValue(const Json& value, const std::vector<std::string>& homes)
{
    if (value.is_string())
        return maskHomeFolders(value.get<std::string>(), homes);
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json& item : value)
            out.push_back(maskedValue(item, homes));
        return out;
    }
    return value;
}

bool isAbsolutePath(const Json& value)
{
    if (!value.is_string())
        return false;
    const std::string& text = value.get_ref<const std::string&>();
    const bool drive = text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
                       (text[2] == '\\' || text[2] == '/');
    return text.starts_with("/") || text.starts_with("\\\\") || drive;
}

// One setting as a line: a scalar as it is stored, a list of paths (the set library, the sound fonts) with its
// paths, anything else by its size. The maps and the other lists hold the user's own work (presets, tone designs,
// favourite Sounds, tags, the sound map), which a diagnosis does not need.
std::string settingLine(const std::string& key, const Json& value, const std::vector<std::string>& homes,
                        const std::string& language)
{
    const auto entries = [&](std::size_t n) {
        return translateTo(language, "{n} {n|hyrje|hyrje}", {{"n", std::to_string(n)}});
    };
    if (value.is_object())
        return key + ": " + entries(value.size());
    if (value.is_array()) {
        const bool paths = std::all_of(value.begin(), value.end(), isAbsolutePath);
        if (!paths || value.size() > kListedEntries)
            return key + ": " + entries(value.size());
    }
    return key + ": " + maskedValue(value, homes).dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

std::vector<std::string> userHomeFolders()
{
    std::vector<std::string> homes;
    for (const char* name : {"HOME", "USERPROFILE"}) {
        std::optional<std::string> home = platform::environmentVariable(name);
        if (!home)
            continue;
        while (home->size() > 1 && (home->back() == '/' || home->back() == '\\'))
            home->pop_back();
        if (home->empty() || *home == "/" || *home == "\\")
            continue;
        if (std::find(homes.begin(), homes.end(), *home) == homes.end())
            homes.push_back(*home);
    }
    return homes;
}

std::string maskHomeFolders(std::string text, const std::vector<std::string>& homes)
{
    // The longest first, so a home inside another is not masked half.
    std::vector<std::string> order = homes;
    std::sort(order.begin(), order.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& home : order) {
        if (home.empty() || home == "/" || home == "\\")
            continue;
        std::string out;
        std::size_t at = 0;
        while (true) {
            const std::size_t hit = text.find(home, at);
            if (hit == std::string::npos) {
                out.append(text, at, std::string::npos);
                break;
            }
            const std::size_t end = hit + home.size();
            out.append(text, at, hit - at);
            if (end < text.size() && continuesName(text[end]))
                out.append(home); // another folder whose name only starts like the home folder
            else
                out.push_back('~');
            at = end;
        }
        text = std::move(out);
    }
    return text;
}

std::vector<std::string> lastWorkLogLines(const fs::path& logsFolder, std::size_t count)
{
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(logsFolder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("brovane-") && name.ends_with(".log") && it->is_regular_file(error))
            files.push_back(it->path());
    }
    // yyyyMMdd in the name: the names sort as the days do.
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() > b.filename(); });
    std::vector<std::string> lines;
    for (const fs::path& file : files) {
        if (lines.size() >= count)
            break;
        std::vector<std::string> older = tailLines(file);
        const std::size_t wanted = std::min(count - lines.size(), older.size());
        older.erase(older.begin(), older.end() - static_cast<std::ptrdiff_t>(wanted));
        lines.insert(lines.begin(), older.begin(), older.end());
    }
    return lines;
}

std::string diagnosticsText(const DiagnosticsFacts& facts, const std::vector<std::string>& homes,
                            const std::string& language)
{
    const auto tr = [&language](std::string_view source, const TextParams& params = {}) {
        return translateTo(language, source, params);
    };
    std::string text = tr("Brovane: të dhëna për diagnozë") + "\n";
    text += tr("Versioni: {v}", {{"v", facts.version}}) + "\n";
    text += tr("Sistemi: {s}", {{"s", facts.platform}}) + "\n";
    text += tr("Skedari s'mban asnjë SET, stil apo sample; dosja e përdoruesit shkruhet si ~.") + "\n";
    const auto section = [&](std::string_view title, const std::vector<std::string>& lines) {
        text += "\n== " + tr(title) + " ==\n";
        if (lines.empty())
            text += tr("(asgjë)") + "\n";
        for (const std::string& line : lines)
            text += line + "\n";
    };
    section("Pajisjet", facts.devices);
    section("Libraritë", facts.libraries);
    std::vector<std::string> settings;
    if (facts.settings.is_object())
        for (const auto& [key, value] : facts.settings.items())
            settings.push_back(settingLine(key, value, homes, language));
    section("Cilësimet", settings);
    section("Rreshtat e fundit të ditarit të punës", facts.logLines);
    return maskHomeFolders(std::move(text), homes);
}

} // namespace brovane::shell
