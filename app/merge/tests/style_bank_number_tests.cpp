// Every record a merge writes into a style bank carries the number of that bank: keyboards read the bank byte of
// each record, and a bank file whose records name another bank, or two banks, is a damaged bank.
#include "app/analysis/set_structure_check.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/merge/merge_self_test.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/pad_copy.h"
#include "app/merge/style_bank_ops.h"
#include "app/merge/style_copy_plan.h"
#include "app/merge/tests/workspace_test_support.h"
#include "app/shell/text_helpers.h"
#include "app/shell/user_error.h"
#include "app/style_ops/style_names.h"
#include "app/style_ops/style_templates.h"

#include "testing/numbered_bank_fixtures.h"
#include "testing/pa4x_keyboard_set_fixtures.h"
#include "testing/pa4x_pad_fixtures.h"
#include "testing/scratch_folder.h"
#include "testing/style_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace brovane::merge {
namespace {

namespace fs = std::filesystem;
using formats::KorfItem;

const fs::path kCorpus = fs::path(BROVANE_CORPUS_DIR) / "korg-pa";

// The keyboard-written sets of one model that hold styles.
std::vector<fs::path> styleSetsOf(const std::string& model)
{
    std::vector<fs::path> sets;
    const fs::path folder = kCorpus / "styles" / model;
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_directory())
                sets.push_back(entry.path());
    std::sort(sets.begin(), sets.end());
    return sets;
}

// Bank key -> the bank numbers of every record of that style bank of the set on disk.
std::map<std::string, std::set<int>> bankNumbersOnDisk(const fs::path& set)
{
    std::map<std::string, std::set<int>> numbers;
    const formats::SetDocument reopened = formats::readSetDocument(set);
    EXPECT_TRUE(reopened.warnings.empty()) << reopened.warnings.front();
    for (const formats::StyleBank& bank : reopened.banks) {
        auto& seen = numbers[bank.key];
        for (const KorfItem& style : bank.file.items)
            for (const formats::KorfEntry& entry : style.entries)
                seen.insert(formats::korfRecordBank(entry.record.view()));
    }
    return numbers;
}

// The self-test's merge road over the two sets (SET B's first style bank planned whole into the bank of the same
// name of SET A, applied, undone, redone, planned again, saved, reopened and verified); every check must pass. The
// merged set lies in the work folder; returns the bank copied.
std::string runMergeRoad(const fs::path& a, const fs::path& b, const fs::path& work)
{
    fs::create_directories(work);
    shell::SelfTestRun run;
    addMergeRoadChecks(shell::SelfTestSets{a, b, work}, run, analysis::setStructureForSelfTest);
    EXPECT_TRUE(run.allPassed()) << run.reportText();
    const formats::SetDocument setB = formats::readSetDocument(b);
    for (const formats::StyleBank& bank : setB.banks)
        if (!bank.file.items.empty())
            return bank.key;
    return {};
}

std::optional<formats::KorfContainer> bankOnDisk(const fs::path& set, const std::string& key)
{
    const formats::SetDocument reopened = formats::readSetDocument(set);
    for (const formats::StyleBank& bank : reopened.banks)
        if (formats::pathKey(bank.key) == formats::pathKey(key))
            return bank.file;
    return std::nullopt;
}

TEST(StyleBankNumbers, EveryOrderedPairOfKeyboardWrittenSetsOfOneModelSavesBanksOfOneNumber)
{
    int pairs = 0;
    for (const std::string model : {"pa600", "pa1000"}) {
        const std::vector<fs::path> sets = styleSetsOf(model);
        for (const fs::path& a : sets)
            for (const fs::path& b : sets) {
                if (a == b)
                    continue;
                SCOPED_TRACE(a.filename().string() + " <- " + b.filename().string());
                const auto before = bankNumbersOnDisk(a);
                testing::ScratchFolder scratch;
                const std::string copied = runMergeRoad(a, b, scratch / "work");
                const auto written = bankOnDisk(scratch / "work" / "merged.SET", copied);
                ASSERT_TRUE(written);
                EXPECT_GT(written->items.size(), 1u); // A's own style and the copy
                for (const auto& [key, numbers] : bankNumbersOnDisk(scratch / "work" / "merged.SET")) {
                    // Each keyboard-written bank of SET A has one number; the saved bank keeps it.
                    ASSERT_EQ(before.at(key).size(), 1u) << key;
                    EXPECT_EQ(numbers, before.at(key)) << key;
                }
                ++pairs;
            }
    }
    if (pairs == 0)
        GTEST_SKIP() << "no keyboard-written sets at " << kCorpus;
}

TEST(StyleBankNumbers, ANewBankOfAnEmptySetATakesTheSetsKindAndTheNumberOfItsFileName)
{
    const fs::path soundsOnly = kCorpus / "sounds" / "pa600" / "new.SET";
    if (!fs::is_directory(soundsOnly))
        GTEST_SKIP() << "no keyboard-written sets at " << kCorpus;
    testing::ScratchFolder scratch;
    // A new set, saved as it is: one empty long bank and no other Korg bank, so new banks take the long form.
    const fs::path newSet = scratch / "NEW.SET";
    formats::newEmptySetDocument().saveTo(newSet);
    const std::map<std::string, int> fileNumbers{{"FAVORITE01.STY", 20}, {"USER01.STY", 17}};
    struct EmptyA {
        fs::path folder;
        bool compact;
    };
    // A Pa600 set of Sounds alone has no style bank; its compact Sound banks give new banks the compact form.
    const std::vector<EmptyA> targets{{newSet, false}, {soundsOnly, true}};
    int copies = 0;
    for (const EmptyA& target : targets)
        for (const std::string model : {"pa600", "pa1000"})
            for (const fs::path& b : styleSetsOf(model)) {
                SCOPED_TRACE(target.folder.filename().string() + " <- " + b.filename().string());
                const fs::path work = scratch / ("work" + std::to_string(copies));
                const std::string copied = runMergeRoad(target.folder, b, work);
                const auto written = bankOnDisk(work / "merged.SET", copied);
                ASSERT_TRUE(written);
                EXPECT_EQ(written->fromCompactDirectory, target.compact);
                EXPECT_FALSE(written->items.empty());
                EXPECT_EQ(bankNumbersOnDisk(work / "merged.SET").at(copied), std::set<int>{fileNumbers.at(copied)});
                ++copies;
            }
    EXPECT_GT(copies, 0);
}

// A style whose records carry `bank` in `slot`, of the compact kind.
KorfItem styleOfBank(const std::string& name, int bank, int slot)
{
    testing::StyleFixture fixture;
    fixture.name = name;
    KorfItem style = fixture.item(slot);
    for (auto& entry : style.entries)
        entry.record = formats::SharedBytes(
            formats::patchKorfRecord(entry.record.view(), static_cast<std::uint8_t>(bank), std::nullopt));
    return style;
}

formats::StyleBank bankOf(const std::string& key, const std::vector<int>& numbers)
{
    formats::StyleBank bank{key, formats::emptyKorfContainer(), false};
    for (std::size_t i = 0; i < numbers.size(); ++i)
        bank.file.items.push_back(styleOfBank("S" + std::to_string(i), numbers[i], static_cast<int>(i)));
    return bank;
}

formats::SetDocument setOf(std::vector<formats::StyleBank> banks)
{
    return formats::SetDocument(std::nullopt, "T", "STYLE", std::move(banks), {}, {});
}

TEST(StyleBankNumbers, ABanksNumberIsTheOneItsRecordsShareElseTheMajorityElseItsFileName)
{
    struct Case {
        std::string key;
        std::vector<int> records; // the bank number of each style's records
        std::optional<int> number;
    };
    // The comments name the rule each case shows; the table keeps one case a line.
    // clang-format off
    const std::vector<Case> cases{
        {"FAVORITE01.STY", {20, 20}, 20},
        {"FAVORITE01.STY", {25}, 25},           // the records' own number holds over the file name
        {"FAVORITE01.STY", {20, 25, 25}, 25},   // disagreeing records: the majority
        {"FAVORITE01.STY", {25, 20}, 20},       // a tie: the file name's number when it is among the tied
        {"FAVORITE01.STY", {27, 23}, 23},       // else the lowest
        {"FAVORITE03.STY", {}, 22},
        {"user02.sty", {}, 18},
        {"MINE.STY", {}, std::nullopt},
        {"MINE.STY", {30, 30, 31}, 30},
        {"SOUND/USERDK01.PCG", {}, 11},         // a Sound bank without records: its USER bank
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + " with " + std::to_string(c.records.size()) + " styles");
        EXPECT_EQ(bankNumberFor(bankOf(c.key, c.records)), c.number);
    }
}

TEST(StyleBankNumbers, APlacedStyleTakesTheBanksNumberAndTheRecordsItMeetsStayAsTheyAre)
{
    // A bank whose records already disagree: one style says 25, two say 20.
    formats::SetDocument set = setOf({bankOf("FAVORITE01.STY", {20, 25, 20})});
    formats::StyleBank& bank = set.banks.front();
    const formats::ByteVector minority = bank.file.itemAtSlot(1)->entries.front().record.toVector();

    const KorfItem incoming = styleOfBank("Copied", 25, 0);
    putStyleInBank(set, bank, incoming, 5);
    putStyleInBank(set, bank, style_ops::newStyleTemplateV4(), 6); // long records, made for bank 17
    for (const int slot : {5, 6})
        for (const formats::KorfEntry& entry : bank.file.itemAtSlot(slot)->entries) {
            EXPECT_EQ(formats::korfRecordBank(entry.record.view()), 20) << slot;
            EXPECT_EQ(formats::korfRecordSlot(entry.record.view()), slot);
            EXPECT_EQ(formats::hasKorfCheckWord(entry.record.view()), slot == 6);
            EXPECT_TRUE(!formats::hasKorfCheckWord(entry.record.view()) ||
                        formats::korfRecordCheckWordMatches(entry.record.view()));
        }
    EXPECT_EQ(bank.file.itemAtSlot(1)->entries.front().record.toVector(), minority);

    // A style that already holds the number and the slot keeps its very entries; an edit in place keeps its byte.
    const KorfItem placed = *bank.file.itemAtSlot(5);
    const KorfItem again = styleAtPlace(placed, 20, 5);
    EXPECT_TRUE(again.entries.front().record.isSameSliceAs(placed.entries.front().record));
    putStyleAtSlot(bank.file, *bank.file.itemAtSlot(1), 1);
    EXPECT_EQ(bank.file.itemAtSlot(1)->entries.front().record.toVector(), minority);
}

TEST(StyleBankNumbers, RecordsThatDisagreeWithTheirBankAreListedWithFileAndSlot)
{
    const formats::StyleBank disagreeing = bankOf("FAVORITE01.STY", {20, 25, 20});
    EXPECT_EQ(bankNumberDisagreements(disagreeing.file, "STYLE/FAVORITE01.STY"),
              (std::vector<std::string>{"STYLE/FAVORITE01.STY/2 \"S1\": banka 25 në vend të 20",
                                        "STYLE/FAVORITE01.STY/2 \"S1\": banka 25 në vend të 20"}));
    EXPECT_TRUE(bankNumberDisagreements(bankOf("USER01.STY", {17, 17}).file, "USER01.STY").empty());

    // Written over a bank that already disagreed: its own records are kept as they are, only new ones must agree.
    formats::SetDocument set = setOf({disagreeing});
    formats::StyleBank& written = set.banks.front();
    putStyleInBank(set, written, styleOfBank("New", 25, 0), 5);
    EXPECT_TRUE(misnumberedRecords(&disagreeing.file, written.file, "FAVORITE01.STY").empty());
    putStyleAtSlot(written.file, styleOfBank("Stray", 25, 0), 6); // a copy that kept its source's number
    const auto stray = misnumberedRecords(&disagreeing.file, written.file, "FAVORITE01.STY");
    ASSERT_EQ(stray.size(), 2u); // both records of the style
    EXPECT_EQ(stray.front(), "FAVORITE01.STY/7 \"Stray\": banka 25 në vend të 20");
    // A bank that did not exist before answers to its file name, else to its own records.
    EXPECT_EQ(misnumberedRecords(nullptr, bankOf("FAVORITE02.STY", {21}).file, "FAVORITE02.STY").size(), 0u);
    EXPECT_EQ(misnumberedRecords(nullptr, bankOf("FAVORITE02.STY", {20}).file, "FAVORITE02.STY").size(), 2u);
    EXPECT_EQ(misnumberedRecords(nullptr, bankOf("MINE.STY", {30, 30, 31}).file, "MINE.STY").size(), 2u);
}

TEST(StyleBankNumbers, MovesAndNewStylesOfTheWorkspaceTakeTheNumberOfTheBankTheyLandIn)
{
    test::OpenedSet set(2, 2);
    // The fixture's banks all say 17; USER02.STY is given the number of its name to tell the banks apart.
    auto& user02 = *findBank(set.a(), "USER02.STY");
    for (KorfItem& style : user02.file.items)
        style = styleAtPlace(style, 18, style.slot());
    set.workspace.moveStyle("USER01.STY", 0, "USER02.STY", 9);
    set.workspace.moveStyle("USER01.STY", 1, "USER02.STY", 0); // a swap: USER02's style goes back to USER01
    set.workspace.moveStyle("USER02.STY", 9, "FAVORITE02.STY", 3);
    set.workspace.addStyle("USER03.STY", 7, style_ops::newStyleTemplateV4(), "Stil i ri");

    const std::map<std::string, int> expected{
        {"USER01.STY", 17}, {"USER02.STY", 18}, {"FAVORITE02.STY", 21}, {"USER03.STY", 19}};
    for (const auto& [key, number] : expected) {
        const formats::StyleBank* bank = findBank(set.a(), key);
        ASSERT_NE(bank, nullptr) << key;
        EXPECT_FALSE(bank->file.items.empty()) << key;
        for (const KorfItem& style : bank->file.items)
            for (const formats::KorfEntry& entry : style.entries)
                EXPECT_EQ(formats::korfRecordBank(entry.record.view()), number) << key << "/" << style.slot();
    }
}

TEST(StyleBankNumbers, ACopiedPadTakesTheNumberOfThePadBankItLandsIn)
{
    const auto bankOfPads = [](const std::vector<testing::FixturePad>& pads, std::uint8_t number) {
        return formats::readKorfContainer(formats::SharedBytes(testing::pa4xPadBank(pads, number)));
    };
    // SET B's USER01.PAD says 25 (as if saved under another name); SET A's USER01.PAD says 20, its USER02.PAD is new.
    const PadBanks b{{"PAD/USER01.PAD", bankOfPads({{"Fresh", 1}}, 25)},
                     {"PAD/USER02.PAD", bankOfPads({{"Other", 4}}, 25)}};
    const PadBanks a{{"PAD/USER01.PAD", bankOfPads({{"Own", 0}}, 20)}};
    const PadCopyPlan plan = planPadCopy(a, b, {{"PAD/USER01.PAD", 1}, {"PAD/USER02.PAD", 4}}, nullptr);
    ASSERT_TRUE(plan.problems.empty());
    const auto files = plan.apply(a, b);
    for (const auto& [file, number] : std::map<std::string, int>{{"PAD/USER01.PAD", 20}, {"PAD/USER02.PAD", 21}}) {
        const formats::KorfListing listing = formats::readKorfListing(files.at(file));
        ASSERT_FALSE(listing.entries.empty()) << file;
        for (const formats::KorfEntry& entry : listing.entries) {
            EXPECT_EQ(formats::korfRecordBank(entry.record.view()), number) << file;
            EXPECT_TRUE(formats::korfRecordCheckWordMatches(entry.record.view())) << file;
        }
    }
}

// The number every record of the bank carries; -1 for a bank without records or of several numbers.
int numberOfBank(const formats::SetDocument& set, const std::string& key)
{
    const formats::StyleBank* bank = findBank(set, key);
    std::set<int> numbers;
    if (bank != nullptr)
        for (const KorfItem& style : bank->file.items)
            for (const formats::KorfEntry& entry : style.entries)
                numbers.insert(formats::korfRecordBank(entry.record.view()));
    return numbers.size() == 1 ? *numbers.begin() : -1;
}

KorfItem longStyle(const std::string& name, int)
{
    return style_ops::renameStyle(style_ops::newStyleTemplateV4(), name);
}

TEST(StyleBankNumbers, ACopiedBanksNumberIsItsTableNumberElseTheLowestNoOtherBankHolds)
{
    using testing::NumberedBank;
    const formats::SetDocument pa700 = testing::pa700LikeSet();
    const std::vector<NumberedBank> pa600{{"FAVORITE01.STY", 20}, {"USER01.STY", 17}};
    const std::vector<NumberedBank> lowestTaken{
        {"USER01.STY", 17}, {"USER02.STY", 18}, {"USER03.STY", 19}, {"FAVORITE01.STY", 20}, {"FAVORITE02.STY", 21}};
    struct Case {
        std::string what;
        std::vector<NumberedBank> a;
        bool compact;
        std::string source; // a bank of the Pa700-like set
        std::string target;
        std::optional<int> number;             // none: the copy is refused
        std::vector<std::string> sharing = {}; // styleBankNumberClashes after the copy: the table bank keeps its number
    };
    const std::vector<Case> cases{
        // USER02 .. USER03 and FAVORITE02 .. FAVORITE10 are free but kept for the banks of those names.
        {"outside the table, compact", pa600, true, "USER12.STY", "USER12.STY", 30},
        {"outside the table, long", pa600, false, "USER12.STY", "USER12.STY", 30},
        {"the lowest numbers taken", lowestTaken, true, "USER07.STY", "USER07.STY", 30},
        {"in the table and free", pa600, true, "USER02.STY", "USER02.STY", 18},
        {"in the table, held by a bank outside it",
         {{"FAVORITE01.STY", 20}, {"USER09.STY", 18}},
         true,
         "USER02.STY",
         "USER02.STY",
         18,
         {"18: USER02.STY, USER09.STY"}},
        {"in the table, held by a keyboard-written bank",
         {{"FAVORITE01.STY", 25}},
         true,
         "USER12.STY",
         "FAVORITE06.STY",
         25,
         {"25: FAVORITE01.STY, FAVORITE06.STY"}},
        {"a Pa700's USER07 holds FAVORITE04's number",
         {{"USER01.STY", 17}, {"USER07.STY", 23}, {"USER08.STY", 24}},
         true,
         "USER12.STY",
         "FAVORITE04.STY",
         23,
         {"23: FAVORITE04.STY, USER07.STY"}},
        {"no bank name at all", pa600, true, "USER12.STY", "NOTES.STY", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        formats::SetDocument a =
            c.compact ? testing::numberedStyleSet(c.a) : testing::numberedStyleSet(c.a, false, longStyle);
        std::map<std::string, formats::ByteVector> before;
        for (const formats::StyleBank& bank : a.banks)
            before[bank.key] = bank.file.encode();
        StyleMarks marks;
        const StyleCopyPlan plan = planStyleCopy(a, pa700, c.source, {0}, c.target, marks);
        if (!c.number) {
            EXPECT_EQ(plan.problems, std::vector<std::string>{"Emër banke i pavlefshëm: " + c.target});
            EXPECT_THROW(putStyleInBank(a, bankFor(a, c.target), testing::smallCompactStyle("X", 1), 0),
                         shell::UserError);
            continue;
        }
        ASSERT_TRUE(plan.problems.empty()) << plan.problemsText();
        // A shared number is said before the copy, naming the bank that already holds it.
        const bool warned = std::any_of(plan.warnings.begin(), plan.warnings.end(), [&](const std::string& w) {
            return w.starts_with(c.target + " merr numrin e vet " + std::to_string(*c.number) + ", ");
        });
        EXPECT_EQ(warned, !c.sharing.empty()) << shell::joined(plan.warnings, "; ");
        applyStyleCopyPlan(a, plan, marks);
        EXPECT_EQ(numberOfBank(a, c.target), *c.number);
        EXPECT_EQ(findBank(a, c.target)->file.fromCompactDirectory, c.compact);
        EXPECT_EQ(styleBankNumberClashes(a), c.sharing);
        for (const auto& [key, bytes] : before) // existing records are never rewritten
            EXPECT_EQ(findBank(a, key)->file.encode(), bytes) << key;
    }
}

TEST(StyleBankNumbers, NoBankIsMadeWhereTheSetKeepsAStyleBankItCouldNotRead)
{
    formats::SetDocument a = testing::numberedStyleSet({{"USER01.STY", 17}});
    const std::string folder = a.styleFolderName.empty() ? "" : a.styleFolderName + "/";
    a.files.push_back(testing::korfFileRef(folder + "user02.sty")); // kept as it was: it did not read
    StyleMarks marks;
    const StyleCopyPlan plan = planStyleCopy(a, testing::pa700LikeSet(), "USER02.STY", {0}, "USER02.STY", marks);
    EXPECT_EQ(plan.problems, std::vector<std::string>{"USER02.STY e setit nuk lexohet si bankë stilesh; mbetet siç "
                                                      "është dhe asgjë nuk vendoset aty."});
    EXPECT_THROW(bankFor(a, "USER02.STY"), shell::UserError);
    EXPECT_EQ(a.banks.size(), 1u);
    EXPECT_EQ(newBankKey(a), "USER03.STY");
}

TEST(StyleBankNumbers, ClashesNameTheSharedNumberAndItsBanksInBankOrder)
{
    using testing::NumberedBank;
    EXPECT_TRUE(styleBankNumberClashes(testing::pa700LikeSet()).empty());
    const formats::SetDocument shared = testing::numberedStyleSet(
        {{"FAVORITE01.STY", 25}, {"USER09.STY", 25}, {"USER01.STY", 17}, {"USER03.STY", 17}, {"USER02.STY", 18}});
    EXPECT_EQ(styleBankNumberClashes(shared),
              (std::vector<std::string>{"17: USER01.STY, USER03.STY", "25: FAVORITE01.STY, USER09.STY"}));
}

std::string reportOfRoad(const formats::SetDocument& a, const formats::SetDocument& b, const fs::path& scratch,
                         bool& passed)
{
    fs::create_directories(scratch / "work");
    a.saveTo(scratch / "A.SET");
    b.saveTo(scratch / "B.SET");
    shell::SelfTestRun run;
    addMergeRoadChecks(shell::SelfTestSets{scratch / "A.SET", scratch / "B.SET", scratch / "work"}, run,
                       analysis::setStructureForSelfTest);
    passed = run.allPassed();
    return run.reportText();
}

TEST(StyleBankNumbers, TheSelfTestPassesABankFromOutsideTheTableAndWarnsOfInputsThatAlreadyShareANumber)
{
    using testing::NumberedBank;
    testing::ScratchFolder scratch;
    bool passed = false;
    // SET B is a USER12.STY alone, as a Pa700 wrote it (28) and as a converter that gave banks outside the table
    // FAVORITE01's number left it (20): the road copies it into a new bank of SET A, which takes 30 either way, the
    // first number no name of the table owns.
    for (const int number : {28, 20}) {
        const fs::path folder = scratch / ("from" + std::to_string(number));
        const std::string clean = reportOfRoad(testing::numberedStyleSet({{"FAVORITE01.STY", 20}, {"USER01.STY", 17}}),
                                               testing::numberedStyleSet({{"USER12.STY", number}}), folder, passed);
        EXPECT_TRUE(passed) << clean;
        EXPECT_EQ(clean.find("WARN"), std::string::npos) << clean;
        EXPECT_EQ(numberOfBank(formats::readSetDocument(folder / "work" / "merged.SET"), "USER12.STY"), 30);
    }
    const formats::SetDocument b = testing::numberedStyleSet({{"USER12.STY", 28}});

    // SET A's own banks share 25 as a keyboard wrote them: a WARN naming SET A, kept as it is, no FAIL.
    const formats::SetDocument sharing = testing::numberedStyleSet({{"FAVORITE01.STY", 25}, {"FAVORITE06.STY", 25}});
    const std::string warned = reportOfRoad(sharing, b, scratch / "sharing", passed);
    EXPECT_TRUE(passed) << warned;
    EXPECT_NE(warned.find("WARN  structure SET A: A.SET: banka stilesh me të njëjtin numër 25: FAVORITE01.STY, "
                          "FAVORITE06.STY"),
              std::string::npos)
        << warned;
    const formats::SetDocument merged = formats::readSetDocument(scratch / "sharing" / "work" / "merged.SET");
    EXPECT_EQ(numberOfBank(merged, "FAVORITE01.STY"), 25);
    EXPECT_EQ(numberOfBank(merged, "FAVORITE06.STY"), 25);
    EXPECT_EQ(numberOfBank(merged, "USER12.STY"), 30);
}

// One rule for the merge and the self-test's check of it: a table bank takes its own number, and a number that a
// bank of SET A outside the table already held is shared with a WARN, not a FAIL; a sharing the merge made itself
// fails.
TEST(StyleBankNumbers, TheSelfTestFollowsTheMergesRuleForATableBankWhoseNumberSetAHolds)
{
    using testing::NumberedBank;
    struct Case {
        std::string what;
        std::vector<NumberedBank> a;
        std::vector<NumberedBank> b;
        std::string copied;
        int number;
        std::string warned; // a WARN line the report holds, "" for none
    };
    std::vector<NumberedBank> pa700Tail{{"USER01.STY", 17}};
    for (int n = 7; n <= 12; ++n)
        pa700Tail.push_back({"USER" + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".STY", 16 + n});
    const std::vector<Case> cases{
        {"FAVORITE04 into a Pa700's USER07..12 at 23..28",
         pa700Tail,
         {{"FAVORITE04.STY", 23}},
         "FAVORITE04.STY",
         23,
         "WARN  reopen and verify the merged set: banka stilesh me të njëjtin numër 23: FAVORITE04.STY, USER07.STY"},
        {"FAVORITE09, the last one the Pa700 holds",
         pa700Tail,
         {{"FAVORITE09.STY", 28}},
         "FAVORITE09.STY",
         28,
         "WARN  reopen and verify the merged set: banka stilesh me të njëjtin numër 28: FAVORITE09.STY, USER12.STY"},
        {"FAVORITE10, free", pa700Tail, {{"FAVORITE10.STY", 29}}, "FAVORITE10.STY", 29, ""},
        {"USER02, free in a Pa600's set",
         {{"FAVORITE01.STY", 20}, {"USER01.STY", 17}},
         {{"USER02.STY", 18}},
         "USER02.STY",
         18,
         ""},
    };
    testing::ScratchFolder scratch;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = scratch / ("case" + std::to_string(index++));
        bool passed = false;
        const std::string report =
            reportOfRoad(testing::numberedStyleSet(c.a), testing::numberedStyleSet(c.b), folder, passed);
        EXPECT_TRUE(passed) << report;
        EXPECT_EQ(report.find("FAIL"), std::string::npos) << report;
        const formats::SetDocument merged = formats::readSetDocument(folder / "work" / "merged.SET");
        EXPECT_EQ(numberOfBank(merged, c.copied), c.number);
        for (const NumberedBank& own : c.a) // SET A's banks keep their numbers
            EXPECT_EQ(numberOfBank(merged, own.file), own.number) << own.file;
        if (c.warned.empty())
            EXPECT_EQ(report.find("WARN"), std::string::npos) << report;
        else
            EXPECT_NE(report.find(c.warned), std::string::npos) << report;
    }
}

TEST(StyleBankNumbers, ABankOutsideTheTableNeverTakesANumberATableNameOwnsInEitherOrder)
{
    using testing::NumberedBank;
    const formats::SetDocument pa700 = testing::pa700LikeSet();
    struct Case {
        std::string what;
        std::vector<NumberedBank> a;
        std::vector<std::string> copied; // banks of the Pa700-like set, copied one after the other into new banks
        std::map<std::string, int> numbers;
    };
    const std::vector<Case> cases{
        {"outside first, then the table bank",
         {{"USER01.STY", 17}},
         {"USER12.STY", "USER02.STY"},
         {{"USER01.STY", 17}, {"USER12.STY", 30}, {"USER02.STY", 18}}},
        {"the table bank first, then outside",
         {{"USER01.STY", 17}},
         {"USER02.STY", "USER12.STY"},
         {{"USER01.STY", 17}, {"USER02.STY", 18}, {"USER12.STY", 30}}},
        {"two outside, then the table's last",
         {{"FAVORITE01.STY", 20}},
         {"USER07.STY", "USER08.STY", "USER03.STY"},
         {{"FAVORITE01.STY", 20}, {"USER07.STY", 30}, {"USER08.STY", 31}, {"USER03.STY", 19}}},
        {"an outside bank already at 30",
         {{"USER01.STY", 17}, {"USER09.STY", 30}},
         {"USER12.STY", "USER02.STY"},
         {{"USER09.STY", 30}, {"USER12.STY", 31}, {"USER02.STY", 18}}},
    };
    testing::ScratchFolder scratch;
    int run = 0;
    for (const Case& c : cases) {
        for (const bool compact : {true, false}) { // the Pa1000's banks and the Pa4X's
            SCOPED_TRACE(c.what + (compact ? ", compact" : ", long"));
            formats::SetDocument a =
                compact ? testing::numberedStyleSet(c.a) : testing::numberedStyleSet(c.a, false, longStyle);
            for (const std::string& bank : c.copied) {
                StyleMarks marks;
                const StyleCopyPlan plan = planStyleCopy(a, pa700, bank, {0}, bank, marks);
                ASSERT_TRUE(plan.problems.empty()) << plan.problemsText();
                applyStyleCopyPlan(a, plan, marks);
            }
            for (const auto& [bank, number] : c.numbers)
                EXPECT_EQ(numberOfBank(a, bank), number) << bank;
            // The program's own checks of the saved set: no shared number, and every new bank's records carry the
            // number its name gives, or for a name outside the table the one its records share.
            const fs::path folder = scratch / ("set" + std::to_string(run++));
            a.saveTo(folder);
            const formats::SetDocument saved = formats::readSetDocument(folder);
            EXPECT_TRUE(styleBankNumberClashes(saved).empty()) << styleBankNumberClashes(saved).front();
            for (const formats::StyleBank& bank : saved.banks) {
                EXPECT_EQ(misnumberedRecords(nullptr, bank.file, bank.key), std::vector<std::string>{}) << bank.key;
                EXPECT_EQ(bankNumberDisagreements(bank.file, bank.key), std::vector<std::string>{}) << bank.key;
            }
            for (const analysis::RawIntegrityIssue& issue : analysis::checkSetStructure(saved))
                EXPECT_EQ(issue.text.find("bank"), std::string::npos) << issue.textForm();
        }
    }
}

} // namespace
} // namespace brovane::merge
