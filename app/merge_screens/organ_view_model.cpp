#include "app/merge_screens/organ_view_model.h"

#include "app/merge_screens/merge_screen_state.h"

#include "app/formats/pcg_sounds.h"

#include <algorithm>
#include <cstdio>

namespace brovane::merge_screens {

namespace {

const char* prefixOf(bool leftSide)
{
    return leftSide ? "src" : "dst";
}

std::string threeDigits(int value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%03d", value);
    return text;
}

} // namespace

bool organViewFor(const MergePanes& panes, bool pa4xSide)
{
    return panes.organView() && !pa4xSide;
}

std::optional<std::string> soundAddressText(const ElementListItem& row)
{
    if (!row.sound)
        return std::nullopt;
    const std::optional<formats::SoundAddress> address = formats::userSoundAddress(*row.sound);
    if (!address)
        return std::nullopt;
    return threeDigits(address->msb) + "." + threeDigits(address->lsb) + "." + threeDigits(address->program);
}

KindIcon kindIcon(SetElementKind currentKind, const ElementListItem& row)
{
    switch (currentKind) {
    case SetElementKind::style:
        return KindIcon::style;
    case SetElementKind::keyboardSet:
        return KindIcon::keyboardSet;
    case SetElementKind::pad:
        return KindIcon::pad;
    case SetElementKind::sound:
        return row.sound && row.sound->isUserDrumKit() ? KindIcon::drumKit : KindIcon::sound;
    default:
        return KindIcon::other;
    }
}

OrganViewModel buildOrganView(const PaneView& view, MergePanes& panes)
{
    const bool leftSide = view.leftSide;
    MergePaneState& state = panes.pane(leftSide);
    OrganViewModel model;
    model.leftSide = leftSide;
    model.kind = panes.kind();
    model.categories = {{SetElementKind::style, "STYLE"},
                        {SetElementKind::keyboardSet, "KBDSET"},
                        {SetElementKind::pad, "PAD"},
                        {SetElementKind::sound, "SOUND"}};
    model.title = view.title.value_or("");

    const auto& groups = view.groups();
    const int groupCount = static_cast<int>(groups.size());
    model.bankPageCount = organBankPageCount(groupCount);
    state.organBankPage = clampOrganBankPage(state.organBankPage, groupCount);
    model.bankPage = state.organBankPage;
    const int firstBank = model.bankPage * kOrganBanksPerPage;
    for (int i = firstBank; i < std::min(groupCount, firstBank + kOrganBanksPerPage); ++i) {
        const SoundListItem& group = groups[static_cast<std::size_t>(i)];
        model.banks.push_back({i, group.label, i == view.selected, !group.items.empty()});
    }

    const std::string prefix = prefixOf(leftSide);
    const bool hasBanks = groupCount > 0;
    model.bankButtons = {{prefix + "OrganUp", "Lart", {}, model.bankPage >= 1, true},
                         {prefix + "OrganDown", "Poshtë", {}, model.bankPage + 1 < model.bankPageCount, true},
                         {prefix + "OrganRoot", "ROOT", {}, hasBanks, true},
                         {prefix + "OrganBack", "UP", {}, hasBanks && state.bankIndex >= 1, true}};
    for (const ControlState& control : view.buttons)
        if (control.key == "bankAdd" || control.key == "bankRename")
            model.bankButtons.push_back(control);

    const int perPage = view.perPage;
    model.linesPerColumn = perPage / 2;
    const SoundListItem* selected = view.selectedGroup();
    auto cellOf = [&](int slot, const ElementListItem* row) {
        OrganCell cell;
        cell.slot = slot;
        if (row) {
            cell.row = *row;
            cell.selected = state.selection.contains(merge::entryRefKey(*row));
            cell.playable = row->pa4xStyle || row->kstStyle;
            cell.address = soundAddressText(*row);
            cell.icon = kindIcon(model.kind, *row);
        }
        return cell;
    };
    if (view.filtered) {
        int i = 0;
        for (const ElementListItem& row : *view.filtered) {
            OrganCell cell = cellOf(row.slot, &row);
            cell.column = i % 2;
            cell.line = i / 2;
            model.cells.push_back(std::move(cell));
            ++i;
        }
    }
    else {
        const int first = state.slotPage * perPage;
        for (int i = 0; i < perPage; ++i) {
            const int slot = first + i;
            const auto [column, line] = slotCell(i, perPage);
            const ElementListItem* row = nullptr;
            if (selected)
                for (const ElementListItem& item : selected->items)
                    if (item.slot == slot)
                        row = &item;
            OrganCell cell = cellOf(slot, row);
            cell.column = column;
            cell.line = line;
            cell.space = !selected || slot >= selected->slotCount;
            model.cells.push_back(std::move(cell));
        }
        if (selected) {
            std::vector<OrganPageButton> pages;
            for (int p = 0; p < view.pageCount; ++p)
                pages.push_back(
                    {p, "P" + std::to_string(p + 1), p == state.slotPage, pageHoldsRow(*selected, p, perPage)});
            model.pages = std::move(pages);
        }
    }

    model.path = std::string(merge::setElementFolder(model.kind));
    if (selected)
        model.path += " / " + selected->label;
    return model;
}

void runOrganButton(const PaneView& view, MergePanes& panes, BankActions& banks, const std::string& key)
{
    const bool leftSide = view.leftSide;
    const OrganViewModel model = buildOrganView(view, panes);
    const auto control = std::find_if(model.bankButtons.begin(), model.bankButtons.end(),
                                      [&key](const ControlState& c) { return c.key == key; });
    if (control == model.bankButtons.end() || !control->enabled())
        return;
    const std::string suffix = key.substr(3);
    const MergePaneState& state = panes.pane(leftSide);
    if (suffix == "OrganUp" || suffix == "OrganDown") {
        panes.turnOrganBankPage(leftSide, suffix == "OrganUp" ? -1 : 1);
    }
    else if (suffix == "OrganRoot") {
        panes.selectBank(leftSide, 0);
    }
    else if (suffix == "OrganBack") {
        panes.selectBank(leftSide, state.bankIndex - 1);
    }
    else if (key == "bankAdd") {
        banks.addBankOrFolder();
    }
    else if (key == "bankRename") {
        banks.renameShownBank();
    }
}

} // namespace brovane::merge_screens
