// What the styles, pads and keyboard sets of a Pa5X set need of its USER Sounds and samples, per bank folder, with
// the set's totals: the converter shows it so that the user can split a large Pa5X set over several Pa4X sets.
#pragma once

#include "app/formats/kst_document.h"

#include <cstdint>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace brovane::convert {

struct KstUsageRow {
    std::string kind;              // "STYLE", "PAD" or "KEYBOARDSET"
    std::string folder;            // the bank folder; "User 01" for files at the top of the set
    int count = 0;                 // readable items of that kind in that folder
    std::set<std::string> sounds;  // address texts ("121/64/5") of the USER Sounds they call
    std::set<std::string> samples; // ids of the samples those Sounds play

    friend bool operator==(const KstUsageRow&, const KstUsageRow&) = default;
};

struct KstResourceUsage {
    std::vector<KstUsageRow> rows;                   // by kind (STYLE, PAD, KEYBOARDSET), then folder in lower case
    std::map<std::string, std::int64_t> sampleSizes; // used sample id -> its Pa4X footprint, for samples the set holds
    std::set<std::string> drumKitAddresses;          // address texts of the USER Drum Kits
    std::int64_t totalSampleBytes = 0;               // sum of sampleSizes
    int usedSampleCount = 0;                         // distinct samples the USER Sounds play, held or not
    int soundCount = 0;                              // USER Sounds and Drum Kits of the set
    int drumKitCount = 0;
};

// Reads the set's resource index (readResourceIndexOfFolder on its folder; SetFileError "Nuk ekziston" for a
// missing folder) and the pads and keyboard sets; a pad or
// keyboard set that cannot be read is counted but calls nothing. Styles, pads and keyboard sets with a read error are
// not counted. The index reader's errors pass through.
KstResourceUsage analyseKstResourceUsage(const formats::KstDocument& kst);
// The order of the rows: STYLE, PAD, KEYBOARDSET, then the folder compared in lower case.
bool kstUsageRowBefore(const KstUsageRow& a, const KstUsageRow& b);
// The same on a worker thread, with its own copy of the document; errors arrive through the future.
std::future<KstResourceUsage> analyseKstResourceUsageInBackground(formats::KstDocument kst);

} // namespace brovane::convert
