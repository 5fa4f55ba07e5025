// Planning a copy of styles from a bank of SET B into a bank of SET A: for every requested slot whether the style is
// copied to a free slot, overwrites a style of SET A or is skipped as identical to one SET A holds, with the problems
// that forbid the copy, the warnings and notes the user reads, the USER Sound usage of the styles and the plan of the
// resources they bring along. Planning never changes either set.
#pragma once

#include "app/formats/hashing.h"
#include "app/formats/korf_types.h"
#include "app/formats/set_document.h"
#include "app/formats/sound_address.h"
#include "app/merge/edit_op.h"
#include "app/merge/resource_plan.h"
#include "app/merge/style_marks.h"
#include "app/merge/style_sound_remap.h"
#include "app/merge/style_sound_usage.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brovane::merge {

enum class StyleCopyAction { copy, overwrite, skipDuplicate };

struct StyleCopyItem {
    formats::SlotRef source;
    formats::SlotRef target; // for skipDuplicate, the identical style's place
    formats::KorfItem style;
    StyleCopyAction action = StyleCopyAction::copy;
    std::optional<std::string> overwrittenName;
    std::optional<formats::SlotRef> identicalWith;
    std::set<formats::SoundAddress> referencedSounds;
    std::set<formats::SoundAddress> soundsNewToA; // called by no style of SET A before planning
};

struct StyleCopyPlan {
    std::vector<StyleCopyItem> items;
    std::vector<std::string> problems; // any entry forbids applying the plan
    std::vector<std::string> notes;
    std::optional<StyleSoundUsage> usage;
    std::optional<ResourcePlan> resources;
    std::vector<std::string> warnings;

    // Old address -> new address of the Sounds that land elsewhere in SET A (empty without a resource plan).
    SoundRemap soundRemap() const;
    // "Plani ka probleme: " and the problems joined by "; ".
    std::string problemsText() const;
    int copiedCount() const; // items that are not skipDuplicate
};

struct StyleCopyOptions {
    bool copyResources = false; // only chooses the closing resource note
    ResourceIndexPtr targetIndex;
    ResourceIndexPtr sourceIndex;
    bool skipDuplicates = true;
    std::optional<std::map<int, int>> slotMap;
    std::optional<int> startSlot;
    bool usedDrumSamplesOnly = false;
    bool playedOnly = false;
};

// Plans on SET A (`target`) a copy from SET B (`source`). Reports through the plan's lists; throws only for errors of
// the usage and resource planners.
// The style moved into the other bank kind: the template (a style of the target kind) emptied of its music and
// chord variations and named as the source, with the source's meters, music, chord tables, element track settings,
// settings Sounds and tempo. A meter the template cannot hold stays as the template has it; every other error
// (a source that does not decode, a name the target refuses) reaches the caller.
formats::KorfItem convertStyleFormat(const formats::KorfItem& style, const formats::KorfItem& templateStyle);

StyleCopyPlan planStyleCopy(const formats::SetDocument& target, const formats::SetDocument& source,
                            const std::string& sourceBank, const std::vector<int>& slots, const std::string& targetBank,
                            StyleMarks& marks, const StyleCopyOptions& options = {});

// What the user asked for; journalled as the op "plan".
struct StyleCopyRequest {
    std::string sourceBank;
    std::vector<int> slots;
    std::string targetBank;
    std::optional<int> startSlot;
    std::optional<std::map<int, int>> slotMap;
    bool skip = true;

    EditOp toJson() const;
    // The form toJson writes ("op" need not be there); shell::UserError naming the fault for any other.
    static StyleCopyRequest fromJson(const Json& json);

    // Plans the request with both indexes, resources on, and the two merge settings.
    StyleCopyPlan plan(const formats::SetDocument& setA, const formats::SetDocument& setB, StyleMarks& marks,
                       const ResourceIndexPtr& indexA, const ResourceIndexPtr& indexB,
                       const MergeResourceSettings& settings = {}) const;
};

// Places the styles of a plan without their resources, carrying their marks; std::logic_error with the problems
// text for a plan with problems, before anything changes. Run it inside an undo step.
void applyStyleCopyPlan(formats::SetDocument& document, const StyleCopyPlan& plan, StyleMarks& marks);

} // namespace brovane::merge
