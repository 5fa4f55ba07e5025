// The check of a set's USER resources (the Sounds of its .PCG banks, RAM.KMP and the samples of its .PCM banks), the
// last step of the structure check, and the samples that nothing in the multisample file refers to.
#pragma once

#include "app/analysis/set_structure_check.h"
#include "app/merge/resource_index.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace brovane::analysis {

// Every fault at level error, in order: the index's reading problems, the key-map faults of RAM.KMP, one line for the
// zones whose sample is missing or lies elsewhere, Sounds whose multisamples are missing, two Sounds at one place, and
// per sample a bank number its file name contradicts, a body length its header does not explain and two samples at
// one place. Without an index it is read from the folder; a folder whose resources cannot be read gives one issue.
std::vector<RawIntegrityIssue> checkUserResources(const std::filesystem::path& folder,
                                                  merge::ResourceIndexPtr index = nullptr);

// The sample ids (hex) the multisample file refers to: the sample rows of its zones, all its sample rows and the
// rows of its drum samples; empty without a multisample file.
std::set<std::string> referencedSampleIds(const merge::ResourceIndex& index);
// The index's samples, in index order, that the multisample file does not refer to.
std::vector<const formats::PcmSampleRef*> unusedSamples(const merge::ResourceIndex& index);

// One Sound and the multisamples it plays (ids in hex): those the index holds (as multisamples or drum samples of
// its multisample file) and those it lacks.
struct SoundMultisampleLinks {
    const formats::SoundEntry* sound = nullptr;
    std::set<std::string> found;
    std::set<std::string> missing;
};
// One per Sound of the index, in index order.
std::vector<SoundMultisampleLinks> soundMultisampleLinks(const merge::ResourceIndex& index);

} // namespace brovane::analysis
