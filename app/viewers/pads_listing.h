// The Pads of a set as the sounds page lists them, and the picks of a copy of SET B's Pads into SET A.
#pragma once

#include "app/formats/korf_types.h"
#include "app/formats/set_document.h"
#include "app/merge/pad_copy.h"
#include "app/shell/text_params.h"

#include <set>
#include <string>
#include <vector>

namespace brovane::viewers {

struct PadEntry {
    std::string bankFile; // the bank's key in the Pad banks: its path relative to the set folder
    formats::KorfItem item;

    std::string name() const;
};

// Items of one entry whose record holds kind 9, by bank file then slot; banks in compact form are left out.
std::vector<PadEntry> listPads(const merge::PadBanks& banks);
// The bank file in upper case, "#", the slot from 0.
std::string padSelectionKey(const PadEntry& pad);
// "USER01.PAD · 3": the bank's file name and the slot from 1.
std::string padRowSubtitle(const PadEntry& pad);

struct CompactPadRow {
    std::string bankFile;
    int slot = 0;
    std::string name;
};
// The entries of the set's .PAD files on disk whose directory is compact (read-only here); files staged under the
// same path, and files that do not read, are left out. Empty for a document without a folder.
std::vector<CompactPadRow> listCompactDirectoryPads(const formats::SetDocument& document);

// The picks of the chosen rows, in row order.
std::vector<merge::PadPick> padPicks(const std::vector<const PadEntry*>& rows);

// What the copy dialog says of a plan: the first line, and whether "Kopjo" may be pressed.
struct PadCopySummary {
    int toWrite = 0;
    int identical = 0;
    bool canCopy = false;
};
PadCopySummary padCopySummary(const merge::PadCopyPlan& plan);

} // namespace brovane::viewers
