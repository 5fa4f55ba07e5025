// The report of SET A, Export MIDI and the integrity lines of both sets.
#include "app/merge_screens/merge_reports.h"

#include "app/formats/midi_file.h"
#include "app/formats/set_document.h"
#include "app/merge_screens/tests/scripted_merge_dialogs.h"

#include "testing/screens/page_context_fixture.h"
#include "testing/style_fixtures.h"

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::merge_screens {
namespace {

namespace fs = std::filesystem;

// Runs the action at once on the calling thread, so a test can check results right after the call.
// The completion callback expects a null error, meaning a failure passed through it fails the
// test. The counter is held by reference and must outlive the returned runner.
BusyRunner inlineRunner(int& runs)
{
    return [&runs](const BusyAction& action) {
        ++runs;
        action([](std::exception_ptr error) { EXPECT_EQ(error, nullptr); });
    };
}

// Starts from a fixture that parses and changes only the name, which the tests then find again in
// the dialog record, the suggested file name and the log.
formats::KorfItem styleNamed(const std::string& name)
{
    testing::StyleFixture fixture = testing::denseStyleFixture();
    fixture.name = name;
    return fixture.item();
}

TEST(MidiExportFileName, OneUnderscorePerCharacterOutsideThePlainSet)
{
    // Element and variation are zero-based and printed one higher, so 1 and 2 give E2_CV3. Each ë
    // takes two bytes but yields one underscore, so the replacement goes by character. Spaces,
    // digits, hyphens and underscores stay, and an empty name leaves just the suffix.
    const std::vector<std::tuple<std::string, int, int, std::string>> cases = {
        {"Pop Ballad", 1, 2, "Pop Ballad_E2_CV3.mid"},
        {"Këngë-1_x", 0, 0, "K_ng_-1_x_E1_CV1.mid"},
        {"a/b:c*?", 4, 1, "a_b_c___E5_CV2.mid"},
        {"", 0, 0, "_E1_CV1.mid"},
    };
    for (const auto& [name, element, variation, expected] : cases)
        EXPECT_EQ(midiExportFileName(name, element, variation), expected) << name;
}

// The workspace is built from page.folder, so page has to stay declared before it: members are
// initialised in declaration order.
struct ExportFixture {
    testing::PageContextFixture page;
    test::ScriptedMergeDialogs dialogs;
    merge::MergeWorkspace workspace{page.folder / "sesioni.json", false};
    int runs = 0;
    void run(const formats::KorfItem* style)
    {
        exportStyleMidi(style, page.context, dialogs, workspace, inlineRunner(runs));
    }
};

TEST(ExportStyleMidi, WritesReadsBackAndLogsTheChosenElement)
{
    ExportFixture f;
    const formats::KorfItem style = styleNamed("Pop Ballad");
    // Answers are queued before the run because everything happens inside that call. Element 1
    // with variation 0 is what turns into E2_CV1 in the suggested name below.
    f.dialogs.exports.push_back(ExportMidiChoice{1, 0});
    const fs::path file = f.page.folder / "out.mid";
    f.page.fileDialogs.answerNext(file.string());
    f.run(&style);

    EXPECT_EQ(f.dialogs.asked, (std::vector<std::string>{"export:Pop Ballad"}));
    EXPECT_EQ(f.page.fileDialogs.requests().at(0).title, "Ruaj MIDI");
    EXPECT_EQ(f.page.fileDialogs.requests().at(0).suggestedName, "Pop Ballad_E2_CV1.mid");
    EXPECT_EQ(f.page.tasks.started(), 1);
    const formats::SharedBytes written = formats::readFileBytes(file);
    const formats::MidiFile midi = formats::readMidiFile(written.view());
    EXPECT_EQ(midi.tracks.size(), 9u); // the name track and eight tracks
    // The newest log line is at the front. The size comes from reading the file back from disk, so
    // the logged byte count has to match what was really written.
    EXPECT_TRUE(f.workspace.logLines().front().starts_with("MIDI u eksportua dhe u rilexua: " + file.string() + " (" +
                                                           std::to_string(written.size()) + " B)"))
        << f.workspace.logLines().front();
}

TEST(ExportStyleMidi, AnUnwritablePlaceAnUnparsableStyleAndACancelWriteNothing)
{
    {
        SCOPED_TRACE("unwritable");
        ExportFixture f;
        const formats::KorfItem style = styleNamed("Pop");
        std::ofstream(f.page.folder / "plain.txt") << "a file, not a folder";
        // The path treats a plain file as a folder, so creating out.mid fails whatever rights the
        // user running the test has.
        const fs::path file = f.page.folder / "plain.txt" / "out.mid";
        f.dialogs.exports.push_back(ExportMidiChoice{0, 0});
        f.page.fileDialogs.answerNext(file.string());
        f.run(&style);
        EXPECT_TRUE(f.workspace.logLines().front().starts_with("Gabim: MIDI nuk u ruajt në " + file.string() + ": "));
        // The failed export must also leave the file that stood in the way with its old content.
        std::string kept;
        std::getline(std::ifstream(f.page.folder / "plain.txt"), kept);
        EXPECT_EQ(kept, "a file, not a folder");
    }
    {
        SCOPED_TRACE("unparsable");
        ExportFixture f;
        formats::KorfItem broken = styleNamed("Broken");
        // Cutting the style to one entry with a nine-byte chunk makes parsing fail. The empty
        // dialog record and zero runs below show that parsing comes before the question and before
        // any busy work.
        broken.entries.resize(1);
        broken.entries[0].chunk = formats::SharedBytes(formats::ByteVector{6, 0, 0, 0, 0, 0, 0, 1, 0});
        f.run(&broken);
        ASSERT_FALSE(f.workspace.logLines().empty());
        EXPECT_TRUE(f.workspace.logLines().front().starts_with("\"Broken\" nuk lexohet: "));
        EXPECT_TRUE(f.dialogs.asked.empty());
        EXPECT_EQ(f.runs, 0);
    }
    {
        SCOPED_TRACE("cancelled dialog");
        ExportFixture f;
        const formats::KorfItem style = styleNamed("Pop");
        // An empty choice stands for a cancelled dialog: the export stops before asking for a file
        // place and logs nothing.
        f.dialogs.exports.push_back(std::nullopt);
        f.run(&style);
        EXPECT_TRUE(f.page.fileDialogs.requests().empty());
        EXPECT_TRUE(f.workspace.logLines().empty());
    }
}

TEST(CheckIntegrityOfBoth, IssuesStandAboveTheirSetsSummaryTheLastOnTop)
{
    testing::PageContextFixture page;
    merge::MergeWorkspace workspace{page.folder / "sesioni.json", false};
    formats::SetDocument a = formats::newEmptySetDocument();
    a.name = "A.SET";
    a.warnings = {"w1", "w2", "w3"};
    workspace.openSetA(std::move(a));
    formats::SetDocument b = formats::newEmptySetDocument();
    b.name = "B.SET";
    workspace.openSetB(std::move(b));
    int runs = 0;
    // Counted after both sets are opened, so that lines logged up to then are left out of the
    // comparison.
    const std::size_t before = workspace.logLines().size();
    checkIntegrityOfBoth(page.context, workspace, inlineRunner(runs));

    EXPECT_EQ(page.tasks.started(), 1);
    // This has to be an assertion, since the copy below reads five lines from the front. New lines
    // go to the front, so the expected list reads backwards in time: the summary of A was logged
    // first, then w1, w2 and w3, then the summary of B.
    ASSERT_EQ(workspace.logLines().size(), before + 5);
    const std::vector<std::string> lines(workspace.logLines().begin(), workspace.logLines().begin() + 5);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Kontrolli i integritetit B.SET: OK (0 stile, OC31 dhe struktura në rregull)",
                         "  [error] A.SET: w3",
                         "  [error] A.SET: w2",
                         "  [error] A.SET: w1",
                         "Kontrolli i integritetit A.SET: 3 probleme",
                     }));
}

TEST(ShowSetReport, OperationReportThenTheSetReport)
{
    testing::PageContextFixture page;
    merge::MergeWorkspace workspace{page.folder / "sesioni.json", false};
    test::ScriptedMergeDialogs dialogs;
    showSetReport(dialogs, workspace, page.context); // no SET A: nothing
    EXPECT_TRUE(dialogs.reports.empty());
    workspace.openSetA(formats::newEmptySetDocument());
    // Both reports arrive as one text in a single dialog, the operation report first, with three
    // blank lines between them.
    showSetReport(dialogs, workspace, page.context);
    ASSERT_EQ(dialogs.reports.size(), 1u);
    EXPECT_EQ(dialogs.reports[0].first, "Raporti");
    const std::string& text = dialogs.reports[0].second;
    EXPECT_TRUE(text.starts_with("Brovane — raporti i operacionit\nSET A: SET i ri (i ri)\nStile gjithsej: 0\n\n\n\n"
                                 "Brovane — raporti i SET-it\n"))
        << text;
}

} // namespace
} // namespace brovane::merge_screens
