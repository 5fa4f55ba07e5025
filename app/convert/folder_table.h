// The plan of a Pa5X to Pa4X conversion over up to three output sets: what one output set would hold and whether
// that fits a Pa4X, which output set each style folder goes to (by fit or by position), and the preview of the banks
// each folder's items land in. Pure functions of their arguments; the converter page and its folder table run them.
#pragma once

#include "app/convert/kst_resource_usage.h"
#include "app/convert/pa4x_placement.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::convert {

// What a Pa4X holds (its bank counts are the placement's).
inline constexpr std::int64_t kPa4xSampleBytes = 1610612736; // 1536 MiB
inline constexpr int kPa4xSamples = 14000;
inline constexpr int kPa4xSounds = 768;
inline constexpr int kPa4xDrumKits = 384;
inline constexpr int kMaxOutputSets = 3;

// The kinds of the folder table, in its order.
inline constexpr std::array<std::string_view, 3> kConversionKinds{"STYLE", "PAD", "KEYBOARDSET"};
// The Pa4X banks of a kind: 13 style banks, 10 pad banks, 12 keyboard-set banks.
int pa4xKindBanks(std::string_view kind);
// "Stile", "Pads" or "Keyboard Sets".
std::string conversionKindLabel(std::string_view kind);
// The banks of 48 that `count` items need.
int banksFor(int count);
// Bytes as whole megabytes (MiB), to the nearest.
std::string megabytesText(std::int64_t bytes);
// The sample bytes of the samples the row's Sounds use (samples the set does not hold count 0).
std::int64_t sampleBytesOfRow(const KstResourceUsage& stats, const KstUsageRow& row);

struct OutputSetLoad {
    int styles = 0;
    int styleBanks = 0;
    int padBanks = 0;
    int keyboardSetBanks = 0;
    std::int64_t sampleBytes = 0;
    int samples = 0;
    int sounds = 0; // Sounds that are no Drum Kits
    int drumKits = 0;

    bool fitsPa4x() const;
    friend bool operator==(const OutputSetLoad&, const OutputSetLoad&) = default;
};

// The Sounds and samples of the whole Pa5X set fit one Pa4X: then every output set receives all of them.
bool wholeSetFits(const KstResourceUsage& stats);
// Rows held elsewhere: the folder table picks those of each output set without copying their Sounds and samples.
using KstUsageRowRefs = std::vector<const KstUsageRow*>;
KstUsageRowRefs refsOf(const std::vector<KstUsageRow>& rows);

// The Sounds and samples of rows as numbers, made once per set of statistics: the load of an output set is then a
// count over numbers, which the folder table makes again on every change of the page and the automatic split for
// every trial.
struct NumberedRow {
    std::vector<int> sounds;
    std::vector<int> samples;
    std::int64_t sampleBytes = 0; // of the samples the set holds
};
struct NumberedUsage {
    std::map<std::string, NumberedRow> rows; // by folder key (kind "/" folder)
    std::vector<std::int64_t> sampleBytes;   // by sample number; 0 for samples the set does not hold
    std::vector<char> drumKit;               // by Sound number
};
NumberedUsage numberUsage(const KstResourceUsage& stats, const KstUsageRowRefs& rows);

// What an output set made of these rows would hold; empty statistics before they exist. Rows the numbering does not
// know add their banks only.
OutputSetLoad computeOutputSetLoad(const KstResourceUsage& stats, const NumberedUsage& numbered,
                                   const KstUsageRowRefs& rows);
OutputSetLoad computeOutputSetLoad(const KstResourceUsage& stats, const std::vector<KstUsageRow>& rows);

// One output set number per style row (0: none). With `sets` the rows are spread by position over that many sets
// (each folder goes to the set in which the middle of its banks falls); without, each goes to the first set it
// still fits with the every-set rows, opening a new set while fewer than three exist.
std::vector<int> splitStyleFolders(const KstResourceUsage& stats, const std::vector<KstUsageRow>& styleRows,
                                   const std::vector<KstUsageRow>& everySetRows, std::optional<int> sets);

// The banks one folder's items land in, in the preview of an output set.
struct FolderBanks {
    std::vector<std::string> banks; // bank file names without extension, in order
    int placed = 0;                 // items that got a bank
    friend bool operator==(const FolderBanks&, const FolderBanks&) = default;
};
// Folder key (kind "/" folder) -> its banks, for the rows of one output set, by the rules the set writer runs.
std::map<std::string, FolderBanks> previewFolderBanks(const KstUsageRowRefs& rows, bool keepNames);
std::map<std::string, FolderBanks> previewFolderBanks(const std::vector<KstUsageRow>& rows, bool keepNames);

} // namespace brovane::convert
