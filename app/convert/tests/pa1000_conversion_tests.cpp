// The Pa4X ⇄ Pa1000 style-set conversion: banks keep their names and styles their slots and music both ways, the
// progress runs from 0 to the total, a bank the planner refuses stays out with its reason, and the new set is
// written whole into a folder that did not exist, or not at all.
#include "app/convert/pa1000_conversion.h"

#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/set_style.h"
#include "app/formats/style_events.h"
#include "app/merge/style_bank_ops.h"

#include "testing/numbered_bank_fixtures.h"
#include "testing/scratch_folder.h"
#include "testing/style_fixtures.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

namespace brovane::convert {
namespace {

namespace fs = std::filesystem;
namespace bt = brovane::testing;

// The key drives both the tempo and the notes, so styles built from different keys can be told
// apart after a conversion. Key 40 gives tempo 90 and notes 40 and 47; key 41 gives tempo 91 and
// notes 41 and 48.
bt::StyleFixture musicStyle(const std::string& name, int key)
{
    bt::StyleFixture fixture{.name = name};
    fixture.tempo = 90 + key % 40;
    fixture.patterns = {
        {0x0200, 1536, {bt::styleNoteOn(0, key, 100), bt::styleNoteOff(192, key)}},
        {0x0300, 1152, {bt::styleNoteOn(384, key + 7, 80), bt::styleNoteOff(768, key + 7)}},
    };
    // The two elements differ on purpose: the first has one chord variation, the second has two
    // and its own meter byte. Its 1152 is three quarters of the first element's 1536, in line with
    // 3/4. A conversion that mixed up elements or chord variations would change the result of
    // notesOf.
    bt::FixtureElement var1;
    var1.chordVariations = {{1536, {{0, 0, 1}}}};
    bt::FixtureElement var2;
    var2.meterByte = 26; // 3/4
    var2.chordVariations = {{1152, {{1, 2, 2}}}, {1152, {{2, 3, 2}, {1, 2, 2}}}};
    fixture.elements[0] = var1;
    fixture.elements[1] = var2;
    return fixture;
}

// A set in memory whose banks hold the given (name, slot) styles, long or compact.
formats::SetDocument setWith(const std::vector<std::pair<std::string, std::vector<std::pair<std::string, int>>>>& banks,
                             bool compact)
{
    // The banks that come with a new document are cleared, so the set holds exactly the banks the
    // caller lists, in that order.
    formats::SetDocument set = formats::newEmptySetDocument();
    set.banks.clear();
    int key = 40;
    for (const auto& [file, styles] : banks) {
        set.banks.push_back(formats::StyleBank{file, formats::emptyKorfContainer(), true});
        // This reference is good only until the next push_back, which may move the banks; it is
        // taken afresh in each round.
        formats::StyleBank& bank = set.banks.back();
        // The directory form is what makes the set count as one model or the other: the tests
        // below see a long set convert to Pa1000 and a compact one to Pa4X.
        formats::setKorfDirectoryForm(bank.file, compact);
        for (const auto& [name, slot] : styles)
            merge::putStyleInBank(set, bank, musicStyle(name, key++).item(slot), slot);
    }
    return set;
}

using Notes = std::map<std::tuple<int, int, int>, std::vector<std::tuple<std::int64_t, int, int>>>;

// Flattens a style into what sounds where: the map is keyed by element, chord variation and track,
// and each entry holds absolute tick, event kind and note number. Pattern numbers are left out, so
// two styles that store their patterns in a different order still compare equal if they play the
// same. Velocity is not compared.
Notes notesOf(const formats::KorfItem& item)
{
    // Pattern references count from 1, hence the minus one below. A reference to 0 or past the
    // last pattern makes at() throw instead of reading a wrong pattern.
    const formats::SetStyle style = formats::decodeSetStyle(item);
    Notes notes;
    for (const auto& element : style.elements)
        for (const auto& cv : element.chordVariations)
            for (const auto& ref : cv.refs)
                for (const auto& event : style.patterns.at(static_cast<std::size_t>(ref.pattern - 1)).data.events)
                    if (event.kind == formats::kStyleKindNoteOn || event.kind == formats::kStyleKindNoteOff)
                        notes[{element.index, cv.number, ref.track}].emplace_back(ref.start + event.tick, event.kind,
                                                                                  event.data[0]);
    return notes;
}

// Every style of `expected` is in `actual` at the same bank and slot with its name, tempo, meters and notes.
void expectSameStyles(const formats::SetDocument& actual, const formats::SetDocument& expected)
{
    // Equal totals, together with finding each expected style, rule out extra styles in the actual
    // set. Empty banks do not count, so one may be missing. A failed ASSERT leaves only this
    // helper; the calling test goes on.
    ASSERT_EQ(actual.styleCount(), expected.styleCount());
    for (const formats::StyleBank& bank : expected.banks)
        for (const formats::KorfItem& style : bank.file.items) {
            SCOPED_TRACE(bank.key + "/" + std::to_string(style.slot()));
            // Banks are looked up by key, not by position, because a conversion can leave banks
            // out and so shift the rest.
            const formats::StyleBank* other = merge::findBank(actual, bank.key);
            ASSERT_NE(other, nullptr);
            const formats::KorfItem* found = other->file.itemAtSlot(style.slot());
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(merge::styleName(*found), merge::styleName(style));
            const formats::SetStyle a = formats::decodeSetStyle(style);
            const formats::SetStyle b = formats::decodeSetStyle(*found);
            EXPECT_EQ(b.tempo(), a.tempo());
            for (std::size_t e = 0; e < 15; ++e)
                EXPECT_EQ(b.elements[e].meterByte, a.elements[e].meterByte) << e;
            EXPECT_EQ(notesOf(*found), notesOf(style));
            // Without this check two styles that both lost all their notes would pass as equal.
            EXPECT_FALSE(notesOf(*found).empty());
        }
}

TEST(Pa1000Conversion, EmptyBankIsTheLongEmptyBankWithACompactDirectory)
{
    const formats::ByteVector compact = emptyPa1000StyleBank().encode();
    formats::ByteVector expected = formats::emptyKorfContainer().encode();
    // This must hold before the fixed offsets below are read, and it shows that the compact form
    // does not change the size of an empty bank.
    ASSERT_EQ(compact.size(), expected.size());
    const formats::ByteVector head{0x01, 0x00, 0x01, 0x14};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), compact.begin()));
    const formats::ByteVector korf{'K', 'O', 'R', 'F'};
    EXPECT_TRUE(std::equal(korf.begin(), korf.end(), compact.begin() + 8 + 15)); // header bytes 15..18
    // The directory head follows the 8-byte root head and the 20-byte header.
    EXPECT_EQ(compact[28], 0x05);
    // Byte 29 tells the forms apart: 0 for compact, 1 for long. Setting it to 0 in the long bank
    // and then comparing everything proves that no other byte differs.
    EXPECT_EQ(compact[29], 0x00);
    EXPECT_EQ(expected[29], 0x01);
    expected[29] = 0x00;
    EXPECT_EQ(compact, expected);
    EXPECT_TRUE(formats::readKorfContainer(formats::SharedBytes(compact)).fromCompactDirectory);

    // A new set has no path yet and its one bank is not marked as changed, so it starts out with
    // nothing to save.
    const formats::SetDocument set = newEmptyPa1000SetDocument();
    EXPECT_FALSE(set.path.has_value());
    EXPECT_EQ(set.name, "SET i ri");
    EXPECT_EQ(set.styleFolderName, "STYLE");
    ASSERT_EQ(set.banks.size(), 1u);
    EXPECT_EQ(set.banks[0].key, "USER01.STY");
    EXPECT_FALSE(set.banks[0].changed);
    EXPECT_TRUE(set.banks[0].file.fromCompactDirectory);
    EXPECT_TRUE(set.files.empty());
    EXPECT_TRUE(set.warnings.empty());
}

TEST(Pa1000Conversion, APa4xSetBecomesAPa1000SetOnDiskAndComesBack)
{
    // Keys are handed out across banks, so Polka gets 40, Waltz 41 and Swing 42. The empty bank
    // sits in the middle to show that skipping it disturbs neither the progress nor the banks
    // after it.
    const formats::SetDocument source = setWith(
        {{"USER01.STY", {{"Polka", 0}, {"Waltz", 3}}}, {"FAVORITE01.STY", {}}, {"USER02.STY", {{"Swing", 5}}}}, false);
    std::vector<std::tuple<int, int, std::string>> progress;
    const auto record = [&](int done, int total, const std::string& name) { progress.emplace_back(done, total, name); };

    const Pa1000ConversionResult there = convertPa4xPa1000Set(source, record);
    EXPECT_TRUE(there.toPa1000);
    EXPECT_EQ(there.styleCount, 3);
    EXPECT_TRUE(there.messages.empty());
    // Each bank is announced before its work with the number of styles already done: 0 before
    // USER01, 2 after its two styles, then 3 with an empty name as the closing call.
    EXPECT_EQ(progress,
              (std::vector<std::tuple<int, int, std::string>>{{0, 3, "USER01.STY"}, {2, 3, "USER02.STY"}, {3, 3, ""}}));
    ASSERT_EQ(there.newSet.banks.size(), 2u); // the empty FAVORITE01 bank does not travel
    for (const formats::StyleBank& bank : there.newSet.banks)
        EXPECT_TRUE(bank.file.fromCompactDirectory) << bank.key;
    expectSameStyles(there.newSet, source);

    bt::ScratchFolder scratch;
    const fs::path target = pa1000ConversionTarget(scratch.path(), "Mine", true);
    EXPECT_EQ(target.filename(), "Mine Pa1000.SET");
    EXPECT_TRUE(writeConvertedSet(there, target));
    // Reading the set back from disk makes the checks cover the written bytes, not just the set in
    // memory.
    const formats::SetDocument written = formats::readSetDocument(target);
    for (const formats::StyleBank& bank : written.banks)
        EXPECT_TRUE(bank.file.fromCompactDirectory) << bank.key;
    expectSameStyles(written, source);

    // The recorder appends to this same vector, so the calls of the first conversion have to go
    // before front() is checked.
    progress.clear();
    // No direction is passed in; it follows from the source, here the set as it was read from
    // disk.
    const Pa1000ConversionResult back = convertPa4xPa1000Set(written, record);
    EXPECT_FALSE(back.toPa1000);
    EXPECT_EQ(back.styleCount, 3);
    EXPECT_EQ(progress.front(), std::make_tuple(0, 3, std::string("USER01.STY")));
    EXPECT_EQ(progress.back(), std::make_tuple(3, 3, std::string()));
    for (const formats::StyleBank& bank : back.newSet.banks)
        EXPECT_FALSE(bank.file.fromCompactDirectory) << bank.key;
    expectSameStyles(back.newSet, source);

    const fs::path backTarget = pa1000ConversionTarget(scratch.path(), "Mine", false);
    EXPECT_EQ(backTarget.filename(), "Mine Pa4X.SET");
    // get() waits for the background write and rethrows its exception, so the folder is complete
    // before it is read in the next line.
    EXPECT_TRUE(writeConvertedSetInBackground(back, backTarget).get());
    expectSameStyles(formats::readSetDocument(backTarget), source);
}

// Bank key -> the one number all its records carry (-1 when they disagree).
std::map<std::string, int> bankNumbersOf(const formats::SetDocument& set)
{
    // The numbers are collected from every record of every style. A bank without styles has none
    // to collect and therefore also gives -1.
    std::map<std::string, int> numbers;
    for (const formats::StyleBank& bank : set.banks) {
        std::set<int> seen;
        for (const formats::KorfItem& style : bank.file.items)
            for (const formats::KorfEntry& entry : style.entries)
                seen.insert(formats::korfRecordBank(entry.record.view()));
        numbers[bank.key] = seen.size() == 1 ? *seen.begin() : -1;
    }
    return numbers;
}

TEST(Pa1000Conversion, BanksOutsideTheTableTakeNumbersNoOtherBankHoldsBothWays)
{
    // USER04..USER12 lie outside the table: each takes the lowest number no bank before it holds and no name of the
    // table owns (FAVORITE01..FAVORITE10 own 20..29).
    std::map<std::string, int> pa700Numbers;
    // USER01 to USER03 give 17 to 19. From USER04 on the numbers jump over 20..29, so USER04 gives
    // 30 and USER12 gives 38.
    for (int n = 1; n <= 12; ++n)
        pa700Numbers[(n < 10 ? "USER0" : "USER") + std::to_string(n) + ".STY"] = n <= 3 ? 16 + n : 26 + n;
    struct Case {
        std::string what;
        formats::SetDocument source;
        std::map<std::string, int> numbers;
    };
    // In the second case USER07 and USER08 come in with 23 and 24. No other bank in the set holds
    // these, but they lie in the range the FAVORITE names own, so the two move to 30 and 31.
    const std::vector<Case> cases{
        {"a Pa700-like set", bt::pa700LikeSet(), pa700Numbers},
        {"stray and table banks",
         bt::numberedStyleSet({{"FAVORITE01.STY", 20},
                               {"USER01.STY", 17},
                               {"USER07.STY", 23},
                               {"USER08.STY", 24},
                               {"FAVORITE03.STY", 22}}),
         {{"FAVORITE01.STY", 20}, {"FAVORITE03.STY", 22}, {"USER01.STY", 17}, {"USER07.STY", 30}, {"USER08.STY", 31}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Pa1000ConversionResult there = convertPa4xPa1000Set(c.source);
        EXPECT_FALSE(there.toPa1000);
        EXPECT_TRUE(there.messages.empty());
        EXPECT_EQ(bankNumbersOf(there.newSet), c.numbers);
        // The way back starts from the numbers already assigned and must leave them as they are; a
        // second renumbering would show up here.
        const Pa1000ConversionResult back = convertPa4xPa1000Set(there.newSet);
        EXPECT_TRUE(back.toPa1000);
        EXPECT_EQ(bankNumbersOf(back.newSet), c.numbers);
        EXPECT_TRUE(merge::styleBankNumberClashes(back.newSet).empty());
    }
}

TEST(Pa1000Conversion, ABankTheStylePlannerRefusesStaysOutWithItsReason)
{
    formats::SetDocument source = setWith({{"USER01.STY", {{"Polka", 0}}}, {"USER02.STY", {{"Swing", 1}}}}, true);
    // A name the Pa4X refuses: the conversion of that style fails, and with it the plan of its bank.
    merge::putStyleInBank(source, source.banks[1], musicStyle("K\xC3\xABng\xC3\xAB", 60).item(2), 2);

    const Pa1000ConversionResult result = convertPa4xPa1000Set(source);
    // Swing could be converted, but it shares USER02 with the refused style and stays out with it,
    // so only Polka is counted.
    EXPECT_FALSE(result.toPa1000);
    EXPECT_EQ(result.styleCount, 1);
    ASSERT_EQ(result.newSet.banks.size(), 1u);
    EXPECT_EQ(result.newSet.banks[0].key, "USER01.STY");
    ASSERT_EQ(result.messages.size(), 1u);
    // rfind with position 0 is a prefix test: the style name and the direction are fixed, the
    // reason inside the parentheses is left open. In the literal the hex escape ends at the n; a
    // hex digit in its place would be read as part of the escape.
    EXPECT_EQ(result.messages[0].rfind("\"K\xC3\xABng\xC3\xAB\": konvertimi Pa1000 → Pa4X dështoi (", 0), 0u)
        << result.messages[0];
}

TEST(Pa1000Conversion, ASetWithoutStylesGivesNothingAndSaysSoOnce)
{
    const formats::SetDocument source = setWith({{"USER01.STY", {}}}, false);
    std::vector<std::tuple<int, int, std::string>> progress;
    const Pa1000ConversionResult result = convertPa4xPa1000Set(
        source, [&](int done, int total, const std::string& name) { progress.emplace_back(done, total, name); });
    EXPECT_EQ(result.styleCount, 0);
    EXPECT_TRUE(result.newSet.banks.empty());
    EXPECT_TRUE(result.messages.empty());
    // With nothing to convert no bank is announced, yet the closing call still comes, so a caller
    // waiting for done to reach total gets its end.
    EXPECT_EQ(progress, (std::vector<std::tuple<int, int, std::string>>{{0, 0, ""}}));
}

TEST(Pa1000Conversion, ATargetNameThatExistsTakesTheNextNumber)
{
    bt::ScratchFolder scratch;
    struct Case {
        std::vector<std::string> existing;
        bool toPa1000;
        std::string expected;
    };
    // Numbering starts at 2 and goes on past names already taken. The last case shows that a
    // Pa1000 folder does not use up the plain Pa4X name.
    const std::vector<Case> cases{
        {{}, true, "Live Pa1000.SET"},
        {{"Live Pa1000.SET"}, true, "Live Pa1000 2.SET"},
        {{"Live Pa1000.SET", "Live Pa1000 2.SET"}, true, "Live Pa1000 3.SET"},
        {{"Live Pa1000.SET"}, false, "Live Pa4X.SET"},
    };
    for (const Case& c : cases) {
        // The address difference gives the index of the case, 0 to 3, and so a folder of its own.
        // It works only because c is a reference into the vector, not a copy.
        const fs::path folder = scratch / std::to_string(&c - cases.data());
        fs::create_directories(folder);
        for (const std::string& name : c.existing)
            fs::create_directories(folder / name);
        EXPECT_EQ(pa1000ConversionTarget(folder, "Live", c.toPa1000), folder / c.expected);
    }
}

TEST(Pa1000Conversion, AWriteThatFailsOrMeetsAnExistingFolderLeavesNothingOfItsOwn)
{
    const Pa1000ConversionResult result = convertPa4xPa1000Set(setWith({{"USER01.STY", {{"Polka", 0}}}}, false));
    bt::ScratchFolder scratch;

    const fs::path existing = scratch / "Old Pa1000.SET";
    bt::writeTree(existing, {{"STYLE/USER01.STY", bt::bytesOf("the user's own bank")}});
    // The exception is caught by hand so that its text can be checked to begin with
    // kTargetExistsText.
    try {
        writeConvertedSet(result, existing);
        ADD_FAILURE() << "an existing folder was written into";
    }
    catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind(std::string(kTargetExistsText), 0), 0u) << e.what();
    }
    EXPECT_EQ(bt::readTree(existing), (bt::FileTree{{"STYLE/USER01.STY", bt::bytesOf("the user's own bank")}}));

    // The hook throws at one chosen step per round. A step that was never reported would let the
    // write succeed and fail the test, so all three are shown to be reached.
    for (const formats::SaveStep step :
         {formats::SaveStep::write, formats::SaveStep::flush, formats::SaveStep::rename}) {
        const fs::path target = scratch / "New Pa1000.SET";
        EXPECT_ANY_THROW(writeConvertedSet(result, target, [step](formats::SaveStep at, const fs::path&) {
            if (at == step)
                throw std::runtime_error("disk full");
        }));
        // The whole parent folder is listed, so a leftover under a temporary name would be noticed
        // as well as the target itself.
        EXPECT_EQ(bt::entryNames(scratch.path()), std::vector<std::string>{"Old Pa1000.SET"});
    }
}

} // namespace
} // namespace brovane::convert
