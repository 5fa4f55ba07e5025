// Deleting elements of SET A together with the USER resources that nothing else needs: the targets as the user chose
// them (also their journalled form), the plan that says what goes, what stays and why, the bank-file edits the plan
// is made of, and the one undo step that applies it. The planners, which need the set's usage graph and the
// multisample file's rewriting, live with the Merge screens and hand their plan in here.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/korf_types.h"
#include "app/merge/edit_op.h"
#include "app/merge/element_listing.h"
#include "app/merge/resource_index.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace brovane::merge {

class MergeWorkspace;

struct DeleteTarget {
    SetElementKind kind = SetElementKind::style;
    std::string bank;              // style bank key, .PCG file, Keyboard Set or Pa5X file, "RAM.KMP", or .PCM file
    int slot = 0;                  // slot byte; for a multisample its position in the multisample file
    std::optional<std::string> id; // multisample or sample id (hex)

    ops::PurgeTarget toPurgeTarget() const;
    // The object "c", "bank", "slot", "id" as the "purge" op journals it.
    Json toJson() const;
    // shell::UserError "Lloj i panjohur: {c}" for an unknown kind, nlohmann's type error for a missing or mistyped key.
    static DeleteTarget fromJson(const Json& object);
};

inline constexpr std::string_view kMultisampleFileTarget = "RAM.KMP";

struct ResourceDeletePlan {
    std::vector<std::string> elements;                   // labels, target order
    std::vector<std::pair<std::string, int>> styleSlots; // Pa4X styles: bank key, slot
    std::set<std::string> removedFiles;                  // Pa5X element files, and at the end the emptied files
    std::map<std::string, formats::SharedBytes> rewrittenFiles;
    std::set<std::string> emptiedFiles;
    std::vector<SoundEntry> sounds;
    std::vector<std::pair<SoundEntry, std::vector<std::string>>> keptSounds; // in the order decided
    std::vector<Multisample> multisamples;
    std::vector<KmpDrumSample> drumSamples;
    std::vector<PcmSampleRef> samples;
    std::vector<std::string> keptNotes;
    std::vector<std::string> unreadable;
    std::int64_t elementBytes = 0;

    // Nothing to delete: drum samples alone do not count.
    bool isEmpty() const;
    std::int64_t sampleBytes() const;
    // The elements, the samples and the Sounds' data chunks with their heads.
    std::int64_t bytesFreed() const;
};

// The test removeKorfEntries asks of each entry: its directory record and its data chunk.
using KorfEntryTest = std::function<bool(formats::ByteView record, formats::ByteView chunk)>;

// The bank file without the entries the test chooses: the very bytes given when it chooses none, none when it
// chooses every entry. A compact bank is rebuilt compact; a long one keeps its root, header and directory head and
// its items in their present order. The listing's and the container's KorgFormatException pass through.
std::optional<formats::SharedBytes> removeKorfEntries(const formats::SharedBytes& file, const KorfEntryTest& choose);

// The id (hex) of a sample from its chunk body: the 8 bytes after the body's prefix; empty for a body too short.
std::string sampleChunkId(formats::ByteView body);

// "Fshi N elementë me burimet (S Sounds, P samples)".
std::string deleteStepLabel(const ResourceDeletePlan& plan);

// Applies a delete plan to SET A as one undo step: the style slots emptied, the rewritten files staged, the emptied
// files taken out of the set; one history line per element and one for the resources; the targets journalled as one
// "purge" op. An empty plan changes and journals nothing. SET A's resources must have been read. Returns the plan.
const ResourceDeletePlan& deleteWithResources(MergeWorkspace& workspace, const std::vector<DeleteTarget>& targets,
                                              const ResourceDeletePlan& plan);

} // namespace brovane::merge
