// The organ-like view of a Merge pane that shows a Pa5X KST: category buttons, a USER button with the pane's title,
// banks in pages of twelve with Up, Down, ROOT and UP, the selected bank's slots in two columns, the page buttons and
// a path line, like the keyboard's own style selection. This is what the view shows and what its buttons do; the
// widget (ui/organ_view.h) draws it.
#pragma once

#include "app/merge/element_listing.h"
#include "app/merge_screens/bank_actions.h"
#include "app/merge_screens/merge_panes.h"
#include "app/merge_screens/pane_view.h"

#include <optional>
#include <string>
#include <vector>

namespace brovane::merge_screens {

using merge::SetElementKind;

// Banks on one bank page of the organ view: two columns of six.
inline constexpr int kOrganBanksPerPage = 12;

// True when the page's organ view is on and the side shows a KST (`pa4xSide`: a Pa4X SET).
bool organViewFor(const MergePanes& panes, bool pa4xSide);

// The MSB, LSB and program of a USER Sound row's Bank Select address as three-digit numbers joined by "."
// ("121.064.005"); none for any other row.
std::optional<std::string> soundAddressText(const ElementListItem& row);

// Which icon a row carries for the page's current kind.
enum class KindIcon { style, keyboardSet, pad, sound, drumKit, other };
KindIcon kindIcon(SetElementKind currentKind, const ElementListItem& row);

struct OrganBankTile {
    int index = 0; // into the side's groups
    std::string label;
    bool selected = false;
    bool holdsRows = false; // bright text; an empty bank is dim
};

// One slot of the element grid: an empty space past the bank's capacity, an empty box for a free slot, else a row.
struct OrganCell {
    int column = 0;
    int line = 0;
    int slot = 0;
    bool space = false;
    std::optional<ElementListItem> row;
    bool selected = false;
    bool playable = false;
    std::optional<std::string> address;
    KindIcon icon = KindIcon::other;
};

struct OrganPageButton {
    int page = 0;
    std::string label; // "P1", ...
    bool current = false;
    bool holdsRows = false;
};

struct OrganViewModel {
    bool leftSide = true;
    std::vector<std::pair<SetElementKind, std::string>> categories; // kind and its label, in order
    SetElementKind kind = SetElementKind::style;
    std::string title; // empty without a set
    int bankPage = 0;
    int bankPageCount = 1;
    std::vector<OrganBankTile> banks;      // the shown bank page; empty: "Pa banka"
    std::vector<ControlState> bankButtons; // "Lart", "Poshtë", "ROOT", "UP", then on the right "bankAdd", "bankRename"
    int linesPerColumn = 5;
    std::vector<OrganCell> cells;                      // grid order; search results fill both columns row by row
    std::optional<std::vector<OrganPageButton>> pages; // with a bank selected and no search
    std::string path;
};

// What the organ view of a side shows now, over the side as the page builds it. Brings the side's bank page within
// its bank pages first.
OrganViewModel buildOrganView(const PaneView& view, MergePanes& panes);

// The bank buttons: "Lart" and "Poshtë" turn the bank page and leave the selected bank as it is; "ROOT" selects the
// first bank and "UP" the one before the selected one. A button whose rule is off does nothing.
// "bankAdd" and "bankRename" are the right pane's bank actions.
void runOrganButton(const PaneView& view, MergePanes& panes, BankActions& banks, const std::string& key);

} // namespace brovane::merge_screens
