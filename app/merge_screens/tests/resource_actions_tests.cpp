// The page's resource actions through scripted dialogs: which rows become delete targets, the status texts of the
// delete and of the Sound replace on both pages, the lines of the delete dialog, and the replace dialog's state.
#include "app/merge_screens/merge_screen_state.h"
#include "app/merge_screens/resource_actions.h"
#include "app/merge_screens/resource_delete_planning.h"
#include "app/merge_screens/resource_dialogs.h"
#include "app/merge_screens/sound_usage_builders.h"
#include "app/shell/translator.h"

#include "testing/korf_builder.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/screens/page_context_fixture.h"
#include "testing/sound_usage_fixtures.h"

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
using formats::SoundAddress;
using merge::SetElementKind;
using Lines = std::vector<std::string>;

// Answers the dialogs from a script and keeps what they were shown.
struct ScriptedResourceDialogs : ResourceDialogs {
    bool confirm = true;
    // Plays the user at the replace dialog: it may pick, type and read on the state it is given.
    // Left empty, the dialog gives no request, as when it is cancelled.
    std::function<std::optional<SoundReplaceRequest>(SoundReplaceState&)> replace;
    std::vector<merge::ResourceDeletePlan> shownPlans;
    std::vector<SoundReplaceDialogConfig> shownConfigs;

    bool confirmResourceDelete(const merge::ResourceDeletePlan& plan) override
    {
        shownPlans.push_back(plan);
        return confirm;
    }
    std::optional<SoundReplaceRequest> chooseSoundReplace(const SoundReplaceDialogConfig& config) override
    {
        shownConfigs.push_back(config);
        // A real state built from the page's own config, so the scripted choice runs the planner
        // the page supplied. It ends with this call, so a script must copy out whatever a test
        // checks later.
        SoundReplaceState state(config);
        return replace ? replace(state) : std::nullopt;
    }
};

// A Merge Pa4X page whose right side is an indexed SET A written to a scratch folder. Members are
// built in the order declared: the workspace path needs the fixture's folder, and the dialogs
// exist before the constructor body hands them to the page.
struct Pa4xPage {
    Pa4xPage() : workspace(fixture.folder / "data" / "sesioni.json")
    {
        bt::writeTree(fixture.folder / "A.SET", bt::usageSetFiles());
        // Opening and indexing are two steps: the ticket from openSetA goes back in with the index
        // loaded for that document. Without the index there would be no multisample ids and no
        // usage graph to ask for.
        const auto ticket = workspace.openSetA(formats::readSetDocument(fixture.folder / "A.SET"));
        workspace.finishIndexA(ticket, workspace.loadResourceIndex(*workspace.setA().document));
        page = std::make_shared<MergeScreenState>(MergePageKind::pa4x, workspace, fixture.context);
        page->services().resourceDialogs = dialogs;
    }
    // Rows are positions in the first group of the kind, not slots, and at() throws on one that
    // does not exist. The kind is switched first because the selection and the list read
    // afterwards belong to the kind shown.
    void choose(SetElementKind kind, const std::vector<int>& rows)
    {
        page->panes().selectKind(kind);
        page->panes().pane(false).selection.clear();
        const auto& items = page->elementsOfKind(false).at(0).items;
        for (const int row : rows)
            page->panes().pane(false).selection.insert(merge::entryRefKey(items.at(static_cast<std::size_t>(row))));
    }
    bt::PageContextFixture fixture;
    merge::MergeWorkspace workspace;
    std::shared_ptr<ScriptedResourceDialogs> dialogs = std::make_shared<ScriptedResourceDialogs>();
    std::shared_ptr<MergeScreenState> page;
};

TEST(DeleteAction, TargetsFollowTheKindAndTheSelection)
{
    Pa4xPage p;
    p.choose(SetElementKind::style, {0, 2});
    const auto& styles = p.page->elementsOfKind(false).at(0).items;
    // A right-click on a chosen row takes every chosen row; on another row only that row.
    EXPECT_EQ(p.page->resources().actionTargets(styles[2]).size(), 2u);
    EXPECT_EQ(p.page->resources().actionTargets(styles[1]).size(), 1u);
    const auto targets = p.page->resources().deleteTargets(p.page->resources().actionTargets(styles[0]));
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[1].bank, "USER01.STY");
    EXPECT_EQ(targets[1].slot, 2);

    // A multisample target is looked up in SET A's index by slot. Slot 7 lies past the end and is
    // dropped without an error, while slot 1 after it still gets the bank and the id of the second
    // multisample.
    p.page->panes().selectKind(SetElementKind::multisample);
    merge::ElementListItem beyond;
    beyond.slot = 7;
    merge::ElementListItem second;
    second.slot = 1;
    const auto multisamples = p.page->resources().deleteTargets({beyond, second});
    ASSERT_EQ(multisamples.size(), 1u);
    EXPECT_EQ(multisamples[0].bank, "RAM.KMP");
    EXPECT_EQ(multisamples[0].id, p.workspace.setA().index->kmpFile->multisamples[1].idHex());
    merge::ElementListItem pending = second;
    pending.pending = true;
    EXPECT_TRUE(p.page->resources().deleteTargets({pending}).empty());
}

TEST(DeleteAction, ShowsThePlanAppliesItOnConfirmationAndSaysWhatWent)
{
    Pa4xPage p;
    p.choose(SetElementKind::style, {2});
    // Declining leaves no trace: the plan was shown, but no status is set and all three styles
    // stay in the list.
    p.dialogs->confirm = false;
    p.page->resources().deleteChosenWithResources();
    ASSERT_EQ(p.dialogs->shownPlans.size(), 1u);
    EXPECT_FALSE(p.page->status());
    EXPECT_EQ(p.page->elementsOfKind(false).at(0).items.size(), 3u);

    // Slot 2 is the style that alone calls one Sound with a multisample of its own; that
    // multisample's sample is played elsewhere, hence 1, 1, 1 and 0 in the text. The size is taken
    // from the plan shown last, so dialog and status must agree.
    p.dialogs->confirm = true;
    p.page->resources().deleteChosenWithResources();
    ASSERT_TRUE(p.page->status());
    EXPECT_EQ(*p.page->status(),
              "U fshinë 1 elementë, 1 Sounds, 1 multisamples dhe 0 samples; lirohen " +
                  formats::formatMegabytes(static_cast<std::uint64_t>(p.dialogs->shownPlans.back().bytesFreed())) +
                  ". Kalon te seti kur shtyp Save Set As, origjinali nuk preket.");
    EXPECT_TRUE(p.page->panes().pane(false).selection.empty());
    EXPECT_EQ(p.page->elementsOfKind(false).at(0).items.size(), 2u);

    p.page->resources().deleteChosenWithResources();
    EXPECT_EQ(*p.page->status(), "Zgjidh elementët e setit në të djathtë që do të fshish.");
    // Pads have no delete with resources. The selection is still empty as well, so this text shows
    // that the kind is checked first, and the count of two plans shows that neither of the last
    // two calls reached the dialog.
    p.page->panes().selectKind(SetElementKind::pad);
    p.page->resources().deleteChosenWithResources();
    EXPECT_EQ(*p.page->status(), "Fshirja me burimet vlen për Style, Keyboard Set, Sound, Multisample dhe Samples.");
    EXPECT_EQ(p.dialogs->shownPlans.size(), 2u);
}

// The Merge Pa5X page over a KST of two styles calling one USER Sound, beside a spare Sound no element calls.
struct Pa5xPage {
    Pa5xPage() : workspace(fixture.folder / "data" / "sesioni.json")
    {
        folder = fixture.folder / "Show.KST";
        bt::KstFolderSpec spec;
        spec.styles = {bt::typicalKstStyle("Disco"), bt::typicalKstStyle("Funk")};
        bt::writeKstFolder(folder, spec);
        // Spare makes the bank outlive the delete: with the called Sound gone one entry is left,
        // so the file is rewritten instead of dropped.
        const bt::Bytes bank = bt::KorfBankBuilder()
                                   .add({"Fixture Sound", 4, 9, 0}, 0x1009, bt::patternedPayload(852, 1))
                                   .add({"Spare", 4, 9, 1}, 0x1009, bt::patternedPayload(700, 3))
                                   .build();
        // The bank is written after writeKstFolder, since an ofstream makes no missing folders.
        // The stream is a temporary, so it is flushed and closed at the end of the statement,
        // before the page reads the folder.
        std::ofstream(folder / "SOUND" / "USER01.PCG", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bank.data()), static_cast<std::streamsize>(bank.size()));
        page = std::make_shared<MergeScreenState>(MergePageKind::pa5x, workspace, fixture.context);
        page->services().resourceDialogs = dialogs;
        fixture.fileDialogs.answerNext(folder.string());
        page->openSide(false);
    }
    // Lists the rows of all groups on the right in order. It leaves the page on the kind asked
    // for, so a test that goes on with another kind must select it again.
    std::vector<std::string> rowNames(SetElementKind kind)
    {
        page->panes().selectKind(kind);
        std::vector<std::string> names;
        for (const auto& group : page->elementsOfKind(false))
            for (const auto& row : group.items)
                names.push_back(row.name);
        return names;
    }
    // Maps each file's path below the folder, with forward slashes, to its full contents. Two
    // equal maps therefore mean no file was added, removed or altered; empty folders do not show.
    std::map<std::string, formats::ByteVector> filesOnDisk() const
    {
        std::map<std::string, formats::ByteVector> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.is_regular_file()) {
                const formats::SharedBytes bytes = formats::readFileBytes(entry.path());
                files[entry.path().lexically_relative(folder).generic_string()] =
                    formats::ByteVector(bytes.begin(), bytes.end());
            }
        return files;
    }
    bt::PageContextFixture fixture;
    merge::MergeWorkspace workspace;
    std::filesystem::path folder;
    std::shared_ptr<ScriptedResourceDialogs> dialogs = std::make_shared<ScriptedResourceDialogs>();
    std::shared_ptr<MergeScreenState> page;
};

TEST(DeleteAction, OnPa5xBecomesOnePendingStepThatUndoRestores)
{
    Pa5xPage p;
    ASSERT_TRUE(p.page->ksts().a()) << p.page->status().value_or("");
    const auto disk = p.filesOnDisk();
    EXPECT_EQ(p.rowNames(SetElementKind::sound), (Lines{"Fixture Sound", "Spare"}));
    p.page->panes().selectKind(SetElementKind::style);
    const auto styles = p.page->elementsOfKind(false).at(0).items;
    ASSERT_EQ(styles.size(), 2u);
    const std::string disco = styles[0].file.value();
    const std::string funk = styles[1].file.value();
    // Earlier edits of a deleted file go with it; those of other files stay.
    p.page->pendingEdits().pushUndo();
    // One rename and one move belong to Disco, which is about to go, and one rename to a pad that
    // stays, so the delete has to sort them by file.
    p.page->pendingEdits().edit().elementRenames = {{disco, "Disco 2"}, {"PAD/User 01/Clap.pdc", "Clap 2"}};
    p.page->pendingEdits().edit().pendingMoves = {{disco, "User 01", 4}};
    // Taken after those edits, so undoing the delete must bring back exactly them and not the
    // state the folder was opened in.
    const MergePageSnapshot before = p.page->pendingEdits().snapshot();
    const auto styleNames = p.rowNames(SetElementKind::style);

    p.page->panes().selectKind(SetElementKind::style);
    p.page->selectAllInBank(false);
    p.page->resources().deleteChosenWithResources();
    ASSERT_EQ(p.dialogs->shownPlans.size(), 1u);
    const merge::ResourceDeletePlan& plan = p.dialogs->shownPlans[0];
    // Both styles call Fixture Sound, so it goes only because both are chosen. Spare, which no
    // element calls, was not chosen and is not swept up with it.
    ASSERT_EQ(plan.sounds.size(), 1u) << p.page->status().value_or("");
    EXPECT_EQ(*p.page->status(), "U fshinë 2 elementë, 1 Sounds, 0 multisamples dhe 0 samples; lirohen " +
                                     formats::formatMegabytes(static_cast<std::uint64_t>(plan.bytesFreed())) +
                                     ". Kalon te seti kur shtyp Save Set As, origjinali nuk preket.");
    const Pa5xPending& pending = p.page->pendingEdits().pending();
    EXPECT_EQ(pending.removedNames, (std::set<std::string>{disco, funk}));
    ASSERT_EQ(pending.stagedFiles.size(), 1u);
    EXPECT_EQ(pending.stagedFiles.begin()->first, "SOUND/USER01.PCG");
    EXPECT_EQ(pending.stagedFiles.begin()->second, plan.rewrittenFiles.at("SOUND/USER01.PCG"));
    EXPECT_EQ(pending.elementRenames.size(), 1u);
    EXPECT_TRUE(pending.pendingMoves.empty());
    // Two removed files, one staged bank and the pad's rename make 4; Disco's rename and move no
    // longer count.
    EXPECT_EQ(p.page->pendingEdits().changeCount(), 4);
    EXPECT_TRUE(p.page->panes().pane(false).selection.empty());
    // The lists show the set as it will be saved.
    EXPECT_TRUE(p.rowNames(SetElementKind::style).empty());
    EXPECT_EQ(p.rowNames(SetElementKind::sound), Lines{"Spare"});

    // The files already gone plan nothing, and a plan with nothing to delete adds no step.
    const auto again = p.page->resources().planPageKstDelete({{SetElementKind::style, disco, 0, std::nullopt}});
    EXPECT_TRUE(again.isEmpty());
    p.page->resources().applyKstDeletePlan(again);
    p.page->resources().applyKstDeletePlan(merge::ResourceDeletePlan{});
    EXPECT_EQ(p.page->pendingEdits().changeCount(), 4);

    // A single undo gets back to the snapshot, which also shows that the two empty plans above
    // left no step on the stack.
    p.page->undo();
    EXPECT_EQ(p.page->pendingEdits().pending().removedNames, before.removedNames);
    EXPECT_EQ(p.page->pendingEdits().pending().stagedFiles, before.stagedFiles);
    EXPECT_EQ(p.page->pendingEdits().pending().elementRenames, before.elementRenames);
    ASSERT_EQ(p.page->pendingEdits().pending().pendingMoves.size(), 1u);
    EXPECT_EQ(p.page->pendingEdits().pending().pendingMoves[0].file, disco);
    EXPECT_EQ(p.page->pendingEdits().changeCount(), before.changeCount());
    EXPECT_EQ(p.rowNames(SetElementKind::style), styleNames);
    EXPECT_EQ(p.rowNames(SetElementKind::sound), (Lines{"Fixture Sound", "Spare"}));
    // Nothing reaches the folder before it is saved.
    EXPECT_EQ(p.filesOnDisk(), disk);
}

TEST(SoundUsageMemo, KeepsAGraphPerSideAndIndexUntilTheIndexIsRebuiltOrRefreshed)
{
    Pa4xPage p;
    EXPECT_EQ(p.page->usages().graphFor(true), nullptr); // no SET B, no index
    const auto first = p.page->usages().graphFor(false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(p.page->usages().graphFor(false), first);
    EXPECT_EQ(first->usersByAddress.at(bt::kUsagePad).size(), 1u);
    // The delete rebuilds SET A's index: the next question gets the graph of the set as it is now.
    deleteWithResources(p.workspace, {{SetElementKind::style, "USER01.STY", 2, std::nullopt}});
    const auto after = p.page->usages().graphFor(false);
    EXPECT_NE(after, first);
    EXPECT_FALSE(after->usersByAddress.contains(bt::kUsagePad));
    // The second argument asks for a new graph even though the index has not changed since the
    // last question.
    const auto refreshed = p.page->usages().graphFor(false, true);
    EXPECT_NE(refreshed, after);
    EXPECT_EQ(p.page->usages().size(), 2u);
}

TEST(DeleteDialogLines, NameKeptSoundsTheirFirstUserAndTheWarnings)
{
    merge::ResourceDeletePlan plan;
    plan.elements = {"Style USER01/1 \"A\""};
    merge::SoundEntry kept;
    kept.entry.record = formats::SharedBytes(bt::compactRecord({"Strings", 4, 9, 0}));
    // The first Sound has three users and the second an empty list. The dialog names the first
    // user and counts the rest, here (+2), while an empty list stands for users that could not be
    // checked, not for none.
    plan.keptSounds = {{kept, {"Style USER01/2 \"B\"", "Pad USER01/1 \"P\"", "Keyboard Set USER01/1 \"K\""}},
                       {kept, {}}};
    plan.keptNotes = {"Sound \"Strings\": Style USER01/2 \"B\""};
    plan.unreadable = {"Broken"};
    const shell::Translator albanian;
    const std::vector<PurgeLine> lines = resourceDeleteLines(plan, albanian);
    Lines texts;
    for (const PurgeLine& line : lines)
        texts.push_back(line.text);
    EXPECT_EQ(texts,
              (Lines{"Elementë që fshihen: 1", "  Style USER01/1 \"A\"",
                     "Sounds / Drum Kits që s'i përdor më asnjë element: 0",
                     "Multisamples: 0 · Drum samples: 0 · Samples: 0 (" + formats::formatMegabytes(0) + ")",
                     "Hapësira që lirohet: " + formats::formatMegabytes(0),
                     "Mbeten 2 Sounds sepse përdoren ende diku tjetër:", "  Strings — Style USER01/2 \"B\" (+2)",
                     "  Strings — përdorimi s'u verifikua",
                     "Nuk fshihen sepse përdoren ende:", "  Sound \"Strings\": Style USER01/2 \"B\"",
                     "Kujdes: 1 elementë s'u lexuan plotësisht, ndaj Sounds që mund t'i përdorin nuk fshihen."}));
    // Of the 11 lines, the last reports unreadable elements and the one before it a chosen Sound
    // that stays; both are warnings. Index 6 is a Sound kept because others play it, which is
    // ordinary.
    EXPECT_TRUE(lines.back().warning);
    EXPECT_TRUE(lines[lines.size() - 2].warning);
    EXPECT_FALSE(lines[6].warning);
}

TEST(ReplaceAction, AppliesTheChosenReplacementAndReportsIt)
{
    Pa4xPage p;
    // Hands over a request only for a plan that can be applied, so a plan with problems would look
    // like a cancelled dialog and the status check below would fail.
    p.dialogs->replace = [](SoundReplaceState& state) -> std::optional<SoundReplaceRequest> {
        state.pickChoice(bt::kUsageSpare);
        if (!state.canApply())
            return std::nullopt;
        return state.request();
    };
    p.page->panes().selectKind(SetElementKind::sound);
    const merge::ElementListItem lead = p.page->elementsOfKind(false).at(0).items.at(2);
    p.page->resources().replaceSoundEverywhere(lead);
    ASSERT_EQ(p.dialogs->shownConfigs.size(), 1u);
    const SoundReplaceDialogConfig& config = p.dialogs->shownConfigs[0];
    EXPECT_EQ(config.initialSound, bt::kUsageLead);
    EXPECT_FALSE(config.readOnlyNote);
    EXPECT_EQ(config.choices.at(0).label, "USER: Kit");
    EXPECT_EQ(config.soundLabel(bt::kUsagePiano), "USER: Piano");
    EXPECT_EQ(config.soundLabel({121, 64, 99}), "");
    EXPECT_EQ(*p.page->status(),
              "Sound-i 121,64,2 u zëvendësua me 121,64,3 në 4 vende. Zhbëj me Undo. Kalon te seti kur "
              "shtyp Save Set As.");
    EXPECT_EQ(p.workspace.undoJournal()->undoStack().size(), 1u);
}

TEST(ReplaceAction, OnPa5xListsThePlacesReadOnlyAndShowsAFolderThatCannotBeRead)
{
    bt::PageContextFixture fixture;
    merge::MergeWorkspace workspace(fixture.folder / "data" / "sesioni.json");
    auto page = std::make_shared<MergeScreenState>(MergePageKind::pa5x, workspace, fixture.context);
    auto dialogs = std::make_shared<ScriptedResourceDialogs>();
    page->services().resourceDialogs = dialogs;
    page->resources().replaceSoundEverywhere();
    EXPECT_EQ(*page->status(), "Hap ose krijo setin ku do të punosh");

    bt::KstFolderSpec spec;
    spec.styles = {bt::typicalKstStyle("Disco")};
    spec.pads = {"Clap"};
    bt::writeKstFolder(fixture.folder / "X.KST", spec);
    auto kst = std::make_shared<const formats::KstDocument>(formats::readKstDocument(fixture.folder / "X.KST"));
    workspace.setKstPair(kst, nullptr, nullptr, nullptr);
    // Starts true so that the check after the call can pass only if the script ran and canApply
    // said no.
    bool applyOffered = true;
    dialogs->replace = [&](SoundReplaceState& state) -> std::optional<SoundReplaceRequest> {
        state.pickChoice({121, 0, 0});
        applyOffered = state.canApply();
        EXPECT_TRUE(state.plan());
        EXPECT_FALSE(state.plan()->places.empty());
        EXPECT_FALSE(state.plan()->applicable);
        // A request is returned although nothing can be applied; the page must not act on it,
        // which the empty status afterwards shows.
        return state.request();
    };
    page->resources().replaceSoundEverywhere();
    EXPECT_FALSE(applyOffered);
    ASSERT_EQ(dialogs->shownConfigs.size(), 1u);
    EXPECT_EQ(dialogs->shownConfigs[0].readOnlyNote, std::string(kPa5xReplaceNote));
    EXPECT_FALSE(page->status());

    // The document is still in memory, but its files are gone. The failure has to end as a status
    // text, not as an exception out of the page; rfind with position 0 tests for the prefix alone.
    std::filesystem::remove_all(fixture.folder / "X.KST");
    page->resources().replaceSoundEverywhere();
    ASSERT_TRUE(page->status());
    EXPECT_EQ(page->status()->rfind("Gabim: ", 0), 0u);
}

TEST(SoundReplaceState, PlansOnEveryChangeAndOffersApplyOnlyForACleanPlan)
{
    int plannings = 0;
    SoundReplaceDialogConfig config;
    config.useCounts = {{{121, 64, 0}, 2}, {{121, 64, 1}, 5}};
    // Programs repeat after 128: 400 choices give 0 to 127 three times and then 0 to 15 a fourth
    // time.
    for (int i = 0; i < 400; ++i)
        config.choices.push_back({"Choice " + std::to_string(i), {121, 0, i % 128}});
    // Stands in for the real planner: one place per kind asked for, and a problem as soon as the
    // new msb is above 127. The counter shows how often the state asks.
    config.planner = [&](const SoundAddress& from, const SoundAddress& to,
                         const std::set<merge::SoundPlaceKind>& kinds) {
        ++plannings;
        merge::SoundReplacePlan plan;
        plan.from = from;
        plan.to = to;
        if (to.msb > 127)
            plan.problems.push_back("Tingulli duhet të ketë vlera 0–127");
        for (const merge::SoundPlaceKind kind : kinds)
            plan.places.push_back({kind, "B", 0, "N", "L"});
        return plan;
    };
    config.initialSound = SoundAddress{1, 2, 3}; // not used by the set: the most used is taken
    SoundReplaceState state(config);
    EXPECT_EQ(state.from(), (SoundAddress{121, 64, 1}));
    EXPECT_EQ(state.visibleChoices().size(), kMostChoiceRows);
    state.setSearch("choice 39");
    EXPECT_EQ(state.visibleChoices().size(), 11u); // 39, 390..399
    state.setSearch("121.0.12");
    // Nine programs match the text: 12 occurs 4 times among the 400 choices, and 120 to 127 occur
    // 3 times each, so 4 + 24 = 28.
    EXPECT_EQ(state.visibleChoices().size(), 28u); // programs 12 and 120..127
    EXPECT_FALSE(state.plan());
    const shell::Translator albanian;
    EXPECT_EQ(state.summary(albanian), "Zgjidh Sound-in dhe zëvendësuesin për të parë listën.");

    state.setNumber(SoundReplaceState::NumberField::msb, "128");
    EXPECT_FALSE(state.plan()); // two fields still empty
    // Spaces around a number are accepted. The third field completes the address, and only then is
    // a plan made, with the planner's problem for 128 blocking Apply.
    state.setNumber(SoundReplaceState::NumberField::lsb, " 0 ");
    state.setNumber(SoundReplaceState::NumberField::pc, "7");
    ASSERT_TRUE(state.plan());
    EXPECT_EQ(state.plan()->problems, Lines{"Tingulli duhet të ketë vlera 0–127"});
    EXPECT_FALSE(state.canApply());
    state.setNumber(SoundReplaceState::NumberField::pc, "x");
    EXPECT_FALSE(state.plan());

    state.pickChoice({121, 0, 7});
    EXPECT_EQ(state.number(SoundReplaceState::NumberField::msb), "121");
    EXPECT_TRUE(state.canApply());
    EXPECT_EQ(state.summary(albanian), "3 vende: 121.64.1  → 121.0.7  (1 në stile, 1 te Keyboard Sets, 1 te Pads)");
    for (const merge::SoundPlaceKind kind : merge::allSoundPlaceKinds())
        state.setKind(kind, false);
    EXPECT_FALSE(state.canApply()); // no place
    state.setKind(merge::SoundPlaceKind::pad, true);
    state.setKind(merge::SoundPlaceKind::style, true);
    EXPECT_EQ(state.request().kinds,
              (std::vector<merge::SoundPlaceKind>{merge::SoundPlaceKind::pad, merge::SoundPlaceKind::style}));
    // Seven changes were made with both Sounds set: the last number, the pick, three kinds off and
    // two on. The bound stays below that and does not pin an exact count.
    EXPECT_GT(plannings, 5);

    config.useCounts.clear();
    // With no Sound in use there is nothing to start from, and the initial Sound of the config is
    // not taken up in its place.
    const SoundReplaceState empty(config);
    EXPECT_FALSE(empty.from());
    EXPECT_TRUE(empty.usedSounds().empty());
}

} // namespace
} // namespace brovane::merge_screens
