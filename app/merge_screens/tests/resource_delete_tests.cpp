// Deleting elements with the resources only they need: what the plan deletes, keeps and explains on a set whose
// Sounds share multisamples and samples, the files it rewrites and empties, the refusals, and the one undo step that
// applies it.
#include "app/merge_screens/resource_delete_planning.h"
#include "app/merge_screens/sound_usage_builders.h"
#include "app/merge_screens/tests/journal_op_names.h"

#include "app/formats/kmp_file.h"
#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"
#include "app/merge/session_store.h"
#include "app/shell/translate.h"
#include "app/shell/user_error.h"

#include "testing/pa4x_keyboard_set_fixtures.h"
#include "testing/scratch_folder.h"
#include "testing/sound_usage_fixtures.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
using merge::DeleteTarget;
using merge::ResourceDeletePlan;
using merge::SetElementKind;
using Lines = std::vector<std::string>;

// A SET A on disk, opened and indexed, on which delete plans are made. scratch is declared before
// workspace because the session path is built from it.
struct DeleteSet {
    explicit DeleteSet(const bt::UsageSetOptions& options = {}) : workspace(scratch / "data" / "sesioni.json")
    {
        bt::writeTree(scratch / "A.SET", bt::usageSetFiles(options));
        const auto ticket = workspace.openSetA(formats::readSetDocument(scratch / "A.SET"));
        workspace.finishIndexA(ticket, workspace.loadResourceIndex(*workspace.setA().document));
    }
    // Planning leaves the workspace as it is, so a test can make several plans from the same set,
    // each as if it were the first.
    ResourceDeletePlan plan(const std::vector<DeleteTarget>& targets) const
    {
        return planResourceDelete(workspace, targets);
    }
    const merge::ResourceIndex& index() const { return *workspace.setA().index; }
    // Throws on an unknown name, so a misspelt one stops the test instead of going into the plan
    // as an empty id.
    std::string multisampleId(const std::string& name) const
    {
        for (const formats::Multisample& m : index().kmpFile->multisamples)
            if (m.name() == name)
                return m.idHex();
        throw std::logic_error(name);
    }
    std::string sampleId(const std::string& name) const
    {
        for (const formats::PcmSampleRef& s : index().samples)
            if (formats::korfEntryName(s.entry) == name)
                return s.idHex();
        throw std::logic_error(name);
    }
    std::vector<std::string> opNames() const { return journalOpNames(scratch / "data" / "sesioni.json"); }
    bt::ScratchFolder scratch;
    merge::MergeWorkspace workspace;
};

// Slots count from 0 while the labels count from 1: style(2) appears as "Style USER01/3".
DeleteTarget style(int slot)
{
    return {SetElementKind::style, "USER01.STY", slot, std::nullopt};
}

DeleteTarget keyboardSet(int slot)
{
    return {SetElementKind::keyboardSet, "KEYBOARDSET/USER01.PRF", slot, std::nullopt};
}

DeleteTarget sound(int slot)
{
    return {SetElementKind::sound, "SOUND/USER01.PCG", slot, std::nullopt};
}

Lines names(const std::vector<merge::SoundEntry>& sounds)
{
    Lines out;
    for (const merge::SoundEntry& s : sounds)
        out.push_back(s.name());
    return out;
}

Lines sampleNames(const std::vector<formats::PcmSampleRef>& samples)
{
    Lines out;
    for (const formats::PcmSampleRef& s : samples)
        out.push_back(formats::korfEntryName(s.entry));
    return out;
}

// Parses the KMP file the plan would write. Both at() calls throw, when the plan leaves that file
// alone or the new file has no entry.
formats::KmpFile rewrittenKmp(const ResourceDeletePlan& plan)
{
    const formats::KorfListing listing = formats::readKorfListing(plan.rewrittenFiles.at("MULTISMP/RAM.KMP"));
    return formats::parseKmpFileChecked(formats::chunkPayload(listing.entries.at(0)));
}

TEST(ResourceDeletePlan, AStyleTakesTheSoundsOnlyItCallsAndKeepsWhatOthersPlay)
{
    const DeleteSet set;
    // Gamma alone calls Pad; Pad's multisample plays a sample the Piano multisample and a drum sample still play.
    const ResourceDeletePlan gamma = set.plan({style(2)});
    EXPECT_EQ(gamma.elements, Lines{"Style USER01/3 \"Gamma\""});
    EXPECT_EQ(gamma.styleSlots, (std::vector<std::pair<std::string, int>>{{"USER01.STY", 2}}));
    EXPECT_EQ(names(gamma.sounds), Lines{"Pad"});
    ASSERT_EQ(gamma.multisamples.size(), 1u);
    EXPECT_EQ(gamma.multisamples[0].name(), "Pad");
    EXPECT_TRUE(gamma.samples.empty());
    EXPECT_TRUE(gamma.keptSounds.empty());
    EXPECT_GT(gamma.elementBytes, 0);
    // The multisample that goes adds nothing to the sum: with no samples deleted, the freed size
    // is the style plus the chunk of its Sound.
    EXPECT_EQ(gamma.bytesFreed(), gamma.elementBytes + static_cast<std::int64_t>(gamma.sounds[0].entry.chunk.size()));
    const formats::KmpFile kmp = rewrittenKmp(gamma);
    EXPECT_EQ(kmp.multisamples.size(), 1u);
    // Sample rows go with samples, not with multisamples. Gamma deletes no sample, so all four
    // stay.
    EXPECT_EQ(kmp.sampleRows.size(), 4u);
    // Every drum-sample row the delete did not choose stays, the one that names no sample too.
    EXPECT_EQ(kmp.drumSampleRows.size(), 4u);
    EXPECT_EQ(names(formats::listSoundEntries(gamma.rewrittenFiles.at("SOUND/USER01.PCG"), "")),
              (Lines{"Piano", "Lead", "Spare"}));
    // The label is the one the usage graph gives the same style.
    const merge::SoundUsageGraph graph = setSoundUsage(set.workspace.setA().index, *set.workspace.setA().document);
    EXPECT_EQ(graph.usersByAddress.at(bt::kUsagePad), gamma.elements);

    // Alpha calls the Drum Kit (only it) and Piano (a Pad plays it too).
    const ResourceDeletePlan alpha = set.plan({style(0)});
    EXPECT_EQ(names(alpha.sounds), Lines{"Kit"});
    ASSERT_EQ(alpha.keptSounds.size(), 1u);
    EXPECT_EQ(alpha.keptSounds[0].first.name(), "Piano");
    EXPECT_EQ(alpha.keptSounds[0].second, Lines{"Pad USER01/1 \"Hit\""});
    EXPECT_TRUE(alpha.keptNotes.empty()); // Piano was not chosen directly
    // Three of the four drum-sample rows go with the Kit. Kick and Unused are then played by
    // nothing, which takes two of the four sample rows below and leaves "Nothing" as the last
    // drum-sample row.
    EXPECT_EQ(alpha.drumSamples.size(), 3u);
    EXPECT_EQ(sampleNames(alpha.samples), (Lines{"Kick", "Unused"}));
    // A file whose last entry goes is listed here to be dropped, not rewritten as a bank without
    // entries.
    EXPECT_EQ(alpha.emptiedFiles, (std::set<std::string>{"PCM/RAM02.PCM", "SOUND/USERDK01.PCG"}));
    const formats::KmpFile trimmed = rewrittenKmp(alpha);
    EXPECT_EQ(trimmed.sampleRows.size(), 2u);
    ASSERT_EQ(trimmed.drumSampleRows.size(), 1u);
    EXPECT_EQ(formats::readName16(trimmed.drumSampleRows[0], trimmed.layout->drumSampleNameOffset), "Nothing");
    EXPECT_EQ(trimmed.multisamples.size(), 2u);
}

TEST(ResourceDeletePlan, ResourcesChosenDirectlyStayWithANoteWhileSomethingUsesThem)
{
    const DeleteSet set;
    // Four resources are chosen by themselves, with no element. Three are still used and stay,
    // each with a note; Spare goes. The note for Lead names Beta alone, although the Keyboard Set
    // Live calls it too.
    const ResourceDeletePlan plan = set.plan({sound(2),
                                              {SetElementKind::multisample, "RAM.KMP", 1, set.multisampleId("Pad")},
                                              {SetElementKind::pcm, "PCM/RAM01.PCM", 1, set.sampleId("Shared A3")},
                                              sound(3)});
    EXPECT_EQ(plan.keptNotes, (Lines{"Sound \"Lead\": Style USER01/2 \"Beta\"", "Multisample \"Pad\": Sound \"Pad\"",
                                     "Sample \"Shared A3\""}));
    EXPECT_EQ(names(plan.sounds), Lines{"Spare"}); // called by nothing
    EXPECT_TRUE(plan.multisamples.empty());
    EXPECT_TRUE(plan.samples.empty());
    EXPECT_TRUE(plan.elements.empty());
    EXPECT_FALSE(plan.isEmpty());
}

TEST(ResourceDeletePlan, UnreadableElementsKeepEverySoundNotChosenDirectly)
{
    const DeleteSet set({.unreadableStyle = true});
    const ResourceDeletePlan plan = set.plan({style(2), sound(3)});
    // What the broken style calls is not known, so Pad might be needed by it and stays, with an
    // empty user list to say so. Spare was chosen directly, and that choice outweighs the doubt.
    EXPECT_EQ(plan.unreadable, Lines{"Broken"});
    ASSERT_EQ(plan.keptSounds.size(), 1u);
    EXPECT_EQ(plan.keptSounds[0].first.name(), "Pad");
    EXPECT_TRUE(plan.keptSounds[0].second.empty());
    EXPECT_EQ(names(plan.sounds), Lines{"Spare"});
    // The unreadable style itself is still deleted, though what it calls is not known.
    const ResourceDeletePlan broken = set.plan({style(3)});
    EXPECT_EQ(broken.elements, Lines{"Style USER01/4 \"Broken\""});
    EXPECT_TRUE(broken.sounds.empty());
}

TEST(ResourceDeletePlan, KeyboardSetsLeaveTheirBankRewrittenOrEmptiedAndPadsAreIgnored)
{
    const DeleteSet set;
    const ResourceDeletePlan one = set.plan({keyboardSet(0)});
    EXPECT_EQ(one.elements, Lines{"Keyboard Set USER01/1 \"Live\""});
    EXPECT_TRUE(one.sounds.empty()); // Beta still calls Lead
    EXPECT_EQ(one.keptSounds.at(0).second, Lines{"Style USER01/2 \"Beta\""});
    ASSERT_TRUE(one.rewrittenFiles.contains("KEYBOARDSET/USER01.PRF"));
    EXPECT_EQ(formats::readKorfListing(one.rewrittenFiles.at("KEYBOARDSET/USER01.PRF")).entries.size(), 1u);

    // With both entries chosen the bank moves from the rewritten files to the emptied ones; it is
    // in one of the two, not both. Style 1 is Beta, the last caller of Lead, so now that Sound
    // goes as well.
    const ResourceDeletePlan both = set.plan({keyboardSet(0), keyboardSet(1), style(1)});
    EXPECT_EQ(both.emptiedFiles, std::set<std::string>{"KEYBOARDSET/USER01.PRF"});
    EXPECT_FALSE(both.rewrittenFiles.contains("KEYBOARDSET/USER01.PRF"));
    EXPECT_EQ(names(both.sounds), Lines{"Lead"});
    EXPECT_TRUE(both.multisamples.empty()); // Piano plays Lead's multisample

    const ResourceDeletePlan pads = set.plan({{SetElementKind::pad, "PAD/USER01.PAD", 0, std::nullopt},
                                              {SetElementKind::chordSequence, "x", 0, std::nullopt}});
    EXPECT_TRUE(pads.isEmpty());
    EXPECT_TRUE(pads.rewrittenFiles.empty());
}

TEST(ResourceDeletePlan, StopsWhenAFileThatMustChangeCannotBeRead)
{
    DeleteSet set;
    // Samples would go while the multisample rows calling them could not be rewritten.
    std::filesystem::remove(set.scratch / "A.SET" / "MULTISMP" / "RAM.KMP");
    // Alpha's plan deletes Kick and Unused, so their rows must leave RAM.KMP. The index was loaded
    // before the file vanished and still knows them, which means the error has to come from
    // reading the file itself.
    EXPECT_ANY_THROW(set.plan({style(0)}));
    // USERDK01.PCG holds the Kit only Alpha calls, so the plan has to read it; content that is no
    // bank stops the whole plan.
    bt::writeTree(set.scratch / "A.SET", {{"SOUND/USERDK01.PCG", bt::bytesOf("not a bank")}});
    EXPECT_THROW(set.plan({style(0)}), formats::KorgFormatException);
}

TEST(ResourceDeletePlan, DrumSamplesAloneMakeNoPlan)
{
    ResourceDeletePlan plan;
    // Drum-sample rows do not count as something to delete: a plan holding one of them alone is
    // still empty and, as the last test shows, an empty plan makes no undo step.
    plan.drumSamples.push_back({});
    EXPECT_TRUE(plan.isEmpty());
    plan.elements.push_back("x");
    EXPECT_FALSE(plan.isEmpty());
}

TEST(RemoveKorfEntries, GivesTheSameBytesForNoChoiceAndNoneForAll)
{
    const formats::SharedBytes bank =
        bt::pa4xKeyboardSetBank({{"A", 0, {bt::kUsagePiano, bt::kUsagePiano, bt::kUsagePiano, bt::kUsagePiano}},
                                 {"B", 1, {bt::kUsagePad, bt::kUsagePad, bt::kUsagePad, bt::kUsagePad}}});
    // The callback says which entries to remove. None removed gives back identical bytes; all
    // removed gives no value at all, which is how a caller can tell an emptied file from a
    // rewritten one.
    const auto same = merge::removeKorfEntries(bank, [](formats::ByteView, formats::ByteView) { return false; });
    ASSERT_TRUE(same);
    EXPECT_EQ(same->data(), bank.data());
    EXPECT_FALSE(merge::removeKorfEntries(bank, [](formats::ByteView, formats::ByteView) { return true; }));
    const auto left = merge::removeKorfEntries(
        bank, [](formats::ByteView record, formats::ByteView) { return formats::korfRecordSlot(record) == 0; });
    const formats::KorfListing listing = formats::readKorfListing(*left);
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(formats::korfEntryName(listing.entries[0]), "B");
}

TEST(SampleChunkId, ReadsTheIdAfterThePrefix)
{
    const std::vector<std::uint8_t> plain = {1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9, 9, 9, 9, 9};
    std::vector<std::uint8_t> prefixed = {0, 0, 0, 8, 0, 0, 0, 0x42};
    prefixed.insert(prefixed.end(), plain.begin(), plain.end());
    // The id is the first 8 bytes in hex. The second input has 8 bytes in front that start with 0,
    // 0, 0, 8, and they are skipped; 2 bytes are too few for an id and give an empty text.
    EXPECT_EQ(merge::sampleChunkId(plain), "0102030405060708");
    EXPECT_EQ(merge::sampleChunkId(prefixed), "0102030405060708");
    EXPECT_EQ(merge::sampleChunkId(std::vector<std::uint8_t>{1, 2}), "");
}

TEST(DeleteWithResources, AppliesOneStepJournalledAsOnePurgeThatUndoRestoresExactly)
{
    DeleteSet set;
    const std::int64_t before = set.workspace.digestOfA();
    const std::size_t filesBefore = set.workspace.setA().document->files.size();
    const std::vector<DeleteTarget> targets = {style(0), keyboardSet(0), keyboardSet(1)};
    const ResourceDeletePlan plan = deleteWithResources(set.workspace, targets);
    // Only Kit goes: Piano is still played by the Pad Hit and Lead by the style Beta, which is not
    // among the targets.
    EXPECT_EQ(names(plan.sounds), Lines{"Kit"});
    EXPECT_EQ(set.workspace.undoJournal()->undoStack().size(), 1u);
    EXPECT_EQ(set.workspace.undoJournal()->undoStack().back().label.text(),
              "Fshi 3 elementë me burimet (1 Sounds, 2 samples)");
    EXPECT_EQ(set.opNames(), (Lines{"openA", "purge"}));
    const merge::EditOp op = merge::readSessionFile(set.scratch / "data" / "sesioni.json")->ops.back();
    // Read back from the session file, the targets equal those passed in, so the journal records
    // what was chosen and not just the result.
    EXPECT_EQ(op["targets"][0], targets[0].toJson());
    EXPECT_EQ(DeleteTarget::fromJson(op["targets"][1]).bank, "KEYBOARDSET/USER01.PRF");
    // A kind that is misspelt, empty or unknown is refused. The error keeps its text as a template
    // with {c} and the value apart, so the same error can be shown in another language.
    for (const char* kind : {"stail", "", "pcm2"}) {
        merge::Json unknown = op["targets"][0];
        unknown["c"] = kind;
        try {
            DeleteTarget::fromJson(unknown);
            ADD_FAILURE() << kind;
        }
        catch (const shell::UserError& error) {
            EXPECT_EQ(error.source(), "Lloj i panjohur: {c}") << kind;
            EXPECT_EQ(shell::translateTo("en", error.source(), error.params()), std::string("Unknown kind: ") + kind);
        }
    }
    merge::checkJournalOp(op);

    const formats::SetDocument& a = *set.workspace.setA().document;
    EXPECT_EQ(a.banks.at(0).file.items.size(), 2u);
    EXPECT_EQ(a.files.size(), filesBefore - 3); // USERDK01.PCG, RAM02.PCM and the Keyboard Set bank left the set
    // The step ends in four history lines: one for each of the three elements and one for the
    // resources, so the fourth from the end is Alpha, the first target.
    const auto& history = set.workspace.undoJournal()->history();
    EXPECT_EQ(history[history.size() - 4].text, "  fshirë Style USER01/1 \"Alpha\"");
    EXPECT_EQ(history.back().text, "  burime: 1 Sounds, 0 multisamples, 3 drum samples, 2 samples");
    // The index follows: the deleted Sound is gone.
    EXPECT_EQ(set.workspace.setA().index->userSoundsByAddress().count(bt::kUsageKit), 0u);

    ASSERT_TRUE(set.workspace.undo());
    EXPECT_EQ(set.workspace.digestOfA(), before);
    EXPECT_EQ(set.workspace.setA().document->files.size(), filesBefore);
    EXPECT_TRUE(set.workspace.setA().document->fileBytes.empty());
}

TEST(DeleteWithResources, AnEmptyPlanChangesAndJournalsNothingAndBadOpsAreRefused)
{
    DeleteSet set;
    deleteWithResources(set.workspace, {{SetElementKind::pad, "PAD/USER01.PAD", 0, std::nullopt}});
    EXPECT_EQ(set.opNames(), Lines{"openA"});
    EXPECT_TRUE(set.workspace.undoJournal()->undoStack().empty());

    // Made by hand to carry a path that leads out of the set. The element is needed for the plan
    // not to count as empty; without it the call could end before the path is looked at.
    ResourceDeletePlan outside;
    outside.elements.push_back("x");
    outside.emptiedFiles.insert("../elsewhere.PCM");
    EXPECT_THROW(merge::deleteWithResources(set.workspace, {}, outside), shell::UserError);
    EXPECT_THROW(merge::checkJournalOp(merge::ops::purge({{"pcm", "../../x.PCM", 0, std::nullopt}})), shell::UserError);
    merge::EditOp wrongType = merge::ops::purge({{"style", "USER01.STY", 0, std::nullopt}});
    // A slot given as text must end in a UserError and not in the JSON library's own type error.
    wrongType["targets"][0]["slot"] = "0";
    wrongType["digest"] = 1;
    EXPECT_THROW(merge::checkJournalOp(wrongType), shell::UserError);
}

} // namespace
} // namespace brovane::merge_screens
