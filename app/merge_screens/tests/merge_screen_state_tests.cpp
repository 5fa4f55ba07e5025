// The Merge page model: lists and grid paging, pending moves on the right KST, the memory gauge, the buttons'
// rules, opening sets with scripted pickers and answers, and the search and selection of both sides.
#include "app/merge_screens/merge_screen_state.h"
#include "app/merge_screens/page_self_test.h"
#include "app/merge_screens/set_panel_model.h"
#include "app/merge_screens/tests/merge_page_fixture.h"
#include "app/shell/user_error.h"

#include "app/merge/style_bank_ops.h"
#include "app/shell/translator.h"

#include "testing/merge_fixtures.h"
#include "testing/pa4x_set_fixture.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;
using K = SetElementKind;

// Returns the first value under the name. A missing parameter gives a marker text, so the
// comparison fails with a readable message.
std::string paramValue(const shell::TextParams& params, const std::string& name)
{
    for (const auto& [key, value] : params)
        if (key == name)
            return value;
    return "(none)";
}

// Counts pieces, not bytes or characters: 400 times ë is 400 characters but 800 bytes.
std::string repeat(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

TEST(MergePageRules, LongTextsAreCutAfter400Characters)
{
    struct Case {
        std::string text;
        std::string expected;
    };
    // With 79 times "word " (395 characters) plus "multisamples", character 400 falls inside the
    // last word, so the text ends after the 79th "word" at 394. With 80 times, the cut falls right
    // after a space, and that space is dropped, leaving 399. With 133 times "ab " plus "cd" the
    // length is 401, and the cut goes back to 398. A text without spaces is cut at exactly 400.
    const std::vector<Case> cases = {
        {"", ""},
        {repeat("a", 400), repeat("a", 400)},
        {repeat("a", 401), repeat("a", 400) + " …"},
        // Two bytes a character: the cut counts characters and never splits one.
        {repeat("ë", 400), repeat("ë", 400)},
        {repeat("ë", 401), repeat("ë", 400) + " …"},
        // Words: the cut goes back to the end of the last whole word, never "the zones of mu …".
        {repeat("word ", 79) + "multisamples", repeat("word ", 78) + "word …"},
        {repeat("word ", 80) + "more", repeat("word ", 79) + "word …"},
        {repeat("ab ", 133) + "cd", repeat("ab ", 133).substr(0, 398) + " …"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clipLongText(c.text), c.expected) << c.text.size();
}

TEST(MergePageRules, UserSoundBanksOfEachModel)
{
    // The Pa4X list is six USER banks followed by three USERDK banks. The Pa5X list below has
    // twelve and six, so index 11 is the last of the first run and index 12 starts the second.
    EXPECT_EQ(userPcgFileNames(MergePageKind::pa4x),
              (std::vector<std::string>{"USER01.PCG", "USER02.PCG", "USER03.PCG", "USER04.PCG", "USER05.PCG",
                                        "USER06.PCG", "USERDK01.PCG", "USERDK02.PCG", "USERDK03.PCG"}));
    const auto pa5x = userPcgFileNames(MergePageKind::pa5x);
    ASSERT_EQ(pa5x.size(), 18U);
    EXPECT_EQ(pa5x[11], "USER12.PCG");
    EXPECT_EQ(pa5x[12], "USERDK01.PCG");
    EXPECT_EQ(pa5x[17], "USERDK06.PCG");
    EXPECT_EQ(elementKinds(MergePageKind::pa4x).size(), 9U);
    EXPECT_EQ(elementKinds(MergePageKind::pa5x).size(), 14U);
    EXPECT_TRUE(isSampleKind(K::pcm));
    EXPECT_FALSE(isSampleKind(K::sound));
}

TEST(MergePageRules, SlotPagesPagerAndOrganBankPages)
{
    struct PageCase {
        int slotCount, perPage, pages;
    };
    // The division rounds up, so 49 slots at 8 a page need a seventh page and 128 at 10 need
    // thirteen. A group with no slots still has one page.
    for (const PageCase& c : std::vector<PageCase>{{48, 8, 6}, {49, 8, 7}, {300, 10, 30}, {0, 8, 1}, {128, 10, 13}})
        EXPECT_EQ(slotPageCount(c.slotCount, c.perPage), c.pages) << c.slotCount << "/" << c.perPage;

    // Left column the first half of a page, right column the second, each top to bottom.
    EXPECT_EQ(slotCell(0, 8), std::make_pair(0, 0));
    EXPECT_EQ(slotCell(3, 8), std::make_pair(0, 3));
    // Half of 8 is 4, so cell 4 opens the right column. With 10 to a page the right column starts
    // at cell 5, which puts cell 9 at row 4.
    EXPECT_EQ(slotCell(4, 8), std::make_pair(1, 0));
    EXPECT_EQ(slotCell(9, 10), std::make_pair(1, 4));

    SoundListItem group{"USER01.STY", 48, {}, true, std::nullopt};
    EXPECT_EQ(firstPageWithRow(group, 8), 0);
    group.items.push_back({"USER01.STY", 17, "Late"});
    group.items.push_back({"USER01.STY", 40, "Later"});
    // Slot 17 at 8 rows a page lies on page 2 (slots 16 to 23), and the earliest row decides. Slot
    // 40 is the first one of page 5, so page 4, slots 32 to 39, holds nothing.
    EXPECT_EQ(firstPageWithRow(group, 8), 2);
    EXPECT_TRUE(pageHoldsRow(group, 5, 8));
    EXPECT_FALSE(pageHoldsRow(group, 4, 8));

    // Even a width too small for one button gives one per line, so the number of lines can still
    // be worked out.
    EXPECT_EQ(pagerButtonsPerLine(10), 1);
    EXPECT_EQ(pagerButtonsPerLine(380), 10);
    EXPECT_FALSE(pagerScrolls(5, 380, 10));   // one line never scrolls
    // Three lines come to 72. A third of 200 is under 67 and scrolls, while a third of 216 is
    // exactly 72 and does not, so the comparison is strict.
    EXPECT_TRUE(pagerScrolls(30, 380, 200));  // 3 lines of 24 take more than a third of 200
    EXPECT_FALSE(pagerScrolls(30, 380, 216)); // exactly a third wraps

    struct OrganCase {
        int groups, pages;
    };
    // Twelve groups fit on a page and no groups still make one page. Thirteen groups make two
    // pages, so asking for page 5 below gives index 1, the last.
    for (const OrganCase& c : std::vector<OrganCase>{{0, 1}, {12, 1}, {13, 2}, {25, 3}})
        EXPECT_EQ(organBankPageCount(c.groups), c.pages) << c.groups;
    EXPECT_EQ(clampOrganBankPage(5, 13), 1);
}

// The file path is what a pending move refers to, so it must match the move's first field exactly.
// Slot and file name are set separately and need not agree.
ElementListItem fileRow(const std::string& group, int slot, const std::string& name, const std::string& file)
{
    ElementListItem row;
    row.group = group;
    row.slot = slot;
    row.name = name;
    row.file = file;
    return row;
}

TEST(MergePageRules, PendingMovesLandOnTheNextFreeSlot)
{
    const std::vector<SoundListItem> styles = {
        {"A", 300, {fileRow("A", 5, "Moved", "STYLE/A/06 Moved.stg")}, false, std::nullopt},
        {"B", 300, {fileRow("B", 2, "Taken", "STYLE/B/03 Taken.stg")}, false, std::nullopt},
    };
    // The move asks for slot 2 of B, which "Taken" holds, so the row lands on 3. The row is found
    // by its file path, the emptied group A stays in the list, and the slot count of B is
    // unchanged.
    const auto moved = applyPendingMoves(K::style, styles, {{"STYLE/A/06 Moved.stg", "B", 2}});
    ASSERT_EQ(moved.size(), 2U);
    EXPECT_TRUE(moved[0].items.empty());
    ASSERT_EQ(moved[1].items.size(), 2U);
    EXPECT_EQ(moved[1].items[1].name, "Moved");
    EXPECT_EQ(moved[1].items[1].slot, 3);
    EXPECT_EQ(moved[1].slotCount, 300);

    struct PadCase {
        std::string file;
        int slot;
    };
    // For pads the slot comes from the number leading the file name, 12 in the first case, and is
    // 0 when there is none. Neither the slot asked for (40) nor the old one (4) counts. The target
    // folder does not exist yet, so a group is added with 128 slots, and it stands before "User
    // 01".
    for (const PadCase& c : std::vector<PadCase>{{"PAD/User 01/12 Beat.pdc", 12}, {"PAD/User 01/Beat.pdc", 0}}) {
        const std::vector<SoundListItem> pads = {{"User 01", 128, {fileRow("User 01", 4, "Beat", c.file)}, false, {}}};
        const auto result = applyPendingMoves(K::pad, pads, {{c.file, "Empty", 40}});
        ASSERT_EQ(result.size(), 2U) << c.file;
        EXPECT_EQ(result[0].label, "Empty");
        ASSERT_EQ(result[0].items.size(), 1U);
        EXPECT_EQ(result[0].items[0].slot, c.slot) << c.file;
        EXPECT_EQ(result[0].slotCount, 128);
        EXPECT_TRUE(result[1].items.empty());
    }
    // Moves of another folder's files and kinds without moves leave the groups alone.
    EXPECT_EQ(applyPendingMoves(K::style, styles, {{"PAD/x.pdc", "B", 1}})[0].items.size(), 1U);
    // The path matches a row of these groups, but the kind asked for is sound, so the style move
    // is not applied.
    EXPECT_EQ(applyPendingMoves(K::sound, styles, {{"STYLE/A/06 Moved.stg", "B", 2}})[0].items.size(), 1U);
}

// Fills in nothing but sizes, so used memory is the sample count times bytesEach. With one byte
// each, the two numbers are equal.
merge::ResourceIndexPtr indexWithSamples(int samples, std::size_t bytesEach)
{
    auto index = std::make_shared<merge::ResourceIndex>();
    index->samples.resize(static_cast<std::size_t>(samples));
    for (auto& sample : index->samples)
        sample.size = bytesEach;
    return index;
}

TEST(MergePageRules, MemoryGaugeAndSampleLimit)
{
    struct Case {
        MergePageKind page;
        int samples;
        std::int64_t capacity;
        bool sampleOver;
        bool over;
        std::int64_t freeBytes;
    };
    // One-byte samples keep the two limits apart: 15049 samples break the Pa4X sample limit of
    // 15048 while using almost none of the memory, and 10 bytes against a capacity of 5 break the
    // memory limit with few samples. The Pa5X page has no sample limit. Free bytes stop at 0 and
    // never go negative.
    const std::vector<Case> cases = {
        {MergePageKind::pa4x, 15048, 1 << 30, false, false, (1 << 30) - 15048},
        {MergePageKind::pa4x, 15049, 1 << 30, true, false, (1 << 30) - 15049},
        {MergePageKind::pa5x, 15049, 1 << 30, false, false, (1 << 30) - 15049},
        {MergePageKind::pa4x, 10, 0, false, false, 0}, // no capacity: empty bar, never red
        {MergePageKind::pa4x, 10, 5, false, true, 0},
    };
    for (const Case& c : cases) {
        const MemorySummary m = memorySummaryOf(c.page, indexWithSamples(c.samples, 1), c.capacity);
        EXPECT_EQ(m.samples, c.samples);
        EXPECT_EQ(m.sampleOver, c.sampleOver) << c.samples;
        EXPECT_EQ(m.over, c.over) << c.capacity;
        EXPECT_EQ(m.freeBytes, c.freeBytes);
        EXPECT_EQ(m.showSampleLimit, c.page == MergePageKind::pa4x);
        // Without a capacity there is nothing to divide by, so the bar has to be exactly empty.
        if (c.capacity == 0) {
            EXPECT_EQ(m.fraction, 0.0);
        }
        // Ten bytes used of five would be a fraction of 2, so the value has to be capped for the
        // bar.
        EXPECT_LE(m.fraction, 1.0);
    }
    // A missing index counts as no samples at all, which is the state before a set is open.
    EXPECT_EQ(memorySummaryOf(MergePageKind::pa4x, nullptr, 100).usedBytes, 0);
}

// A page over a workspace of its own, with scripted pickers and answers.
struct PageFixture : test::MergePageFixture {
    using MergePageFixture::MergePageFixture;
    // Builds the pane again on every call, so the button shows the current state of the page. The
    // returned reference points into lastView and is valid only until the next call. An unknown
    // key throws, so a mistyped key cannot pass as a disabled button.
    const ControlState& button(bool leftSide, const std::string& key)
    {
        lastView = page->buildPane(leftSide);
        for (const ControlState& b : lastView.buttons)
            if (b.key == key)
                return b;
        throw std::logic_error("no button " + key);
    }

    // Keeps the last built pane alive, because button() hands out references to its controls.
    PaneView lastView;
};

TEST(MergePageOpen, BothSidesOpenOnTheTaskRunnerAndListTheirBanks)
{
    PageFixture f;
    f.open(true, f.set("B.SET", 13, 3));
    f.open(false, f.set("A.SET", 1, 3));
    EXPECT_EQ(f.context.tasks.started(), 2);
    EXPECT_FALSE(f.page->busy());
    EXPECT_FALSE(f.page->status().has_value());
    EXPECT_EQ(f.context.fileDialogs.requests()[0].title, "Hap setin nga do të marrësh");
    EXPECT_EQ(f.context.fileDialogs.requests()[1].title, "Hap setin ku do të punosh");
    ASSERT_TRUE(f.workspace.setB().document);
    ASSERT_TRUE(f.workspace.setA().index);
    // The opening's lines come from the workspace as when it reads a set itself.
    EXPECT_NE(f.workspace.logLines().back().find("U ngarkua"), std::string::npos);

    const PaneView left = f.page->buildPane(true);
    EXPECT_EQ(left.groups().size(), 13U);
    EXPECT_EQ(left.pageCount, 6);
    EXPECT_EQ(left.platform, "KORG Pa4X · SET");
    // The right Sound list always shows the Pa4X USER banks, empty ones included.
    f.page->panes().selectKind(K::sound);
    const PaneView right = f.page->buildPane(false);
    ASSERT_EQ(right.groups().size(), 9U);
    EXPECT_EQ(right.groups().front().label, "USER01.PCG");
    EXPECT_TRUE(f.page->buildPane(true).groups().empty());
    EXPECT_EQ(f.page->buildPane(true).emptyText, "Pa banka");

    const auto counts = f.page->elementCountsByKind();
    EXPECT_EQ(counts.at(K::style), std::make_pair(39, 3));
    EXPECT_EQ(counts.at(K::global), std::make_pair(0, 0));
}

TEST(MergePageMemory, TheModelNamedIsTheOneWhoseSizeIsShown)
{
    // The typed size counts only for a model without a known size that the page can write. In the
    // pa5x target row 512 is typed in, yet the result is 1536, because the page falls back to its
    // own model and takes that model's size too.
    const struct {
        MergePageKind page;
        const char* target;
        int customMb;
        const char* model;
        std::int64_t capacityMb;
    } cases[] = {
        {MergePageKind::pa4x, "pa3x", 512, "Pa3X", 512},      // a model of no known size: the size typed in
        {MergePageKind::pa4x, "pa3xle", 0, "Pa3X LE", 192},   // its own size
        {MergePageKind::pa4x, "pa1000old", 0, "Pa1000", 300}, // the short name of a longer one
        {MergePageKind::pa4x, "pa5x", 512, "Pa4X", 1536},     // the page writes no KST: its own model
        {MergePageKind::pa5x, "pa3x", 512, "Pa5X", 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        PageFixture f(c.page);
        // Both settings are written after the page was built, so the summary has to reflect later
        // changes and not the values at construction.
        f.context.settings.set("targetModel", c.target);
        f.context.settings.set("customSampleMb", c.customMb);
        const MemorySummary memory = f.page->memorySummary(true);
        EXPECT_EQ(memory.model, c.model);
        // Settings and cases are in megabytes and the summary in bytes, with 1048576 bytes to a
        // megabyte.
        EXPECT_EQ(memory.capacityBytes, c.capacityMb * 1048576);
    }
}

TEST(MergePageOpen, BankSelectionIsClampedAndTheOrganPageFollows)
{
    PageFixture f;
    f.open(true, f.set("B.SET", 13, 3));
    struct Case {
        int index, bank, organPage;
    };
    for (const Case& c : std::vector<Case>{{12, 12, 1}, {99, 12, 1}, {-3, 0, 0}, {11, 11, 0}}) {
        f.page->panes().selectBank(true, c.index);
        EXPECT_EQ(f.page->panes().pane(true).bankIndex, c.bank) << c.index;
        EXPECT_EQ(f.page->panes().pane(true).organBankPage, c.organPage) << c.index;
        EXPECT_EQ(f.page->panes().pane(true).slotPage, -1);
    }
    // A tapped bank past the groups (the list shrank) shows the first group.
    f.page->panes().tapBank(true, 40);
    EXPECT_EQ(f.page->buildPane(true).selected, 0);
    EXPECT_EQ(f.page->panes().pane(true).bankIndex, 0);
    // The automatic page is the first holding a row; an out-of-range page falls back to the first.
    f.page->panes().setSlotPage(true, 9);
    EXPECT_EQ(f.page->buildPane(true).selected, 0);
    EXPECT_EQ(f.page->panes().pane(true).slotPage, 0);
}

TEST(MergePageOpen, AFolderWithTwoSetsAsksWhichAndADismissedChooserChangesNothing)
{
    PageFixture f;
    f.set("Both/One.SET", 1, 1);
    f.set("Both/Two.SET", 2, 1);
    // The choice keys count from zero, so set_1 is the second set listed. Two.SET has two banks
    // and One.SET has one, so the bank count below tells which of them was opened.
    f.context.interaction.answerNext("set_1");
    f.open(true, f.context.folder / "Both");
    EXPECT_EQ(f.context.interaction.askedKeys(), std::vector<std::string>{"chooseSetFolder"});
    EXPECT_EQ(f.context.interaction.asked()[0].choices[0].text, "One.SET");
    ASSERT_TRUE(f.workspace.setB().document);
    EXPECT_EQ(f.workspace.setB().document->banks.size(), 2U);

    const auto before = f.workspace.setB().document;
    f.context.interaction.answerNext(std::nullopt);
    f.open(true, f.context.folder / "Both");
    EXPECT_EQ(f.workspace.setB().document, before);
    // Still one task from the first open: the question comes before the reading, so a dismissed
    // chooser starts nothing.
    EXPECT_EQ(f.context.tasks.started(), 1);
}

TEST(MergePageOpen, BadFoldersAndCancelledPickers)
{
    PageFixture f;
    f.open(false, f.set("A.SET", 1, 2));
    const auto setA = f.workspace.setA().document;

    // A cancelled picker: no question, no task, nothing changes.
    f.context.fileDialogs.answerNext(std::nullopt);
    f.page->openSide(false);
    EXPECT_EQ(f.workspace.setA().document, setA);

    // A set that fails to read: the reader's line is the status and the sides stay.
    f.page->services().readSet = [](const fs::path&) -> formats::SetDocument { throw std::runtime_error("disk gone"); };
    f.open(false, f.set("Broken.SET", 1, 1));
    EXPECT_EQ(f.workspace.setA().document, setA);
    EXPECT_EQ(f.page->status(), "Gabim: disk gone");
    EXPECT_FALSE(f.page->busy());
    // A refusal with a text of its own reads in the page's language, not in the program's.
    f.context.translator.setLanguage("en");
    f.page->services().readSet = [](const fs::path& folder) -> formats::SetDocument {
        throw shell::UserError("nuk ka leje: {p}", {{"p", folder.filename().string()}});
    };
    f.open(false, f.set("Locked.SET", 1, 1));
    EXPECT_EQ(f.page->status(), "Error: no permission: Locked.SET");
    f.context.translator.setLanguage("sq");
    f.page->services().readSet = [](const fs::path& folder) { return formats::readSetDocument(folder); };

    // A folder with no set is refused with the status that says so.
    const auto setB = f.workspace.setB().document;
    fs::create_directories(f.context.folder / "Empty");
    f.open(true, f.context.folder / "Empty");
    EXPECT_EQ(f.workspace.setB().document, setB);
    EXPECT_EQ(f.page->status(), "Kjo dosje s'është set Korg PA4X: s'ka asnjë bankë stilesh (.STY) as skedar tjetër të "
                                "tastierës. Zgjidh dosjen .SET të setit.");

    // A KST picked for SET A is handed on to the Pa5X page; SET A stays.
    fs::create_directories(f.context.folder / "Show.KST");
    f.open(false, f.context.folder / "Show.KST");
    EXPECT_EQ(f.workspace.setA().document, setA);
    ASSERT_TRUE(f.workspace.kstPathToOpen().has_value());
    EXPECT_EQ(f.workspace.kstPathToOpen()->filename(), "Show.KST");
}

TEST(MergePageOpen, NewSetOverUnsavedWorkAsksFirst)
{
    PageFixture f;
    f.open(false, f.set("A.SET", 1, 2));
    f.workspace.addStyleBank("USER09.STY"); // unsaved work
    const auto setA = f.workspace.setA().document;

    struct Case {
        std::optional<std::string> answer;
        bool replaced;
    };
    // Choosing to keep the work and dismissing the question must have the same effect: SET A stays
    // the same document.
    for (const Case& c : std::vector<Case>{{std::string(kKeepChoice), false}, {std::nullopt, false}}) {
        f.context.interaction.answerNext(c.answer);
        f.page->newRightSet(false);
        EXPECT_EQ(f.workspace.setA().document, setA);
    }
    f.context.interaction.answerNext(std::string(kDiscardChoice));
    f.page->newRightSet(true);
    EXPECT_EQ(f.context.interaction.askedKeys(),
              (std::vector<std::string>{"unsavedRightSet", "unsavedRightSet", "unsavedRightSet"}));
    EXPECT_EQ(f.context.interaction.asked()[0].title, "Ke punë të paruajtur");
    // The document must be a new one before its banks are looked at, or the checks below would
    // read the old set.
    ASSERT_NE(f.workspace.setA().document, setA);
    EXPECT_EQ(f.page->status(), "Set i ri bosh: kopjo elementët nga e majta.");
    // New Set Pa1000: the compact empty style in a compact USER01.STY.
    const auto& doc = *f.workspace.setA().document;
    ASSERT_EQ(doc.banks.size(), 1U);
    EXPECT_EQ(doc.banks[0].key, "USER01.STY");
    EXPECT_TRUE(doc.banks[0].file.fromCompactDirectory);
    EXPECT_EQ(doc.styleCount(), 1);
    EXPECT_EQ(f.page->buildPane(false).platform, "KORG Pa1000 · SET");

    // Nothing unsaved now: no question.
    f.page->newRightSet(false);
    // The count stays at three because a freshly made set does not count as unsaved work, even
    // though it already holds a style.
    EXPECT_EQ(f.context.interaction.asked().size(), 3U);
    EXPECT_EQ(f.page->buildPane(false).platform, "KORG Pa4X · SET");
}

TEST(MergePageButtons, RulesPerState)
{
    PageFixture f;
    // No sets: the open and new buttons only.
    struct Expect {
        bool leftSide;
        std::string key;
        bool rule;
        bool enabled;
    };
    auto check = [&f](const std::vector<Expect>& expects, const std::string& state) {
        for (const Expect& e : expects) {
            const ControlState& b = f.button(e.leftSide, e.key);
            EXPECT_EQ(b.rule, e.rule) << state << " " << e.key;
            EXPECT_EQ(b.enabled(), e.enabled) << state << " " << e.key;
        }
    };
    check({{true, "srcOpen", true, true},
           {true, "srcAll", false, false},
           {true, "srcCopyBank", false, false},
           {false, "dstNewPa1000", true, true},
           {false, "dstSave", false, false},
           {false, "dstAll", false, false},
           {false, "dstDecrypt", true, true},
           {false, "bankRename", false, false}},
          "empty");
    const PaneView empty = f.page->buildPane(true);
    EXPECT_EQ(empty.selected, -1);
    EXPECT_EQ(empty.pageCount, 1);

    f.open(true, f.set("B.SET", 2, 3));
    f.open(false, f.set("A.SET", 1, 1));
    check({{true, "srcAll", true, true},
           {true, "srcCopy", false, false},
           {true, "srcCopyBank", true, true},
           {false, "dstSave", true, true},
           {false, "dstSamples", true, true},
           {false, "dstAll", true, true},
           {false, "dstDelete", false, false}},
          "open");

    // "Copy ({n})" counts the selected rows of the shown group only.
    f.page->selectAllInBank(true);
    f.page->panes().tapBank(true, 1);
    f.page->selectAllInBank(true);
    f.page->panes().pane(true).selection.erase("USER02.STY#0");
    const ControlState& copy = f.button(true, "srcCopy");
    EXPECT_EQ(paramValue(copy.params, "n"), "2");
    EXPECT_TRUE(copy.rule);

    // Busy: every rule that asks for not busy is off.
    std::function<void(std::exception_ptr)> finish;
    f.page->runBusy([&](std::function<void(std::exception_ptr)> done) { finish = done; });
    check({{true, "srcOpen", false, false}, {false, "dstNew", false, false}, {false, "dstAll", true, true}}, "busy");
    EXPECT_TRUE(f.page->busy());
    finish(std::make_exception_ptr(std::runtime_error(repeat("x", 401))));
    EXPECT_FALSE(f.page->busy());
    EXPECT_EQ(f.page->status(), "Gabim: " + repeat("x", 400) + " …");

    // Sample kinds cannot be copied as a bank.
    f.page->panes().selectKind(K::pcm);
    EXPECT_FALSE(f.button(true, "srcCopyBank").rule);
}

TEST(MergePageSearch, SearchAndSelectAll)
{
    PageFixture f;
    f.open(true, f.set("B.SET", 1, 12));
    struct Case {
        std::string search;
        std::optional<std::size_t> filtered; // none: no filter
    };
    // Names are "B1S1".."B1S12".
    for (const Case& c : std::vector<Case>{{"", std::nullopt},
                                           {"   ", std::nullopt},
                                           {" b1s1 ", 4U}, // S1, S10, S11, S12
                                           {"zzz", 0U}}) {
        f.page->panes().setSearch(true, c.search);
        const PaneView view = f.page->buildPane(true);
        ASSERT_EQ(view.filtered.has_value(), c.filtered.has_value()) << c.search;
        if (c.filtered) {
            EXPECT_EQ(view.filtered->size(), *c.filtered) << c.search;
        }
    }
    f.page->panes().setSearch(true, "b1s1");
    f.page->selectAllInBank(true);
    EXPECT_EQ(f.page->panes().pane(true).selection.size(), 4U);
    // A new kind clears search and selection on both sides.
    f.page->panes().selectKind(K::style);
    EXPECT_TRUE(f.page->panes().pane(true).selection.empty());
    EXPECT_TRUE(f.page->panes().pane(true).search.empty());
}

TEST(MergePagePa5x, NewKstShowsItsFolderAndPendingCopies)
{
    PageFixture f(MergePageKind::pa5x);
    EXPECT_EQ(f.page->buildPane(false).emptyText, "Pa banka");
    f.page->newRightSet(false);
    EXPECT_EQ(f.page->sideTitle(false), "KST i ri");
    PaneView right = f.page->buildPane(false);
    ASSERT_EQ(right.groups().size(), 1U);
    EXPECT_EQ(right.groups()[0].label, "User 01");
    EXPECT_EQ(right.perPage, 10);
    EXPECT_EQ(right.pageCount, 30);
    EXPECT_EQ(right.platform, "KORG Pa5X · KST");
    f.page->panes().selectKind(K::sound);
    EXPECT_EQ(f.page->buildPane(false).groups().size(), 18U);
    f.page->panes().selectKind(K::style);

    PendingElementCopy copy;
    copy.kind = K::style;
    copy.row = fileRow("Src", 0, "Queued", "STYLE/Src/01 Queued.stg");
    copy.targetFolder = "User 01";
    f.page->pendingEdits().edit().pendingCopies.push_back(copy);
    f.page->pendingEdits().edit().pendingCopies.push_back(copy);
    f.page->pendingEdits().edit().pendingCopies.back().slot = 1;
    f.page->pendingEdits().edit().pendingCopies.push_back(copy);
    f.page->pendingEdits().edit().pendingCopies.back().slot = 2;
    right = f.page->buildPane(false);
    ASSERT_EQ(right.groups()[0].items.size(), 3U);
    EXPECT_TRUE(right.groups()[0].items[0].pending);
    EXPECT_EQ(f.page->elementCountsByKind().at(K::style), std::make_pair(0, 3));
    // The right "Select all" skips rows that wait to be copied.
    f.page->selectAllInBank(false);
    EXPECT_TRUE(f.page->panes().pane(false).selection.empty());

    // Queued work makes New Set ask; "Hidhi" empties the pending state.
    f.context.interaction.answerNext(std::string(kDiscardChoice));
    f.page->newRightSet(false);
    EXPECT_EQ(f.page->pendingEdits().changeCount(), 0);
    EXPECT_EQ(f.page->elementCountsByKind().at(K::style), std::make_pair(0, 0));
}

TEST(SetPanelModel, RowsBankEntriesAndSearch)
{
    bt::Pa4xSetBuilder builder;
    // The gaps between slots 0, 3 and 7 are deliberate: they show that results are slot numbers
    // and not positions in a list. "Ballad" is in both banks, so a search that left the shown bank
    // would be noticed.
    builder.styleBank("USER01.STY", {{"Ballad", 0}, {"Swing", 3}, {"Slow Ballad", 7}});
    builder.styleBank("USER02.STY", {{"Ballad", 0}});
    bt::ScratchFolder scratch;
    builder.writeTo(scratch / "P.SET");
    formats::SetDocument document = formats::readSetDocument(scratch / "P.SET");
    merge::StyleMarks marks;
    shell::Translator sq;

    // An index past the end gives the last bank, here the second of two, and no document gives no
    // bank.
    EXPECT_EQ(shownBank(&document, 9), &document.banks[1]);
    EXPECT_EQ(shownBank(nullptr, 0), nullptr);
    // The flag is set by hand, as a set just read has no changes. It is what adds the marker to
    // the first entry, and the second bank shows the text without it.
    document.banks[0].changed = true;
    EXPECT_EQ(bankEntryText(document.banks[0], sq), "USER01  (3)  •  ndryshuar");
    EXPECT_EQ(bankEntryText(document.banks[1], sq), "USER02  (1)");

    const formats::StyleBank* bank = &document.banks[0];
    struct Case {
        std::string query;
        std::optional<std::set<int>> slots;
    };
    // Two spaces are a query here and match every filled slot, and only an empty text means no
    // filter. The page's own search differs, as it treats blanks as no filter. Letter case is
    // ignored, so BALLAD finds slots 0 and 7.
    for (const Case& c : std::vector<Case>{{"", std::nullopt},
                                           {"  ", std::set<int>{0, 3, 7}},
                                           {"BALLAD", std::set<int>{0, 7}},
                                           {"121,64,5", std::set<int>{}}}) {
        EXPECT_EQ(matchingStyleSlots(&document, bank, c.query, marks), c.slots) << c.query;
    }
    // Without a document the answer is "no filter", not an empty result that would hide every row.
    EXPECT_EQ(matchingStyleSlots(nullptr, bank, "x", marks), std::nullopt);

    // The fixture's styles hold patterned bytes: they do not parse, so they show the error and never "USER".
    const auto hashesOfA = styleContentHashes(document, marks);
    const SlotRow row = slotRow(bank->file.itemAtSlot(3), 3, marks, hashesOfA, sq);
    // Slots count from zero and are shown from one with two digits, so slot 3 reads 04.
    EXPECT_EQ(row.number, "04");
    EXPECT_EQ(row.name, "Swing");
    EXPECT_TRUE(row.failed);
    ASSERT_FALSE(row.subtitle.empty());
    EXPECT_EQ(row.subtitle[0].rfind("GABIM: ", 0), 0U);
    // The hashes were taken from this same document, so the row finds its own content among them.
    // That a style does not parse must not keep it from being recognised.
    EXPECT_TRUE(row.existsInA);
    // A null item stands for an empty slot. The row still carries its number, since an empty slot
    // can be shown too.
    const SlotRow emptyRow = slotRow(nullptr, 47, marks, {}, sq);
    EXPECT_EQ(emptyRow.number, "48");
    EXPECT_TRUE(emptyRow.empty);
    // Empty slots show only where the pane shows them; a filter never hides them.
    EXPECT_TRUE(slotRowShown(emptyRow, true, std::set<int>{}));
    EXPECT_FALSE(slotRowShown(emptyRow, false, std::nullopt));
    // Slot 3 is not in the filter, so the filled row is hidden even where empty slots are shown.
    // Without a filter a filled row shows either way.
    EXPECT_FALSE(slotRowShown(row, true, std::set<int>{0}));
    EXPECT_TRUE(slotRowShown(row, false, std::nullopt));

    // One dragged style is labelled with its name. Several get a text with a placeholder, and the
    // number travels beside it as a parameter for the translation to fill in.
    EXPECT_EQ(dragLabel({true, "USER01.STY", {3}}, "Swing").first, "Swing");
    const auto many = dragLabel({true, "USER01.STY", {0, 3, 7}}, "Ballad");
    EXPECT_EQ(many.first, "{n} stile");
    EXPECT_EQ(paramValue(many.second, "n"), "3");

    // The tag starts at offset 62 and the zeros after it are not part of the result. A record of
    // 81 bytes is refused for its length alone, although it reaches well past that offset.
    std::vector<std::uint8_t> record(82, 0);
    const std::string tag = "PA4X";
    std::copy(tag.begin(), tag.end(), record.begin() + 62);
    EXPECT_EQ(recordTag(record), "PA4X");
    EXPECT_EQ(recordTag(std::vector<std::uint8_t>(81, 'x')), std::nullopt);
}

} // namespace
} // namespace brovane::merge_screens

namespace brovane::merge_screens {
namespace {

TEST(MergePageSelfTest, ListsBothSetsByKind)
{
    bt::ScratchFolder scratch;
    bt::writeMergeFixtureSet(scratch / "A.SET", 2, 3);
    bt::writeMergeFixtureSet(scratch / "B.SET", 3, 4);
    fs::create_directories(scratch / "work");
    // The check gets both sets and a work folder, and the work folder is created beforehand.
    const shell::SelfTestSets sets{scratch / "A.SET", scratch / "B.SET", scratch / "work"};
    shell::SelfTestRun run;
    addPageListingCheck(sets, run);
    EXPECT_TRUE(run.allPassed());
    // A search from the end limited to position 0 succeeds only at the very start, so this asks
    // whether the report begins with the line.
    EXPECT_EQ(run.reportText().rfind("OK  list SET A and SET B by kind\n", 0), 0U) << run.reportText();

    // A set the page cannot open fails the check with the reason.
    shell::SelfTestRun broken;
    // A run of its own, so that the pass recorded above cannot mix with the failure expected here.
    // Only SET A is missing.
    addPageListingCheck({scratch / "missing.SET", scratch / "B.SET", scratch / "work"}, broken);
    EXPECT_FALSE(broken.allPassed());
}

} // namespace
} // namespace brovane::merge_screens

namespace brovane::merge_screens {
namespace {

// Keeps every task until the test runs it, as a worker that has not finished yet.
class HeldTasks final : public shell::TaskRunner {
  public:
    // Nothing runs here, so the page stays busy with its read outstanding until runAll is called.
    void start(shell::Task task) override { held.push_back(std::move(task)); }
    void runAll()
    {
        // Does both halves of a task in order on the calling thread: the work with a progress
        // callback that ignores its input, then the end with no error.
        for (shell::Task& task : held) {
            task.work([](const shell::TaskProgress&) {});
            task.finished(nullptr);
        }
        held.clear();
    }
    std::vector<shell::Task> held;
};

TEST(MergePageOpen, AReadThatEndsWhileThePageIsAwayChangesNothing)
{
    bt::PageContextFixture fx;
    HeldTasks tasks;
    // Takes the fixture's services except for the task runner, which is replaced so that the test
    // decides when a read ends.
    shell::PageContext context{fx.fileDialogs, fx.interaction, tasks, fx.uiThread, fx.settings, fx.translator, {}, {}};
    merge::MergeWorkspace workspace(fx.folder / "sesioni.json", false);
    auto page = std::make_shared<MergeScreenState>(MergePageKind::pa4x, workspace, context);
    bt::writeMergeFixtureSet(fx.folder / "B.SET", 1, 2);

    struct Case {
        bool shownAtTheEnd;
        bool opened;
    };
    // The hidden page goes first, while SET B is still empty. In the other order the set opened by
    // the shown page would hide whether the late result was dropped.
    for (const Case& c : std::vector<Case>{{false, false}, {true, true}}) {
        fx.fileDialogs.answerNext((fx.folder / "B.SET").string());
        page->openSide(true);
        EXPECT_TRUE(page->busy());
        ASSERT_EQ(tasks.held.size(), 1U);
        // While busy, a second open does nothing.
        page->openSide(true);
        // The second call added no task. Had it done so, runAll would deliver two results for one
        // choice of folder.
        EXPECT_EQ(tasks.held.size(), 1U);
        // Whether the page is shown changes while the read is outstanding, so it has to be looked
        // at when the read ends and not when it starts.
        page->setShown(c.shownAtTheEnd);
        tasks.runAll();
        // Busy ends even when the result is dropped, or a page that was away could not open
        // anything on its return.
        EXPECT_FALSE(page->busy());
        EXPECT_EQ(workspace.setB().document != nullptr, c.opened) << c.shownAtTheEnd;
    }
    // A page that is gone takes no result at all.
    const auto before = workspace.setB().document;
    fx.fileDialogs.answerNext((fx.folder / "B.SET").string());
    page->openSide(true);
    // Drops the test's hold on the page while the read is outstanding. The task's end still runs
    // below, so it must cope with the page being gone and leave the workspace as it was.
    page.reset();
    tasks.runAll();
    EXPECT_EQ(workspace.setB().document, before);
}

} // namespace
} // namespace brovane::merge_screens
