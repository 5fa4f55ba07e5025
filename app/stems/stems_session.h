#pragma once
// A stems session: the stored result of one separation, a folder per song under the data folder's "Stems" with the
// song's mix and six stems as raw float files and "session.json" describing them (and, once scanned, the chords).

#include "app/stems/chord_segment.h"
#include "app/stems/stem_kind.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brovane::stems {

struct StemInfo {
    StemKind kind = StemKind::other;
    std::string label; // "Vocal", "Drums", "Bass", "Acc 1" .. "Acc 3" or "Acc"
    std::string file;  // the kind's member name + ".f32"
    double level = 0.0;
    bool quiet = false;

    // Throws nlohmann::json::exception on a bad entry, shell::UserError on a kind or file name that is not the
    // stem's own.
    static StemInfo fromJson(const nlohmann::ordered_json& object);
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const StemInfo&, const StemInfo&) = default;
};

struct StemsSession {
    std::string source;           // the song's path as the page had it
    std::filesystem::path folder; // not stored: where the session was read from or written to
    int rate = 44100;
    std::int64_t frames = 0;
    std::vector<StemInfo> stems; // display order
    std::string mix = "mix.f32";
    double seconds = 0.0;
    std::optional<ChordScan> scan;
};

inline constexpr const char* mixFileName = "mix.f32";

// The data folder's "Stems": stems folders and the optimised model copy.
std::filesystem::path stemsRootFolder();
// "<absolute normal path>|<size>|<modified ms>": a song's identity. Letter case is kept, since file names that
// differ only in case are different files here. Throws std::filesystem::filesystem_error when the song is missing.
std::string stemsIdentityText(const std::filesystem::path& song);
// stemsRootFolder() / the first 32 hexadecimal digits of the SHA-1 of the identity text.
std::filesystem::path stemsFolderFor(const std::filesystem::path& song);
std::filesystem::path stemsSessionFile(const std::filesystem::path& folder);

// The session file as stored: compact JSON, keys in order.
std::string stemsSessionJson(const StemsSession& session);
// Writes the session file of session.folder through a temporary sibling and a rename; throws on file-system errors.
void writeStemsSession(const StemsSession& session);
// None when the file is missing, unreadable, damaged, names a stem file that is not the stem's own or is missing.
// Never throws.
std::optional<StemsSession> readStemsSession(const std::filesystem::path& folder);

} // namespace brovane::stems
