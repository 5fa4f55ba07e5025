/*
 * Checks the copying of styles from SET B into SET A, together with the sounds, multisamples and
 * samples they call. The larger tests write both sets to a scratch folder, open them in one
 * workspace, turn a request into a plan, then execute, undo, redo, save and report it. Other tests
 * call the planner, the sound remapping, the request's JSON form and the file rewriting directly
 * on data built in memory. Slots are counted from 0 in code but from 1 in messages and reports, so
 * slot 9 reads USER01.STY/10. Expected messages are in Albanian, so a test that changes the
 * language has to set it back.
 */
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/set_style.h"
#include "app/merge/merge_report.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/resource_apply.h"
#include "app/merge/style_bank_ops.h"
#include "app/merge/style_copy_plan.h"
#include "app/merge/style_sound_remap.h"
#include "app/merge/tests/workspace_test_support.h"
#include "app/shell/translate.h"
#include "app/shell/user_error.h"

#include "testing/merge_copy_fixtures.h"
#include "testing/pa4x_set_fixture.h"
#include "testing/scratch_folder.h"
#include "testing/style_fixtures.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::merge {
namespace {

namespace fs = std::filesystem;
using formats::SoundAddress;
using test::journalOpNames;
using test::stateBytes;

// The slots come in the order of the bank's items, which becomes the order of the request and of
// the plan. The result of findBank is dereferenced unchecked, so the bank has to exist.
std::vector<int> allSlots(const formats::SetDocument& document, const std::string& bank)
{
    std::vector<int> slots;
    for (const auto& style : findBank(document, bank)->file.items)
        slots.push_back(style.slot());
    return slots;
}

// Binary mode keeps line ends as written, because the reports are compared with plain \n. A file
// that cannot be opened gives an empty string, so a missing report shows up as a failed text
// comparison and not as an error here.
std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Both sets opened in a workspace with their indexes, as the screens leave them.
struct CopyRoad {
    // The order matters: both sets must be on disk before they are read, and an index can be
    // loaded only from a document the workspace already holds. A test that needs a different
    // starting state passes options for the pair or reopens a set afterwards.
    explicit CopyRoad(const testing::CopyPairOptions& options = {}) : workspace(scratch / "data" / "sesioni.json", true)
    {
        testing::writeCopyPair(scratch / "A.SET", scratch / "B.SET", options);
        // Opening a set returns a ticket that finishIndexB takes along with the index, so an index
        // is handed in for the opening it belongs to.
        const auto ticketB = workspace.openSetB(formats::readSetDocument(scratch / "B.SET"));
        workspace.finishIndexB(ticketB, workspace.loadResourceIndex(*workspace.setB().document));
        const auto ticketA = workspace.openSetA(formats::readSetDocument(scratch / "A.SET"));
        workspace.finishIndexA(ticketA, workspace.loadResourceIndex(*workspace.setA().document));
    }
    // Asks for every style of B's USER01.STY to go into the bank of the same name in A. Both
    // nullopt values leave the choice of target slots to the planner, and the final true turns on
    // the skipping of duplicates.
    StyleCopyRequest wholeBank() const
    {
        const std::vector<int> slots = allSlots(*workspace.setB().document, "USER01.STY");
        return {"USER01.STY", slots, "USER01.STY", std::nullopt, std::nullopt, true};
    }
    // Reads both documents, the marks and the indexes at the moment of the call. Called again
    // after a copy, it therefore plans against the changed SET A, which the replanning checks
    // depend on.
    StyleCopyPlan plan(const StyleCopyRequest& request)
    {
        return request.plan(*workspace.setA().document, *workspace.setB().document, workspace.styleMarks(),
                            workspace.setA().index, workspace.setB().index);
    }
    // An empty slot gives an empty set and no failure. A check that some sound is absent therefore
    // proves little alone; it needs a second check that the slot holds a sound it should have.
    std::set<SoundAddress> soundsAt(int slot)
    {
        const auto* style = findBank(*workspace.setA().document, "USER01.STY")->file.itemAtSlot(slot);
        return style ? formats::decodeSetStyle(*style).soundAddresses() : std::set<SoundAddress>{};
    }
    // Has to stay above workspace: members are built in declaration order and the workspace's path
    // is made from this folder. Destruction runs the other way, so the workspace is gone before
    // the folder is.
    testing::ScratchFolder scratch;
    MergeWorkspace workspace;
};

TEST(StyleCopyRoad, WholeBankWithResourcesAppliesUndoesRedoesReplansSavesAndReports)
{
    CopyRoad road;
    const StyleCopyRequest request = road.wholeBank();
    const StyleCopyPlan plan = road.plan(request);
    // Asserted, not just expected, because the items are indexed below and a plan with problems
    // may hold fewer of them.
    ASSERT_TRUE(plan.problems.empty()) << plan.problemsText();
    ASSERT_EQ(plan.items.size(), 3u);
    // Slot 0 of A is taken: its style goes to the lowest free slot that no other source style wants.
    EXPECT_EQ(plan.items[0].target.slot, 3);
    // Sources 1 and 2 find their own numbers free in A and keep them. Source 0 finds 0 taken and 1
    // and 2 wanted, which leaves 3.
    EXPECT_EQ(plan.items[1].target.slot, 1);
    EXPECT_EQ(plan.items[2].target.slot, 2);
    ASSERT_TRUE(plan.resources.has_value());
    EXPECT_EQ(plan.resources->soundsToCopy().size(), 2u);
    // "Mine" holds slot 0 of A with other content: B's Piano moves and the copied styles must follow it.
    const SoundRemap remap = plan.soundRemap();
    // The remap lists sounds whose address changes. The assertion comes first because at() would
    // throw on a missing key and hide the reason.
    ASSERT_TRUE(remap.contains(SoundAddress{121, 64, 0}));
    const SoundAddress movedPiano = remap.at(SoundAddress{121, 64, 0});
    EXPECT_NE(movedPiano.program, 0);

    // Whole-state snapshots on both sides of the copy: undo has to bring back the first byte for
    // byte, and redo the second.
    const auto before = stateBytes(*road.workspace.setA().document);
    road.workspace.executeStyleCopy(plan, request);
    const auto after = stateBytes(*road.workspace.setA().document);
    EXPECT_EQ(road.soundsAt(3).count(movedPiano), 1u);
    EXPECT_EQ(road.soundsAt(3).count(SoundAddress{121, 64, 0}), 0u);
    EXPECT_EQ(road.soundsAt(0).count(SoundAddress{121, 64, 0}), 1u) << "A's own style keeps calling its own Sound";
    for (const char* path : {"SOUND/USER01.PCG", "MULTISMP/RAM.KMP", "PCM/RAM01.PCM"})
        EXPECT_TRUE(road.workspace.setA().document->fileBytes.contains(path)) << path;
    // Index A now sees the copied resources.
    ASSERT_TRUE(road.workspace.setA().index);
    // One sound that A already had plus the two the plan copied.
    EXPECT_EQ(road.workspace.setA().index->soundCount(), 3u);
    EXPECT_TRUE(road.workspace.setA().index->hasMultisampleFile());
    EXPECT_EQ(road.workspace.setA().index->kmpFile->multisamples.size(), 2u);

    ASSERT_TRUE(road.workspace.undo());
    EXPECT_EQ(stateBytes(*road.workspace.setA().document), before);
    ASSERT_TRUE(road.workspace.redo());
    EXPECT_EQ(stateBytes(*road.workspace.setA().document), after);

    // The copies call the moved Piano, so B's styles are no longer identical to them; redirected the same way again,
    // they are, and every resource is now reused.
    const StyleCopyPlan again = road.plan(request);
    EXPECT_TRUE(again.problems.empty()) << again.problemsText();
    ASSERT_TRUE(again.resources);
    EXPECT_TRUE(again.resources->soundsToCopy().empty());
    for (const StyleCopyItem& item : again.items) {
        // A source slot can index the first plan's items only because the whole bank was requested
        // and its slots are 0, 1 and 2 in order. Source 0 leads to items[0], whose target is 3, so
        // the copy is looked up in slot 3 of A.
        const auto placed = findBank(*road.workspace.setA().document, "USER01.STY")
                                ->file.itemAtSlot(plan.items[static_cast<std::size_t>(item.source.slot)].target.slot);
        ASSERT_TRUE(placed);
        // The new plan reuses the resources, yet its remap still points Piano to where the first
        // copy put it. Without this redirection the fingerprints would differ in the sound address
        // alone.
        const auto redirected = remapStyleSounds(item.style, again.soundRemap()).style;
        EXPECT_TRUE(
            sameContent(formats::StyleFingerprint::compute(redirected), formats::StyleFingerprint::compute(*placed)))
            << item.source.text();
    }

    fs::create_directories(road.scratch / "out");
    const fs::path target = road.scratch / "out" / "MERGED.SET";
    const auto outcome = road.workspace.saveVerifyAndReport(target);
    ASSERT_FALSE(outcome.error) << *outcome.error;
    EXPECT_TRUE(outcome.differences.empty());
    // The revision stands for unsaved work: one executed copy makes it 1, and a successful save
    // brings it back to 0.
    EXPECT_EQ(road.workspace.revision(), 0);
    EXPECT_EQ(journalOpNames(road.scratch / "data" / "sesioni.json").back(), "saved");
    const std::string report = fileText(road.scratch / "out" / "MERGED.SET.brovane-raport.txt");
    // Both parts name the saved set, not the folder SET A was read from.
    EXPECT_EQ(report.rfind("Brovane — raporti i operacionit\nSET A: MERGED.SET (" + target.string() + ")\n", 0), 0u)
        << report;
    // The set report follows the operation report in the same file after a blank line, hence the
    // search inside the text where the first heading was tested at position 0.
    EXPECT_NE(report.find("\n\nBrovane — raporti i SET-it\nSET: MERGED.SET  (" + target.string() + ")\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find((road.scratch / "A.SET").string()), std::string::npos) << report;
    // Source slot 0 and target slot 3, each printed one higher.
    EXPECT_NE(report.find("  USER01.STY/1 \"Copy 1\" → USER01.STY/4\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\n\nBrovane — raporti i SET-it\n"), std::string::npos);
    EXPECT_NE(report.find("\n 4  Copy 1  ["), std::string::npos) << report;
    // The newest log line is expected at the front of the list.
    EXPECT_EQ(road.workspace.logLines().front(),
              "Raporti: " + (road.scratch / "out" / "MERGED.SET.brovane-raport.txt").string());

    // With English chosen the report is written in English: its headings, counts and the style lines' labels.
    shell::setCurrentLanguage("en");
    const fs::path english = road.scratch / "out" / "ENGLISH.SET";
    const auto englishSave = road.workspace.saveVerifyAndReport(english);
    // The language is shared by the whole process. It is set back before the next assertion, since
    // a failing ASSERT leaves the test at once and would let later tests compare Albanian texts
    // with English ones.
    shell::setCurrentLanguage("sq");
    ASSERT_FALSE(englishSave.error) << *englishSave.error;
    const std::string englishReport = fileText(road.scratch / "out" / "ENGLISH.SET.brovane-raport.txt");
    EXPECT_EQ(englishReport.rfind("Brovane — operation report\nSET A: ENGLISH.SET (" + english.string() + ")\n", 0), 0u)
        << englishReport;
    for (const char* line : {"\nStyles in total: ", "\n\nBrovane — SET report\n",
                             "\nStyle banks: ", "    internal name: ", "    patterns: ", "    sounds referred to ("})
        EXPECT_NE(englishReport.find(line), std::string::npos) << line << "\n" << englishReport;
    // Finding the English headings would not rule out a mixed report, so words from the Albanian
    // one are looked for as well.
    for (const char* albanian : {"raporti", "Banka stilesh", "emri i brendshëm", "skedarë", "tinguj të referuar"})
        EXPECT_EQ(englishReport.find(albanian), std::string::npos) << albanian;

    // The saved set reads back with every resource the styles call.
    const formats::SetDocument saved = formats::readSetDocument(target);
    EXPECT_TRUE(formats::verifySavedSet(target, *road.workspace.setA().document).empty());
    // Built from the document just read back, not taken from the workspace, so the counts below
    // describe what is on disk.
    const ResourceIndexPtr index = resourceIndexOfDocument(saved);
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->warnings.empty());
    EXPECT_EQ(index->soundCount(), 3u);
    EXPECT_EQ(index->userSoundsByAddress().at(movedPiano)->name(), "Piano");
    EXPECT_EQ(index->sampleCount(), 2u) << "samples no copied multisample plays stay behind";
}

// With no resources in A nothing occupies the sounds' places, so they keep their addresses and the
// styles are copied without rewriting. The copies then equal B's styles and a second plan finds
// each of them a duplicate. In the test above a moved sound changed the copies, which is why they
// are compared there only after redirection.
TEST(StyleCopyRoad, ReplanningRightAfterACopyWhoseSoundsKeptTheirPlacesSkipsEveryStyle)
{
    CopyRoad road({.resourcesInA = false});
    const StyleCopyRequest request = road.wholeBank();
    const StyleCopyPlan plan = road.plan(request);
    ASSERT_TRUE(plan.problems.empty()) << plan.problemsText();
    EXPECT_TRUE(plan.soundRemap().empty());
    road.workspace.executeStyleCopy(plan, request);
    const StyleCopyPlan again = road.plan(request);
    ASSERT_EQ(again.items.size(), 3u);
    for (const StyleCopyItem& item : again.items) {
        EXPECT_EQ(item.action, StyleCopyAction::skipDuplicate) << item.source.text();
        EXPECT_TRUE(item.soundsNewToA.empty());
    }
    EXPECT_EQ(again.copiedCount(), 0);
}

// Two refusals are provoked one after the other, and the state is compared once at the end with
// what was recorded before the first. Document bytes, journal, revision and undo label are all
// checked, because a half-done copy could show in just one of them.
TEST(StyleCopyRoad, AFailingCopyLeavesSetAAsItWasAndJournalsNothing)
{
    CopyRoad road;
    const StyleCopyRequest request = road.wholeBank();
    const auto before = stateBytes(*road.workspace.setA().document);
    const auto ops = journalOpNames(road.scratch / "data" / "sesioni.json");

    // A sample of B rewritten on disk after its index was read is refused, not copied.
    const StyleCopyPlan plan = road.plan(request);
    {
        const fs::path pcm = road.scratch / "B.SET" / "PCM" / "RAM01.PCM";
        const formats::SharedBytes file = formats::readFileBytes(pcm);
        const formats::KorfListing listing = formats::readKorfListing(file);
        const auto& sample = listing.entries.back();
        auto bytes = file.toVector();
        // The chunk is a slice of the file's own bytes, so the difference of the two pointers is
        // its offset in the file. Adding the size less 2 reaches the last but one byte of the
        // sample data. Lengths and layout stay valid, and an XOR with a nonzero value is certain
        // to change the byte, so only the content differs from what the index saw.
        bytes[static_cast<std::size_t>(sample.chunk.data() - file.data()) + sample.chunk.size() - 2] ^= 0x55;
        formats::writeFileBytes(pcm, bytes);
    }
    try {
        road.workspace.executeStyleCopy(plan, request);
        // FAIL leaves the test, so this is reached only when nothing was thrown. An exception of
        // another type passes the handler below and fails the test as well.
        FAIL() << "copied a changed sample";
    }
    catch (const formats::KorgFormatException& e) {
        EXPECT_NE(std::string(e.what()).find("ndryshoi në disk pas leximit"), std::string::npos) << e.what();
    }
    // A plan with a problem is refused with its text.
    StyleCopyPlan broken = plan;
    broken.problems.push_back("B USER01.STY/9 është bosh");
    // Without resources the changed sample plays no part, which leaves the listed problem as the
    // reason for the refusal.
    broken.resources.reset();
    try {
        road.workspace.executeStyleCopy(broken, request);
        FAIL() << "applied a plan with problems";
    }
    catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Plani ka probleme: B USER01.STY/9 është bosh");
    }
    EXPECT_EQ(stateBytes(*road.workspace.setA().document), before);
    EXPECT_EQ(journalOpNames(road.scratch / "data" / "sesioni.json"), ops);
    EXPECT_EQ(road.workspace.revision(), 0);
    // No label means there is no step to undo, so neither refusal left an entry behind.
    EXPECT_FALSE(road.workspace.undoJournal()->undoLabel());
}

// The constructor has already finished an index for A. Opening the set again returns the workspace
// to the stage before its resources are read, and a copy that needs resources must then be refused
// with the fixed text.
TEST(StyleCopyRoad, ACopyNeedingResourcesWaitsUntilSetAsResourcesWereRead)
{
    CopyRoad road;
    road.workspace.openSetA(formats::readSetDocument(road.scratch / "A.SET")); // index never finished
    try {
        road.workspace.executeStyleCopy(road.plan(road.wholeBank()), road.wholeBank());
        FAIL() << "copied without SET A's resources";
    }
    catch (const std::logic_error& e) {
        EXPECT_EQ(std::string(e.what()), kResourcesNotReadText);
    }
}

// One request and the plan it must give. Slots and targets count from 0 while the problem texts
// count from 1. With neither startSlot nor slotMap the planner chooses the slots itself.
struct PlanCase {
    std::string name;
    std::vector<int> slots;
    std::optional<int> startSlot;
    std::optional<std::map<int, int>> slotMap;
    std::string sourceBank = "USER01.STY";
    // Compared as a whole list, so an extra problem or another order fails too. A source that ends
    // in a problem has no entry in the targets.
    std::vector<std::string> problems;
    std::vector<int> targets; // of the items
};

TEST(StyleCopyPlanning, SlotsAndProblems)
{
    // Automatic slots: 0 is taken in A and 1 is wanted by the second source, so the first goes to
    // 2; it went to 3 in the whole-bank copy only because 2 was wanted there as well. Starting at
    // 46, two styles fill 46 and 47, and the third finds the bank at its end. When two sources are
    // mapped to 9, the first keeps it and the second becomes a problem.
    const std::vector<PlanCase> cases = {
        {"automatic slots", {0, 1}, std::nullopt, std::nullopt, "USER01.STY", {}, {2, 1}},
        {"start slot past the bank",
         {0, 1, 2},
         46,
         std::nullopt,
         "USER01.STY",
         {"S'ka slot të lirë për \"Copy 3\" në USER01.STY"},
         {46, 47}},
        {"two sources, one target",
         {0, 1},
         std::nullopt,
         std::map<int, int>{{0, 9}, {1, 9}},
         "USER01.STY",
         {"Dy stile synojnë të njëjtin slot USER01.STY/10"},
         {9}},
        {"empty source slot", {5}, std::nullopt, std::nullopt, "USER01.STY", {"B USER01.STY/6 është bosh"}, {}},
        {"missing source bank",
         {0},
         std::nullopt,
         std::nullopt,
         "USER09.STY",
         {"Banka USER09.STY nuk ekziston te B"},
         {}},
    };
    // One pair of sets serves all the cases, because the plans are made but not executed and A
    // keeps the same free slots throughout.
    CopyRoad road;
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const StyleCopyRequest request{c.sourceBank, c.slots, "USER01.STY", c.startSlot, c.slotMap, true};
        const StyleCopyPlan plan = road.plan(request);
        EXPECT_EQ(plan.problems, c.problems);
        std::vector<int> targets;
        for (const StyleCopyItem& item : plan.items)
            targets.push_back(item.target.slot);
        EXPECT_EQ(targets, c.targets);
        // A missing source bank ends the planning before anything else is worked out, so the rest
        // of the plan has to be empty too.
        if (c.sourceBank == "USER09.STY") {
            EXPECT_TRUE(plan.notes.empty() && plan.warnings.empty() && !plan.usage && !plan.resources);
        }
    }
}

// Covers a duplicate that is not in A yet. Both source styles are equal, and the first is planned
// for slot 4, so the second must be recognised as identical to what that slot will hold after the
// copy, not to what it holds now.
TEST(StyleCopyPlanning, DuplicatesInsideOneRequestAndOverwriteWarnings)
{
    testing::ScratchFolder scratch;
    // SET B holds the same style twice; SET A holds another style under the name of the first.
    const testing::StyleFixture twin{.name = "Twin"};
    testing::StyleFixture other{.name = "Twin"};
    // The tempo makes the content differ under the same name. With equal content the first source
    // would be skipped as a duplicate and there would be nothing to overwrite.
    other.tempo = 99;
    formats::SetDocument b = formats::newEmptySetDocument();
    putStyleAtSlot(b.banks.front().file, twin.item(0), 0);
    putStyleAtSlot(b.banks.front().file, twin.item(1), 1);
    formats::SetDocument a = formats::newEmptySetDocument();
    putStyleAtSlot(a.banks.front().file, other.item(4), 4);
    StyleMarks marks;
    StyleCopyOptions options;
    // Sends source 0 to the slot where A keeps its own Twin. Source 1 has no entry and needs none,
    // as it is skipped.
    options.slotMap = std::map<int, int>{{0, 4}};
    const StyleCopyPlan plan = planStyleCopy(a, b, "USER01.STY", {0, 1}, "USER01.STY", marks, options);
    ASSERT_EQ(plan.items.size(), 2u);
    EXPECT_EQ(plan.items[0].action, StyleCopyAction::overwrite);
    EXPECT_EQ(plan.items[1].action, StyleCopyAction::skipDuplicate);
    EXPECT_EQ(plan.items[1].identicalWith, (formats::SlotRef{"USER01.STY", 4}));
    // The order is part of the check: the name clash comes first, then the overwriting. Slot 4
    // appears as /5 in both.
    EXPECT_EQ(plan.warnings,
              (std::vector<std::string>{"\"Twin\" ekziston te A me përmbajtje tjetër (USER01.STY/5); në tastierë do "
                                        "të shihen dy stile me të njëjtin emër",
                                        "USER01.STY/5: \"Twin\" do të mbishkruhet nga \"Twin\" (mund të zhbëhet)"}));
    // Without a source index: no usage, no resources, still the slot-change note.
    EXPECT_FALSE(plan.usage);
    // The count is 1 because only the style going from 0 to 4 changes its slot; the skipped one
    // does not count.
    EXPECT_NE(std::find(plan.notes.begin(), plan.notes.end(),
                        "1 stile shkojnë në slot tjetër nga B: hyrja e tyre ndryshon (slot) dhe checksum-i i hyrjes "
                        "rillogaritet (algoritmi i verifikuar në 1178 hyrje Korg; pranimi në Pa4X ende i paprovuar). "
                        "Rrezik minimal: i njëjti slot si te B."),
              plan.notes.end());
}

// A style with notes in two elements, one of them in 3/4 with two chord variations, its own chord table, track
// settings, settings Sounds and tempo: everything a conversion has to carry over.
testing::StyleFixture convertibleStyle()
{
    testing::StyleFixture fixture;
    fixture.name = "Polka";
    fixture.tempo = 97;
    fixture.trackSounds = {SoundAddress{120, 0, 3}, SoundAddress{120, 0, 4}, SoundAddress{121, 5, 33},
                           SoundAddress{121, 1, 2}, SoundAddress{121, 2, 3}, SoundAddress{121, 3, 4},
                           SoundAddress{121, 4, 5}, SoundAddress{121, 6, 7}};
    // The patterns are numbered from 1 in this order. The second and third, used by the 3/4
    // element, are 1152 long, three quarters of the 1536 of the first.
    fixture.patterns = {
        {0x0200, 1536, {testing::styleNoteOn(0, 36, 100), testing::styleNoteOff(96, 36)}},
        {0x0300, 1152, {testing::styleNoteOn(0, 40, 90), testing::styleNoteOff(384, 40)}},
        {0x0400, 1152, {testing::styleNoteOn(384, 64, 80), testing::styleNoteOff(768, 64)}},
    };
    testing::FixtureElement var1;
    // The last number of a reference is the pattern it plays, here the first one.
    var1.chordVariations = {{1536, {{0, 0, 1}}}};
    var1.tracks[3] = {77, SoundAddress{121, 9, 10}, 30, 90};
    testing::FixtureElement var2;
    var2.meterByte = 26; // 3/4
    // The first variation plays pattern 2, and the second plays patterns 3 and 2. Pattern 2 is
    // thus shared, which a conversion has to keep working for both variations.
    var2.chordVariations = {{1152, {{1, 2, 2}}}, {1152, {{2, 3, 3}, {1, 2, 2}}}};
    var2.chordTable[7] = 1;
    var2.chordTable[23] = 1;
    var2.tracks[0] = {55, SoundAddress{120, 0, 9}, 0, 127};
    fixture.elements[0] = var1;
    fixture.elements[1] = var2;
    return fixture;
}

// Per element, per chord variation number, per track: the note events it plays.
std::map<std::tuple<int, int, int>, std::vector<std::pair<std::int64_t, int>>> notesOf(const formats::SetStyle& style)
{
    // Pattern numbers are left out of the result, so two styles compare equal even when their
    // patterns are numbered differently, as long as the same notes sound in the same places. Ticks
    // are moved by the start of the reference: an event at tick 384 in a pattern starting at 384
    // is recorded at 768. References count patterns from 1, and at() throws if the number names
    // none. Velocities are not recorded, and a variation without notes leaves no key.
    std::map<std::tuple<int, int, int>, std::vector<std::pair<std::int64_t, int>>> notes;
    for (const auto& element : style.elements)
        for (const auto& cv : element.chordVariations)
            for (const auto& ref : cv.refs)
                for (const auto& event : style.patterns.at(static_cast<std::size_t>(ref.pattern - 1)).data.events)
                    if (event.kind == formats::kStyleKindNoteOn || event.kind == formats::kStyleKindNoteOff)
                        notes[{element.index, cv.number, ref.track}].emplace_back(ref.start + event.tick,
                                                                                  event.data[0]);
    return notes;
}

TEST(StyleCopyPlanning, AStyleOfTheOtherBankKindIsConvertedKeepingItsMusicNameAndTempo)
{
    // Describes one conversion: the kind of the source bank, whether A offers a style to build on,
    // and the warning and settings chunk that must come out. SET A's bank is given the opposite
    // kind in each case.
    struct Case {
        const char* name;
        bool sourceCompact;
        bool templateInA; // SET A already holds a style of the target kind
        const char* warning;
        std::uint16_t settingsChunk;
    };
    // The first and last cases both go from compact to long yet expect different settings chunks.
    // The id therefore follows the style the result is built on, not the kind of the target bank
    // alone.
    const std::vector<Case> cases{
        {"compact to long, built-in empty style", true, false, "\"Polka\": u konvertua Pa1000 → Pa4X.", 0x0902},
        {"long to compact, built-in empty style", false, false, "\"Polka\": u konvertua Pa4X → Pa1000.", 0x0901},
        {"compact to long, a style of SET A", true, true, "\"Polka\": u konvertua Pa1000 → Pa4X.", 0x0901},
    };
    // The same item serves all the cases; what makes it a compact or a long style for the planner
    // is the flag on the bank that holds it.
    const formats::KorfItem source = convertibleStyle().item(0);
    const formats::SetStyle before = formats::decodeSetStyle(source);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        formats::SetDocument b = formats::newEmptySetDocument();
        b.banks.front().file.fromCompactDirectory = c.sourceCompact;
        putStyleAtSlot(b.banks.front().file, source, 0);
        formats::SetDocument a = formats::newEmptySetDocument();
        a.banks.front().file.fromCompactDirectory = !c.sourceCompact;
        if (c.templateInA) {
            // Its own notes, in an element and chord variations the source does not have, stay out of the result.
            testing::StyleFixture other{.name = "Other"};
            other.patterns = {{0x0200, 1536, {testing::styleNoteOn(0, 50, 100), testing::styleNoteOff(96, 50)}}};
            // The source has no notes in element 5 and only one variation in element 0. Anything
            // left over from this style would add a key to notesOf and break the comparison below.
            other.elements[5].chordVariations = {{1536, {{0, 0, 1}}}, {1536, {{0, 1, 1}}}};
            other.elements[0].chordVariations = {{1536, {}}, {1536, {{0, 4, 1}}}};
            // Slot 9 keeps slot 0 free, so the action expected below is a plain copy and not an
            // overwrite.
            putStyleAtSlot(a.banks.front().file, other.item(9), 9);
        }
        StyleMarks marks;
        const StyleCopyPlan plan = planStyleCopy(a, b, "USER01.STY", {0}, "USER01.STY", marks);
        EXPECT_TRUE(plan.problems.empty()) << plan.problemsText();
        ASSERT_EQ(plan.items.size(), 1u);
        EXPECT_EQ(plan.items[0].action, StyleCopyAction::copy);
        EXPECT_NE(std::find(plan.warnings.begin(), plan.warnings.end(), c.warning), plan.warnings.end());

        const formats::KorfItem& converted = plan.items[0].style;
        ASSERT_EQ(converted.entries.size(), 2u);
        EXPECT_EQ(converted.entries[1].chunkId(), c.settingsChunk);
        const formats::SetStyle after = formats::decodeSetStyle(converted);
        EXPECT_EQ(styleName(converted), "Polka");
        EXPECT_EQ(after.tempo(), std::optional<int>(97));
        EXPECT_EQ(notesOf(after), notesOf(before));
        // Two empty maps would also be equal, so this makes sure the comparison above had notes to
        // compare.
        EXPECT_FALSE(notesOf(after).empty());
        // All 15 elements are compared, including those the source leaves unused, so data of the
        // style built on cannot stay in them unnoticed.
        for (std::size_t e = 0; e < 15; ++e) {
            EXPECT_EQ(after.elements[e].meterByte, before.elements[e].meterByte) << e;
            EXPECT_EQ(after.elements[e].chordVariationMask, before.elements[e].chordVariationMask) << e;
            EXPECT_EQ(after.elements[e].chordTable, before.elements[e].chordTable) << e;
            ASSERT_EQ(after.elements[e].tracks.size(), 8u);
            for (std::size_t t = 0; t < 8; ++t) {
                EXPECT_EQ(after.elements[e].tracks[t].expression, before.elements[e].tracks[t].expression);
                EXPECT_EQ(after.elements[e].tracks[t].sound, before.elements[e].tracks[t].sound);
                // Key ranges are compared from track 2 upwards; for tracks 0 and 1 the test
                // promises nothing about them.
                if (t >= 2) {
                    EXPECT_EQ(after.elements[e].tracks[t].lowKey, before.elements[e].tracks[t].lowKey);
                    EXPECT_EQ(after.elements[e].tracks[t].highKey, before.elements[e].tracks[t].highKey);
                }
            }
        }
        ASSERT_EQ(after.trackSettings.size(), before.trackSettings.size());
        for (std::size_t t = 0; t < after.trackSettings.size(); ++t)
            EXPECT_EQ(after.trackSettings[t].sound, before.trackSettings[t].sound) << t;

        // Placed into SET A, the bank reads back in its own kind with the converted style whole.
        applyStyleCopyPlan(a, plan, marks);
        const formats::StyleBank& bank = a.banks.front();
        const formats::KorfContainer reread = formats::readKorfContainer(formats::SharedBytes(bank.file.encode()));
        EXPECT_EQ(reread.fromCompactDirectory, !c.sourceCompact);
        // Asserted because the next line dereferences the item.
        ASSERT_NE(reread.itemAtSlot(0), nullptr);
        EXPECT_EQ(notesOf(formats::decodeSetStyle(*reread.itemAtSlot(0))), notesOf(before));
    }
}

TEST(StyleCopyPlanning, AStyleOfTheOtherBankKindThatCannotConvertIsAProblemNotCopiedAsItIs)
{
    // Copied as it is, a compact (Pa1000) style would leave a Pa4X bank of mixed records.
    testing::StyleFixture unreadable{.name = "Compact"};
    unreadable.elements[0].chordVariations = {{1536, {{0, 0, 5}}}}; // names a pattern the style does not hold
    // Each text is the beginning the problem must have. The first stops at the bracket and leaves
    // the reason open, while the second also fixes the reason, a letter the name may not contain.
    // The bytes C3 AB are ë in UTF-8; the n that follows is no hex digit, so it ends the escape.
    const std::vector<std::pair<testing::StyleFixture, std::string>> cases{
        {unreadable, "\"Compact\": konvertimi Pa1000 → Pa4X dështoi ("},
        {testing::StyleFixture{.name = "K\xC3\xABng\xC3\xAB"},
         "\"K\xC3\xABng\xC3\xAB\": konvertimi Pa1000 → Pa4X dështoi (Lejohen vetëm shkronja latine pa "
         "diakritikë, shifra dhe shenja të zakonshme (ë, ç nuk lejohen))"},
    };
    for (const auto& [fixture, text] : cases) {
        SCOPED_TRACE(text);
        formats::SetDocument b = formats::newEmptySetDocument();
        b.banks.front().file.fromCompactDirectory = true;
        putStyleAtSlot(b.banks.front().file, fixture.item(0), 0);
        formats::SetDocument a = formats::newEmptySetDocument();
        a.banks.front().file.fromCompactDirectory = false;
        StyleMarks marks;
        const StyleCopyPlan plan = planStyleCopy(a, b, "USER01.STY", {0}, "USER01.STY", marks);
        ASSERT_EQ(plan.problems.size(), 1u);
        EXPECT_EQ(plan.problems[0].rfind(text, 0), 0u) << plan.problems[0];
        // A refused style leaves no item, so applying the plan could not place it.
        EXPECT_TRUE(plan.items.empty());
    }
}

TEST(StyleCopyPlanning, KeyboardWrittenStylesConvertToTheOtherKind)
{
    // Sets are looked for two folders deep, grouped under the styles folder. A missing corpus
    // fails the test instead of letting it pass without checking anything.
    const fs::path root = fs::path(BROVANE_CORPUS_DIR) / "korg-pa" / "styles";
    if (!fs::is_directory(root))
        FAIL() << "no keyboard-written sets at " << root;
    int converted = 0;
    for (const auto& folder : fs::directory_iterator(root))
        for (const auto& set : fs::directory_iterator(folder.path())) {
            if (!fs::is_directory(set.path()))
                continue;
            const formats::SetDocument b = formats::readSetDocument(set.path());
            for (const formats::StyleBank& bank : b.banks) {
                SCOPED_TRACE(set.path().string() + " " + bank.key);
                formats::SetDocument a = formats::newEmptySetDocument();
                // The target bank takes the opposite kind of each source bank, so no style can be
                // copied without conversion.
                a.banks.front().file.fromCompactDirectory = !bank.file.fromCompactDirectory;
                std::vector<int> slots;
                for (const auto& style : bank.file.items)
                    slots.push_back(style.slot());
                StyleMarks marks;
                StyleCopyOptions options;
                // Equal styles within one bank would otherwise be skipped. They would still have
                // an item in the plan but no place in the target, and the item count after
                // rereading would be too low.
                options.skipDuplicates = false;
                const StyleCopyPlan plan = planStyleCopy(a, b, bank.key, slots, "USER01.STY", marks, options);
                // Every style is either converted or refused: none reaches the other kind as it is.
                EXPECT_EQ(plan.items.size() + plan.problems.size(), slots.size()) << plan.problemsText();
                // Only a failed conversion is accepted as a problem; one about slots or banks
                // would lack this text and fail.
                for (const std::string& problem : plan.problems)
                    EXPECT_NE(problem.find(": konvertimi "), std::string::npos) << problem;
                for (const StyleCopyItem& item : plan.items) {
                    const formats::KorfItem& original = *bank.file.itemAtSlot(item.source.slot);
                    const formats::SetStyle before = formats::decodeSetStyle(original);
                    const formats::SetStyle after = formats::decodeSetStyle(item.style);
                    EXPECT_EQ(styleName(item.style), styleName(original));
                    EXPECT_EQ(after.tempo(), before.tempo());
                    EXPECT_EQ(notesOf(after), notesOf(before));
                    for (std::size_t e = 0; e < 15; ++e)
                        EXPECT_EQ(after.elements[e].meterByte, before.elements[e].meterByte) << e;
                    ++converted;
                }
                applyStyleCopyPlan(a, plan, marks);
                const formats::KorfContainer reread =
                    formats::readKorfContainer(formats::SharedBytes(a.banks.front().file.encode()));
                EXPECT_EQ(reread.fromCompactDirectory, !bank.file.fromCompactDirectory);
                EXPECT_EQ(reread.items.size(), plan.items.size());
            }
        }
    // Guards against a run in which no set was found or every style was refused, where the checks
    // inside the loops would never have run.
    EXPECT_GT(converted, 0);
}

TEST(StyleSoundRemap, RewritesOnlyTheMappedFieldsAndProvesIt)
{
    testing::StyleFixture fixture;
    // Address 121, 64, 0 is placed in the settings tracks here, in an element's track below and in
    // the single touch settings. Its neighbour 121, 64, 1 differs only in the last number and has
    // to stay as it is.
    fixture.trackSounds = {SoundAddress{121, 64, 0}, SoundAddress{121, 64, 1}, SoundAddress{121, 0, 5},
                           SoundAddress{121, 0, 5},  SoundAddress{121, 0, 5},  SoundAddress{121, 0, 5},
                           SoundAddress{121, 0, 5},  SoundAddress{121, 0, 5}};
    fixture.elements[0].tracks[0].sound = SoundAddress{121, 64, 0};
    fixture.singleTouch = {
        {"Live",
         {SoundAddress{121, 64, 0}, SoundAddress{121, 0, 5}, SoundAddress{121, 0, 5}, SoundAddress{121, 0, 5}}}};
    const formats::KorfItem style = fixture.item(0);

    const RemappedStyle none = remapStyleSounds(style, {{SoundAddress{121, 65, 3}, SoundAddress{121, 65, 4}}});
    EXPECT_EQ(none.rewritten, 0);
    // With nothing to rewrite, the result shares the source's bytes and does not hold an equal
    // copy of them.
    EXPECT_TRUE(none.style.entries[0].chunk.isSameSliceAs(style.entries[0].chunk));

    const RemappedStyle moved = remapStyleSounds(style, {{SoundAddress{121, 64, 0}, SoundAddress{121, 65, 7}}});
    EXPECT_GE(moved.rewritten, 3); // settings track, element track table, single touch
    std::set<SoundAddress> expected = formats::decodeSetStyle(style).soundAddresses();
    // The erased count of 1 proves that the style did call the old address, so the expected set
    // really differs from the original.
    ASSERT_EQ(expected.erase(SoundAddress{121, 64, 0}), 1u);
    expected.insert(SoundAddress{121, 65, 7});
    EXPECT_EQ(formats::decodeSetStyle(moved.style).soundAddresses(), expected);
    // Only the chunk is rewritten; the directory record is still the very same slice.
    EXPECT_TRUE(moved.style.entries[0].record.isSameSliceAs(style.entries[0].record));
}

TEST(StyleSoundRemap, MapEntriesOnlyForSoundsThatMoveBetweenUserBanks)
{
    // Bytes 19 and 20 hold the source bank and number: 9 and 0 stand for address 121, 64, 0. The
    // plan keeps pointers to this object, so it must outlive the plan.
    formats::SoundEntry piano;
    piano.entry.record = formats::SharedBytes(formats::ByteVector(24, 0));
    auto record = piano.entry.record.toVector();
    record[19] = 9;
    record[20] = 0;
    piano.entry.record = formats::SharedBytes(record);
    ResourcePlan plan;
    // The first sound stays at 9, 0, so no entry is needed. The second goes to bank 10, number 4,
    // which is 121, 65, 4, and is mapped although it is reused and not copied. The third names
    // bank 99, which gives no user address, so it is left out.
    plan.sounds = {{&piano, ResourceCopyAction::copy, 9, 0, false, {}},
                   {&piano, ResourceCopyAction::reuse, 10, 4, false, {}},
                   {&piano, ResourceCopyAction::copy, 99, 1, false, {}}};
    EXPECT_EQ(soundRemapOf(plan), (SoundRemap{{SoundAddress{121, 64, 0}, SoundAddress{121, 65, 4}}}));
}

TEST(StyleCopyRequestJson, RoundTripAndRefusals)
{
    const StyleCopyRequest request{"USER01.STY", {3, 1}, "FAVORITE01.STY", 5, std::map<int, int>{{3, 7}}, false};
    const EditOp op = request.toJson();
    // Pins the exact text, including the key order and the order of the slots, where 3 stays
    // before 1. The numeric keys of slotMap become strings, as JSON requires, and have to be
    // turned back on reading.
    EXPECT_EQ(op.dump(), R"({"op":"plan","sourceBank":"USER01.STY","slots":[3,1],"targetBank":"FAVORITE01.STY",)"
                         R"("startSlot":5,"slotMap":{"3":7},"skip":false})");
    const StyleCopyRequest back = StyleCopyRequest::fromJson(op);
    EXPECT_EQ(back.toJson(), op);
    // In order: no source bank, a slot that is not a whole number, a slotMap key that is not a
    // number, and a skip that is not a boolean. Each has to end in a UserError, not in an
    // exception of the JSON library.
    for (const char* bad :
         {R"({"slots":[0],"targetBank":"A.STY"})", R"({"sourceBank":"A","slots":[0.5],"targetBank":"B"})",
          R"({"sourceBank":"A","slots":[0],"targetBank":"B","slotMap":{"x":1}})",
          R"({"sourceBank":"A","slots":[0],"targetBank":"B","skip":"yes"})"})
        EXPECT_THROW(StyleCopyRequest::fromJson(Json::parse(bad)), shell::UserError) << bad;
}

TEST(SaveVerifyAndReport, ARefusedSaveLogsTheErrorAndKeepsTheWorkUnsaved)
{
    CopyRoad road;
    road.workspace.executeStyleCopy(road.plan(road.wholeBank()), road.wholeBank());
    // The target lies inside the folder SET A was read from, which makes the save fail.
    const auto outcome = road.workspace.saveVerifyAndReport(road.scratch / "A.SET" / "INSIDE.SET");
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(road.workspace.logLines().front().rfind("Gabim gjatë ruajtjes: ", 0), 0u);
    // Still 1 for the one executed copy, and the journal still ends with the plan: a failed save
    // must not pass the work off as saved.
    EXPECT_EQ(road.workspace.revision(), 1);
    EXPECT_EQ(journalOpNames(road.scratch / "data" / "sesioni.json").back(), "plan");
    EXPECT_FALSE(fs::exists(road.scratch / "A.SET" / "INSIDE.SET.brovane-raport.txt"));
}

// Two conditions have to hold together for the lock: the multisample is registered as made by the
// tool, and SET A holds it. The steps below meet neither, then each one alone, then both.
TEST(TimeSliceLock, OnlyAMultisampleTheToolMadeThatSetAStillHoldsLocksTheSave)
{
    CopyRoad road;
    road.workspace.executeStyleCopy(road.plan(road.wholeBank()), road.wholeBank()); // brings multisamples into A
    EXPECT_FALSE(road.workspace.hasUntestedTimeSlice());                            // nothing registered
    ASSERT_FALSE(road.workspace.setA().index->multisamplesById.empty());
    // Any multisample of A will do, so the first is taken; the assertion above makes sure there is
    // one.
    const std::string held = road.workspace.setA().index->multisamplesById.begin()->first;

    road.workspace.registerTimeSliceMultisample("00000000deadbeef"); // made here, then undone away
    EXPECT_FALSE(road.workspace.hasUntestedTimeSlice());
    road.workspace.registerTimeSliceMultisample(held);
    EXPECT_TRUE(road.workspace.hasUntestedTimeSlice());
}

TEST(ResourceFiles, SingleEntryFilesAndVerifiedContainers)
{
    // A compact record is spliced in place: only the chunk and the length field change.
    testing::KorfBankBuilder compact(testing::KorfBankBuilder::Form::Compact);
    compact.add({"RAM", 5, 1, 0, 0, 0}, 0x0500, testing::Bytes(40, 7));
    const formats::SharedBytes file(compact.build());
    const formats::ByteVector payload(10, 9);
    const formats::ByteVector out = rewriteSingleEntryFile(file, payload);
    // The payload shrinks from 40 bytes to 10, so the file loses exactly 30.
    EXPECT_EQ(out.size(), file.size() - 30);
    // The big-endian length at offset 4 counts what follows the first 8 bytes, so it must shrink
    // together with the file.
    EXPECT_EQ(formats::readBe32(out.data() + 4), out.size() - 8);
    const auto listing = formats::readKorfListing(formats::SharedBytes(out));
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(formats::chunkPayload(listing.entries[0]), payload);
    EXPECT_TRUE(formats::bytesEqual(listing.entries[0].record, formats::readKorfListing(file).entries[0].record));

    // Two entries: not a single-entry file.
    compact.add({"MORE", 5, 1, 1, 0, 0}, 0x0500, testing::Bytes(4, 1));
    EXPECT_THROW(rewriteSingleEntryFile(formats::SharedBytes(compact.build()), payload), shell::UserError);

    // A file with bytes the container does not keep is never rebuilt.
    testing::KorfBankBuilder bank(testing::KorfBankBuilder::Form::Long);
    bank.add({"S", 6, 0, 0, 0, 0}, 0x0600, testing::Bytes(16, 1));
    testing::Bytes trailing = bank.build();
    trailing.push_back(0);
    EXPECT_ANY_THROW(readKorfContainerVerified(formats::SharedBytes(trailing)));
    // The same bank without the extra byte is accepted, which shows that the trailing byte alone
    // caused the refusal.
    EXPECT_NO_THROW(readKorfContainerVerified(formats::SharedBytes(bank.build())));
    // The index counts from 0 and the file name from 1 with two digits, so 0 gives 01 and 10 gives
    // 11.
    EXPECT_EQ(newPcmFilePath(0), "PCM/RAM01.PCM");
    EXPECT_EQ(newPcmFilePath(10), "PCM/RAM11.PCM");
}

} // namespace
} // namespace brovane::merge
