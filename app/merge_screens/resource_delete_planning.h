// Planning a delete with resources on the right-hand set of the Merge pages: the chosen elements are taken out of a
// working copy of the set, the usage graph of what remains decides which Sounds, multisamples, drum samples and
// samples nothing needs any more, and the bank files are rewritten without them. Nothing of the set changes here.
#pragma once

#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/resource_delete.h"
#include "app/merge/sound_usage_graph.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brovane::merge_screens {

// Completes a plan whose elements the planner has filled: which Sounds the called addresses and the chosen Sounds
// leave without users in `graph` (the set as it will be), then the multisamples, drum samples and samples only they
// play, and the Sound banks, the multisample file and the sample banks rewritten without them. A file that must
// change and cannot be read or parsed stops the planning with its error; so does the multisample file when samples
// must go and its rows would be left calling them.
void deleteDependencyClosure(merge::ResourceDeletePlan& plan, const merge::ResourceIndex& index,
                             const std::set<formats::SoundAddress>& calledAddresses,
                             const merge::SoundUsageGraph& graph,
                             const std::set<const merge::SoundEntry*>& chosenSounds,
                             const std::set<std::string>& chosenMultisamples,
                             const std::set<std::string>& chosenSamples);

// The Pa4X planner over a set and its index; without an index only the elements are planned.
merge::ResourceDeletePlan planSetResourceDelete(const formats::SetDocument& set, const merge::ResourceIndexPtr& index,
                                                const std::vector<merge::DeleteTarget>& targets);

// The plan for SET A of the workspace: its resources must have been read (the workspace's refusal otherwise).
merge::ResourceDeletePlan planResourceDelete(const merge::MergeWorkspace& workspace,
                                             const std::vector<merge::DeleteTarget>& targets);

// Plans (unless a plan is given) and applies the delete to SET A as one step; returns the plan.
merge::ResourceDeletePlan deleteWithResources(merge::MergeWorkspace& workspace,
                                              const std::vector<merge::DeleteTarget>& targets,
                                              const std::optional<merge::ResourceDeletePlan>& plan = std::nullopt);

// The Pa5X planner: `readBytes` gives a file of the KST (staged first), `removed` the paths already deleted on the
// page, `latestStyle` a style with its staged edits.
using KstFileReader = std::function<std::optional<formats::SharedBytes>(const std::string&)>;
using KstStyleLookup = std::function<formats::KstStyle(const formats::KstStyle&)>;
merge::ResourceDeletePlan planKstResourceDelete(const formats::KstDocument& kst, const merge::ResourceIndexPtr& index,
                                                const std::vector<merge::DeleteTarget>& targets,
                                                const KstFileReader& readBytes, const std::set<std::string>& removed,
                                                const KstStyleLookup& latestStyle);

} // namespace brovane::merge_screens
