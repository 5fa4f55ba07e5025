// Planning which USER Sounds, with their multisamples and samples, travel with Pa5X styles copied from one KST folder
// into another, and the Sound address changes the copied styles and keyboard sets must then carry.
//
// A Pa5X style calls its Sounds from the MIDI of its clips: every "Main.mid" leaf of the style archive selects the
// Sounds of its part with bank selects and program changes.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/kst_archive.h"
#include "app/formats/sound_address.h"
#include "app/merge/resource_plan.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace brovane::merge {

using formats::SoundAddress;

// What a copy of elements into a KST folder reports.
struct KstCopyReport {
    std::vector<std::string> written;  // paths relative to the target folder, in writing order
    std::vector<std::string> problems; // planning problems that block the copy: nothing is written then
    std::vector<std::string> notes;    // texts for the user
    std::optional<ResourcePlan> plan;  // when USER Sounds travel
};

// (bank byte, slot byte) of a Sound of the source -> its wanted place in the target.
using KstSoundRemap = std::map<std::pair<int, int>, SoundPlacement>;

// Adds the Sound addresses that every "Main.mid" leaf of the tree selects; a leaf whose MIDI does not read adds
// nothing and its children are not visited.
void collectKstSoundAddresses(const formats::KstNode& node, std::set<SoundAddress>& addresses);

// The keys the styles' clips play (note-ons above velocity 0), for every Sound a clip selects; with `playedOnly` only
// the clips that count for it (they play a note and do not start at Expression 0). KorgFormatException when a style
// archive does not read.
std::map<SoundAddress, std::set<int>> kstSoundNotesUsed(const std::vector<formats::SharedBytes>& styles,
                                                        bool playedOnly = false);

// Plans the resources that travel with the styles and with `soundsToBring` (Sounds of the source index, placed first
// and where `soundRemap` wants them). Adds its notes and problems to the report and stores the plan there. None, and
// no plan in the report, when no USER Sound travels. With `playedOnly` the Sounds of clips without notes or at
// Expression 0 stay behind; with `usedDrumSamplesOnly` a Drum Kit the styles call brings only the drum samples of
// the keys they play. KorgFormatException when a style archive does not read.
std::optional<ResourcePlan> planKstStyleCopy(const std::vector<formats::SharedBytes>& styles,
                                             const ResourceIndexPtr& source, const ResourceIndexPtr& target,
                                             KstCopyReport& report, const std::vector<const SoundEntry*>& soundsToBring,
                                             const KstSoundRemap& soundRemap, bool playedOnly = false,
                                             bool usedDrumSamplesOnly = false);

// Old address -> new address of every Sound the plan places on another bank or program; empty without a plan.
// Sounds of banks outside the USER table give none.
std::map<SoundAddress, SoundAddress> bankSelectMap(const ResourcePlan* plan);

// A Sound queued for copying into a KST folder, as the queue holds it.
struct QueuedSoundCopy {
    const SoundEntry* sound = nullptr; // of the source; none for a queued element that is no Sound
    std::string targetBank;            // the target ".PCG" file name, such as "USER03.PCG"
    int slot = 0;                      // the slot of its row in the target
};

// (bank byte, slot byte) of every queued Sound -> the target bank of its ".PCG" file name and its row's slot;
// Sounds whose target file is no USER bank file are left out.
KstSoundRemap userSoundRemap(const std::vector<QueuedSoundCopy>& queued);

// The texts of the planning notes.
inline constexpr std::string_view kUnresolvedUserSoundsNote = "Referenca USER pa Sound te KST B: {refs}";
inline constexpr std::string_view kSkippedReferencesNote =
    "\"Mos kopjo të papërdorurat\": {n} referenca te track-e pa nota ose me Expression 0 nuk u kopjuan.";

} // namespace brovane::merge
