// "Ruaj SET A si...": the questions in their order, the name and place refusals, and the save on the task runner.
#include "app/merge_screens/save_set_flow.h"

#include "app/formats/set_document.h"
#include "app/merge_screens/tests/scripted_merge_dialogs.h"
#include "app/shell/safe_write.h"

#include "testing/merge_copy_fixtures.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

namespace brovane::merge_screens {
namespace {

namespace fs = std::filesystem;

// Holds a task until the test lets it run: what the user does while the save runs happens in between.
class HeldTaskRunner final : public shell::TaskRunner {
  public:
    // Takes the task over without running it, so the caller gets control back while its work is
    // still waiting.
    void start(shell::Task task) override { held.push_back(std::move(task)); }
    // Runs the held tasks in the order they were started. The list is cleared afterwards because
    // its entries have been moved from. A task run here must not start another on this runner,
    // since growing the vector would invalidate the loop.
    void runAll()
    {
        testing::InlineTaskRunner inline_;
        for (shell::Task& task : held)
            inline_.start(std::move(task));
        held.clear();
    }
    std::vector<shell::Task> held;
};

// Two open sets with their indexes loaded, an empty Out folder and scripted answers. A test queues
// its answers first and then calls save(), which asks for them as it goes.
struct SaveFixture {
    SaveFixture()
    {
        testing::writeCopyPair(page.folder / "Work" / "My Set.SET", page.folder / "Hold.SET" / "B.SET");
        // Opening returns a token that finishIndexA takes along with the index. The set has to be
        // open first, because the index is loaded from the workspace's own document.
        const auto a = workspace.openSetA(formats::readSetDocument(page.folder / "Work" / "My Set.SET"));
        workspace.finishIndexA(a, workspace.loadResourceIndex(*workspace.setA().document));
        fs::create_directories(out());
        // SET B lies inside Hold.SET, so a save named "Hold" beside it would land on a folder that
        // contains an open set.
        const auto b = workspace.openSetB(formats::readSetDocument(page.folder / "Hold.SET" / "B.SET"));
        workspace.finishIndexB(b, workspace.loadResourceIndex(*workspace.setB().document));
    }
    // The busy runner counts its calls, runs the action at once and keeps the error it ends with.
    // The last callback reads shown when it is called, so a test can change it after the flow is
    // built. Both capture this fixture, so the flow must not outlive it.
    SaveFlow flow()
    {
        return SaveFlow{page.context, dialogs, workspace,
                        [this](const BusyAction& action) {
                            ++busyRuns;
                            action([this](std::exception_ptr error) { busyError = error; });
                        },
                        [this] { return shown; }};
    }
    void save() { saveSetAAsNew(flow()); }
    // Copies the style in slot 0 of USER01.STY from one set to the other. The plan is worked out
    // from both documents and both indexes, then executed with the same request it was made from.
    void copyOneStyle()
    {
        const merge::StyleCopyRequest request{"USER01.STY", {0}, "USER01.STY", std::nullopt, std::nullopt, true};
        workspace.executeStyleCopy(request.plan(*workspace.setA().document, *workspace.setB().document,
                                                workspace.styleMarks(), workspace.setA().index, workspace.setB().index),
                                   request);
    }
    fs::path out() const { return page.folder / "Out"; }

    // Must stay declared before workspace, whose initializer reads page.folder.
    testing::PageContextFixture page;
    test::ScriptedMergeDialogs dialogs;
    merge::MergeWorkspace workspace{page.folder / "sesioni.json", false};
    int busyRuns = 0;
    std::exception_ptr busyError;
    bool shown = true;
};

// The whole successful path: one busy run, one task, then the report, the log lines and the
// revision back at 0.
TEST(SaveSetAAsNew, SavesOnTheTaskRunnerThenLogsVerifiesAndMarksSaved)
{
    SaveFixture f;
    f.workspace.removeStyle("USER01.STY", 0);
    ASSERT_EQ(f.workspace.revision(), 1);
    f.page.fileDialogs.answerNext(f.out().string());
    // The blanks around the name are trimmed, giving Gati.SET.
    f.dialogs.names.push_back("  Gati  ");
    f.save();

    EXPECT_EQ(f.dialogs.asked, (std::vector<std::string>{"name:My_Set_Brovane"}));
    EXPECT_EQ(f.page.fileDialogs.requests().at(0).title, "Ku ta ruaj SET-in e ri?");
    EXPECT_EQ(f.page.tasks.started(), 1);
    EXPECT_EQ(f.busyRuns, 1);
    EXPECT_EQ(f.busyError, nullptr);
    const fs::path target = f.out() / "Gati.SET";
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_TRUE(fs::exists(f.out() / "Gati.SET.brovane-raport.txt"));
    EXPECT_EQ(f.workspace.revision(), 0);
    // The newest line is at the front, so these three read backwards: saved, then verified, then
    // the report's path.
    const std::vector<std::string> lines(f.workspace.logLines().begin(), f.workspace.logLines().begin() + 3);
    EXPECT_EQ(lines, (std::vector<std::string>{"Raporti: " + (f.out() / "Gati.SET.brovane-raport.txt").string(),
                                               "Verifikimi OK: SET-i u rihap dhe çdo stil përputhet",
                                               "U ruajt: " + target.string()}));
}

TEST(SaveSetAAsNew, EditsMadeWhileTheSaveRunsStayUnsaved)
{
    SaveFixture f;
    HeldTaskRunner held;
    const shell::PageContext& c = f.page.context;
    // The same services as the fixture's page, with only the task runner swapped for the one that
    // holds tasks.
    shell::PageContext withHeld{c.fileDialogs, c.interaction, held,    c.uiThread,
                                c.settings,    c.translator,  c.modes, c.log};
    f.workspace.renameStyle("USER01.STY", 0, "Before");
    f.page.fileDialogs.answerNext(f.out().string());
    f.dialogs.names.push_back("Gati");
    // The busy runner is copied out of a temporary flow, which works because it captures the
    // fixture and not the flow. The callback that tells whether the page is shown is left empty,
    // so the flow has to cope without one.
    const SaveFlow flow{withHeld, f.dialogs, f.workspace, f.flow().runner, {}};
    saveSetAAsNew(flow);
    // The questions are done and the disk work is waiting, so the next rename falls between the
    // start of the save and its end.
    ASSERT_EQ(held.held.size(), 1u);
    f.workspace.renameStyle("USER01.STY", 0, "Later"); // while the disk work runs
    held.runAll();

    // One rename before the save and one during it; resetting to 0 here would pass off the later
    // one as saved.
    EXPECT_EQ(f.workspace.revision(), 2);
    // On top of the log, above the report's path: the line that says the work stays unsaved.
    EXPECT_EQ(f.workspace.logLines().at(0),
              "Ndryshimet e bëra gjatë ruajtjes nuk janë në setin e ruajtur; puna mbetet e paruajtur.");
    // The saved set is SET A as it was when the save started.
    const formats::SetDocument saved = formats::readSetDocument(f.out() / "Gati.SET");
    EXPECT_EQ(saved.styleCount(), f.workspace.setA().document->styleCount());
    // The single difference is the renamed style: "Before" on disk, "Later" in the workspace.
    EXPECT_EQ(formats::verifySavedSet(f.out() / "Gati.SET", *f.workspace.setA().document).size(), 1u);
}

TEST(SaveSetAAsNew, ASaveThatFailsEndsWithItsLineAndNoSavedFolder)
{
    SaveFixture f;
    f.workspace.removeStyle("USER01.STY", 0);
    // A file where the set's folder's parent should be: the writer cannot make the folder.
    shell::writeFileSafely(f.out() / "blocked", "a file");
    f.page.fileDialogs.answerNext((f.out() / "blocked").string());
    f.dialogs.names.push_back("Gati");
    std::optional<SaveEnd> ended;
    // The optional stays empty unless the end callback runs, so the assertion below also proves
    // that a failed save reports its end.
    saveSetAAsNew(f.flow(), [&ended](const SaveEnd& end) { ended = end; });

    ASSERT_TRUE(ended);
    EXPECT_FALSE(ended->saved);
    ASSERT_TRUE(ended->failure);
    EXPECT_TRUE(ended->failure->starts_with("Gabim gjatë ruajtjes: ")) << *ended->failure;
    EXPECT_EQ(f.workspace.revision(), 1) << "the work stays unsaved";
    EXPECT_EQ(f.workspace.logLines().front(), *ended->failure);
}

// Checks the wording without any disk work; an outcome that needs no failure line gives nullopt.
TEST(SaveSetAAsNew, TheFailedSaveLineOfEachOutcome)
{
    testing::PageContextFixture page;
    struct Case {
        std::string name;
        merge::MergeWorkspace::SaveOutcome outcome;
        std::optional<std::string> line;
    };
    merge::MergeWorkspace::SaveOutcome verified{true, std::nullopt, true, {}, fs::path("r.txt"), std::nullopt};
    merge::MergeWorkspace::SaveOutcome differs = verified;
    // The verified flag stays true here, so the differences alone must be enough to produce the
    // warning. They are joined with "; ".
    differs.differences = {"USER01.STY/1: Stil i ndryshuar", "USER01.STY/2: mungon"};
    merge::MergeWorkspace::SaveOutcome thrown;
    thrown.error = "Disku është plot";
    // This set was written and only reading it back threw, yet the line has the same form as for a
    // set that was not written: the error text decides it.
    merge::MergeWorkspace::SaveOutcome readBackThrew = verified;
    readBackThrew.verified = false;
    readBackThrew.report.reset();
    readBackThrew.error = "S'lexohet";
    const std::vector<Case> cases = {
        {"verified", verified, std::nullopt},
        {"read back differently", differs,
         "KUJDES: seti i ruajtur nuk u rilexua njësoj; puna mbetet e paruajtur. Verifikimi gjeti probleme: "
         "USER01.STY/1: Stil i ndryshuar; USER01.STY/2: mungon"},
        {"not written", thrown, "Gabim gjatë ruajtjes: Disku është plot"},
        {"written, read back threw", readBackThrew, "Gabim gjatë ruajtjes: S'lexohet"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failedSaveLine(page.context, c.outcome), c.line) << c.name;
}

struct RefusalCase {
    std::string name;
    std::string folder; // relative to the scratch folder
    std::string typed;
    std::string logged; // "" when the flow ends without a line
};

// Each case gets a fresh fixture. A place that is an open set, or holds one, is refused with a
// logged line; a name with nothing left after trimming ends the flow silently.
TEST(SaveSetAAsNew, NamesAndPlacesThatAreRefusedWriteNothing)
{
    const std::string openSet = "Gabim gjatë ruajtjes: Ky vend është vetë një nga setet e hapura. Zgjidh një dosje "
                                "tjetër.";
    // clang-format off
    const std::vector<RefusalCase> cases = {
        {"SET A itself", "Work", "My Set", openSet},
        {"a folder holding SET B", ".", "Hold", openSet},
        {"SET A by another spelling", "Work/../Work", "My Set", openSet},
        {"blanks only", "Out", "   ", ""},
        {"dots and blanks only", "Out", ". . .", ""},
        {"a typed extension alone", "Out", ".set", ""},
    };
    // clang-format on
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        SaveFixture f;
        // Folder and typed name together form the target: "Work" with "My Set" gives Work/My
        // Set.SET, which is SET A, and "." with "Hold" gives the folder around SET B.
        f.page.fileDialogs.answerNext((f.page.folder / c.folder).string());
        f.dialogs.names.push_back(c.typed);
        // Counted after the fixture has opened both sets, so only lines added by the save make a
        // difference.
        const std::size_t linesBefore = f.workspace.logLines().size();
        f.save();
        // The refusal comes before any disk work is handed to the task runner.
        EXPECT_EQ(f.page.tasks.started(), 0);
        if (c.logged.empty())
            EXPECT_EQ(f.workspace.logLines().size(), linesBefore);
        else
            EXPECT_EQ(f.workspace.logLines().front(), c.logged);
        EXPECT_TRUE(fs::is_empty(f.out()));
        // A report is written beside its set, so one for Hold would land outside Out, where the
        // check above does not look.
        EXPECT_FALSE(fs::exists(f.page.folder / "Hold.SET.brovane-raport.txt"));
    }
}

TEST(SaveSetAAsNew, TypedNamesBecomeOneFolderTheKeyboardCanHold)
{
    struct Case {
        std::string typed;
        std::string folder;
    };
    // Separators and the other characters Windows forbids become "_", so the set stays one folder inside the chosen
    // one; a typed extension is not doubled and trailing dots and blanks go.
    const std::vector<Case> cases = {
        {"../Work/My Set", ".._Work_My Set.SET"},
        {"a/b", "a_b.SET"},
        {"a\\b", "a_b.SET"},
        {"Live.set", "Live.SET"},
        {"Live. .", "Live.SET"},
        {"Dasma: Vera?", "Dasma_ Vera_.SET"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        SaveFixture f;
        f.page.fileDialogs.answerNext(f.out().string());
        f.dialogs.names.push_back(c.typed);
        f.save();
        EXPECT_TRUE(fs::is_directory(f.out() / c.folder));
        // Exactly two entries show that a separator in the name made no extra folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(f.out()), fs::directory_iterator()), 2)
            << "the set and its report";
    }
}

// Each block starts from a fresh fixture and stops the flow at a later question than the block
// before it.
TEST(SaveSetAAsNew, QuestionsComeInOrderAndEachCanEndTheFlow)
{
    {
        SCOPED_TRACE("time slice: never reaches the folder picker");
        SaveFixture f;
        f.copyOneStyle(); // brings multisamples into SET A
        // The next line takes the first multisample, which needs a map that is not empty.
        ASSERT_FALSE(f.workspace.setA().index->multisamplesById.empty());
        f.workspace.registerTimeSliceMultisample(f.workspace.setA().index->multisamplesById.begin()->first);
        f.page.interaction.answerNext("close");
        f.save();
        EXPECT_EQ(f.page.interaction.askedKeys(), (std::vector<std::string>{"timeSliceSaveBlock"}));
        EXPECT_TRUE(f.page.fileDialogs.requests().empty());
    }
    {
        SCOPED_TRACE("capacity below the samples, then untested resources, then cancelled");
        SaveFixture f;
        f.page.settings.set("targetModel", "pa3x");
        // With a capacity of 0 MB the samples brought in by the copy are over the limit.
        f.page.settings.set("customSampleMb", 0);
        f.copyOneStyle();
        // The first answer accepts the capacity warning and lets the flow reach the second
        // question, where "cancel" ends it before the folder picker.
        f.page.interaction.answerNext(std::string(kSaveAnywayChoice));
        f.page.interaction.answerNext("cancel");
        f.save();
        EXPECT_EQ(f.page.interaction.askedKeys(),
                  (std::vector<std::string>{"sampleCapacityWarning", "untestedEditsWarning"}));
        // The third parameter of the capacity question carries the limit, 0 MB shown with one
        // decimal.
        EXPECT_EQ(f.page.interaction.asked().front().params.at(2),
                  (std::pair<std::string, std::string>{"l", "0.0 MB"}));
        EXPECT_TRUE(f.page.fileDialogs.requests().empty());
    }
    {
        SCOPED_TRACE("no capacity known: no warning; the page went while the picker was open");
        SaveFixture f;
        // The model is set but customSampleMb is not, so there is no limit to compare with.
        f.page.settings.set("targetModel", "pa3x");
        f.page.fileDialogs.answerNext(f.out().string());
        // The folder is still answered, but the flow finds the page gone and stops before asking
        // for a name.
        f.shown = false;
        f.save();
        EXPECT_TRUE(f.page.interaction.askedKeys().empty());
        EXPECT_TRUE(f.dialogs.asked.empty());
    }
}

} // namespace
} // namespace brovane::merge_screens
