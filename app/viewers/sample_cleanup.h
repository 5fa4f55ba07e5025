// The sample figures of the sounds page and its clean-up of unused samples: the size text, the near-full test of
// the sample memory and the clean-up action with its confirmation and log lines.
#pragma once

#include "app/formats/pcm_bank.h"
#include "app/merge/merge_workspace.h"

#include <cstdint>
#include <functional>
#include <string>

namespace brovane::viewers {

// bytes / 1048576 with exactly one decimal, then " MB" (1572864 gives "1.5 MB").
std::string formatMegabytesOneDecimal(std::int64_t bytes);

// Above 90 % of a known capacity, and not over it (over is its own state).
bool isSampleMemoryNearFull(const formats::SampleMemoryUsage& usage);

// Asks with the text it is given (title "Pastro të papërdorurat"); true to go on.
using ConfirmClean = std::function<bool(const std::string& text)>;

// The clean-up of SET A's unused samples as the user starts it: nothing to clean or a file not read is said in the
// log and asks nothing; a "no" changes and logs nothing; a "yes" removes them as one undo step and logs how many
// went.
void cleanUnusedSamplesAction(merge::MergeWorkspace& workspace, const ConfirmClean& confirm);

} // namespace brovane::viewers
