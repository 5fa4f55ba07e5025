#include "platform/system.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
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

std::string systemDescription()
{
    std::string text;
    struct utsname names {};
    if (uname(&names) == 0)
        text = std::string(names.sysname) + " " + names.release + " " + names.machine;
    std::ifstream release("/etc/os-release");
    std::string line;
    while (std::getline(release, line)) {
        if (!line.starts_with("PRETTY_NAME="))
            continue;
        std::string name = line.substr(12);
        if (name.size() >= 2 && (name.front() == '"' || name.front() == '\''))
            name = name.substr(1, name.size() - 2);
        if (!name.empty())
            text += (text.empty() ? "" : " (") + name + (text.empty() ? "" : ")");
        break;
    }
    return text.empty() ? "?" : text;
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

} // namespace brovane::platform

namespace brovane::platform {
namespace {

std::string lowered(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string trimmedPath(std::string path)
{
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    while (!path.empty() && path.front() == '\\')
        path.erase(path.begin());
    return path;
}

// A quoted .reg string starting at `at` (the opening quote); the text up to the closing quote with \\ and \"
// unescaped. nullopt when the quote never closes.
std::optional<std::string> quoted(const std::string& line, std::size_t& at)
{
    if (at >= line.size() || line[at] != '"')
        return std::nullopt;
    std::string out;
    for (std::size_t i = at + 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\' && i + 1 < line.size()) {
            out.push_back(line[++i]);
        }
        else if (c == '"') {
            at = i + 1;
            return out;
        }
        else {
            out.push_back(c);
        }
    }
    return std::nullopt;
}

} // namespace

RegistryHive RegistryHive::open(Root root)
{
    if (root == Root::LocalMachine)
        return fromFile("/etc/brovane/registry.reg");
    fs::path base;
    if (auto xdg = environmentVariable("XDG_CONFIG_HOME"); xdg && !xdg->empty() && fs::path(*xdg).is_absolute())
        base = *xdg;
    else if (auto home = environmentVariable("HOME"); home && !home->empty())
        base = fs::path(*home) / ".config";
    if (base.empty())
        return {};
    return fromFile(base / "brovane" / "registry.reg");
}

RegistryHive RegistryHive::fromFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    return fromText(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

RegistryHive RegistryHive::fromText(const std::string& text)
{
    RegistryHive hive;
    Key* current = nullptr;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            current = nullptr;
            const std::size_t close = line.rfind(']');
            if (close == std::string::npos)
                continue;
            std::string path = line.substr(1, close - 1);
            const std::size_t slash = path.find('\\');
            // Only the root part is dropped; the hive a file stands for is given by where it lies.
            path = slash == std::string::npos ? std::string() : trimmedPath(path.substr(slash + 1));
            hive.m_keys.push_back({path, {}});
            current = &hive.m_keys.back();
            continue;
        }
        if (current == nullptr)
            continue;
        // @="..." is the key's default value, read under the empty name.
        if (line.size() > 2 && line[0] == '@' && line[1] == '=') {
            std::size_t at = 2;
            if (const auto value = quoted(line, at))
                current->values.emplace_back(std::string(), *value);
            continue;
        }
        if (line[0] != '"')
            continue;
        std::size_t at = 0;
        const auto name = quoted(line, at);
        if (!name || at >= line.size() || line[at] != '=')
            continue;
        ++at;
        if (const auto value = quoted(line, at))
            current->values.emplace_back(*name, *value);
    }
    return hive;
}

bool RegistryHive::hasKey(const std::string& path) const
{
    const std::string wanted = lowered(trimmedPath(path));
    for (const Key& key : m_keys) {
        const std::string have = lowered(key.path);
        if (have == wanted ||
            (have.size() > wanted.size() && have.compare(0, wanted.size(), wanted) == 0 && have[wanted.size()] == '\\'))
            return true;
    }
    return false;
}

std::vector<std::string> RegistryHive::subkeys(const std::string& path) const
{
    const std::string parent = trimmedPath(path);
    const std::string prefix = lowered(parent) + "\\";
    std::vector<std::string> names;
    std::vector<std::string> seen;
    for (const Key& key : m_keys) {
        if (key.path.size() <= prefix.size() || lowered(key.path.substr(0, prefix.size())) != prefix)
            continue;
        std::string rest = key.path.substr(prefix.size());
        rest = rest.substr(0, rest.find('\\'));
        if (rest.empty() || std::find(seen.begin(), seen.end(), lowered(rest)) != seen.end())
            continue;
        seen.push_back(lowered(rest));
        names.push_back(rest);
    }
    return names;
}

std::optional<std::string> RegistryHive::stringValue(const std::string& path, const std::string& name) const
{
    const std::string wanted = lowered(trimmedPath(path));
    for (const Key& key : m_keys) {
        if (lowered(key.path) != wanted)
            continue;
        for (const auto& [valueName, value] : key.values) {
            if (lowered(valueName) == lowered(name))
                return value;
        }
    }
    return std::nullopt;
}

} // namespace brovane::platform
