#pragma once
// The one settings record of the program, kept in cilesimet.json in the data folder.
//
// Reading is lenient key by key: a value of the wrong type or out of range gives that key's default and leaves
// every other key as stored, and the entries after it are still read; keys this version does not know are kept and
// written back unchanged; a text that is not UTF-8 (a folder name from an old file system) comes back as its very
// bytes; a file cut off in the middle keeps every top-level entry that was complete. A bad entry must never wipe the
// user's settings on the next save: a file that could not be taken over whole is kept beside the new one as
// "cilesimet.json.bad-<yyyyMMdd-HHmmss>" when the first save replaces it.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brovane::shell {

using Json = nlohmann::ordered_json;

class AppSettings {
  public:
    // An empty record bound to a file (nothing is read).
    explicit AppSettings(std::filesystem::path file);

    // Reads the file; a missing or unreadable file gives all defaults. Only a regular file of at most 1 MiB is read;
    // a value nested deeper than 64 levels is a bad value. Never throws.
    static AppSettings load(const std::filesystem::path& file);
    // What load() makes of the file's text.
    static AppSettings fromText(const std::filesystem::path& file, std::string_view text);

    // The shared record, read from settingsFile() on first use.
    static AppSettings& shared();
    // Replaces the shared record (tests, and a data folder chosen after start).
    static void resetShared(const std::filesystem::path& file);

    // Writes the whole record through a ".tmp" sibling and a rename. A file-system error leaves the old file
    // and the values in memory as they were, and is reported by the result (false), never thrown. The first save
    // after a damaged file was read keeps that file aside first, and does not save when it cannot. Settings too large
    // for load() to read again are not saved either.
    bool save();

    const std::filesystem::path& file() const { return file_; }

    // The stored value, or the key's default when it is not stored. Unknown keys give null.
    Json get(std::string_view key) const;
    bool getBool(std::string_view key) const;
    std::int64_t getInt(std::string_view key) const;
    double getReal(std::string_view key) const;
    std::optional<std::string> getText(std::string_view key) const;

    // Stores a value, normalised as load() would (clamped ranges, dropped bad entries). A null value removes
    // the key. Throws std::invalid_argument when the value cannot be read for that key.
    void set(std::string_view key, Json value);
    void remove(std::string_view key);
    bool contains(std::string_view key) const;

    // Everything stored, in file order, unknown keys included.
    const Json& values() const { return m_values; }

    // What load() had to reset or drop, one line each ("sampleRate: ..."); empty when the file read cleanly.
    const std::vector<std::string>& loadProblems() const { return m_problems; }

    // Named accessors for the keys the shell and its first users read.
    std::optional<std::string> midiIn() const { return getText("midiIn"); }
    std::optional<std::string> midiOut() const { return getText("midiOut"); }
    std::string targetModel() const;
    std::string language() const;

    // Every key this version reads, with its default (null where the default is "not set").
    static std::vector<std::pair<std::string, Json>> knownKeys();

  private:
    std::filesystem::path file_;
    Json m_values = Json::object();
    // Key -> place in m_values: an ordered object finds a key by searching every key, which made loading a large file
    // take time in the square of its keys.
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<std::string> m_problems;
    bool m_keepAsideOnSave = false;

    std::optional<std::filesystem::path> keepDamagedFileAside();
    const Json* find(std::string_view key) const;
    void put(std::string key, Json value);
};

// How many times any AppSettings was saved in this process; screens poll it to notice changes.
std::uint64_t settingsSaveCount();

} // namespace brovane::shell
