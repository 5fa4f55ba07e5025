#pragma once
// Reading the files the program keeps for itself (the settings, the edit journal and every later JSON file of the
// data folder). The data folder is the user's to reach, so anything may stand where such a file should be: only a
// regular file is read, never more than a cap, and a JSON text nested deeper than a small limit is refused before a
// parser builds it, because copying or writing such a value back walks it one call per level.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brovane::shell {

// cilesimet.json: a few hundred presets are some hundred kilobytes.
inline constexpr std::uint64_t kSettingsFileCap = std::uint64_t{1} << 20;
// sesioni.json holds every edit of a session, styles and written files in Base64: a long working day stays far
// below this.
inline constexpr std::uint64_t kJournalFileCap = std::uint64_t{256} << 20;
// No file of ours nests deeper than a handful of levels.
inline constexpr std::size_t kOwnJsonDepthLimit = 64;

struct OwnFile {
    enum class Status { read, missing, refused };
    Status status = Status::missing;
    std::string bytes;
    std::string problem; // why it was refused, for the work log
};

// The whole file when it is a regular file (a link to one is followed) of at most `cap` bytes. A FIFO, a device or a
// folder in its place is refused without waiting on it, and so is a larger file, with the reason in `problem`.
OwnFile readOwnFile(const std::filesystem::path& file, std::uint64_t cap);

// A flat scan of JSON text, without building anything: brackets inside strings do not count, and a text that is not
// JSON still gets figures, which is all a caller needs to refuse it before parsing.
struct JsonExtent {
    std::optional<std::size_t> end; // with untilValueEnd: the first ',', '}' or ']' at the value's own level
    std::size_t deepest = 0;        // the deepest nesting of arrays and objects seen
};
JsonExtent scanJsonExtent(std::string_view text, std::size_t from, bool untilValueEnd);

// The deepest nesting of arrays and objects in the whole text.
std::size_t jsonTextDepth(std::string_view text);

// Whether a value nests arrays and objects deeper than `limit` levels, walked without recursion.
bool jsonDeeperThan(const nlohmann::ordered_json& value, std::size_t limit);

// Parses JSON text into an ordered value in time linear in its size: the library's own parser searches every key of
// an object for each new key. A key given twice keeps its first place and its last value, as that parser does. A
// discarded value for text that is not JSON; never throws.
nlohmann::ordered_json parseOrderedJson(std::string_view text);

// The refusal of a JSON text nested deeper than kOwnJsonDepthLimit; what() is the Albanian source text below, filled.
inline constexpr const char* kJsonTooDeepText =
    "Teksti JSON është i futur njëri brenda tjetrit më thellë se {n} nivele.";
class JsonTooDeepError : public std::runtime_error {
  public:
    JsonTooDeepError();
};

// Every JSON reader of the program's own files and of the sets handed to it parses through here: a text nested
// deeper than kOwnJsonDepthLimit is refused (JsonTooDeepError) before a parser builds any of it, since every later
// copy, comparison or write of such a value recurses once per level. Linear in the text, like parseOrderedJson.
// Throws nlohmann's parse_error for text that is not JSON.
nlohmann::ordered_json parseBoundedJson(std::string_view text);

// Whether the text is well-formed UTF-8 (what a JSON writer accepts as it stands).
bool isValidUtf8(std::string_view text);

// File names come from the disk as bytes, and a name from an old keyboard or file system need not be UTF-8, which JSON
// cannot hold. A text that is valid UTF-8 is stored as it stands; any other is stored as a NUL (which no file name
// holds) followed by the text with each byte outside well-formed UTF-8, and each "%", written as "%XX". Reading it
// back gives the very bytes.
std::string rawTextForJson(std::string_view raw);
// The bytes back; a text without the leading NUL as it stands; none for a malformed escape.
std::optional<std::string> rawTextFromJson(std::string_view text);
// The same over every text and object key of a value, in place. Decoding leaves a malformed escape as it stands, for
// the reader's own checks to refuse.
void encodeRawTexts(nlohmann::ordered_json& value);
void decodeRawTexts(nlohmann::ordered_json& value);

// Keeps a damaged file of ours as "<file>.bad-<yyyyMMdd-HHmmss>" (a "-<n>" added when that name is taken) before a
// save replaces it: a second name for the same file where the file system allows, else a copy of a regular file.
// The kept name, or none when nothing could be kept.
std::optional<std::filesystem::path> keepFileAside(const std::filesystem::path& file);

} // namespace brovane::shell
