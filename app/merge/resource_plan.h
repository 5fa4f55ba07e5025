// Which USER resources of SET B must travel to SET A with the styles or Sounds being copied, and where they go: each
// Sound, multisample, drum sample and PCM sample is reused when SET A holds an identical one, else copied to a free
// place. A resource id that SET A already uses for other content is a problem, never renumbered. Planning changes
// nothing and never throws for what it finds: a plan with problems must not be applied.
#pragma once

#include "app/merge/resource_index.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace brovane::merge {

enum class ResourceCopyAction { copy, reuse };

struct SoundCopyItem {
    const SoundEntry* sound = nullptr; // of SET B
    ResourceCopyAction action = ResourceCopyAction::copy;
    int bank = 0; // in SET A; for a reuse, the identical Sound's
    int slot = 0;
    bool rewrite = false;              // a multisample it names is reused under another id
    std::optional<std::set<int>> keys; // a Drum Kit's played keys; the others are blanked when applied
};

struct MultisampleCopyItem {
    const Multisample* multisample = nullptr; // of SET B
    ResourceCopyAction action = ResourceCopyAction::copy;
    const Multisample* match = nullptr; // of SET A, for a reuse
};

struct DrumSampleCopyItem {
    const KmpDrumSample* drumSample = nullptr; // of SET B
    ResourceCopyAction action = ResourceCopyAction::copy;
};

struct SampleCopyItem {
    const PcmSampleRef* sample = nullptr; // of SET B
    ResourceCopyAction action = ResourceCopyAction::copy;
    int bank = 0; // the PCM file number in SET A
    int slot = 0;
    const PcmSampleRef* match = nullptr; // of SET A, for a reuse
    // The sample arrives as 16-bit linear data and its rows say so: a compressed body is decoded with this pair (its
    // own, which SET A's rows cannot keep); a body already linear is copied as it is.
    std::optional<formats::PredictorCoefficients> toLinear;
};

struct ResourcePlan {
    std::vector<SoundCopyItem> sounds;
    std::vector<MultisampleCopyItem> multisamples;
    std::vector<SampleCopyItem> samples;
    std::vector<std::string> problems;
    std::vector<std::string> notes;
    std::vector<DrumSampleCopyItem> drumSamples;
    // What the copy converts of the rows it brings, or leaves in a plain form, one line each for the user: the
    // preview lists them and the workspace log keeps them once the copy is made.
    std::vector<std::string> carried;
    // The indexes the items point into, kept alive with the plan.
    ResourceIndexPtr source;
    ResourceIndexPtr target;

    // Nothing stands in the way of applying it.
    bool isClean() const { return problems.empty(); }
    // "Sounds: a kopjohen, b ekzistojnë te A · Multisamples: ..." — one line of counts.
    std::string summary() const;
    // Some Sound item's bank or slot differs from the Sound's own in SET B.
    bool movesSounds() const;
    // Copied Sounds and copied samples whose bank or slot differs from SET B.
    int relocatedEntryCount() const;

    std::vector<const SoundCopyItem*> soundsToCopy() const;
    std::vector<const MultisampleCopyItem*> multisamplesToCopy() const;
    std::vector<const DrumSampleCopyItem*> drumSamplesToCopy() const;
    std::vector<const SampleCopyItem*> samplesToCopy() const;
};

struct SoundPlacement {
    int bank = 0;
    std::optional<int> slot; // none keeps the Sound's own slot number
    bool operator==(const SoundPlacement&) const = default;
};

struct ResourcePlanOptions {
    // PCM samples with equal size and content key count as identical without their bytes being read.
    bool digestOnly = false;
    // A Drum Kit's keys that the copied styles play; only the drum samples on them travel.
    std::map<const SoundEntry*, std::set<int>> usedKeys;
    // (bank, slot) of a source Sound -> the wanted place in SET A.
    std::map<std::pair<int, int>, SoundPlacement> placement;
};

// `target` may be null (SET A's resources unknown: everything is copied, nothing clashes). `sounds` point into the
// source index.
ResourcePlan planResourceCopy(const ResourceIndexPtr& target, const ResourceIndexPtr& source,
                              const std::vector<const SoundEntry*>& sounds, const ResourcePlanOptions& options = {});

// The texts of the plan, for the tests and callers that recognise them.
inline constexpr std::string_view kLayoutsDifferProblem =
    "Burimet e Pa4X dhe Pa5X kanë formate të ndryshme dhe s'kopjohen drejtpërdrejt";
inline constexpr std::string_view kNoPcmPlaceProblem = "S'ka vend për skedarë të rinj PCM te A";
// {name} a sample, {n} the row length of SET A, {reason} why it cannot be decoded to 16-bit data.
inline constexpr std::string_view kOwnPredictorPairProblem =
    "Sample-i {name} është i kompresuar me çiftin e vet të parashikimit, që rreshtat {n}-bajtësh të A-së s'e mbajnë, "
    "dhe s'dekompresohet: {reason}";
// {n} samples, {to} the row length of SET A, {names} the samples.
inline constexpr std::string_view kDecodedOwnPairNote =
    "{n} {n|sample i kompresuar|samplera të kompresuar} me çiftin e vet të parashikimit, që rreshtat {to}-bajtësh të "
    "A-së s'e mbajnë, {n|vjen|vijnë} te A {n|i dekompresuar|të dekompresuar} në PCM 16-bit (me dyfishin e "
    "bajtëve): {names}";
// Followed by SET A's line for its multisample file ("<path>: <reason>; u anashkalua").
inline constexpr std::string_view kUnreadMultisampleFileProblem =
    "Multisamples dhe drum samples s'kopjohen te A, sepse skedari i saj i multisample-ve nuk lexohet: ";

} // namespace brovane::merge
