// The builders of a set's Sound usage graph: a Pa4X SET with its unsaved changes, or a Pa5X KST as on disk. The
// labels they give an element are the labels the delete planner gives the same element.
#pragma once

#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"
#include "app/merge/sound_usage_graph.h"

#include <string>

namespace brovane::merge {

// "Style USER01/3 \"Name\"": the bank key without folder and extension in upper case, the slot plus one.
std::string pa4xStyleLabel(const std::string& bankKey, const formats::KorfItem& style);
// "Pad USER01/3 \"Name\"" or "Keyboard Set USER01/3 \"Name\"": the bank file's name without folder and extension,
// its case kept.
std::string pa4xEntryLabel(const std::string& word, const std::string& relativePath, const formats::KorfEntry& entry);

// The style's data and settings payloads decoded; KorgFormatException "Style data chunk missing" or "Style settings
// chunk missing" when one of its entries is absent, and the decoder's errors.
formats::SetStyle decodeStyleItem(const formats::KorfItem& style);

// Styles of every bank (one label per style and Sound), then every Pad, Keyboard Set and Performance bank of the
// set: its staged bytes, else the file on disk (a failing disk read ends the build). A style that does not decode is
// named in unreadableStyles, a bank that is no Korg container or an entry that fails in unreadableEntries.
SoundUsageGraph setSoundUsage(const ResourceIndexPtr& index, const formats::SetDocument& set);

// Styles, Pads and Keyboard Sets of a KST; Pads and Keyboard Sets read from disk below its folder. A file that fails
// to read or parse is named in unreadableEntries.
SoundUsageGraph kstSoundUsage(const ResourceIndexPtr& index, const formats::KstDocument& kst);

} // namespace brovane::merge
