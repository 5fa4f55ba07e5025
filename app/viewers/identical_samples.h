// Samples of one set whose data are the same byte for byte (ids aside), found with the merge's strict sample test.
#pragma once

#include "app/merge/resource_index.h"

#include <string>
#include <vector>

namespace brovane::viewers {

// Two or more samples; the first, the head, is the one whose bank path sorts first.
using IdenticalSampleGroup = std::vector<const formats::PcmSampleRef*>;

// Groups in the order their first sample appears in the index. Candidates share size and content key; each is then
// compared with its head's data read again from the banks (a sample whose data cannot be read matches nothing).
// Long: run it off the screen thread.
std::vector<IdenticalSampleGroup> findIdenticalSamples(const merge::ResourceIndexPtr& index);

// path + " " + the sample's name in double quotes.
std::string identicalSampleText(const formats::PcmSampleRef& sample);

} // namespace brovane::viewers
