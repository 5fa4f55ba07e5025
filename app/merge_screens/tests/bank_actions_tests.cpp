// Banks and folders of the right-hand side: renaming (SET A's undo steps and ops on Merge Pa4X, pending folder renames
// on Merge Pa5X), adding style banks, Keyboard Set banks and folders, and the rules texts where nothing can be done.
#include "app/merge/keyboard_set_move.h"
#include "app/merge_screens/bank_actions.h"
#include "app/merge_screens/tests/rename_page_fixture.h"

#include "testing/pa4x_pad_fixtures.h"
#include "testing/pa4x_set_fixture.h"

#include <gtest/gtest.h>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;
using K = SetElementKind;

constexpr std::string_view kSoundRules = "Bankat e Sound i ka të ngulitura organoja (USER dhe USERDK). Zgjidh bankën "
                                         "djathtas dhe tërhiqe tingullin aty.";
constexpr std::string_view kPa4xAddRules = "Te Pa4X banka të reja shtohen te Style dhe Keyboard Set; pjesët e tjera "
                                           "kanë skedarë me emra të ngulitur nga organoja.";
constexpr std::string_view kPa5xRules = "Kjo pjesë e setit ka skedarë me emra të ngulitur nga organoja; dosje të reja "
                                        "kanë Style, Keyboard Set dhe Pad.";
constexpr std::string_view kCopyFirst = "Kopjo fillimisht një bankë Keyboard Set nga e majta; pastaj shto banka të "
                                        "reja dhe zhvendos me Zhvendos.";

// Style banks USER01, USER02, USER04 and FAVORITE01; Keyboard Set banks USER01.PRF and USER03.PRF, a file LIVE.PRF
// that is no bank; a Pad bank.
void openPa4x(test::RenamePage& p, const std::function<void(bt::Pa4xSetBuilder&)>& more = {})
{
    bt::Pa4xSetBuilder set;
    set.styleBank("USER01.STY", {{"Pop", 0}})
        .styleBank("USER02.STY", {{"Rock", 0}})
        .styleBank("USER04.STY", {{"Jazz", 0}})
        .styleBank("FAVORITE01.STY", {{"Fav", 3}})
        .file("KEYBOARDSET/USER01.PRF", bt::pa4xPadBank({{"One", 0}}, 11))
        .file("KEYBOARDSET/USER03.PRF", bt::pa4xPadBank({{"Three", 1}}, 13))
        .file("KEYBOARDSET/LIVE.PRF", bt::bytesOf("no bank"))
        .file("PAD/USER01.PAD", bt::pa4xPadBank({{"Hit", 0}}));
    if (more)
        more(set);
    set.writeTo(p.context.folder / "A.SET");
    p.workspace.openSetA(formats::readSetDocument(p.context.folder / "A.SET"));
}

// The right-hand group labels of a kind; "(fixed)" for one that takes no new name, the slot count for an empty one.
std::vector<std::string> labels(test::RenamePage& p, K kind)
{
    p.page->panes().selectKind(kind);
    std::vector<std::string> out;
    for (const SoundListItem& group : p.page->elementsOfKind(false))
        out.push_back(group.label + (group.flag ? "" : " (fixed)") +
                      (group.items.empty() ? " [" + std::to_string(group.slotCount) + "]" : ""));
    return out;
}

TEST(BankRename, Pa4xStyleBankNamesTable)
{
    const std::string done = "Banka u riemërtua \"{n}\". Emri kalon te seti kur shtyp Save Set As.";
    const std::string bad(kBadBankNameText);
    struct Case {
        std::optional<std::string> answer;
        std::string status;
        std::string bank; // the bank's key afterwards, and the bank the right pane shows after a rename
    };
    auto renamedTo = [&done](const std::string& name) {
        std::string text = done;
        text.replace(text.find("{n}"), 3, name);
        return text;
    };
    const std::vector<Case> cases = {
        {"fav/ 01", renamedTo("fav_ 01"), "fav_ 01.STY"},
        {"favorite01", renamedTo("favorite01"), "favorite01.STY"},
        {"A very long bank name", renamedTo("A very long bank"), "A very long bank.STY"},
        {"Këngë", renamedTo("Kenge"), "Kenge.STY"},
        {"   ", bad, "FAVORITE01.STY"},
        {"CON", bad, "FAVORITE01.STY"},
        {"live.", bad, "FAVORITE01.STY"},
        {"user02", bad, "FAVORITE01.STY"},
        {"FAVORITE01", "", "FAVORITE01.STY"},
        {std::nullopt, "", "FAVORITE01.STY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.value_or("(cancelled)"));
        test::RenamePage p(MergePageKind::pa4x);
        openPa4x(p);
        p.prompt->answers.push_back(c.answer);
        p.page->banks().renameBankOrFolder(p.group(K::style, "FAVORITE01.STY"));
        EXPECT_EQ(p.prompt->asked, (std::vector<std::string>{"Riemërto bankën|FAVORITE01"}));
        EXPECT_EQ(p.status(), c.status);
        const bool renamed = c.bank != "FAVORITE01.STY";
        EXPECT_EQ(p.workspace.revision(), renamed ? 1 : 0);
        if (renamed) {
            EXPECT_EQ(p.shownBank(), c.bank);
            EXPECT_EQ(p.lastOpName(), "bankName");
        }
        EXPECT_NO_THROW(p.group(K::style, c.bank));
    }
}

TEST(BankRename, Pa4xRulesKeyboardSetFilesAndTheWorkspaceRefusal)
{
    test::RenamePage p(MergePageKind::pa4x);
    openPa4x(p, [](bt::Pa4xSetBuilder& set) { set.file("KEYBOARDSET/SHOW.PRF", bt::pa4xPadBank({{"Live", 2}}, 20)); });
    // USER style banks keep their names; the Pa4X page says which banks take new ones, whatever the kind.
    EXPECT_FALSE(p.group(K::style, "USER02.STY").flag);
    p.page->banks().renameBankOrFolder(p.group(K::style, "USER02.STY"));
    EXPECT_EQ(p.status(), kPa4xRenameRulesText);
    p.page->banks().renameBankOrFolder(p.group(K::pad, "USER01.PAD"));
    EXPECT_EQ(p.status(), kPa4xRenameRulesText);
    EXPECT_TRUE(p.prompt->asked.empty());

    // USER01.PRF to USER11.PRF are numbered by their names alone: a name without that number is refused, by the
    // page and by the workspace alike, and the set stays as it was.
    p.prompt->answers = {"Concert"};
    p.page->banks().renameBankOrFolder(p.group(K::keyboardSet, "USER03.PRF"));
    EXPECT_EQ(p.prompt->asked.back(), "Riemërto bankën|USER03");
    EXPECT_EQ(p.status(), merge::kKeyboardSetBankNumberText);
    EXPECT_THROW(p.workspace.renameBankFile("KEYBOARDSET/USER03.PRF", "USER04"), std::logic_error);
    EXPECT_EQ(p.workspace.revision(), 0);
    EXPECT_TRUE(p.workspace.setA().document->fileBytes.empty());

    // A bank whose name gives no number takes any free name.
    p.prompt->answers = {"Stage", "live"};
    p.page->banks().renameBankOrFolder(p.group(K::keyboardSet, "SHOW.PRF"));
    EXPECT_EQ(p.status(), "Banka u riemërtua \"Stage\". Emri kalon te seti kur shtyp Save Set As.");
    EXPECT_EQ(p.shownBank(), "Stage.PRF");
    EXPECT_EQ(p.lastOpName(), "bankFile");
    EXPECT_EQ(p.workspace.setA().document->fileBytes.count("KEYBOARDSET/Stage.PRF"), 1u);

    // LIVE.PRF is no bank and is not listed, so only the workspace sees the clash.
    p.page->banks().renameBankOrFolder(p.group(K::keyboardSet, "Stage.PRF"));
    EXPECT_EQ(p.status(), "Gabim: Banka live.PRF ekziston");
    EXPECT_EQ(p.workspace.revision(), 1);
    EXPECT_FALSE(p.page->busy());

    p.page->undo();
    EXPECT_EQ(labels(p, K::keyboardSet), (std::vector<std::string>{"SHOW.PRF", "USER01.PRF", "USER03.PRF"}));
}

TEST(BankAdd, Pa4xStyleBanksUpToUser99)
{
    test::RenamePage p(MergePageKind::pa4x);
    openPa4x(p);
    p.page->panes().selectKind(K::style);
    p.page->banks().addBankOrFolder();
    EXPECT_EQ(p.status(), "U shtua banka USER03.STY.");
    EXPECT_NO_THROW(p.group(K::style, "USER03.STY"));
    EXPECT_EQ(p.workspace.undoJournal()->undoLabel(), "Bankë e re USER03.STY");
    EXPECT_EQ(p.lastOpName(), "newBank");
    for (int n = 5; n <= 99; ++n)
        p.workspace.addStyleBank((n < 10 ? "USER0" : "USER") + std::to_string(n) + ".STY");
    const int revision = p.workspace.revision();
    p.page->banks().addBankOrFolder();
    EXPECT_EQ(p.status(), kNoMoreBanksText);
    EXPECT_EQ(p.workspace.revision(), revision);

    // Without SET A nothing happens.
    test::RenamePage none(MergePageKind::pa4x);
    none.page->banks().addBankOrFolder();
    EXPECT_EQ(none.status(), "");
}

TEST(BankAdd, Pa4xKeyboardSetBanksLiveInThePageUntilFilled)
{
    test::RenamePage p(MergePageKind::pa4x);
    openPa4x(p);
    p.page->panes().selectKind(K::keyboardSet);
    p.page->banks().addBankOrFolder();
    EXPECT_EQ(p.status(), "U shtua banka USER02.PRF. Mbushet me Zhvendos; bankat bosh nuk ruhen te seti.");
    EXPECT_EQ(p.shownBank(), "USER02.PRF");
    EXPECT_EQ(labels(p, K::keyboardSet),
              (std::vector<std::string>{"USER01.PRF", "USER02.PRF (fixed) [128]", "USER03.PRF"}));
    EXPECT_EQ(p.group(K::keyboardSet, "USER02.PRF").file, "KEYBOARDSET/USER02.PRF");
    EXPECT_EQ(p.workspace.revision(), 0) << "an empty bank is no edit of SET A";
    p.page->banks().renameBankOrFolder(p.group(K::keyboardSet, "USER02.PRF"));
    EXPECT_EQ(p.status(), kPa4xRenameRulesText);

    // Moving a Keyboard Set into it makes it a file of SET A (and the bank it left, now empty, goes).
    p.workspace.moveEntry("KEYBOARDSET/USER01.PRF", 0, "KEYBOARDSET/USER02.PRF", 4);
    EXPECT_EQ(labels(p, K::keyboardSet), (std::vector<std::string>{"USER02.PRF", "USER03.PRF"}));
    EXPECT_TRUE(p.group(K::keyboardSet, "USER02.PRF").flag);

    // Another SET A forgets the banks added for the old one.
    p.page->banks().addBankOrFolder();
    EXPECT_EQ(labels(p, K::keyboardSet),
              (std::vector<std::string>{"USER01.PRF (fixed) [128]", "USER02.PRF", "USER03.PRF"}));
    p.workspace.openSetA(formats::readSetDocument(p.context.folder / "A.SET"));
    EXPECT_EQ(labels(p, K::keyboardSet), (std::vector<std::string>{"USER01.PRF", "USER03.PRF"}));
}

TEST(BankAdd, Pa4xKeyboardSetRefusals)
{
    {
        // Eleven banks listed: the last number is taken.
        test::RenamePage p(MergePageKind::pa4x);
        openPa4x(p, [](bt::Pa4xSetBuilder& set) {
            for (int n = 2; n <= 11; ++n)
                set.file("KEYBOARDSET/USER" + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".PRF",
                         bt::pa4xPadBank({{"K", 0}}, static_cast<std::uint8_t>(10 + n)));
        });
        p.page->panes().selectKind(K::keyboardSet);
        p.page->banks().addBankOrFolder();
        EXPECT_EQ(p.status(), kNoMoreBanksText);
    }
    {
        // No Keyboard Set bank at all: copy one first.
        test::RenamePage p(MergePageKind::pa4x);
        bt::Pa4xSetBuilder set;
        set.styleBank("USER01.STY", {{"Pop", 0}});
        set.writeTo(p.context.folder / "A.SET");
        p.workspace.openSetA(formats::readSetDocument(p.context.folder / "A.SET"));
        p.page->panes().selectKind(K::keyboardSet);
        p.page->banks().addBankOrFolder();
        EXPECT_EQ(p.status(), kCopyFirst);
        EXPECT_TRUE(labels(p, K::keyboardSet).empty());
        // Sounds and Pads are the keyboard's own banks.
        p.page->panes().selectKind(K::sound);
        p.page->banks().addBankOrFolder();
        EXPECT_EQ(p.status(), kSoundRules);
        p.page->panes().selectKind(K::pad);
        p.page->banks().addBankOrFolder();
        EXPECT_EQ(p.status(), kPa4xAddRules);
    }
}

TEST(BankAdd, Pa5xFoldersAndTheirRenames)
{
    test::RenamePage p(MergePageKind::pa5x);
    bt::KstFolderSpec spec;
    spec.styles = {bt::typicalKstStyle("Pop", 1)};
    p.openKst("A.KST", spec);
    p.page->panes().selectKind(K::style);

    p.prompt->answers = {"user 02", "User 02", "a:b"};
    p.page->banks().addBankOrFolder();
    EXPECT_EQ(p.status(), "Dosja \"user 02\" u shtua. Kalon te seti kur shtyp Save Set As.");
    EXPECT_EQ(p.shownBank(), "user 02");
    // The proposal compares exactly; accepting it clashes ignoring case.
    p.page->banks().addBankOrFolder();
    EXPECT_EQ(p.status(), kBadBankNameText);
    p.page->banks().addBankOrFolder();
    EXPECT_EQ(p.prompt->asked,
              (std::vector<std::string>{"Dosje e re|User 02", "Dosje e re|User 02", "Dosje e re|User 02"}));
    EXPECT_EQ(p.status(), "Dosja \"a_b\" u shtua. Kalon te seti kur shtyp Save Set As.");
    EXPECT_EQ(labels(p, K::style), (std::vector<std::string>{"User 01", "a_b [300]", "user 02 [300]"}));
    EXPECT_EQ(p.page->pendingEdits().pending().createdFolders, (std::set<std::string>{"style|a_b", "style|user 02"}));

    // Renaming a folder twice keeps one entry, keyed by the folder's first name.
    p.prompt->answers = {"Live", "Show"};
    p.page->banks().renameBankOrFolder(p.group(K::style, "User 01"));
    p.page->banks().renameBankOrFolder(p.group(K::style, "Live"));
    EXPECT_EQ(p.prompt->asked.back(), "Riemërto dosjen|Live");
    EXPECT_EQ(p.page->pendingEdits().pending().folderRenames,
              (std::map<std::string, std::string>{{"style|User 01", "Show"}}));
    EXPECT_EQ(p.shownBank(), "Show");
    EXPECT_EQ(p.status(), "Banka u riemërtua \"Show\". Emri kalon te seti kur shtyp Save Set As.");
    p.page->undo();
    EXPECT_NO_THROW(p.group(K::style, "Live"));

    // Sound banks take no new name and no new bank; other kinds have the keyboard's own files.
    p.page->panes().selectKind(K::sound);
    p.page->banks().renameBankOrFolder(p.group(K::sound, "USER01.PCG"));
    EXPECT_EQ(p.status(), kSoundRules);
    p.page->banks().addBankOrFolder();
    EXPECT_EQ(p.status(), kSoundRules);
    p.page->panes().selectKind(K::multisample);
    p.page->banks().addBankOrFolder();
    EXPECT_EQ(p.status(), kPa5xRules);
}

TEST(BankNames, NewBankNumbersAndProposals)
{
    std::vector<std::string> keys;
    for (int n = 1; n <= 99; ++n)
        keys.push_back((n < 10 ? "user0" : "user") + std::to_string(n) + ".sty");
    EXPECT_EQ(nextUserStyleBank(keys), std::nullopt);
    keys.erase(keys.begin() + 41);
    keys.push_back("FAVORITE01.STY");
    EXPECT_EQ(nextUserStyleBank(keys), "USER42.STY");
    EXPECT_EQ(nextUserStyleBank({}), "USER01.STY");

    EXPECT_EQ(freeKeyboardSetBanks({"user01.prf", "USER03.PRF", "Live.PRF", "USER12.PRF"}).front(), "USER02.PRF");
    EXPECT_EQ(freeKeyboardSetBanks({"user01.prf"}).back(), "USER11.PRF");
    EXPECT_EQ(proposedFolderName({"User 01", "User 03"}), "User 02");
    EXPECT_EQ(proposedFolderName({"User 01", "user 02"}), "User 02");
    EXPECT_EQ(typedBankName(" fav/ 01 "), "fav_ 01");
    EXPECT_EQ(typedBankName("A:B*C?"), "A_B_C_");
}

} // namespace
} // namespace brovane::merge_screens
