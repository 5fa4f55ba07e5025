// The styles of two Pa4X sets side by side: which of SET B's styles stand in SET A with the same content (whatever
// their names and slots), which stand only on one side, and which share a name with styles of A but differ. The
// comparison page lists the rows, the ear comparison takes its pairs from them.
#pragma once

#include "app/formats/hashing.h"
#include "app/formats/set_document.h"
#include "app/merge/style_marks.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::analysis {

// Also the rows' sort order.
enum class CompareOutcome { identical, onlyA, onlyB, sameNameDifferent };
inline constexpr std::array<CompareOutcome, 4> kCompareOutcomes = {
    CompareOutcome::identical, CompareOutcome::onlyA, CompareOutcome::onlyB, CompareOutcome::sameNameDifferent};

// The outcome's label as the page shows it (an Albanian source text).
std::string_view compareOutcomeLabel(CompareOutcome outcome);

struct SetCompareRow {
    CompareOutcome outcome = CompareOutcome::identical;
    std::string name; // as the style's first record stores it: B's style, A's for onlyA
    std::vector<formats::SlotRef> placesA;
    std::vector<formats::SlotRef> placesB;
    std::optional<int> tempoA;
    std::optional<int> tempoB;
};

// The style's tempo from its fingerprint: none when it did not decode or stores no readable tempo.
std::optional<int> fingerprintTempo(const formats::StyleFingerprint& fingerprint);

// Every style of B with the same content in A is one identical row (with all those A places), the rest of B pair
// by trimmed lower-case name with the A styles no identical row took, and what is left of A is onlyA. Sorted by
// outcome, then by lower-cased name. Styles that do not decode are compared by their raw chunks; the fingerprints
// come from (and stay in) the marks, so comparing again decodes nothing.
std::vector<SetCompareRow> compareSetItems(const formats::SetDocument& a, const formats::SetDocument& b,
                                           merge::StyleMarks& marks);

// The style banks of the set that could not be read, so that no comparison holds their styles: "USER02.STY: why",
// in the order the set's warnings name them.
std::vector<std::string> unreadStyleBanks(const formats::SetDocument& set);

// The comparison page's view state: the filter and what the rows give it.
struct SetComparePageState {
    std::optional<CompareOutcome> filter;

    std::vector<SetCompareRow> rows;
    std::array<int, 4> counts{};
    std::vector<std::string> unreadA; // unreadStyleBanks of each side: the page names them beside the rows
    std::vector<std::string> unreadB;

    // Compares again (both sets open) or empties the rows (either missing).
    void rebuild(const formats::SetDocument* a, const formats::SetDocument* b, merge::StyleMarks& marks);
    int count(CompareOutcome outcome) const { return counts[static_cast<std::size_t>(outcome)]; }
    std::vector<const SetCompareRow*> visibleRows() const;
};

// "A: USER01.STY/3, USER02.STY/1 ♩120": a row's places on one side as the page shows them; empty without places.
std::string comparePlacesText(std::string_view side, const std::vector<formats::SlotRef>& places,
                              const std::optional<int>& tempo);

} // namespace brovane::analysis
