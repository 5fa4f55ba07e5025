#pragma once
// The Keyboard Sets of the sets open in the Merge workspace, offered to the synth's keyboard parts: each with the
// four sounds it calls and the USER sounds of the set it came from.
#include "app/formats/set_document.h"
#include "app/merge/element_sound_addresses.h"
#include "app/merge/merge_workspace.h"

#include <string>
#include <vector>

namespace brovane::synth_model {

struct OrganKeyboardSet {
    // The side and the place in its set: "SET A · USER01.PRF/3" (file and slot counted from 1), "KST B · User 01"
    // (the folder that holds the Keyboard Set).
    std::string label;
    std::string name; // trimmed
    // Upper 1, Upper 2, Upper 3 and Lower as the set stores them; none for a Pa5X part that selects no sound.
    merge::KeyboardSetPartSounds sounds;
    merge::ResourceIndexPtr index; // that side's USER sounds; null while the side has no index
};

// A file of a Pa4X set whose folder, in capitals, is KEYBOARDSET or PERFORM.
bool isKeyboardSetOrPerformanceFile(const formats::SetFileRef& file);

// SET A, SET B, KST A, KST B, each in file order and, in a Pa4X bank, in record order. A side without a document is
// passed over; a file or an entry that cannot be read is left out without a word.
std::vector<OrganKeyboardSet> listOrganKeyboardSets(const merge::MergeWorkspace& workspace);

} // namespace brovane::synth_model
