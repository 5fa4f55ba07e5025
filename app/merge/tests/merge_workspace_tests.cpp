#include "app/formats/korf_record.h"
#include "app/formats/set_style.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/style_bank_ops.h"
#include "app/merge/tests/workspace_test_support.h"
#include "app/shell/translator.h"
#include "app/style_ops/style_names.h"

#include "testing/style_fixtures.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace brovane::merge {
namespace {

using test::bankLayout;
using test::journalOpNames;
using test::OpenedSet;
using test::stateBytes;

struct StepCase {
    std::string name;
    std::function<void(MergeWorkspace&)> run;
    std::string label;
    std::string user01;
    std::string other;   // "BANK=layout" of a second bank
    std::string english; // the label as an English screen says it
};

TEST(UndoJournalSteps, EachStepChangesWhatItSaysAndUndoRedoRestoreTheBytes)
{
    const std::vector<StepCase> cases = {
        {"move", [](MergeWorkspace& w) { w.moveStyle("USER01.STY", 0, "USER01.STY", 10); },
         "Zhvendos \"B1S1\" USER01.STY/1 → USER01.STY/11", "1:B1S2 2:B1S3 3:B1S4 10:B1S1",
         "USER02.STY=0:B2S1 1:B2S2 2:B2S3 3:B2S4", "Move \"B1S1\" USER01.STY/1 → USER01.STY/11"},
        {"swap across banks, key in other case",
         [](MergeWorkspace& w) { w.moveStyle("USER01.STY", 0, "user02.sty", 1); },
         "Shkëmbe \"B1S1\" USER01.STY/1 ↔ \"B2S2\" user02.sty/2", "0:B2S2 1:B1S2 2:B1S3 3:B1S4",
         "USER02.STY=0:B2S1 1:B1S1 2:B2S3 3:B2S4", "Swap \"B1S1\" USER01.STY/1 ↔ \"B2S2\" user02.sty/2"},
        {"move into a new bank", [](MergeWorkspace& w) { w.moveStyle("USER01.STY", 3, "USER05.STY", 47); },
         "Zhvendos \"B1S4\" USER01.STY/4 → USER05.STY/48", "0:B1S1 1:B1S2 2:B1S3", "USER05.STY=47:B1S4",
         "Move \"B1S4\" USER01.STY/4 → USER05.STY/48"},
        {"remove", [](MergeWorkspace& w) { w.removeStyle("USER01.STY", 1); }, "Hiq \"B1S2\" nga USER01.STY/2",
         "0:B1S1 2:B1S3 3:B1S4", "USER02.STY=0:B2S1 1:B2S2 2:B2S3 3:B2S4", "Remove \"B1S2\" from USER01.STY/2"},
        {"rename", [](MergeWorkspace& w) { w.renameStyle("USER01.STY", 2, "New Name"); },
         "Riemërto \"B1S3\" → \"New Name\" (USER01.STY/3)", "0:B1S1 1:B1S2 2:New Name 3:B1S4",
         "USER02.STY=0:B2S1 1:B2S2 2:B2S3 3:B2S4", "Rename \"B1S3\" → \"New Name\" (USER01.STY/3)"},
        {"add",
         [](MergeWorkspace& w) {
             const auto style = *findBank(*w.setA().document, "USER02.STY")->file.itemAtSlot(0);
             w.addStyle("USER01.STY", 20, style, "Shto stil");
         },
         "Shto stil", "0:B1S1 1:B1S2 2:B1S3 3:B1S4 20:B2S1", "USER02.STY=0:B2S1 1:B2S2 2:B2S3 3:B2S4", "Shto stil"},
        {"replace",
         [](MergeWorkspace& w) {
             const auto style =
                 style_ops::renameStyle(*findBank(*w.setA().document, "USER01.STY")->file.itemAtSlot(0), "Edited");
             w.commitStyleEdit("USER01.STY", 0, style, "Ndrysho stilin");
         },
         "Ndrysho stilin", "0:Edited 1:B1S2 2:B1S3 3:B1S4", "USER02.STY=0:B2S1 1:B2S2 2:B2S3 3:B2S4", "Ndrysho stilin"},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        OpenedSet set;
        const auto before = stateBytes(set.a());
        c.run(set.workspace);
        const auto after = stateBytes(set.a());
        EXPECT_EQ(bankLayout(set.a(), "USER01.STY"), c.user01);
        const auto eq = c.other.find('=');
        EXPECT_EQ(bankLayout(set.a(), c.other.substr(0, eq)), c.other.substr(eq + 1));
        // Every style's records hold the slot it stands in.
        for (const auto& bank : set.a().banks)
            for (const auto& style : bank.file.items)
                for (const auto& entry : style.entries)
                    EXPECT_EQ(formats::korfRecordSlot(entry.record), style.slot());
        ASSERT_EQ(set.workspace.undoJournal()->undoLabel(), c.label);

        ASSERT_TRUE(set.workspace.undo());
        EXPECT_EQ(stateBytes(set.a()), before);
        ASSERT_TRUE(set.workspace.redo());
        EXPECT_EQ(stateBytes(set.a()), after);
        const auto& history = set.workspace.undoJournal()->history();
        ASSERT_EQ(history.size(), 3u);
        EXPECT_EQ(history[0].text, c.label);
        EXPECT_EQ(history[1].text, "Zhbëj: " + c.label);
        EXPECT_EQ(history[2].text, "Ribëj: " + c.label);
        // The whole line in the chosen language, the step's own label included.
        const shell::Translator english("en");
        EXPECT_EQ(history[0].in(english), c.english);
        EXPECT_EQ(history[1].in(english), "Undo: " + c.english);
        EXPECT_EQ(history[2].in(english), "Redo: " + c.english);
        EXPECT_EQ(set.workspace.revision(), 3);
        // A new step after an undo empties the redo stack.
        set.workspace.undo();
        set.workspace.removeStyle("USER02.STY", 3);
        EXPECT_TRUE(set.workspace.undoJournal()->redoStack().empty());
    }
}

TEST(UndoJournalSteps, RefusedStepsChangeNothingCreateNoBankAndJournalNothing)
{
    const std::vector<std::pair<std::string, std::function<void(MergeWorkspace&)>>> cases = {
        {"slot 48", [](MergeWorkspace& w) { w.moveStyle("USER01.STY", 0, "USER01.STY", 48); }},
        {"slot 48 of a missing bank", [](MergeWorkspace& w) { w.moveStyle("USER01.STY", 0, "USER09.STY", 48); }},
        {"empty source", [](MergeWorkspace& w) { w.moveStyle("USER01.STY", 5, "USER01.STY", 6); }},
        {"missing source bank", [](MergeWorkspace& w) { w.moveStyle("USER07.STY", 0, "USER01.STY", 6); }},
        {"bank outside the set", [](MergeWorkspace& w) { w.moveStyle("USER01.STY", 0, "../../x.STY", 0); }},
        {"taken slot",
         [](MergeWorkspace& w) {
             w.addStyle("user01.sty", 1, *findBank(*w.setA().document, "USER01.STY")->file.itemAtSlot(0), "Shto");
         }},
        {"add beyond the bank",
         [](MergeWorkspace& w) {
             w.addStyle("USER08.STY", 48, *findBank(*w.setA().document, "USER01.STY")->file.itemAtSlot(0), "Shto");
         }},
        {"empty name", [](MergeWorkspace& w) { w.renameStyle("USER01.STY", 0, "   "); }},
        {"29 characters", [](MergeWorkspace& w) { w.renameStyle("USER01.STY", 0, std::string(29, 'x')); }},
        {"code above 126", [](MergeWorkspace& w) { w.renameStyle("USER01.STY", 0, "Këngë"); }},
        {"control code", [](MergeWorkspace& w) { w.renameStyle("USER01.STY", 0, "a\tb"); }},
        {"rename an empty slot", [](MergeWorkspace& w) { w.renameStyle("USER01.STY", 9, "Name"); }},
        {"meter of an empty slot", [](MergeWorkspace& w) { w.commitMeterChange("USER01.STY", 9, 0, 3, 4); }},
        {"meter the byte cannot hold", [](MergeWorkspace& w) { w.commitMeterChange("USER01.STY", 0, 0, 32, 4); }},
        {"meter of a missing bank", [](MergeWorkspace& w) { w.commitMeterChange("USER09.STY", 0, 0, 3, 4); }},
        {"edit an empty slot",
         [](MergeWorkspace& w) {
             w.commitStyleEdit("USER01.STY", 9, *findBank(*w.setA().document, "USER01.STY")->file.itemAtSlot(0), "x");
         }},
        {"file outside the set",
         [](MergeWorkspace& w) {
             w.commitFiles("x", {{"../x.PCG", formats::SharedBytes{1}}});
         }},
        {"bank that exists", [](MergeWorkspace& w) { w.addStyleBank("user01.STY"); }},
        {"bank name with a separator", [](MergeWorkspace& w) { w.addStyleBank("STYLE/USER09.STY"); }},
    };
    for (const auto& [name, run] : cases) {
        SCOPED_TRACE(name);
        OpenedSet set;
        const auto before = stateBytes(set.a());
        const auto ops = journalOpNames(set.journalFile);
        EXPECT_ANY_THROW(run(set.workspace));
        EXPECT_EQ(stateBytes(set.a()), before);
        EXPECT_EQ(set.a().banks.size(), 2u);
        EXPECT_EQ(journalOpNames(set.journalFile), ops);
        EXPECT_EQ(set.workspace.revision(), 0);
        EXPECT_TRUE(set.workspace.undoJournal()->undoStack().empty());
        EXPECT_TRUE(set.workspace.undoJournal()->history().empty());
    }
    // Valid names at the edges pass: 28 characters, codes 32 and 126.
    OpenedSet set;
    set.workspace.renameStyle("USER01.STY", 0, std::string(28, 'x'));
    set.workspace.renameStyle("USER01.STY", 1, " ~");
    EXPECT_EQ(bankLayout(set.a(), "USER01.STY"), "0:" + std::string(28, 'x') + " 1: ~ 2:B1S3 3:B1S4");
}

TEST(UndoJournalSteps, MeterChangeIsOneStepJournalledWithItsValues)
{
    OpenedSet set;
    testing::StyleFixture fixture;
    fixture.name = "Waltz";
    set.workspace.addStyle("USER01.STY", 10, fixture.item(), "Shto");
    const auto before = stateBytes(set.a());
    const int revision = set.workspace.revision();

    set.workspace.commitMeterChange("user01.sty", 10, 2, 3, 4);
    const auto* changed = findBank(set.a(), "USER01.STY")->file.itemAtSlot(10);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(formats::decodeSetStyle(*changed).elements[2].meterByte, 26);
    EXPECT_EQ(formats::decodeSetStyle(*changed).elements[1].meterByte, 34);
    EXPECT_EQ(set.workspace.undoJournal()->undoLabel(), "Metri 3/4 te \"Waltz\"");
    EXPECT_EQ(set.workspace.revision(), revision + 1);
    EXPECT_EQ(formats::korfRecordSlot(changed->entries[0].record), 10);

    const auto read = readSessionFile(set.journalFile);
    ASSERT_TRUE(read);
    const auto& op = read->ops.back();
    EXPECT_EQ(op["op"], "meter");
    EXPECT_EQ(op["bank"], "user01.sty");
    EXPECT_EQ(op["slot"], 10);
    EXPECT_EQ(op["element"], 2);
    EXPECT_EQ(op["n"], 3);
    EXPECT_EQ(op["d"], 4);
    EXPECT_NO_THROW(checkJournalOp(op));
    EXPECT_EQ(editOpDigest(op), contentDigest(set.a()));

    ASSERT_TRUE(set.workspace.undo());
    EXPECT_EQ(stateBytes(set.a()), before);
}

TEST(UndoJournalSteps, AFailingStepRollsBackAndJournalsNothing)
{
    OpenedSet set;
    set.workspace.renameStyle("USER01.STY", 0, "Kept");
    const auto before = stateBytes(set.a());
    const auto ops = journalOpNames(set.journalFile);
    const int revision = set.workspace.revision();
    const auto failing = [](UndoJournal& journal) {
        journal.perform("Dështon", [](formats::SetDocument& document) {
            bankFor(document, "USER03.STY");
            removeSlot(findBank(document, "USER01.STY")->file, 0);
            document.fileBytes["SOUND/NEW.PCG"] = formats::SharedBytes{1};
            throw std::runtime_error("boom");
        });
    };
    EXPECT_THROW(set.workspace.change(failing, ops::newBank("USER03.STY")), std::runtime_error);
    EXPECT_EQ(set.workspace.revision(), revision);
    EXPECT_EQ(stateBytes(set.a()), before);
    EXPECT_EQ(set.workspace.undoJournal()->undoStack().size(), 1u);
    EXPECT_EQ(set.workspace.undoJournal()->history().size(), 1u);
    EXPECT_EQ(journalOpNames(set.journalFile), ops);
    // A bank renamed inside a step gets its key back on undo.
    set.workspace.change(
        [](UndoJournal& journal) {
            journal.perform("Riemërto bankën",
                            [](formats::SetDocument& document) { findBank(document, "USER02.STY")->key = "AAA.STY"; });
        },
        ops::bankName("USER02.STY", "AAA.STY"));
    ASSERT_NE(findBank(set.a(), "AAA.STY"), nullptr);
    set.workspace.undo();
    EXPECT_EQ(stateBytes(set.a()), before);
}

TEST(UndoJournalSteps, SnapshotsShareWhatDidNotChange)
{
    OpenedSet set(5, 10);
    set.workspace.commitFiles("Mostra", {{"PCM/RAM01.PCM", formats::SharedBytes(formats::ByteVector(4096, 7))}});
    set.workspace.renameStyle("USER03.STY", 0, "One");
    set.workspace.renameStyle("USER03.STY", 1, "Two");
    const auto& stack = set.workspace.undoJournal()->undoStack();
    ASSERT_EQ(stack.size(), 3u);
    // The two renames touched one bank: the other four are the same objects, and so is the file map.
    int shared = 0;
    for (std::size_t i = 0; i < stack[1].banks.size(); ++i)
        shared += stack[1].banks[i] == stack[2].banks[i] ? 1 : 0;
    EXPECT_EQ(shared, 4);
    EXPECT_EQ(stack[1].files, stack[2].files);
    EXPECT_EQ(stack[1].files->at("PCM/RAM01.PCM").data(), set.a().fileBytes.at("PCM/RAM01.PCM").data());
}

TEST(StyleBankOps, BanksAreFoundInAnyCaseAndMadeInTheirPlace)
{
    OpenedSet set(3, 1);
    auto& document = set.a();
    EXPECT_EQ(&bankFor(document, "user02.sty"), findBank(document, "USER02.STY"));
    EXPECT_EQ(findBank(document, "USER09.STY"), nullptr);
    auto& made = bankFor(document, "USER025.STY");
    EXPECT_TRUE(made.changed);
    EXPECT_FALSE(made.file.fromCompactDirectory);
    std::vector<std::string> keys;
    for (const auto& bank : document.banks)
        keys.push_back(bank.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"USER01.STY", "USER02.STY", "USER025.STY", "USER03.STY"}));
    EXPECT_THROW(bankFor(document, "..\\x.STY"), shell::UserError);

    // A set with a compact bank gives new banks that bank's heads.
    auto& compact = *findBank(document, "USER03.STY");
    compact.file.fromCompactDirectory = true;
    compact.file.directoryHead = {0x05, 0x00, 0x00, 0x18};
    compact.file.header.back() ^= 1;
    const auto header = compact.file.header;
    auto& fromCompact = bankFor(document, "USER04.STY");
    EXPECT_TRUE(fromCompact.file.fromCompactDirectory);
    EXPECT_EQ(fromCompact.file.header, header);
    EXPECT_EQ(fromCompact.file.directoryHead, (formats::ByteVector{0x05, 0x00, 0x00, 0x18}));
    EXPECT_TRUE(fromCompact.file.items.empty());
}

TEST(StyleBankOps, PlacingStylesSharesEntriesAndIndexesIdenticalStyles)
{
    OpenedSet set(2, 3);
    auto& document = set.a();
    const formats::KorfItem style = *findBank(document, "USER01.STY")->file.itemAtSlot(1);
    const formats::KorfItem same = styleAtSlot(style, 1);
    ASSERT_EQ(same.entries.size(), style.entries.size());
    for (std::size_t i = 0; i < style.entries.size(); ++i)
        EXPECT_TRUE(same.entries[i].record.isSameSliceAs(style.entries[i].record));

    auto& bank2 = findBank(document, "USER02.STY")->file;
    putStyleAtSlot(bank2, style, 40);
    putStyleAtSlot(bank2, style, 0); // replaces B2S1
    EXPECT_EQ(bankLayout(document, "USER02.STY"), "0:B1S2 1:B2S2 2:B2S3 40:B1S2");

    StyleMarks& marks = set.workspace.styleMarks();
    const auto index = stylesByFingerprint(document, marks);
    const auto hash = marks.fingerprint(style)->hash;
    std::vector<formats::SlotRef> places;
    for (const auto& [ref, fingerprint] : index.at(hash)) {
        places.push_back(ref);
        EXPECT_TRUE(sameContent(*fingerprint, *marks.fingerprint(style)));
    }
    EXPECT_EQ(places, (std::vector<formats::SlotRef>{{"USER01.STY", 1}, {"USER02.STY", 0}, {"USER02.STY", 40}}));
    EXPECT_FALSE(sameContent(*marks.fingerprint(style), *marks.fingerprint(*bank2.itemAtSlot(1))));

    // The edited mark follows a style through a move and a rename, and only that style.
    set.workspace.addStyle("USER01.STY", 30, style, "Shto");
    set.workspace.moveStyle("USER01.STY", 30, "USER02.STY", 31);
    set.workspace.renameStyle("USER02.STY", 31, "Marked");
    EXPECT_TRUE(marks.isEdited(*findBank(document, "USER02.STY")->file.itemAtSlot(31)));
    EXPECT_FALSE(marks.isEdited(*findBank(document, "USER01.STY")->file.itemAtSlot(1)));
}

} // namespace
} // namespace brovane::merge
