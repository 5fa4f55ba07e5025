// Renaming on the Merge pages: USER Sounds (verified in their bank file, staged as one undo step on Merge Pa4X or as
// a staged write of the right KST on Merge Pa5X) and elements (Pa4X styles in SET A, Pa5X elements as pending
// renames), with the name rules and their texts.
#include "app/formats/korf_record.h"
#include "app/merge_screens/tests/rename_page_fixture.h"
#include "app/shell/text_helpers.h"
#include "app/style_ops/style_names.h"

#include "testing/merge_fixtures.h"
#include "testing/merge_resource_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;
using K = SetElementKind;

std::string soundNames(const merge::ResourceIndexPtr& index)
{
    std::string text;
    if (index)
        for (const formats::SoundEntry& sound : index->sounds)
            text += (text.empty() ? "" : ", ") + sound.name();
    return text;
}

// SET A with one style bank and the Sounds "Grand Piano" (slot 0) and "Warm Pad" stored with two blanks at its end
// (slot 1) in SOUND/USER01.PCG.
void openPa4xSoundSet(test::RenamePage& p)
{
    const fs::path folder = p.context.folder / "A.SET";
    bt::writeMergeFixtureSet(folder, 1, 3);
    bt::ResourceSetSpec spec;
    spec.resources = bt::sampleFixtureResources(bt::ResourceLayout::Pa4X);
    spec.sounds = {{"Grand Piano", 9, 0, {spec.resources.multisamples[0].id}},
                   {"Warm Pad  ", 9, 1, {spec.resources.multisamples[0].id}}};
    bt::writeTree(folder, bt::resourceSetFiles(spec));
    const std::uint64_t ticket = p.workspace.openSetA(formats::readSetDocument(folder));
    p.workspace.finishIndexA(ticket, p.workspace.loadResourceIndex(*p.workspace.setA().document));
}

TEST(RenameSound, NameRulesOnMergePa4x)
{
    struct Case {
        std::optional<std::string> answer;
        std::string status;
        std::string names; // the Sounds of SET A's index afterwards
    };
    const std::string twentyNine(29, 'x');
    const std::vector<Case> cases = {
        {std::nullopt, "", "Grand Piano, Warm Pad  "},
        {"   ", "", "Grand Piano, Warm Pad  "},
        {" Grand Piano ", "", "Grand Piano, Warm Pad  "},
        {"Sixteen Chars 16", "Tingulli u riemërtua \"Sixteen Chars 16\". Kalon te seti kur shtyp Save Set As.",
         "Sixteen Chars 16, Warm Pad  "},
        {"Seventeen chars17", "Emri i tingullit mund të ketë deri 16 shkronja", "Grand Piano, Warm Pad  "},
        {twentyNine, *style_ops::validateStyleName(twentyNine), "Grand Piano, Warm Pad  "},
        {"Pianë", *style_ops::validateStyleName("Pianë"), "Grand Piano, Warm Pad  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.value_or("(cancelled)"));
        test::RenamePage p(MergePageKind::pa4x);
        openPa4xSoundSet(p);
        p.prompt->answers.push_back(c.answer);
        p.page->renames().renameSound(p.row(K::sound, "USER01.PCG", 0));
        EXPECT_EQ(p.prompt->asked, (std::vector<std::string>{"Riemërto tingullin|Grand Piano"}));
        EXPECT_EQ(p.status(), c.status);
        EXPECT_EQ(soundNames(p.workspace.setA().index), c.names);
        EXPECT_EQ(p.workspace.revision(), c.names == "Grand Piano, Warm Pad  " ? 0 : 1);
        EXPECT_FALSE(p.page->busy());
    }
}

TEST(RenameSound, OneUndoStepOfSetAWithItsFilesOp)
{
    test::RenamePage p(MergePageKind::pa4x);
    openPa4xSoundSet(p);
    // The stored name ends in blanks: the prompt shows it without them, and confirming it is a change.
    p.prompt->answers.push_back("Warm Pad");
    p.page->renames().renameSound(p.row(K::sound, "USER01.PCG", 1));
    EXPECT_EQ(p.prompt->asked.back(), "Riemërto tingullin|Warm Pad");
    EXPECT_EQ(soundNames(p.workspace.setA().index), "Grand Piano, Warm Pad");
    EXPECT_EQ(p.workspace.undoJournal()->undoLabel(), "Riemërto \"Warm Pad  \" → \"Warm Pad\"");
    const merge::Json op = p.ops().back();
    EXPECT_EQ(op["op"], "files");
    EXPECT_EQ(op["label"], "Riemërto \"Warm Pad  \" → \"Warm Pad\"");
    ASSERT_EQ(p.workspace.setA().document->fileBytes.size(), 1u);
    EXPECT_EQ(p.workspace.setA().document->fileBytes.begin()->first, "SOUND/USER01.PCG");

    p.page->undo();
    EXPECT_EQ(soundNames(p.workspace.setA().index), "Grand Piano, Warm Pad  ");
    EXPECT_TRUE(p.workspace.setA().document->fileBytes.empty());
}

TEST(RenameSound, AMissingOrDamagedBankFileStagesNothing)
{
    const fs::path bank = fs::path("A.SET") / "SOUND" / "USER01.PCG";
    struct Case {
        std::function<void(const fs::path&)> damage;
        std::string status;
    };
    const std::vector<Case> cases = {
        {[](const fs::path& file) { fs::remove(file); }, "Gabim: Skedari SOUND/USER01.PCG nuk u gjet"},
        {[](const fs::path& file) {
             bt::writeTree(file.parent_path(), {{"USER01.PCG", bt::bytesOf("no bank")}});
         },
         "Gabim: Nuk është bankë KORF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        test::RenamePage p(MergePageKind::pa4x);
        openPa4xSoundSet(p);
        const ElementListItem row = p.row(K::sound, "USER01.PCG", 0);
        c.damage(p.context.folder / bank);
        p.prompt->answers.push_back("Piano");
        p.page->renames().renameSound(row);
        EXPECT_EQ(p.status(), c.status);
        EXPECT_EQ(p.workspace.revision(), 0);
        EXPECT_TRUE(p.workspace.setA().document->fileBytes.empty());
        EXPECT_FALSE(p.page->busy());

        // A row without a Sound: nothing is asked.
        ElementListItem noSound = row;
        noSound.sound.reset();
        p.page->renames().renameSound(noSound);
        EXPECT_EQ(p.prompt->asked.size(), 1u);
    }
}

TEST(RenameSound, MergePa5xStagesTheBankForTheSave)
{
    test::RenamePage p(MergePageKind::pa5x);
    p.openKst("A.KST", {});
    ASSERT_EQ(soundNames(p.page->resourceIndexFor(false)), "Fixture Sound");
    // A queued Sound is no Sound of this set yet.
    ElementListItem queued = p.row(K::sound, "USER01.PCG", 0);
    queued.pending = true;
    p.page->renames().renameSound(queued);
    EXPECT_TRUE(p.prompt->asked.empty());

    p.prompt->answers.push_back("Solo Lead");
    p.page->renames().renameSound(p.row(K::sound, "USER01.PCG", 0));
    EXPECT_EQ(p.status(), "Tingulli u riemërtua \"Solo Lead\". Kalon te seti kur shtyp Save Set As.");
    // No page resource changes: the workspace holds the write, the right index and list read it, no page step.
    EXPECT_EQ(p.workspace.kstEdits().size(), 1u);
    EXPECT_TRUE(p.page->pendingEdits().pending().stagedFiles.empty());
    EXPECT_FALSE(p.page->pendingEdits().canUndo());
    EXPECT_EQ(soundNames(p.page->resourceIndexFor(false)), "Solo Lead");
    EXPECT_EQ(p.row(K::sound, "USER01.PCG", 0).name, "Solo Lead");
    EXPECT_TRUE(p.workspace.hasUnsavedChanges());

    // While the page holds staged resource files of its own, the rename joins them.
    p.page->pendingEdits().edit().stagedFiles["PCM/RAM09.PCM"] = formats::SharedBytes(formats::ByteVector{1});
    p.prompt->answers.push_back("Solo Lead 2");
    p.page->renames().renameSound(p.row(K::sound, "USER01.PCG", 0));
    EXPECT_EQ(p.page->pendingEdits().pending().stagedFiles.count("SOUND/USER01.PCG"), 1u);
    EXPECT_EQ(soundNames(p.page->resourceIndexFor(false)), "Solo Lead 2");
    // There it is a page step: undo takes back the rename alone.
    p.page->undo();
    EXPECT_EQ(p.page->pendingEdits().pending().stagedFiles.size(), 1u);
    EXPECT_EQ(soundNames(p.page->resourceIndexFor(false)), "Solo Lead");
}

TEST(RenameElement, Pa4xStyleRuleAndJournalledRename)
{
    test::RenamePage p(MergePageKind::pa4x);
    openPa4xSoundSet(p);
    const ElementListItem style = p.row(K::style, "USER01.STY", 1);
    p.prompt->answers = {"Seventeen chars17", "Ballad 16 chars!"};
    p.page->renames().renameElement(style);
    EXPECT_EQ(p.status(), "Te Pa4X emri mund të ketë deri 16 shkronja");
    EXPECT_EQ(p.workspace.revision(), 0);
    p.page->renames().renameElement(style);
    EXPECT_EQ(p.prompt->asked,
              (std::vector<std::string>{"Riemërto stilin|" + style.name, "Riemërto stilin|" + style.name}));
    EXPECT_EQ(p.row(K::style, "USER01.STY", 1).name, "Ballad 16 chars!");
    const merge::Json op = p.ops().back();
    EXPECT_EQ(op["op"], "rename");
    EXPECT_EQ(op["bank"], "USER01.STY");
    EXPECT_EQ(op["slot"], 1);
    EXPECT_EQ(op["name"], "Ballad 16 chars!");

    // A row without a style (a Sound row, here) is no element to rename on this page.
    p.page->renames().renameElement(p.row(K::sound, "USER01.PCG", 0));
    EXPECT_EQ(p.prompt->asked.size(), 2u);
}

TEST(RenameElement, Pa5xPendingRenamesWithTheFolderRule)
{
    test::RenamePage p(MergePageKind::pa5x);
    bt::KstFolderSpec spec;
    spec.styles = {bt::typicalKstStyle("Pop", 1)};
    spec.keyboardSets = {"Piano", "Strings"};
    p.openKst("A.KST", spec);

    const auto sets = p.group(K::keyboardSet, "User 01").items;
    ASSERT_EQ(sets.size(), 2u);
    const ElementListItem& strings = sets[1];
    // Another Keyboard Set of the folder has that name in other letter case.
    p.prompt->answers = {shell::upperAscii(sets[0].name), "Twenty Eight Characters Name"};
    p.page->renames().renameElement(strings);
    EXPECT_EQ(p.status(), "Në këtë dosje ka një element tjetër me këtë emër.");
    EXPECT_FALSE(p.page->pendingEdits().canUndo());
    p.page->renames().renameElement(strings);
    EXPECT_EQ(p.prompt->asked.back(), "Riemërto|" + strings.name);
    EXPECT_EQ(p.status(), "Emri kalon te seti kur shtyp Save Set As.");
    EXPECT_EQ(p.page->pendingEdits().pending().elementRenames.at(*strings.file), "Twenty Eight Characters Name");
    EXPECT_EQ(p.row(K::keyboardSet, "User 01", strings.slot).name, "Twenty Eight Characters Name");
    p.page->undo();
    EXPECT_TRUE(p.page->pendingEdits().pending().elementRenames.empty());
    EXPECT_EQ(p.row(K::keyboardSet, "User 01", strings.slot).name, strings.name);

    // A style takes up to 28 characters here; 29 is the general rule's refusal.
    const ElementListItem pop = p.row(K::style, "User 01", 0);
    p.prompt->answers = {std::string(29, 'y')};
    p.page->renames().renameElement(pop);
    EXPECT_EQ(p.prompt->asked.back(), "Riemërto stilin|Pop");
    EXPECT_EQ(p.status(), *style_ops::validateStyleName(std::string(29, 'y')));

    // Queued rows are renamed only once they are in the set.
    ElementListItem queued = pop;
    queued.pending = true;
    p.page->renames().renameElement(queued);
    EXPECT_EQ(p.prompt->asked.size(), 3u);
}

} // namespace
} // namespace brovane::merge_screens
