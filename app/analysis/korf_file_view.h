// What the Korg file viewer shows of one file: its chunk tree five levels deep, a line per chunk.
#pragma once

#include "app/analysis/korf_chunk_dump.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brovane::analysis {

inline constexpr int korfViewerDepth = 5;
// Larger files are not read: the whole file and its largest decoded body are held at once. The largest sample
// banks the keyboards write stay well below this.
inline constexpr std::uintmax_t korfViewerByteLimit = std::uintmax_t{512} << 20;

inline constexpr const char* noKorfStructureText = "Skedari nuk ka strukturë KORF të njohur.";
inline constexpr const char* korfFileTooLargeText = "Skedari është shumë i madh për t'u parë: {s} (kufiri është {l}).";
inline constexpr const char* korfFileNotRegularText = "\"{f}\" nuk është skedar i zakonshëm.";
inline constexpr const char* korfListCutText = "… lista u ndal te {n} rreshta.";
inline constexpr const char* korfFileCutShortText =
    "Skedari është i shkurtuar te bajti {n} nga {m}: copat vazhdojnë përtej fundit.";
// What the columns of a chunk line hold, shown above the list.
inline constexpr const char* korfColumnsLegendText =
    "Çdo rresht është një copë: @zhvendosja (heks) · ID (heks) · v versioni · f flamujt (heks) · madhësia e trupit "
    "në bajtë · shënimi (KORF, OC31 i shpaketuar ose gabimi i tij). Dhëmbëzimi tregon nivelin; copat brenda një OC31 "
    "kanë zhvendosjen brenda bajtëve të shpaketuar.";

struct KorfFileTree {
    enum class Kind { listed, tooLarge, notRegular };
    Kind kind = Kind::listed;
    std::uintmax_t fileBytes = 0;
    std::vector<KorfChunkLine> lines; // empty for a file of no known structure
    // For a file without lines that reads as a Korg file cut short: the length its chunks announce.
    std::optional<std::uintmax_t> announcedBytes;
    bool cut() const { return lines.size() >= korfChunkDumpLineCap; }
};

// Reads the file (on a worker: it may be hundreds of megabytes) and walks its chunks; a file over the limit or that
// is no regular file is not read. Throws what the read throws.
KorfFileTree readKorfFileTree(const std::filesystem::path& file);

// "@offset  id  v<version> f<flags>  <size> B  <note>", indented two spaces per level; numbers of the file's layout
// in hexadecimal, the size in decimal.
std::string korfChunkLineText(const KorfChunkLine& line);

} // namespace brovane::analysis
