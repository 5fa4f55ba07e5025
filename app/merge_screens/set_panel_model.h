// What a SET panel shows of one Pa4X set: the bank it shows, the text of each bank entry, the rows of its 48 slots
// with their marks, the search filter and what a dragged row carries. The panel widget (ui/set_panel.h) keeps no
// state of its own; it lays these out.
#pragma once

#include "app/formats/set_document.h"
#include "app/merge/style_marks.h"
#include "app/shell/text_params.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brovane::merge_screens {

inline constexpr int kSlotsPerBank = 48;

// What a dragged style row carries: from SET B (a copy) or from SET A (a move), the bank and the 0-based slots.
struct StyleDragData {
    bool fromSource = false;
    std::string bank;
    std::vector<int> slots;
    friend bool operator==(const StyleDragData&, const StyleDragData&) = default;
};
// The drag image's text: the style's name for one slot, "{n} stile" for more (source text and value).
std::pair<std::string, shell::TextParams> dragLabel(const StyleDragData& data, const std::string& firstName);

// The bank at the index clamped into the document's banks; null without a document or banks.
const formats::StyleBank* shownBank(const formats::SetDocument* document, int bankIndex);
// "USER01  (5)", followed by "  •  " and the translated "ndryshuar" for a changed bank.
std::string bankEntryText(const formats::StyleBank& bank, const shell::Translator& translate);
// Bytes 62 to 77 of a directory record of at least 82 bytes, without NULs; none for a shorter record.
std::optional<std::string> recordTag(formats::ByteView record);

// One slot row of a panel.
struct SlotRow {
    int slot = 0;
    std::string number; // "01" .. "48"
    bool empty = true;
    std::string name;
    std::vector<std::string> subtitle; // joined by "  ·  " when shown
    bool existsInA = false;
    bool failed = false; // the style did not parse
};
// The row of a slot; `contentHashesOfA` marks styles that SET A already holds.
SlotRow slotRow(const formats::KorfItem* style, int slot, merge::StyleMarks& marks,
                const std::set<std::int64_t>& contentHashesOfA, const shell::Translator& translate);
// The content hashes of every style of a set.
std::set<std::int64_t> styleContentHashes(const formats::SetDocument& document, merge::StyleMarks& marks);

// The slots of the bank whose styles match the search; none (every row shows) without a document or for an empty
// query. A query of blanks lets every style through.
std::optional<std::set<int>> matchingStyleSlots(const formats::SetDocument* document, const formats::StyleBank* bank,
                                                const std::string& query, merge::StyleMarks& marks);

// Whether a row shows at all: an empty slot only where empty slots are shown, a style only when the filter lets it.
bool slotRowShown(const SlotRow& row, bool showEmptySlots, const std::optional<std::set<int>>& filter);

} // namespace brovane::merge_screens
