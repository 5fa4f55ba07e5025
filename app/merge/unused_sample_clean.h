// The clean-up of unused samples: every sample of a set's .PCM banks that no row of its multisample file carries
// (multisample zones and drum samples play only those rows) leaves its bank. Building the plan changes nothing; the
// workspace applies it to SET A as one undo step journalled as "clean".
#pragma once

#include "app/formats/bytes.h"
#include "app/merge/resource_index.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brovane::merge {

// Hex ids of every sample row of the multisample file; empty without one.
std::set<std::string> referencedSampleIds(const ResourceIndex& index);
// The samples of the index, in index order, whose id no sample row carries: all of them without a multisample file.
std::vector<const PcmSampleRef*> unusedSamples(const ResourceIndex& index);
// The multisample and .PCM files the index could not read, in indexing order: with any of them the samples that look
// unused cannot be told from those whose rows were lost.
std::vector<std::string> unreadSampleFiles(const ResourceIndex& index);

struct UnusedSampleCleanPlan {
    std::vector<PcmSampleRef> samples;                 // the unused samples, index order
    std::map<std::string, SharedBytes> rewrittenFiles; // .PCM banks that lose at least one sample
    std::vector<std::string> removedIds;               // of the samples whose chunks leave those banks, plan order
    std::optional<std::string> unreadFile;             // set: no plan is made, this file was not read

    bool isEmpty() const { return samples.empty(); }
    // The sizes of `samples`.
    std::int64_t totalBytes() const;
    // The sizes of the samples that leave their banks.
    std::int64_t removedBytes() const;
};

// The plan for the index. A bank is rebuilt only from a container that encodes again to its very bytes; a bank that
// is missing keeps its samples. KorgFormatException of a bank that does not parse.
UnusedSampleCleanPlan buildUnusedSampleCleanPlan(const ResourceIndex& index);

inline constexpr std::string_view kNothingToCleanText = "S'ka samples të papërdorur për të pastruar.";

} // namespace brovane::merge
