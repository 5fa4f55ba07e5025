// What a drag from the left pane carries and its label, the listen action of a row, and the organ-like view of a KST
// pane: bank pages of twelve, the slot columns of a page, page buttons, the bank buttons' rules, Sound addresses and
// kind icons.
#include "app/merge_screens/element_rows.h"
#include "app/merge_screens/merge_screen_state.h"
#include "app/merge_screens/organ_view_model.h"
#include "app/merge_screens/row_actions.h"

#include "testing/korf_builder.h"
#include "testing/kst_placement_fixtures.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
using K = SetElementKind;

ElementListItem row(const std::string& group, int slot, const std::string& name)
{
    ElementListItem item;
    item.group = group;
    item.slot = slot;
    item.name = name;
    return item;
}

std::vector<std::string> namesOf(const std::vector<ElementListItem>& rows)
{
    std::vector<std::string> names;
    for (const ElementListItem& r : rows)
        names.push_back(r.name);
    return names;
}

TEST(ElementRows, ADragCarriesTheChosenRowsOfItsBankOrItselfAndWholeBanksWhenTheyCanTravel)
{
    SoundListItem bank{"USER01.STY", 48, {}, true, {}};
    for (int slot = 0; slot < 5; ++slot)
        bank.items.push_back(row("USER01.STY", slot, "Style " + std::to_string(slot + 1)));
    // Three rows chosen, listed out of bank order; a key of another bank does not come along.
    const std::set<std::string> chosen{"USER01.STY#3", "USER01.STY#0", "USER01.STY#1", "USER02.STY#1"};

    const ElementDragData unchosen = rowDragData(K::style, chosen, &bank, bank.items[4]);
    EXPECT_EQ(namesOf(unchosen.rows), std::vector<std::string>{"Style 5"});
    EXPECT_EQ(dragLabel(unchosen).text, "Style 5");
    const ElementDragData three = rowDragData(K::style, chosen, &bank, bank.items[1]);
    EXPECT_EQ(namesOf(three.rows), (std::vector<std::string>{"Style 1", "Style 2", "Style 4"}));
    EXPECT_FALSE(three.bank);
    EXPECT_EQ(dragLabel(three).text, "{n} elementë");
    EXPECT_EQ(dragLabel(three).params, (std::vector<std::pair<std::string, std::string>>{{"n", "3"}}));
    // Without its bank a chosen row travels alone.
    EXPECT_EQ(rowDragData(K::style, chosen, nullptr, bank.items[1]).rows.size(), 1u);

    const auto whole = bankDragData(K::style, bank);
    ASSERT_TRUE(whole && whole->bank);
    EXPECT_EQ(whole->rows.size(), 5u);
    EXPECT_EQ(dragLabel(*whole).text, "Banka {b} · {n} elementë");
    EXPECT_EQ(dragLabel(*whole).params,
              (std::vector<std::pair<std::string, std::string>>{{"b", "USER01.STY"}, {"n", "5"}}));
    // Multisamples and samples travel only with what uses them; an empty bank has nothing to carry.
    EXPECT_FALSE(bankDragData(K::multisample, bank));
    EXPECT_FALSE(bankDragData(K::pcm, bank));
    EXPECT_FALSE(bankDragData(K::style, SoundListItem{"USER02.STY", 48, {}, true, {}}));
}

// A Merge Pa5X page with a KST of 25 style folders on the left ("Bank 01".."Bank 25", one style each, the last with
// styles in slots 10 and 19), a Pad, a Keyboard Set and Sounds at USER 121.064.005 and a USER Drum Kit.
struct OrganPage {
    OrganPage()
    {
        const std::filesystem::path kst = fixture.folder / "Big.KST";
        bt::KstFolderSpec spec;
        spec.pads = {"Clap"};
        bt::writeKstFolder(kst, spec);
        bt::FileTree files;
        bt::KstStyleSpec style;
        style.elements = {
            {"Var1", 4, 2, {{"Drum.pdc", bt::kstClipMidi({{{0, 36, 100, 96}}}), bt::kstClipDescription()}}}};
        auto archive = [&style](const std::string& name) {
            style.name = name;
            const formats::ByteVector bytes = bt::kstStyleArchive(style);
            return bt::Bytes(bytes.begin(), bytes.end());
        };
        for (int bank = 1; bank <= 25; ++bank) {
            const std::string folder = std::string("STYLE/Bank ") + (bank < 10 ? "0" : "") + std::to_string(bank);
            if (bank < 25)
                files[folder + "/000 Song " + std::to_string(bank) + ".stg"] = archive("Song " + std::to_string(bank));
        }
        files["STYLE/Bank 25/010 Eleven.stg"] = archive("Eleven");
        files["STYLE/Bank 25/019 Twenty.stg"] = archive("Twenty");
        bt::KeyboardSetPartMidis parts;
        parts[0] = bt::kstClipMidi({{{0, 60, 100, 96}}});
        const formats::ByteVector live = bt::kstKeyboardSetWithParts(parts);
        files["KEYBOARDSET/User 01/1 Live.ksc"] = bt::Bytes(live.begin(), live.end());
        files["SOUND/USER01.PCG"] =
            bt::KorfBankBuilder().add({"Strings", 4, 9, 5}, 0x1009, bt::patternedPayload(852, 1)).build();
        files["SOUND/USERDK01.PCG"] =
            bt::KorfBankBuilder().add({"Kit", 4, 11, 0}, 0x1009, bt::patternedPayload(852, 2)).build();
        bt::writeTree(kst, files);
        page = std::make_shared<MergeScreenState>(MergePageKind::pa5x, workspace, fixture.context);
        page->services().rowHooks = hooks;
        fixture.fileDialogs.answerNext(kst.string());
        page->openSide(true);
    }
    ElementListItem rowNamed(bool leftSide, const std::string& name)
    {
        for (const SoundListItem& group : page->elementsOfKind(leftSide))
            for (const ElementListItem& item : group.items)
                if (item.name == name)
                    return item;
        ADD_FAILURE() << "no row " << name;
        return {};
    }
    ControlState button(const OrganViewModel& model, const std::string& key)
    {
        for (const ControlState& control : model.bankButtons)
            if (control.key == key)
                return control;
        ADD_FAILURE() << "no button " << key;
        return {};
    }

    bt::PageContextFixture fixture;
    merge::MergeWorkspace workspace{fixture.folder / "data" / "sesioni.json"};
    std::shared_ptr<RowActionHooks> hooks = std::make_shared<RowActionHooks>();
    std::shared_ptr<MergeScreenState> page;
};

TEST(OrganView, BankPagesOfTwelveWithTheirButtons)
{
    OrganPage p;
    ASSERT_TRUE(p.page->ksts().b()) << p.page->status().value_or("");
    EXPECT_FALSE(organViewFor(p.page->panes(), p.page->isPa4xSide(true)));
    p.page->panes().toggleOrganView();
    EXPECT_TRUE(organViewFor(p.page->panes(), p.page->isPa4xSide(true)));
    EXPECT_TRUE(organViewFor(p.page->panes(), p.page->isPa4xSide(false)));

    OrganViewModel model = buildOrganView(p.page->buildPane(true), p.page->panes());
    EXPECT_EQ(model.title, "Big.KST");
    EXPECT_EQ(model.bankPageCount, 3);
    EXPECT_EQ(model.banks.size(), 12u);
    EXPECT_TRUE(model.banks[0].selected);
    EXPECT_FALSE(p.button(model, "srcOrganUp").enabled());
    EXPECT_TRUE(p.button(model, "srcOrganDown").enabled());
    EXPECT_FALSE(p.button(model, "srcOrganBack").enabled()) << "no bank before the first";
    EXPECT_EQ(model.path, "STYLE / Bank 01");

    // Down twice: the third page holds the 25th bank alone; the selected bank stays.
    runOrganButton(p.page->buildPane(true), p.page->panes(), p.page->banks(), "srcOrganDown");
    runOrganButton(p.page->buildPane(true), p.page->panes(), p.page->banks(), "srcOrganDown");
    runOrganButton(p.page->buildPane(true), p.page->panes(), p.page->banks(), "srcOrganDown"); // disabled: nothing
    model = buildOrganView(p.page->buildPane(true), p.page->panes());
    EXPECT_EQ(model.bankPage, 2);
    ASSERT_EQ(model.banks.size(), 1u);
    EXPECT_EQ(model.banks[0].label, "Bank 25");
    EXPECT_FALSE(model.banks[0].selected);
    EXPECT_EQ(p.page->panes().pane(true).bankIndex, 0);
    EXPECT_TRUE(p.button(model, "srcOrganUp").enabled());
    EXPECT_FALSE(p.button(model, "srcOrganDown").enabled());

    // UP on the 25th bank selects the 24th and shows the second bank page; ROOT goes back to the first.
    p.page->panes().selectBank(true, 24);
    runOrganButton(p.page->buildPane(true), p.page->panes(), p.page->banks(), "srcOrganBack");
    model = buildOrganView(p.page->buildPane(true), p.page->panes());
    EXPECT_EQ(p.page->panes().pane(true).bankIndex, 23);
    EXPECT_EQ(model.bankPage, 1);
    EXPECT_TRUE(std::any_of(model.banks.begin(), model.banks.end(),
                            [](const OrganBankTile& t) { return t.label == "Bank 24" && t.selected; }));
    runOrganButton(p.page->buildPane(true), p.page->panes(), p.page->banks(), "srcOrganRoot");
    EXPECT_EQ(p.page->panes().pane(true).bankIndex, 0);
    EXPECT_EQ(buildOrganView(p.page->buildPane(true), p.page->panes()).bankPage, 0);

    // A pane without banks: "Pa banka" and every bank button off but the new folder's, which needs a set.
    model = buildOrganView(p.page->buildPane(false), p.page->panes());
    EXPECT_TRUE(model.banks.empty());
    EXPECT_EQ(model.path, "STYLE");
    for (const char* key : {"dstOrganUp", "dstOrganDown", "dstOrganRoot", "dstOrganBack", "bankAdd", "bankRename"})
        EXPECT_FALSE(p.button(model, key).enabled()) << key;

    // A new kind resets both panes' banks, pages, search and choice.
    p.page->panes().selectBank(true, 20);
    p.page->panes().pane(true).selection.insert("Bank 21#0");
    p.page->panes().setSearch(true, "song");
    p.page->panes().selectKind(K::pad);
    EXPECT_EQ(p.page->panes().pane(true).bankIndex, 0);
    EXPECT_EQ(p.page->panes().pane(true).organBankPage, 0);
    EXPECT_TRUE(p.page->panes().pane(true).selection.empty());
    EXPECT_TRUE(p.page->panes().pane(true).search.empty());
}

TEST(OrganView, SlotColumnsPagesAndSearchResults)
{
    OrganPage p;
    p.page->panes().toggleOrganView();
    p.page->panes().selectBank(true, 24);
    // The automatic page is the first that holds a row: slots 11..15 down the left column, 16..20 down the right.
    OrganViewModel model = buildOrganView(p.page->buildPane(true), p.page->panes());
    ASSERT_EQ(model.cells.size(), 10u);
    for (const OrganCell& cell : model.cells) {
        const int i = cell.slot - 10;
        EXPECT_EQ(cell.column, i / 5) << cell.slot;
        EXPECT_EQ(cell.line, i % 5) << cell.slot;
        EXPECT_FALSE(cell.space);
        EXPECT_EQ(cell.row.has_value(), cell.slot == 10 || cell.slot == 19) << cell.slot;
    }
    EXPECT_TRUE(model.cells[0].playable);
    EXPECT_EQ(model.cells[0].icon, KindIcon::style);
    // A folder of 300 slots has 30 page buttons; only the second holds rows.
    ASSERT_TRUE(model.pages);
    ASSERT_EQ(model.pages->size(), 30u);
    EXPECT_EQ(model.pages->front().label, "P1");
    for (const OrganPageButton& button : *model.pages) {
        EXPECT_EQ(button.holdsRows, button.page == 1) << button.label;
        EXPECT_EQ(button.current, button.page == 1) << button.label;
    }

    // A chosen row shows chosen; search results fill both columns row by row and hide the page buttons.
    p.page->panes().pane(true).selection.insert("Bank 25#19");
    EXPECT_TRUE(buildOrganView(p.page->buildPane(true), p.page->panes()).cells[9].selected);
    p.page->panes().setSearch(true, "  TWEN ");
    model = buildOrganView(p.page->buildPane(true), p.page->panes());
    ASSERT_EQ(model.cells.size(), 1u);
    EXPECT_EQ(model.cells[0].slot, 19);
    EXPECT_EQ(model.cells[0].column, 0);
    EXPECT_FALSE(model.pages);
}

TEST(OrganView, SoundAddressesAndKindIcons)
{
    OrganPage p;
    p.page->panes().selectKind(K::sound);
    const ElementListItem strings = p.rowNamed(true, "Strings");
    const ElementListItem kit = p.rowNamed(true, "Kit");
    EXPECT_EQ(soundAddressText(strings), "121.064.005");
    EXPECT_TRUE(soundAddressText(kit).has_value());
    EXPECT_EQ(kindIcon(K::sound, strings), KindIcon::sound);
    EXPECT_EQ(kindIcon(K::sound, kit), KindIcon::drumKit);
    // Rows without a USER Sound have no address.
    p.page->panes().selectKind(K::pad);
    const ElementListItem clap = p.rowNamed(true, "Clap");
    EXPECT_FALSE(soundAddressText(clap));
    EXPECT_EQ(kindIcon(K::pad, clap), KindIcon::pad);
    EXPECT_EQ(kindIcon(K::keyboardSet, clap), KindIcon::keyboardSet);
    EXPECT_EQ(kindIcon(K::chordSequence, clap), KindIcon::other);
}

TEST(PlayElement, OpensThePlayerOfWhatTheRowHolds)
{
    OrganPage p;
    std::vector<std::string> opened;
    p.hooks->clipAudition = [&](const ElementListItem& r) { opened.push_back("style " + r.name); };
    p.hooks->padPlayer = [&](const std::string& name, const merge::PadContent&) { opened.push_back("pad " + name); };
    p.hooks->keyboardSetPlayer = [&](const std::string& name, const convert::KeyboardSetPartSounds&,
                                     const merge::ResourceIndexPtr&, const std::string&,
                                     const RowActionHooks::UsageOf&) { opened.push_back("keyboard set " + name); };
    p.hooks->soundViewer = [&](const merge::ResourceIndexPtr&, const formats::SoundEntry& sound,
                               const std::vector<std::string>&,
                               RowActionHooks::SaveDrumKit) { opened.push_back("sound " + sound.name()); };
    p.page->rowActions().playElement(true, p.rowNamed(true, "Song 3"));
    p.page->panes().selectKind(K::pad);
    p.page->rowActions().playElement(true, p.rowNamed(true, "Clap"));
    p.page->panes().selectKind(K::keyboardSet);
    const ElementListItem live = p.rowNamed(true, "1 Live");
    p.page->rowActions().playElement(true, live);
    p.page->panes().selectKind(K::sound);
    p.page->rowActions().playElement(true, p.rowNamed(true, "Strings"));
    EXPECT_EQ(opened, (std::vector<std::string>{"style Song 3", "pad Clap", "keyboard set 1 Live", "sound Strings"}));

    // A Keyboard Set whose file is gone says so with its name and opens nothing.
    ElementListItem gone = live;
    gone.file = "KEYBOARDSET/User 01/9 Gone.ksc";
    gone.name = "9 Gone";
    p.page->panes().selectKind(K::keyboardSet);
    p.page->rowActions().playElement(true, gone);
    EXPECT_EQ(opened.size(), 4u);
    EXPECT_TRUE(p.page->status().value_or("").starts_with("Keyboard Set-i nuk u lexua: ")) << *p.page->status();
}

} // namespace
} // namespace brovane::merge_screens
