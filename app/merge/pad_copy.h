// Copying Pads of SET B into SET A: each picked pad goes into the same .PAD file and slot it has in SET B, with its
// directory entry and data unchanged. Planning collects problems and never throws; applying rewrites the files and
// proves each one by reading it back; the undo step puts the files into SET A.
#pragma once

#include "app/formats/korf_types.h"
#include "app/formats/set_document.h"
#include "app/merge/undo_journal.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brovane::merge {

// Relative path of a .PAD file -> its container.
using PadBanks = std::map<std::string, formats::KorfContainer>;

struct PadPick {
    std::string file; // a .PAD file of SET B, relative to its folder
    int slot = 0;     // 0-based
};

enum class PadCopyAction { copy, overwrite, skipIdentical };

struct PadCopyItem {
    std::string file; // the target file: SET A's own path for it when A has it, else SET B's
    int slot = 0;
    formats::KorfItem pad; // of SET B
    PadCopyAction action = PadCopyAction::copy;
    std::optional<std::string> replacedName;
};

struct PadCopyPlan {
    std::vector<PadCopyItem> items; // in pick order, skipped ones included
    std::vector<std::string> problems;
    std::vector<std::string> notes;
    std::vector<std::string> overwrites;

    // The new bytes of every changed file, each read back and checked pad by pad. std::logic_error "Plani ka
    // probleme: ..." for a plan with problems; KorgFormatException "Verifikimi i <file>/<slot> dështoi" when a file
    // does not read back with the same pads and sealed records. Nothing is written anywhere.
    std::map<std::string, formats::SharedBytes> apply(const PadBanks& banksA, const PadBanks& banksB) const;
};

// A pad: an item of exactly one entry whose record is of kind 9.
bool isPad(const formats::KorfItem& item);
// Equal names, one entry each, byte-equal data chunks.
bool padsIdentical(const formats::KorfItem& a, const formats::KorfItem& b);

// `unreadable` holds the path keys of SET A's .PAD files that cannot be read (they are never rewritten).
PadCopyPlan planPadCopy(const PadBanks& banksA, const PadBanks& banksB, const std::vector<PadPick>& picks,
                        const formats::SetDocument* setB, const std::set<std::string>& unreadable = {});

// One undo step "Kopjim N pads" that puts the files into SET A, then one history line per item.
void copyPadsStep(UndoJournal& journal, const PadCopyPlan& plan,
                  const std::map<std::string, formats::SharedBytes>& files);

} // namespace brovane::merge
