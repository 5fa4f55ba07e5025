#pragma once
// Process and desktop facts the program asks of the operating system.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brovane::platform {

// The folder that holds the running executable.
std::filesystem::path executableFolder();

// The per-user folder where programs keep their data (XDG_DATA_HOME, else ~/.local/share).
// Empty when neither can be found.
std::filesystem::path userDataFolder();

// The system's folder for temporary files.
std::filesystem::path temporaryFolder();

// Value of an environment variable; nullopt when it is not set.
std::optional<std::string> environmentVariable(const char* name);

// The operating system in one line, for the diagnostics file: its name and release, the machine, and the
// distribution's own name where it gives one ("Linux 6.1.0-18-amd64 x86_64 (Debian GNU/Linux 12 (bookworm))").
// Reads a small system file: not for the UI thread.
std::string systemDescription();

// Connects the process's standard streams to the console of the process that started it.
// True when such a console is in use afterwards.
bool attachParentConsole();

// A read-only view of one registry hive, kept in a text file of the .reg kind:
//   [HKEY_LOCAL_MACHINE\SOFTWARE\ASIO\Some Driver]
//   "CLSID"="{...}"
// Key paths compare without regard to ASCII case, as the registry's do; subkeys keep the file's order. A missing
// or unreadable file is an empty hive.
class RegistryHive {
  public:
    enum class Root { LocalMachine, CurrentUser };

    // The machine's hive (/etc/brovane/registry.reg) or the user's (brovane/registry.reg under XDG_CONFIG_HOME,
    // else ~/.config).
    static RegistryHive open(Root root);
    static RegistryHive fromFile(const std::filesystem::path& file);
    static RegistryHive fromText(const std::string& text);

    // True when the key exists (named in a section, or a parent of one). `path` is below the hive's root, with
    // backslashes: "SOFTWARE\\ASIO".
    bool hasKey(const std::string& path) const;
    // The names of the key's direct subkeys in file order.
    std::vector<std::string> subkeys(const std::string& path) const;
    // A string value of the key (the default value under the empty name); nullopt when the key or the value is
    // missing or not a string.
    std::optional<std::string> stringValue(const std::string& path, const std::string& name) const;

  private:
    struct Key {
        std::string path; // below the root, as written
        std::vector<std::pair<std::string, std::string>> values;
    };
    std::vector<Key> m_keys;
};

} // namespace brovane::platform
