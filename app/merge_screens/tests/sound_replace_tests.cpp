// Replacing a Sound everywhere in SET A: the places found in styles, Keyboard Sets and Pads with their labels, the
// problems that block the change, the verified bank rewrites, and the one undo step journalled as "soundReplace".
#include "app/merge/sound_replace.h"
#include "app/shell/user_error.h"

#include "app/convert/keyboard_set_sounds.h"
#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/session_store.h"

#include "testing/pa4x_keyboard_set_fixtures.h"
#include "testing/pa4x_pad_fixtures.h"
#include "testing/scratch_folder.h"
#include "testing/sound_usage_fixtures.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
using formats::SoundAddress;
using merge::SoundPlaceKind;
using Lines = std::vector<std::string>;

const std::set<SoundPlaceKind> kAllKinds = {SoundPlaceKind::style, SoundPlaceKind::keyboardSet, SoundPlaceKind::pad};

struct ReplaceSet {
    explicit ReplaceSet(const bt::FileTree& extra = {}) : workspace(scratch / "data" / "sesioni.json")
    {
        bt::writeTree(scratch / "A.SET", bt::usageSetFiles());
        bt::writeTree(scratch / "A.SET", extra);
        const auto ticket = workspace.openSetA(formats::readSetDocument(scratch / "A.SET"));
        workspace.finishIndexA(ticket, workspace.loadResourceIndex(*workspace.setA().document));
    }
    const formats::SetDocument& set() const { return *workspace.setA().document; }
    bt::ScratchFolder scratch;
    merge::MergeWorkspace workspace;
};

Lines labels(const merge::SoundReplacePlan& plan)
{
    Lines out;
    for (const merge::SoundPlace& place : plan.places)
        out.push_back(std::string(merge::soundPlaceKindName(place.kind)) + " " + place.bank + "/" +
                      std::to_string(place.slot + 1) + " " + place.name + ": " + place.label);
    return out;
}

TEST(SoundReplacePlan, FindsEveryReferenceOfTheChosenKinds)
{
    const ReplaceSet set;
    const merge::SoundReplacePlan lead = merge::planSoundReplace(set.set(), bt::kUsageLead, bt::kUsageSpare, kAllKinds);
    EXPECT_TRUE(lead.problems.empty());
    EXPECT_EQ(labels(lead),
              (Lines{"style USER01.STY/2 Beta: Var1 · PERC", "style USER01.STY/2 Beta: Style Settings · PERC",
                     "keyboardSet KEYBOARDSET/USER01.PRF/1 Live: Upper 1",
                     "keyboardSet KEYBOARDSET/USER01.PRF/1 Live: Upper 2"}));
    ASSERT_EQ(lead.styleEdits.at("USER01.STY").size(), 1u);
    EXPECT_TRUE(merge::styleSoundReferences(lead.styleEdits.at("USER01.STY").at(1), bt::kUsageLead).empty());
    EXPECT_EQ(merge::styleSoundReferences(lead.styleEdits.at("USER01.STY").at(1), bt::kUsageSpare).size(), 2u);
    const formats::KorfListing prf = formats::readKorfListing(lead.fileWrites.at("KEYBOARDSET/USER01.PRF"));
    EXPECT_EQ(convert::keyboardSetSounds(formats::chunkPayload(prf.entries.at(0))),
              (std::array<SoundAddress, 4>{bt::kUsageSpare, bt::kUsageSpare, bt::kUsageFactory, bt::kUsageFactory}));

    // Pads only: the styles and Keyboard Sets that call the Sound stay as they are.
    const merge::SoundReplacePlan pads =
        merge::planSoundReplace(set.set(), bt::kUsagePiano, bt::kUsageSpare, {SoundPlaceKind::pad});
    EXPECT_EQ(labels(pads), Lines{"pad PAD/USER01.PAD/1 Hit: Pad"});
    EXPECT_TRUE(pads.styleEdits.empty());
    EXPECT_EQ(pads.fileWrites.size(), 1u);
}

TEST(SoundReplacePlan, RefusesBadRequestsAndBlocksOnFilesThatCannotBeRewritten)
{
    const ReplaceSet set(
        {{"KEYBOARDSET/USER02.PRF",
          bt::pa4xKeyboardSetBank(
              {{"Three", 0, {bt::kUsageLead, bt::kUsageLead, bt::kUsageLead}, bt::KeyboardSetForm::markers}})}});
    struct Case {
        SoundAddress to;
        std::set<SoundPlaceKind> kinds;
        Lines problems;
        std::size_t places;
    };
    // The file and the reason in the user's words, without the exception's class name.
    const std::string partsMissing = "KEYBOARDSET/USER02.PRF: Keyboard Set-i s'ka 4 pjesë tastiere";
    const std::vector<Case> cases = {
        {{128, 64, 3}, kAllKinds, {"Tingulli duhet të ketë vlera 0–127"}, 0},
        {{121, 64, -1}, kAllKinds, {"Tingulli duhet të ketë vlera 0–127"}, 0},
        {bt::kUsageLead, kAllKinds, {"Sound-i zëvendësues është i njëjtë me atë që zëvendësohet"}, 0},
        {bt::kUsageSpare, {}, {}, 0},
        {bt::kUsageSpare, kAllKinds, {partsMissing}, 4},
        {bt::kUsageSpare, {SoundPlaceKind::style, SoundPlaceKind::pad}, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to.toText() + " " + std::to_string(c.kinds.size()));
        const merge::SoundReplacePlan plan = merge::planSoundReplace(set.set(), bt::kUsageLead, c.to, c.kinds);
        EXPECT_EQ(plan.problems, c.problems);
        EXPECT_EQ(plan.places.size(), c.places);
    }
    // The use counts skip that file's entries from the failing one on, and never read PERFORM.
    const auto counts = merge::setSoundUseCounts(set.set());
    EXPECT_EQ(counts.at(bt::kUsageLead), 4);
    EXPECT_EQ(counts.at(bt::kUsagePiano), 3); // Alpha's track and settings, the Pad
}

TEST(SoundReplacePlan, KeyboardSetsInPerformAreNeitherCountedNorChanged)
{
    const ReplaceSet set(
        {{"PERFORM/USER01.PRF",
          bt::pa4xKeyboardSetBank({{"Stage", 0, {bt::kUsageLead, bt::kUsageLead, bt::kUsageLead, bt::kUsageLead}}})}});
    EXPECT_EQ(merge::setSoundUseCounts(set.set()).at(bt::kUsageLead), 4);
    const merge::SoundReplacePlan plan = merge::planSoundReplace(set.set(), bt::kUsageLead, bt::kUsageSpare, kAllKinds);
    EXPECT_EQ(plan.places.size(), 4u);
    EXPECT_FALSE(plan.fileWrites.contains("PERFORM/USER01.PRF"));
}

TEST(SoundReferences, OldKeyboardSetsUseTheLastFourMarkersAndPadsNumberTheirParts)
{
    const std::vector<SoundAddress> five = {{121, 1, 1}, {121, 2, 2}, {120, 3, 3}, {121, 4, 4}, {121, 5, 5}};
    const bt::Bytes old = bt::pa4xKeyboardSetPayload({"Old", 0, five, bt::KeyboardSetForm::markers});
    const std::vector<std::size_t> offsets = merge::keyboardSetSoundReferences(old);
    ASSERT_EQ(offsets.size(), 4u);
    EXPECT_EQ(old[offsets[0] + 3], 2); // the second call's program
    EXPECT_EQ(convert::keyboardSetSounds(old)[3], (SoundAddress{121, 5, 5}));

    const auto soundChunk = [](const SoundAddress& s) {
        return bt::chunk(0x0300, 0, 0,
                         bt::chunk(0x0200, 0, 0,
                                   {0, static_cast<std::uint8_t>(s.msb), static_cast<std::uint8_t>(s.lsb),
                                    static_cast<std::uint8_t>(s.program)}));
    };
    const bt::Bytes payload =
        bt::chunk(0x0A00, 0, 0, bt::concat({soundChunk(bt::kUsagePad), soundChunk(bt::kUsageLead)}));
    EXPECT_EQ(merge::padSoundReferences(payload).size(), 2u);
    bt::KorfBankBuilder compact(bt::KorfBankBuilder::Form::Compact);
    compact.add({"Two", 9, 20, 0}, 0x0A00, payload);
    compact.add({"Other", 9, 20, 1}, 0x0A00, bt::pa4xPadPayload({"Other", 1, bt::kUsagePad}));
    const formats::SharedBytes bank = compact.build();
    const formats::KorfListing listing = formats::readKorfListing(bank);
    Lines found;
    const auto replaced = merge::replaceSoundInPads(listing.entries[0], false, bt::kUsageLead, bt::kUsageSpare, found);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(found, Lines{"Pad · #2"});
    // A compact Pad bank keeps every record byte for byte.
    const formats::ByteVector patched = merge::patchKorfEntriesVerified(bank, {{0, *replaced}});
    const formats::KorfListing after = formats::readKorfListing(formats::SharedBytes::copyOf(patched));
    ASSERT_EQ(after.entries.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_TRUE(std::ranges::equal(after.entries[i].record.view(), listing.entries[i].record.view()));
    EXPECT_EQ(formats::chunkPayload(after.entries[1]), formats::chunkPayload(listing.entries[1]));
    EXPECT_THROW(merge::patchKorfEntriesVerified(bank, {{7, *replaced}}), formats::KorgFormatException);
}

TEST(ReplaceSound, AppliesOneStepThatOneUndoRevertsAndJournalsOneOp)
{
    ReplaceSet set;
    const std::int64_t before = set.workspace.digestOfA();
    const merge::SoundReplacePlan plan =
        merge::replaceSound(set.workspace, bt::kUsageLead, bt::kUsageSpare,
                            {SoundPlaceKind::pad, SoundPlaceKind::style, SoundPlaceKind::keyboardSet});
    EXPECT_EQ(plan.places.size(), 4u);
    EXPECT_EQ(set.workspace.undoJournal()->undoStack().back().label.text(),
              "Zëvendëso Sound 121,64,2 → 121,64,3 (4 vende)");
    const auto session = merge::readSessionFile(set.scratch / "data" / "sesioni.json");
    ASSERT_TRUE(session);
    const merge::EditOp op = session->ops.back();
    EXPECT_EQ(op["op"], "soundReplace");
    EXPECT_EQ(op["kinds"], (nlohmann::ordered_json{"pad", "style", "keyboardSet"}));
    merge::checkJournalOp(op);
    EXPECT_EQ(merge::setSoundUseCounts(set.set()).count(bt::kUsageLead), 0u);
    EXPECT_TRUE(set.workspace.styleMarks().isEdited(*set.set().banks.at(0).file.itemAtSlot(1)));

    ASSERT_TRUE(set.workspace.undo());
    EXPECT_EQ(set.workspace.digestOfA(), before);
    EXPECT_EQ(merge::setSoundUseCounts(set.set()).at(bt::kUsageLead), 4);

    // A plan without places or with problems changes and journals nothing.
    const std::size_t ops = merge::readSessionFile(set.scratch / "data" / "sesioni.json")->ops.size();
    EXPECT_TRUE(merge::replaceSound(set.workspace, {1, 2, 3}, bt::kUsageSpare, {SoundPlaceKind::style}).places.empty());
    EXPECT_FALSE(
        merge::replaceSound(set.workspace, bt::kUsageLead, {200, 0, 0}, {SoundPlaceKind::style}).problems.empty());
    EXPECT_EQ(merge::readSessionFile(set.scratch / "data" / "sesioni.json")->ops.size(), ops);
    EXPECT_THROW(merge::checkJournalOp(nlohmann::ordered_json::parse(
                     R"({"op":"soundReplace","from":[121,64,2],"to":[300,0,0],"kinds":["style"],"digest":1})")),
                 shell::UserError);
}

} // namespace
} // namespace brovane::merge_screens
