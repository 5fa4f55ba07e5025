// Pads of a Pa4X set: reading one into playable MIDI, and copying picked pads of SET B into SET A as one undo step.
#include "app/merge/pad_banks.h"
#include "app/merge/pad_content.h"
#include "app/merge/pad_copy.h"

#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/set_document.h"
#include "app/formats/set_folder.h"
#include "app/merge/undo_journal.h"
#include "app/shell/translate.h"

#include "testing/merge_fixtures.h"
#include "testing/pa4x_pad_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace brovane::merge {
namespace {

namespace bt = brovane::testing;
using formats::SoundAddress;

formats::KorfContainer bankOf(const std::vector<bt::FixturePad>& pads)
{
    return formats::readKorfContainer(formats::SharedBytes(bt::pa4xPadBank(pads)));
}

formats::KorfEntry entryOf(const bt::FixturePad& pad)
{
    return bankOf({pad}).items.front().entries.front();
}

std::vector<std::string> eventTexts(const formats::MidiFile& midi)
{
    std::vector<std::string> out;
    for (const auto& event : midi.tracks.at(0).events) {
        std::string text = std::to_string(event.tick) + ":" + std::to_string(event.status);
        for (int b : event.data)
            text += "," + std::to_string(b);
        out.push_back(text);
    }
    return out;
}

TEST(PadContent, PlaysTheFirstPatternWithNotesAfterTheSoundSelection)
{
    bt::FixturePad pad{"Hit", 0, SoundAddress{121, 64, 5}, {{{0, 60, 0, 48}}, {{24, 62, 90, 96}}}};
    const auto content = padContentOfPa4xPad(entryOf(pad));
    ASSERT_TRUE(content);
    EXPECT_EQ(content->midi.format, 0);
    EXPECT_EQ(content->midi.division, 384);
    EXPECT_EQ(content->length, 384);
    EXPECT_EQ(content->sound, (SoundAddress{121, 64, 5}));
    EXPECT_EQ(eventTexts(content->midi), (std::vector<std::string>{"0:176,0,121", "0:176,32,64", "0:192,5",
                                                                   "24:144,62,90", "120:128,62,64", "384:255"}));
    EXPECT_TRUE(content->midi.tracks[0].events.back().isEndOfTrack());
}

TEST(PadContent, DrumKitSoundsPlayOnTheTenthChannelAndCompressedPadsRead)
{
    bt::FixturePad pad{"Drums", 3, SoundAddress{120, 0, 2}, {{{0, 36, 100, 48}, {192, 38, 100, 48}}}};
    pad.compressed = true;
    const auto content = padContentOfPa4xPad(entryOf(pad));
    ASSERT_TRUE(content);
    EXPECT_EQ(eventTexts(content->midi),
              (std::vector<std::string>{"0:185,0,120", "0:185,32,0", "0:201,2", "0:153,36,100", "48:137,36,64",
                                        "192:153,38,100", "240:137,38,64", "384:255"}));
}

TEST(PadContent, PadsWithoutNotesOrSoundOrStructure)
{
    bt::FixturePad silent{"Silent", 0, SoundAddress{121, 64, 1}, {{{0, 60, 0, 48}}}};
    EXPECT_FALSE(padContentOfPa4xPad(entryOf(silent)));

    bt::FixturePad noSound{"Plain", 0, std::nullopt, {{{0, 60, 100, 48}}}};
    const auto plain = padContentOfPa4xPad(entryOf(noSound));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->sound);
    EXPECT_EQ(plain->midi.tracks[0].events.front().status, 0x90);

    // A payload whose chunks do not tile fails with the format error the callers expect.
    formats::KorfEntry broken = entryOf(noSound);
    bt::Bytes payload = bt::pa4xPadPayload(noSound);
    payload.push_back(0);
    broken = broken.withPayload(payload);
    EXPECT_THROW(padContentOfPa4xPad(broken), formats::KorgFormatException);
}

struct PadSets {
    PadBanks a;
    PadBanks b;
};

PadSets typicalPads()
{
    PadSets sets;
    sets.b["PAD/USER01.PAD"] = bankOf({{"Same", 0}, {"New", 1}, {"Fresh", 2, SoundAddress{121, 64, 9}}});
    sets.b["PAD/USER02.PAD"] = bankOf({{"Other", 4}});
    sets.a["pad/user01.pad"] = bankOf({{"Same", 0}, {"Old", 2}, {"Kept", 7}});
    return sets;
}

TEST(PadCopyPlanning, CopyOverwriteSkipAndRepeatedPicks)
{
    const PadSets sets = typicalPads();
    const PadCopyPlan plan = planPadCopy(sets.a, sets.b,
                                         {{"PAD/USER01.PAD", 0},
                                          {"PAD/USER01.PAD", 1},
                                          {"pad/User01.pad", 1},
                                          {"PAD/USER01.PAD", 2},
                                          {"PAD/USER02.PAD", 4}},
                                         nullptr);
    EXPECT_TRUE(plan.problems.empty());
    ASSERT_EQ(plan.items.size(), 4u);
    const std::vector<std::tuple<std::string, int, PadCopyAction>> expected = {
        {"pad/user01.pad", 0, PadCopyAction::skipIdentical},
        {"pad/user01.pad", 1, PadCopyAction::copy},
        {"pad/user01.pad", 2, PadCopyAction::overwrite},
        {"PAD/USER02.PAD", 4, PadCopyAction::copy},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(plan.items[i].file, std::get<0>(expected[i]));
        EXPECT_EQ(plan.items[i].slot, std::get<1>(expected[i]));
        EXPECT_EQ(plan.items[i].action, std::get<2>(expected[i]));
    }
    EXPECT_EQ(plan.items[2].replacedName, "Old");
    EXPECT_EQ(plan.overwrites, (std::vector<std::string>{
                                   "user01.pad/3: pad-i \"Old\" do të mbishkruhet nga \"Fresh\" (mund të zhbëhet)"}));
    ASSERT_EQ(plan.notes.size(), 1u);
    EXPECT_TRUE(plan.notes[0].starts_with("Pads kopjohen në të njëjtin skedar dhe slot si te B"));
}

TEST(PadCopyPlanning, RefusalsAndNotes)
{
    PadSets sets = typicalPads();
    formats::KorfContainer twoEntries = bankOf({{"Twin", 3}});
    twoEntries.items[0].entries.push_back(twoEntries.items[0].entries[0]);
    sets.b["PAD/USER03.PAD"] = twoEntries;

    formats::SetDocument setB(std::nullopt, "B", "STYLE", {},
                              {{"SOUND/USER01.PCG", "SOUND", true}, {"PAD/USER01.PAD", "PAD", true}}, {});
    const PadCopyPlan plan = planPadCopy(sets.a, sets.b,
                                         {{"PAD/USER01.PAD", 0},
                                          {"PAD/USER01.PAD", 9},
                                          {"PAD/USER03.PAD", 3},
                                          {"PAD/MISSING.PAD", 0},
                                          {"PAD/USER02.PAD", 4}},
                                         &setB, {"PAD/USER02.PAD"});
    EXPECT_EQ(plan.problems,
              (std::vector<std::string>{
                  "B PAD/USER01.PAD/10 nuk është pad", "B PAD/USER03.PAD/4 nuk është pad",
                  "B PAD/MISSING.PAD/1 nuk është pad",
                  "USER02.PAD te A është në format që s'mund të shkruhet pa humbur Pads-et e tij; kopjimi u ndal"}));
    // Only the identical pad is an item: no first note, but SET B's USER Sounds are named.
    ASSERT_EQ(plan.items.size(), 1u);
    EXPECT_EQ(plan.notes, (std::vector<std::string>{"B ka Sounds USER. Nëse një pad përdor Sound USER, ai nuk "
                                                    "kopjohet bashkë me pad-in dhe te A mund të tingëllojë ndryshe."}));
    EXPECT_THROW(plan.apply(sets.a, sets.b), std::logic_error);
}

class PadCopyStep : public ::testing::Test {
  protected:
    PadCopyStep()
        : document(std::make_shared<formats::SetDocument>(formats::newEmptySetDocument())), journal(document, marks)
    {
    }
    StyleMarks marks;
    std::shared_ptr<formats::SetDocument> document;
    UndoJournal journal;
};

TEST_F(PadCopyStep, WritesVerifiedFilesKeepsOtherPadsAndUndoesByteForByte)
{
    const PadSets sets = typicalPads();
    const PadCopyPlan plan = planPadCopy(
        sets.a, sets.b, {{"PAD/USER01.PAD", 0}, {"PAD/USER01.PAD", 1}, {"PAD/USER01.PAD", 2}, {"PAD/USER02.PAD", 4}},
        nullptr);
    const auto files = plan.apply(sets.a, sets.b);
    ASSERT_EQ(files.size(), 2u);

    const formats::KorfContainer user01 = formats::readKorfContainer(files.at("pad/user01.pad"));
    std::vector<std::string> names;
    for (const auto& item : user01.items)
        names.push_back(std::to_string(item.slot()) + ":" + formats::korfEntryName(item.entries[0].record));
    EXPECT_EQ(names, (std::vector<std::string>{"0:Same", "1:New", "2:Fresh", "7:Kept"}));
    EXPECT_TRUE(padsIdentical(*user01.itemAtSlot(2), *sets.b.at("PAD/USER01.PAD").itemAtSlot(2)));

    // A file A lacks is made from B's heads with only the copied pad.
    const formats::KorfContainer user02 = formats::readKorfContainer(files.at("PAD/USER02.PAD"));
    ASSERT_EQ(user02.items.size(), 1u);
    EXPECT_EQ(user02.header, sets.b.at("PAD/USER02.PAD").header);

    const auto before = document->fileBytes;
    copyPadsStep(journal, plan, files);
    EXPECT_EQ(journal.undoLabel(), "Kopjim 3 pads");
    const auto after = document->fileBytes;
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after.at("pad/user01.pad"), files.at("pad/user01.pad"));
    std::vector<std::string> history;
    for (const auto& line : journal.history())
        history.push_back(line.text);
    EXPECT_EQ(history, (std::vector<std::string>{
                           "Kopjim 3 pads", "  anashkaluar pad-i \"Same\" user01.pad/1: identik te A",
                           "  pad-i \"New\" → user01.pad/2", "  pad-i \"Fresh\" → user01.pad/3 (mbishkroi \"Old\")",
                           "  pad-i \"Other\" → USER02.PAD/5"}));
    ASSERT_TRUE(journal.undo());
    EXPECT_EQ(document->fileBytes, before);
    ASSERT_TRUE(journal.redo());
    EXPECT_EQ(document->fileBytes, after);

    // In English each line is one English message, not English and Albanian pieces.
    ASSERT_TRUE(journal.undo());
    shell::setCurrentLanguage("en");
    copyPadsStep(journal, plan, files);
    shell::setCurrentLanguage("sq");
    history.clear();
    for (const auto& line : journal.history())
        history.push_back(line.text);
    ASSERT_GE(history.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(history.end() - 4, history.end()),
              (std::vector<std::string>{
                  "  skipped pad \"Same\" user01.pad/1: identical in A", "  pad \"New\" → user01.pad/2",
                  "  pad \"Fresh\" → user01.pad/3 (overwrote \"Old\")", "  pad \"Other\" → USER02.PAD/5"}));
}

TEST_F(PadCopyStep, IdenticalPadsChangeNoFileButStillMakeAStep)
{
    const PadSets sets = typicalPads();
    const PadCopyPlan plan = planPadCopy(sets.a, sets.b, {{"PAD/USER01.PAD", 0}}, nullptr);
    EXPECT_TRUE(plan.notes.empty());
    const auto files = plan.apply(sets.a, sets.b);
    EXPECT_TRUE(files.empty());
    copyPadsStep(journal, plan, files);
    EXPECT_EQ(journal.undoLabel(), "Kopjim 0 pads");
    EXPECT_TRUE(document->fileBytes.empty());
}

TEST_F(PadCopyStep, AFileWhoseRecordsCannotBeSealedFailsVerification)
{
    // Compact records carry no check word: the rewritten file cannot be proved and nothing is handed on.
    PadSets sets;
    bt::KorfBankBuilder compact(bt::KorfBankBuilder::Form::Compact);
    compact.add({"Short", 9, 20, 1}, 0x0A00, bt::pa4xPadPayload({"Short", 1}));
    sets.b["PAD/USER01.PAD"] = formats::readKorfContainer(formats::SharedBytes(compact.build()));
    const PadCopyPlan plan = planPadCopy(sets.a, sets.b, {{"PAD/USER01.PAD", 1}}, nullptr);
    ASSERT_TRUE(plan.problems.empty());
    try {
        plan.apply(sets.a, sets.b);
        FAIL() << "verification passed";
    }
    catch (const formats::KorgFormatException& e) {
        EXPECT_EQ(e.message(), "Verifikimi i USER01.PAD/2 dështoi");
    }
}

TEST(PadCopyPreview, PlansWithoutChangingAndNeedsBothSets)
{
    bt::ScratchFolder scratch;
    MergeWorkspace workspace(scratch / "sesioni.json", false);
    EXPECT_THROW(previewPadCopy(workspace, {{"PAD/USER01.PAD", 1}}), std::logic_error);
    bt::writeMergeFixtureSet(scratch / "A.SET", 1, 1);
    bt::writeTree(scratch / "A.SET", {{"PAD/USER01.PAD", bt::pa4xPadBank({{"Same", 0}, {"Old", 1}})}});
    workspace.openSetA(formats::readSetDocument(scratch / "A.SET"));
    EXPECT_THROW(previewPadCopy(workspace, {{"PAD/USER01.PAD", 1}}), std::logic_error) << "no SET B";
    bt::writeMergeFixtureSet(scratch / "B.SET", 1, 1);
    bt::writeTree(scratch / "B.SET", {{"PAD/USER01.PAD", bt::pa4xPadBank({{"Same", 0}, {"New", 1}})}});
    workspace.openSetB(formats::readSetDocument(scratch / "B.SET"));

    const PadCopyPlan plan =
        previewPadCopy(workspace, {{"PAD/USER01.PAD", 0}, {"PAD/USER01.PAD", 1}, {"PAD/USER01.PAD", 7}});
    ASSERT_EQ(plan.items.size(), 2u);
    EXPECT_EQ(plan.items[0].action, PadCopyAction::skipIdentical);
    EXPECT_EQ(plan.items[1].action, PadCopyAction::overwrite);
    EXPECT_EQ(plan.problems, std::vector<std::string>{"B PAD/USER01.PAD/8 nuk është pad"});
    EXPECT_TRUE(workspace.setA().document->fileBytes.empty());
    EXPECT_EQ(workspace.revision(), 0);

    // A staged Pad bank of A that does not parse is the preview's error, not a bank passed over.
    workspace.setA().document->fileBytes["PAD/USER01.PAD"] = formats::SharedBytes(bt::Bytes{'b', 'a', 'd'});
    EXPECT_THROW(previewPadCopy(workspace, {{"PAD/USER01.PAD", 1}}), formats::KorgFormatException);
    EXPECT_TRUE(padBanks(*workspace.setA().document).empty()) << "the plain reading passes over it";
}

} // namespace
} // namespace brovane::merge
