// Replaying the journal of an interrupted run: the same operations again on the set folders it names, each step's
// digest compared with the journalled one.
#include "app/merge/session_replay.h"

#include "app/merge/merge_workspace.h"
#include "app/merge/session_store.h"
#include "app/merge/style_bank_ops.h"
#include "app/merge/tests/workspace_test_support.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"

#include "testing/merge_copy_fixtures.h"
#include "testing/merge_fixtures.h"
#include "testing/scratch_folder.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace brovane::merge {
namespace {

namespace fs = std::filesystem;
using test::journalOpNames;
using test::stateBytes;

// Reads in binary, so the bytes compare exactly. A file that cannot be opened gives an empty
// string, not an error: the stream's iterators are at their end from the start.
std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes missing parent folders first, since an ofstream creates the file but not its folders. The
// temporary stream is flushed and closed at the end of the statement, so the text can be read back
// as soon as this returns. Existing content is replaced.
void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The slots in use in one bank, in the order of its items. The bank must exist in the document,
// because the result of findBank is used without a check.
std::vector<int> slotsOf(const formats::SetDocument& document, const std::string& bank)
{
    std::vector<int> slots;
    for (const auto& style : findBank(document, bank)->file.items)
        slots.push_back(style.slot());
    return slots;
}

// A session recorded the way the screens record it: both sets opened with their indexes, then edits of SET A.
struct RecordedSession {
    // Writes the two sets before opening them. Opening goes through the workspace, so its journal
    // starts with openA and openB, and the first edit of a recorded session is step 3 in the texts
    // below.
    RecordedSession() : workspace(scratch / "data" / "sesioni.json", true)
    {
        testing::writeCopyPair(scratch / "A.SET", scratch / "B.SET", {});
        open(workspace);
    }
    // Follows the order the screens use for each set: open the document, load the index from the
    // document the workspace now holds, then hand the index back with the value the opening
    // returned.
    void open(MergeWorkspace& into) const
    {
        const auto a = into.openSetA(formats::readSetDocument(scratch / "A.SET"));
        into.finishIndexA(a, into.loadResourceIndex(*into.setA().document));
        const auto b = into.openSetB(formats::readSetDocument(scratch / "B.SET"));
        into.finishIndexB(b, into.loadResourceIndex(*into.setB().document));
    }
    // One edit of each of several kinds, with an undo among them, so that a replay must also
    // repeat undoing. The copy comes first and needs both sets open: as step 3 it is the step that
    // fails when SET B's bank has been emptied.
    void edit()
    {
        // Takes the whole of SET B's USER01.STY as source, by its used slots. The same request
        // builds the plan and accompanies it into the workspace.
        const StyleCopyRequest request{
            "USER01.STY", slotsOf(*workspace.setB().document, "USER01.STY"), "USER01.STY", 1, std::nullopt, true};
        workspace.executeStyleCopy(request.plan(*workspace.setA().document, *workspace.setB().document,
                                                workspace.styleMarks(), workspace.setA().index, workspace.setB().index),
                                   request);
        workspace.renameStyle("USER01.STY", 0, "Renamed");
        workspace.moveStyle("USER01.STY", 1, "USER01.STY", 30);
        workspace.removeStyle("USER01.STY", 2);
        // Takes back the removal just above, so the styles end as the move left them while the
        // journal still has both steps to repeat.
        workspace.undo();
        workspace.addStyleBank("USER05.STY");
    }
    // Reads the journal from disk, not from the workspace, so the tests replay what a restart
    // would find. The file must be readable, since the result is used unchecked.
    std::vector<EditOp> ops() const { return readSessionFile(scratch / "data" / "sesioni.json")->ops; }

    // Declared before the workspace because the workspace's journal path is built from it. Members
    // are destroyed in reverse order, so the workspace is gone before the folder is.
    testing::ScratchFolder scratch;
    MergeWorkspace workspace;
};

TEST(SessionOps, OfferedOnlyForUnsavedEdits)
{
    testing::ScratchFolder scratch;
    const fs::path file = scratch / "sesioni.json";
    const std::string openA = R"({"op":"openA","path":"/x/A.SET"})";
    const std::string rename = R"({"op":"rename","bank":"USER01.STY","slot":0,"name":"N","digest":5})";
    const std::string saved = R"({"op":"saved","path":"/x/C.SET"})";
    struct Case {
        // Shown when a case fails, since the loop compares a bare true or false.
        const char* name;
        // No value means that the file is absent, which differs from a file with unusable text.
        std::optional<std::string> text;
        bool offered;
    };
    // The malformed cases show that one bad part spoils the whole journal: a 3 after a good openA
    // leaves nothing to offer. The rest turn on what comes last: rename then saved has nothing
    // unsaved, while saved then rename has one edit after the save and is offered.
    const std::vector<Case> cases = {
        {"missing", std::nullopt, false},
        {"not JSON", "{\"clean\": fals", false},
        {"top level an array", "[]", false},
        {"ops not an array", R"({"clean":false,"ops":{}})", false},
        {"an op not an object", R"({"clean":false,"ops":[)" + openA + ",3]}", false},
        {"clean", R"({"clean":true,"ops":[)" + openA + "," + rename + "]}", false},
        {"openings only", R"({"clean":false,"ops":[)" + openA + R"(,{"op":"openB","path":"/x/B.SET"}]})", false},
        {"saved last", R"({"clean":false,"ops":[)" + openA + "," + rename + "," + saved + "]}", false},
        {"saved in the middle", R"({"clean":false,"ops":[)" + openA + "," + saved + "," + rename + "]}", true},
        {"an edit", R"({"clean":false,"ops":[)" + openA + "," + rename + "]}", true},
    };
    for (const Case& c : cases) {
        // Clears the previous case's file, or the "missing" case would depend on its place in the
        // list. Removing a file that is not there is no error.
        fs::remove(file);
        if (c.text)
            writeText(file, *c.text);
        const auto ops = readSessionOps(file);
        EXPECT_EQ(ops.has_value(), c.offered) << c.name;
    }
}

TEST(SessionReplay, RebuildsSetAStepByStepWithItsJournalHistoryAndRevision)
{
    RecordedSession session;
    session.edit();
    const std::vector<EditOp> ops = session.ops();
    // Taken from the live workspace after all the edits, so the replay is compared with the real
    // outcome and not only with its digest.
    const auto expected = stateBytes(*session.workspace.setA().document);

    testing::ScratchFolder other;
    MergeWorkspace fresh(other / "sesioni.json", true);
    // "saved" in the middle neither runs nor counts.
    std::vector<EditOp> withSaved = ops;
    // Index 3 is just after openA, openB and the style copy, so edits lie on both sides of the
    // save. The expected text below counts ops.size() steps, one fewer than withSaved holds.
    withSaved.insert(withSaved.begin() + 3, ops::saved("/elsewhere/C.SET"));
    const std::string result = fresh.replaySession(withSaved, {});

    EXPECT_EQ(result, "U rikthyen " + std::to_string(ops.size()) + " hapa të sesionit të fundit");
    EXPECT_EQ(stateBytes(*fresh.setA().document), expected);
    // The last journalled digest describes SET A after the last edit, so a full replay must end on
    // it.
    EXPECT_EQ(fresh.digestOfA(), *editOpDigest(ops.back()));
    // The replay writes its own journal anew. It has the same operations as the recorded one,
    // without the inserted "saved", and could itself be replayed after another interruption.
    EXPECT_EQ(journalOpNames(other / "sesioni.json"), journalOpNames(session.scratch / "data" / "sesioni.json"));
    EXPECT_EQ(fresh.revision(), session.workspace.revision());
    ASSERT_NE(fresh.undoJournal(), nullptr);
    EXPECT_EQ(fresh.undoJournal()->undoStack().size(), session.workspace.undoJournal()->undoStack().size());
    // The restored history must work, not just have the right length.
    EXPECT_TRUE(fresh.undo());
}

TEST(SessionReplay, ABankNamedWithBytesThatAreNotUtf8ReplaysToTheJournalledDigest)
{
    // A bank written by an old file system: byte 0xE9 alone is not UTF-8.
    const std::string bank = "FAVORITE01\xE9.STY";
    testing::ScratchFolder scratch;
    testing::writeCopyPair(scratch / "A.SET", scratch / "B.SET", {});
    // Renamed on disk after the fixture is written, so the name reaches the program as a directory
    // entry, the way a foreign file system would give it.
    fs::rename(scratch / "A.SET" / "STYLE" / "USER01.STY", scratch / "A.SET" / "STYLE" / bank);
    const fs::path journal = scratch / "data" / "sesioni.json";
    {
        // The inner block ends this workspace before the journal is read, so nothing held in
        // memory can help the replay.
        MergeWorkspace workspace(journal, true);
        const auto a = workspace.openSetA(formats::readSetDocument(scratch / "A.SET"));
        workspace.finishIndexA(a, workspace.loadResourceIndex(*workspace.setA().document));
        workspace.renameStyle(bank, 0, "First");
        workspace.moveStyle(bank, 0, bank, 7);
        // The new name is given without its extension; the bank is looked up below as the same
        // name with .STY added.
        workspace.renameBank(bank, "FAVORITE02\xE9");
    }
    // What a restart reads: the journal file alone.
    const std::vector<EditOp> ops = readSessionFile(journal)->ops;
    // One opening and three edits. SET B was never opened, so this also covers a replay with SET A
    // alone.
    ASSERT_EQ(ops.size(), 4u);
    // JSON text must be UTF-8, and nlohmann's dump throws on a lone 0xE9 by default. Getting the
    // same bytes back from the file shows that the journal carries such names without loss.
    EXPECT_EQ(ops[1]["bank"], bank);

    testing::ScratchFolder other;
    MergeWorkspace fresh(other / "sesioni.json", true);
    EXPECT_EQ(fresh.replaySession(ops, {}), "U rikthyen 4 hapa të sesionit të fundit");
    EXPECT_EQ(fresh.digestOfA(), *editOpDigest(ops.back()));
    ASSERT_NE(findBank(*fresh.setA().document, "FAVORITE02\xE9.STY"), nullptr);
}

TEST(SessionReplay, TheJournalsOwnLimitsAreRefusedInTheUsersWords)
{
    RecordedSession session;
    session.workspace.renameStyle("USER01.STY", 0, "First");
    const std::vector<EditOp> ops = session.ops();
    // Words of the libraries' English texts: none may reach the screen or a report.
    const auto inTheUsersWords = [](const std::string& text) {
        for (const char* english : {"filesystem error", "json.exception", "No such file", "Not a directory", "cannot"})
            if (text.find(english) != std::string::npos)
                return false;
        return true;
    };

    // A journal naming a folder that is no set is refused at its check, before anything is read.
    {
        std::vector<EditOp> etc = ops;
        // Replaces the opening of SET A and keeps the other steps, so the refusal can only come
        // from this folder. The text counts operations from 1, hence "veprimi 1" for index 0.
        etc[0] = ops::openA("/etc");
        testing::ScratchFolder other;
        MergeWorkspace fresh(other / "sesioni.json", true);
        try {
            // The check is in the constructor: run() is not called here, and the exception must
            // come before it could be.
            SessionReplay replay(fresh, etc, {});
            ADD_FAILURE() << "accepted /etc";
        }
        catch (const shell::UserError& e) {
            EXPECT_EQ(std::string(e.what()), "Rikthimi u ndal te veprimi 1 i ditarit: \"path\" nuk është dosje seti "
                                             "(.SET ose .KST me nëndosjet e saj): /etc");
        }
        EXPECT_EQ(fresh.setA().document, nullptr);
        // The counterpart: the untouched journal names real set folders, so the check finds
        // nothing to refuse.
        EXPECT_EQ(firstJournalOpOfNoSetFolder(ops), std::nullopt);
    }

    // A style record longer than any directory record is refused at the check, before it is decoded.
    {
        // Starts from a real style of the set, so that the one overlong element set below is what
        // differs from a style the program would journal.
        EditOp style = ops::style("USER01.STY", 0, "x",
                                  findBank(*session.workspace.setA().document, "USER01.STY")->file.items.front());
        style["elements"][0][0] = std::string(87384, 'A');
        style["digest"] = 1;
        const auto refused = firstRejectedJournalOp({style});
        ASSERT_TRUE(refused.has_value());
        // The wording is checked as well as the refusal, so an operation refused for some other
        // reason does not pass.
        EXPECT_NE(std::string(refused->what()).find("më të madh se çdo element që shkruan programi"), std::string::npos)
            << refused->what();
    }

    // A folder named like a bank file, beside a new bank of that name: the save's own text, nothing written.
    {
        // Makes a folder where the new bank's file would have to go. USER01.STY is copied beside
        // it so that the set also has a real bank.
        fs::create_directories(session.scratch / "C.SET" / "STYLE" / "FAVORITE01.STY");
        writeText(session.scratch / "C.SET" / "STYLE" / "USER01.STY",
                  fileText(session.scratch / "A.SET" / "STYLE" / "USER01.STY"));
        writeText(session.scratch / "C.SET" / "STYLE" / "FAVORITE01.STY" / "notes.txt", "x");
        MergeWorkspace workspace(session.scratch / "data2" / "sesioni.json", true);
        workspace.openSetA(formats::readSetDocument(session.scratch / "C.SET"));
        workspace.addStyleBank("FAVORITE01.STY");
        const auto outcome = workspace.saveVerifyAndReport(session.scratch / "OUT.SET");
        // The error names the clashing entry by its path inside the set, not by its full path on
        // disk.
        EXPECT_EQ(outcome.error, std::string(formats::kFileFolderClashText) + "STYLE/FAVORITE01.STY");
        // The clash must be found before the target is created, so a failed save leaves no partial
        // set behind.
        EXPECT_FALSE(fs::exists(session.scratch / "OUT.SET"));
        for (const std::string& line : workspace.logLines())
            EXPECT_TRUE(inTheUsersWords(line)) << line;
    }

    // Any other file-system failure is worded by the program, with its path.
    for (const int code : {ENOENT, ENOTDIR, EACCES, ENOSPC, EROFS, EIO, ENOTEMPTY}) {
        // The message given here contains "cannot", one of the words looked for. A text that
        // merely passed on what() would therefore fail.
        const fs::filesystem_error failure("cannot create file", "/x/y",
                                           std::error_code(code, std::generic_category()));
        const std::string text = shell::userErrorText(failure);
        EXPECT_TRUE(inTheUsersWords(text)) << text;
        EXPECT_TRUE(text.ends_with(": /x/y")) << text;
    }
}

TEST(SessionReplay, ChangedSetFolderStopsAtTheFirstDigestAndTakesThatStepBack)
{
    RecordedSession session;
    session.workspace.renameStyle("USER01.STY", 0, "First");
    session.workspace.renameStyle("USER01.STY", 0, "Second");
    // Read before the folder changes: these digests belong to the set that is about to be
    // replaced.
    const std::vector<EditOp> ops = session.ops();
    // Another set now lies where SET A was read from.
    fs::remove_all(session.scratch / "A.SET");
    testing::writeMergeFixtureSet(session.scratch / "A.SET", 2, 3);

    testing::ScratchFolder other;
    MergeWorkspace fresh(other / "sesioni.json", true);
    const std::string result = fresh.replaySession(ops, {});

    // Opening the other set is accepted, as steps 1 and 2. The difference shows at step 3, the
    // first rename, whose digest does not match; "Second" is not reached.
    EXPECT_EQ(result, "Rikthimi u ndal te hapi 3: skedarët burim kanë ndryshuar në disk që nga sesioni i fundit");
    const auto before = formats::readSetDocument(session.scratch / "A.SET");
    // The rename had to run before its digest could be compared, so being equal to the set as read
    // from disk proves that it was taken back.
    EXPECT_EQ(stateBytes(*fresh.setA().document), stateBytes(before));
    EXPECT_EQ(fresh.revision(), 0);
    EXPECT_TRUE(fresh.undoJournal()->undoStack().empty());
    // The new journal keeps the openings and has no trace of the step taken back.
    EXPECT_EQ(journalOpNames(other / "sesioni.json"), (std::vector<std::string>{"openA", "openB"}));
}

// The copy's source slots are empty in the set on disk now.
void emptyTheCopiedBankOfB(const RecordedSession& session)
{
    // Works on a fresh reading from disk; the documents held by the session's workspace stay as
    // they were.
    auto b = formats::readSetDocument(session.scratch / "B.SET");
    findBank(b, "USER01.STY")->file.items.clear();
    // The items were cleared directly and not through a workspace edit, so the bank is marked as
    // changed by hand.
    findBank(b, "USER01.STY")->changed = true;
    fs::remove_all(session.scratch / "B2.SET");
    // Saved beside the original and swapped in afterwards. The old folder has to go first, because
    // a folder cannot be renamed onto one that is not empty.
    b.saveTo(session.scratch / "B2.SET");
    fs::remove_all(session.scratch / "B.SET");
    fs::rename(session.scratch / "B2.SET", session.scratch / "B.SET");
}

// A replay's end or stop text read by an English page: the sentence and the reason it wraps both in English.
TEST(SessionReplay, EndAndStopTextsReadWholeInTheTranslatorsLanguage)
{
    const auto changeSetA = [](RecordedSession& session) {
        fs::remove_all(session.scratch / "A.SET");
        testing::writeMergeFixtureSet(session.scratch / "A.SET", 2, 3);
    };
    const auto emptyBSlots = [](RecordedSession& session) { emptyTheCopiedBankOfB(session); };
    struct Case {
        const char* name;
        // True records the full run of edits, where step 3 is the style copy. False records one
        // rename, which with the two openings makes the 3 steps of the first text.
        bool copy;
        std::function<void(RecordedSession&)> change;
        std::string english;
        // For a text that ends with a reason in brackets: the start is compared, and the searches
        // for Albanian words below cover the rest.
        bool prefixOnly;
    };
    const std::vector<Case> cases = {
        {"ran through", false, [](RecordedSession&) {}, "3 steps of the last session came back", false},
        {"set changed on disk", false, changeSetA,
         "The replay stopped at step 3: the source files have changed on disk since the last session", false},
        {"plan no longer holds", true, emptyBSlots, "The replay stopped at step 3: the plan is no longer valid (",
         true},
    };
    // A translator of its own, so the texts are put into English without changing the language
    // current for the process.
    shell::Translator english("en");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedSession session;
        if (c.copy)
            session.edit();
        else
            session.workspace.renameStyle("USER01.STY", 0, "First");
        const std::vector<EditOp> ops = session.ops();
        // Only after the operations are read, so the journal describes the sets as they were
        // before the change.
        c.change(session);

        testing::ScratchFolder other;
        MergeWorkspace fresh(other / "sesioni.json", true);
        // Driven by hand, because replaySession returns one finished string and this test needs
        // the source text and its values apart.
        SessionReplay replay(fresh, ops, {});
        std::optional<shell::FailureText> end;
        while (!end) {
            // Each call runs until the replay needs a set from disk or has ended. The caller does
            // the reading and gives the set back through setRead before calling run() again.
            auto step = replay.run();
            if (auto* text = std::get_if<shell::FailureText>(&step)) {
                end = *text;
                break;
            }
            auto document = formats::readSetDocument(std::get<SessionReplay::SetToRead>(step).folder);
            // The index has to be loaded before the next line moves the document away.
            auto index = fresh.loadResourceIndex(document);
            replay.setRead(std::move(document), index);
        }
        const std::string line = english(end->source, end->params);
        if (c.prefixOnly)
            EXPECT_TRUE(line.starts_with(c.english)) << line;
        else
            EXPECT_EQ(line, c.english);
        EXPECT_EQ(line.find("Rikthimi"), std::string::npos) << line;
        EXPECT_EQ(line.find("plani"), std::string::npos) << line;
    }
}

// Labels in stack order, with the newest step last, so two histories can be compared by what they
// would show.
std::vector<std::string> labelsOf(const std::deque<DocumentSnapshot>& stack)
{
    std::vector<std::string> labels;
    for (const DocumentSnapshot& shot : stack)
        labels.push_back(shot.label.text());
    return labels;
}

// A step whose result is not the journalled one is taken back whole: SET A, both undo lists and the journal are as if
// the replay had ended just before it, and undoing goes on from there.
TEST(SessionReplay, AStepTakenBackLeavesTheUndoListsAsBeforeIt)
{
    struct Case {
        const char* name;
        bool undoFirst; // so that there is something to redo
        // Plain function pointers suffice since the lambdas capture nothing. They return void,
        // which ASSERT_TRUE requires of the function it is used in.
        void (*last)(MergeWorkspace&);
    } cases[] = {
        {"undo", false, [](MergeWorkspace& w) { ASSERT_TRUE(w.undo()); }},
        {"redo", true, [](MergeWorkspace& w) { ASSERT_TRUE(w.redo()); }},
        {"rename", false, [](MergeWorkspace& w) { w.renameStyle("USER01.STY", 0, "Third"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedSession session;
        session.workspace.renameStyle("USER01.STY", 0, "First");
        session.workspace.renameStyle("USER01.STY", 0, "Second");
        if (c.undoFirst) {
            // Leaves the second rename waiting for redo. The redo case then repeats it as its last
            // step, and taking that back must make it available again.
            ASSERT_TRUE(session.workspace.undo());
        }
        // The journal up to the last step. Replaying it alone gives the state that the failed
        // replay must match.
        const std::vector<EditOp> before = session.ops();
        c.last(session.workspace);
        std::vector<EditOp> ops = session.ops();
        ASSERT_EQ(ops.size(), before.size() + 1);
        // The last step no longer gives the set it gave.
        ops.back()["digest"] = *editOpDigest(ops.back()) + 1;

        testing::ScratchFolder expectedFolder;
        MergeWorkspace expected(expectedFolder / "sesioni.json", true);
        ASSERT_EQ(expected.replaySession(before, {}),
                  "U rikthyen " + std::to_string(before.size()) + " hapa të sesionit të fundit");
        testing::ScratchFolder otherFolder;
        MergeWorkspace replayed(otherFolder / "sesioni.json", true);
        EXPECT_EQ(replayed.replaySession(ops, {}),
                  "Rikthimi u ndal te hapi " + std::to_string(ops.size()) +
                      ": skedarët burim kanë ndryshuar në disk që nga sesioni i fundit");

        // References to the live journals, so the comparisons after the undo below see the new
        // state. In the "undo" case both renames must be back on the undo list with nothing to
        // redo, as if the step had not moved the second one across.
        const UndoJournal& want = *expected.undoJournal();
        const UndoJournal& got = *replayed.undoJournal();
        EXPECT_EQ(got.undoLabel(), want.undoLabel());
        EXPECT_EQ(labelsOf(got.undoStack()), labelsOf(want.undoStack()));
        EXPECT_EQ(labelsOf(got.redoStack()), labelsOf(want.redoStack()));
        EXPECT_EQ(stateBytes(*replayed.setA().document), stateBytes(*expected.setA().document));
        EXPECT_EQ(replayed.revision(), expected.revision());
        EXPECT_EQ(journalOpNames(otherFolder / "sesioni.json"), journalOpNames(expectedFolder / "sesioni.json"));
        // Undo goes on as it would have.
        ASSERT_TRUE(replayed.undo());
        ASSERT_TRUE(expected.undo());
        EXPECT_EQ(stateBytes(*replayed.setA().document), stateBytes(*expected.setA().document));
        EXPECT_EQ(got.undoLabel(), want.undoLabel());
    }
}

// Steps journalled by an Albanian session and replayed by an English one are named in English, plural forms by count
// included; a journal that holds only the written line (an older one, or one whose source text does not give that
// line) names them as written.
TEST(SessionReplay, StepLabelsAreSaidInTheLanguageOfTheReplayingSession)
{
    // Sets the process-wide language for a scope. The destructor goes back to Albanian and not to
    // whatever was set before, so these scopes are not meant to be nested.
    struct Language {
        explicit Language(const char* code) { shell::setCurrentLanguage(code); }
        ~Language() { shell::setCurrentLanguage("sq"); }
    };
    RecordedSession session;
    std::vector<EditOp> ops;
    {
        const Language albanian("sq");
        // A copy, since the calls below add to the very bank the style is taken from.
        const formats::KorfItem style = findBank(*session.workspace.setA().document, "USER01.STY")->file.items.at(0);
        session.workspace.addStyle("USER01.STY", 40, style, StepLabel("MIDI → Stil \"{n}\"", {{"n", "Bolero"}}));
        session.workspace.addStyle("USER01.STY", 41, style,
                                   StepLabel("Tonaliteti {k}: \"{style}\"", {{"k", "Am"}, {"style", "Bolero"}}));
        // The count 1 matters: the English text must come out as "1 unused sample", in the
        // singular.
        session.workspace.commitFiles(StepLabel("Pastro {n} samples të papërdorur", {{"n", "1"}}),
                                      {{"SOUND/EXTRA.PCG", formats::SharedBytes{1, 2, 3}}});
        ops = session.ops();
    }
    ASSERT_GE(ops.size(), 3u);
    // Counted from the end, so the openings recorded before them do not matter.
    const std::size_t midi = ops.size() - 3, key = ops.size() - 2, clean = ops.size() - 1;
    // The line as written stays in the journal for what reads it as it is.
    EXPECT_EQ(ops[midi]["label"], "MIDI → Stil \"Bolero\"");
    EXPECT_EQ(ops[clean]["label"], "Pastro 1 samples të papërdorur");

    const auto older = [](EditOp op) {
        op.erase("labelSource");
        op.erase("labelParams");
        return op;
    };
    // Filled in, this source gives the line with " (kopje)" at its end, which is not the
    // journalled line, so the source is not used.
    const auto otherSource = [](EditOp op) {
        op["labelSource"] = "Tonaliteti {k}: \"{style}\" (kopje)";
        return op;
    };
    // The right source with a wrong value: "Dm" would give "Tonaliteti Dm", while the line says
    // "Am". The written line wins over the values.
    const auto otherValues = [](EditOp op) {
        op["labelParams"] = Json::array({Json::array({"k", "Dm"}), Json::array({"style", "Bolero"})});
        return op;
    };
    // A number where a text belongs must not stop the replay; the step just falls back to its
    // written line.
    const auto badValues = [](EditOp op) {
        op["labelParams"] = Json::array({Json::array({"k", 7})});
        return op;
    };
    struct Case {
        const char* name;
        std::function<EditOp(EditOp)> change; // of the "Tonaliteti" step
        std::string keyLine;
    };
    const Case cases[] = {
        {"as the program writes it", [](EditOp op) { return op; }, "Key Am: \"Bolero\""},
        {"without the source text", older, "Tonaliteti Am: \"Bolero\""},
        {"a source text that does not give the line", otherSource, "Tonaliteti Am: \"Bolero\""},
        {"values that do not give the line", otherValues, "Tonaliteti Am: \"Bolero\""},
        {"values that are not texts", badValues, "Tonaliteti Am: \"Bolero\""},
    };
    const Language english("en");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<EditOp> replayedOps = ops;
        // Only this step is altered. The steps before and after it must still be named in English
        // in each case.
        replayedOps[key] = c.change(replayedOps[key]);
        testing::ScratchFolder other;
        MergeWorkspace fresh(other / "sesioni.json", true);
        // The returned text stays in Albanian although English is current; the labels are
        // translated when asked for.
        ASSERT_EQ(fresh.replaySession(replayedOps, {}),
                  "U rikthyen " + std::to_string(replayedOps.size()) + " hapa të sesionit të fundit");
        const std::deque<DocumentSnapshot>& undo = fresh.undoJournal()->undoStack();
        ASSERT_GE(undo.size(), 3u);
        EXPECT_EQ(undo[undo.size() - 3].label.translated(), "MIDI → Style \"Bolero\"");
        EXPECT_EQ(undo[undo.size() - 2].label.translated(), c.keyLine);
        EXPECT_EQ(undo[undo.size() - 1].label.translated(), "Clean up 1 unused sample");
        // Undone, the step is offered for redo by the same name; the replayed journal keeps the source text again.
        ASSERT_TRUE(fresh.undo());
        ASSERT_TRUE(fresh.undoJournal()->redoStep().has_value());
        EXPECT_EQ(fresh.undoJournal()->redoStep()->translated(), "Clean up 1 unused sample");
        const std::vector<EditOp> rewritten = readSessionFile(other / "sesioni.json")->ops;
        ASSERT_GT(rewritten.size(), clean);
        // The undo above was recorded at the end, so this index still finds the same step. Its
        // source text must survive, or a second replay could no longer translate it.
        EXPECT_EQ(opLabel(rewritten[clean]).source, "Pastro {n} samples të papërdorur");
    }
}

TEST(SessionReplay, StopsWhereAStepNoLongerHolds)
{
    RecordedSession session;
    session.edit();
    std::vector<EditOp> ops = session.ops();
    // Done after the operations are read: the journalled copy still names slots that SET B no
    // longer has.
    emptyTheCopiedBankOfB(session);
    testing::ScratchFolder other;
    MergeWorkspace fresh(other / "sesioni.json", true);
    const std::string result = fresh.replaySession(ops, {});
    EXPECT_TRUE(result.starts_with("Rikthimi u ndal te hapi 3: plani s'është më i vlefshëm (")) << result;
    // The plan is checked before the copy changes SET A, and no later step is tried, so the
    // revision stays where the openings left it.
    EXPECT_EQ(fresh.revision(), 0);
}

TEST(SessionReplay, RefusesTamperedAndUnreplayableJournalsBeforeOrAtTheirStep)
{
    RecordedSession session;
    session.workspace.renameStyle("USER01.STY", 0, "First");
    const std::vector<EditOp> ops = session.ops();

    struct Case {
        const char* name;
        EditOp op;
        std::string error;
    };
    // A valid rename made unusable in one field: the slot is a text where a number belongs.
    EditOp wrongType = ops::rename("USER01.STY", 0, "x");
    wrongType["slot"] = "zero";
    wrongType["digest"] = 1;
    // Pads are copied by a tool above the workspace: without its runner the step cannot be replayed here.
    EditOp pads = ops::pads({{"PAD/USER01.PAD", 0}});
    pads["digest"] = 1;
    // A path that would climb out of the set's folder.
    EditOp file = ops::file("../x");
    file["digest"] = 1;
    EditOp bankName = ops::bankName("USER01.STY", "a/b");
    bankName["digest"] = 1;
    const std::vector<Case> cases = {
        {"path leaving the set", file, "Rikthimi u ndal te veprimi 4 i ditarit"},
        {"bank name with a separator", bankName, "Rikthimi u ndal te veprimi 4 i ditarit"},
        {"wrong type", wrongType, "Rikthimi u ndal te veprimi 4 i ditarit"},
        {"kind of a later tool", pads, "hapi 4: veprimi \"pads\" nuk mund të rikthehet"},
    };
    for (const Case& c : cases) {
        std::vector<EditOp> tampered = ops;
        // Placed after openA, openB and the rename, so the bad operation is number 4 in all the
        // texts and has three good steps before it.
        tampered.push_back(c.op);
        testing::ScratchFolder other;
        MergeWorkspace fresh(other / "sesioni.json", true);
        try {
            fresh.replaySession(tampered, {});
            ADD_FAILURE() << c.name << ": replayed";
        }
        catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.name << ": " << e.what();
        }
        // A refused journal replays nothing; an op that cannot run ends the replay at its step.
        const bool refusedWhole = c.error.starts_with("Rikthimi");
        // Tells the two kinds of refusal apart by the start of the expected text. The first three
        // cases fail the check of the whole journal, so not even SET A is opened. The pads case
        // passes it and fails at step 4, with SET A already open.
        EXPECT_EQ(fresh.setA().document == nullptr, refusedWhole) << c.name;
    }

    // A set folder that is gone ends the replay with the reader's error.
    fs::remove_all(session.scratch / "A.SET");
    testing::ScratchFolder other;
    MergeWorkspace fresh(other / "sesioni.json", true);
    EXPECT_ANY_THROW(fresh.replaySession(ops, {}));
}

TEST(SessionReplay, KeepsTheReplayedJournalOnDiskUntilTheEndAndTakesRunnersFromAbove)
{
    RecordedSession session;
    session.workspace.renameStyle("USER01.STY", 0, "First");
    std::vector<EditOp> ops = session.ops();
    EditOp pads = ops::pads({{"PAD/USER01.PAD", 3}});
    // The runner below changes nothing in SET A, so the digest expected after this step is that of
    // the step before it.
    pads["digest"] = *editOpDigest(ops.back());
    ops.push_back(pads);

    testing::ScratchFolder other;
    const fs::path journal = other / "sesioni.json";
    // Stands for the journal of the interrupted run, with a text that is easy to recognise while
    // it must stay untouched.
    writeText(journal, "{\"clean\":false,\"ops\":[]}");
    MergeWorkspace fresh(journal, true);
    int padRuns = 0;
    ReplayOptions options;
    // Returning no text tells the replay that the step succeeded. The runner must be called with
    // the journalled operation itself, hence the look at slot 3.
    options.runners[EditOpKind::pads] = [&](MergeWorkspace&, const EditOp& op) -> std::optional<shell::FailureText> {
        ++padRuns;
        EXPECT_EQ(op["picks"][0]["slot"], 3);
        return std::nullopt;
    };
    {
        SessionReplay replay(fresh, ops, options);
        for (;;) {
            auto step = replay.run();
            if (const auto* done = std::get_if<shell::FailureText>(&step)) {
                EXPECT_EQ(shell::fillPlaceholders(done->source, done->params),
                          "U rikthyen 4 hapa të sesionit të fundit");
                break;
            }
            const auto wanted = std::get<SessionReplay::SetToRead>(step);
            auto document = formats::readSetDocument(wanted.folder);
            auto index = fresh.loadResourceIndex(document);
            replay.setRead(std::move(document), index);
            // The openings have been replayed but must not be on disk yet: if the program ended
            // now, the old journal would still be needed.
            EXPECT_EQ(fileText(journal), "{\"clean\":false,\"ops\":[]}");
        }
        // Even a finished replay leaves the file alone while the SessionReplay lives. The new
        // journal is on disk once this block has ended.
        EXPECT_EQ(fileText(journal), "{\"clean\":false,\"ops\":[]}");
    }
    EXPECT_EQ(padRuns, 1);
    // The pads step is absent: it counted among the 4 steps, but its runner recorded nothing in
    // the workspace.
    EXPECT_EQ(journalOpNames(journal), (std::vector<std::string>{"openA", "openB", "rename"}));
}

} // namespace
} // namespace brovane::merge
