/*
 * Set folders are built in memory as maps from relative path to file bytes, written below a
 * scratch folder and handed to `checkWrittenPa4xSet`, whose list of problem lines is compared as
 * exact text. Both the wording and the order of the lines are therefore part of what is fixed
 * here. The texts are Albanian except where a test switches the shell language. Other cases sit
 * right at a limit and then one step past it, for slots, sample count and sample bytes, or name a
 * USER Sound that the set lacks and then supply it.
 */
#include "app/convert/pa4x_set_check.h"
#include "app/shell/translate.h"

#include "testing/pa4x_keyboard_set_fixtures.h"
#include "testing/pa4x_set_check_fixtures.h"
#include "testing/scratch_folder.h"
#include "testing/style_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace brovane::convert {
namespace {

namespace fs = std::filesystem;
using testing::CheckRecord;

// The unreadable user02.sty is expected twice: once after the slot lines and again after the lines
// on style contents. Slot numbers are not printed alike for all kinds: styles and Sounds count
// from 1, so 49 is past 48, while samples count from 0, so 152 is already past a limit of 152.
TEST(Pa4xSetCheck, EveryFaultOfAWrittenSetInTheOrderFound)
{
    testing::ScratchFolder scratch;
    testing::writeTree(scratch / "OUT.SET", testing::faultyPa4xSet());
    const std::vector<std::string> problems = checkWrittenPa4xSet(scratch / "OUT.SET");
    const std::vector<std::string> expected = {
        // Each entry of the style (data and settings) is a record at that slot.
        "STYLE/USER01.STY: \"Slot49\" është në vendin 49, mbi kufirin 48",
        "STYLE/USER01.STY: \"Slot49\" është në vendin 49, mbi kufirin 48",
        "STYLE/user02.sty: Not a KORF bank",
        "STYLE/USER01.STY: \"Unmarked\" ka nota te Var3, por koka e stilit nuk i shënon; organoja nuk i luan",
        "STYLE/USER01.STY: \"Order\" i ka pattern-et jashtë radhës së përdorimit; organoja i numëron sipas radhës",
        "STYLE/USER01.STY: \"Start\" Var3 ka pattern pa komandë nisjeje; organoja e shkruan gjithmonë",
        "STYLE/USER01.STY: \"Tracks\" Var1 i ka track-et jashtë radhës; organoja i shkruan nga Drum te Acc5",
        "STYLE/user02.sty: Not a KORF bank",
        "KEYBOARDSET/USER01.PRF: përzien banka të ndryshme ({17, 18})",
        "PAD/USER03.PAD dhe PAD/USER01.PAD kanë të njëjtin numër banke (20)",
        "PAD/user02.pad dhe PAD/USER03.PAD kanë të njëjtin numër banke (20)",
        "PAD/user02.pad: emri \"A pad named too long\" ka mbi 16 shkronja",
        "SOUND/USER01.PCG: \"Sound Past\" është në vendin 129, mbi kufirin 128",
        "PCM/RAM.pcm: emër i palejuar",
        "PCM/RAM07.PCM: sample \"Too Far\" në vendin 152, kufiri 152",
        "PCM/RAM07.PCM: emri \"Sample with a long name\" ka mbi 16 shkronja",
        "PCM/RAM100.PCM: emër i palejuar",
    };
    EXPECT_EQ(problems, expected);
    // Repeats the comparison line by line, so that a failure names the index that differs. Running
    // to the longer of the two lists, with an empty string for the absent side, also shows a line
    // too many or too few.
    for (std::size_t i = 0; i < std::max(problems.size(), expected.size()); ++i)
        EXPECT_EQ(i < problems.size() ? problems[i] : "", i < expected.size() ? expected[i] : "") << i;
}

TEST(Pa4xSetCheck, InEnglishEveryFaultReadsEnglish)
{
    testing::ScratchFolder scratch;
    testing::writeTree(scratch / "OUT.SET", testing::faultyPa4xSet());
    // The language outlives the test, so the old one is put back before the first assertion: a
    // failing ASSERT returns at once and would otherwise leave later tests reading English.
    const std::string before = shell::currentLanguage();
    shell::setCurrentLanguage("en");
    const std::vector<std::string> problems = checkWrittenPa4xSet(scratch / "OUT.SET");
    shell::setCurrentLanguage(before);
    // Has to be an ASSERT, since index 11 is read below and a shorter list would be read past its
    // end.
    ASSERT_EQ(problems.size(), 17u);
    for (const std::string& line : problems)
        EXPECT_EQ(line.find_first_of("\xC3"), std::string::npos) << line; // ë, ç, Ë and the rest start with C3
    EXPECT_EQ(problems[0], "STYLE/USER01.STY: \"Slot49\" is in slot 49, above the limit of 48");
    EXPECT_EQ(problems[11], "PAD/user02.pad: the name \"A pad named too long\" has more than 16 letters");
}

TEST(Pa4xSetCheck, ACleanSetAndAMissingFolderGiveNothing)
{
    testing::ScratchFolder scratch;
    // Both entries sit in the last slot allowed, counted from 0: style 47 of 48 and sample 151 of
    // 152. An off-by-one in either limit would show up here.
    testing::writeTree(
        scratch / "OK.SET",
        {{"STYLE/USER01.STY", testing::checkStyleBank({{testing::checkStyle(testing::StyleFault::none, "Fine"), 47}})},
         {"PCM/RAM01.PCM", testing::checkSampleBank({{"Kept", 0, 151}})}});
    EXPECT_EQ(checkWrittenPa4xSet(scratch / "OK.SET"), std::vector<std::string>{});
    // A folder that does not exist yields an empty list, not an exception or a problem line, so an
    // empty result alone does not prove that a set was written.
    EXPECT_EQ(checkWrittenPa4xSet(scratch / "NONE.SET"), std::vector<std::string>{});
}

TEST(Pa4xSetCheck, StylesThatCallUserSoundsTheSetDoesNotHoldAreNamed)
{
    testing::StyleFixture fixture;
    fixture.name = "Calls";
    fixture.patterns = {{0x0200, 1536, {testing::styleNoteOn(0, 36, 100), testing::styleNoteOff(96, 36)}}};
    testing::FixtureElement var1;
    // The only reference is to track 0, yet the missing Sound of track 1 is expected in the
    // message as well. A track's Sound thus counts even when no pattern is assigned to it.
    var1.chordVariations = {{1536, {{1, 0, 1}}}};
    // The second number selects the bank file and the third is the slot from 0, printed from 1:
    // 121/64/2 becomes USER01.PCG/3. With 120 in front, the same 64 leads to the USERDK01 file
    // instead.
    var1.tracks[0].sound = {121, 64, 2}; // USER01.PCG/3: missing
    var1.tracks[1].sound = {120, 64, 5}; // USERDK01.PCG/6: missing
    var1.tracks[2].sound = {121, 65, 0}; // USER02.PCG/1: held
    var1.tracks[3].sound = {121, 0, 5};  // a factory Sound
    fixture.elements[0] = var1;
    const formats::ByteVector styles = testing::checkStyleBank({{fixture.item(0), 0}});

    testing::ScratchFolder scratch;
    testing::writeTree(scratch / "OUT.SET", {{"STYLE/USER01.STY", styles},
                                             {"SOUND/USER02.PCG", testing::checkBank({{"Held", 10, 0}}, 0x1000, 4)}});
    // All missing Sounds of one style share a single line. They follow the order of the addresses,
    // 120 before 121, and not that of the tracks, which would put USER01.PCG/3 first.
    EXPECT_EQ(checkWrittenPa4xSet(scratch / "OUT.SET"),
              std::vector<std::string>{"STYLE/USER01.STY: \"Calls\" thërret tinguj USER që seti nuk i ka "
                                       "(USERDK01.PCG/6, USER01.PCG/3); organoja nuk i gjen"});

    // With every USER Sound it calls in its banks the set is clean.
    testing::writeTree(scratch / "ALL.SET", {{"STYLE/USER01.STY", styles},
                                             {"SOUND/USER01.PCG", testing::checkBank({{"One", 9, 2}}, 0x1000, 4)},
                                             {"SOUND/USER02.PCG", testing::checkBank({{"Held", 10, 0}}, 0x1000, 4)},
                                             {"SOUND/USERDK01.PCG", testing::checkBank({{"Kit", 11, 5}}, 0x1000, 4)}});
    EXPECT_EQ(checkWrittenPa4xSet(scratch / "ALL.SET"), std::vector<std::string>{});
}

TEST(Pa4xSetCheck, KeyboardSetsThatCallUserSoundsTheSetDoesNotHoldAreNamed)
{
    // Upper 3 keeps the template's USER Sound 121/64/3 (USER01.PCG/4), which the set does not hold; Lower calls a held
    // one, Upper 1 and 2 factory Sounds.
    const formats::ByteVector bank = testing::pa4xKeyboardSetBank(
        {{"Stage", 0, {{8, 0, 1}, {9, 0, 2}, {121, 64, 3}, {121, 65, 0}}},
         {"Piano", 1, {{8, 0, 1}, {9, 0, 2}, {10, 0, 3}, {11, 0, 4}}, testing::KeyboardSetForm::markers}});
    testing::ScratchFolder scratch;
    // Only the bank for 121/65 is written, so 121/64/3 stays unresolved. "Piano" uses the
    // fixture's markers form and calls no USER Sound, so it must not add a line of its own.
    testing::writeTree(scratch / "OUT.SET", {{"KEYBOARDSET/USER01.PRF", bank},
                                             {"SOUND/USER02.PCG", testing::checkBank({{"Held", 10, 0}}, 0x1000, 4)}});
    // A keyboard set is named by bank file and place, counted from 1, so "Stage" in slot 0 is
    // USER01.PRF/1. Style lines give the file and the name alone.
    EXPECT_EQ(checkWrittenPa4xSet(scratch / "OUT.SET"),
              std::vector<std::string>{"KEYBOARDSET/USER01.PRF/1 \"Stage\" thërret tinguj USER që seti nuk i ka "
                                       "(USER01.PCG/4); organoja nuk i gjen"});

    // Slot 3 of the added bank is what answers 121/64/3. The bank file alone would not do, because
    // the slot is part of the address.
    testing::writeTree(scratch / "ALL.SET", {{"KEYBOARDSET/USER01.PRF", bank},
                                             {"SOUND/USER01.PCG", testing::checkBank({{"One", 9, 3}}, 0x1000, 4)},
                                             {"SOUND/USER02.PCG", testing::checkBank({{"Held", 10, 0}}, 0x1000, 4)}});
    EXPECT_EQ(checkWrittenPa4xSet(scratch / "ALL.SET"), std::vector<std::string>{});
}

TEST(Pa4xSetCheck, SampleCountLimit)
{
    testing::ScratchFolder scratch;
    testing::FileTree files;
    // Fills each permitted bank to its last slot: 99 banks of 152 samples make 15048, the highest
    // total accepted.
    for (int bank = 1; bank <= 99; ++bank) {
        std::vector<CheckRecord> records;
        for (int slot = 0; slot < kPa4xSampleSlots; ++slot)
            records.push_back({"S", bank - 1, slot});
        // Bank numbers below 10 need the leading zero, as in RAM01.PCM. Without it the names would
        // not have the form used for valid banks elsewhere in these tests.
        files["PCM/RAM" + std::string(bank < 10 ? "0" : "") + std::to_string(bank) + ".PCM"] =
            testing::checkSampleBank(records);
    }
    testing::writeTree(scratch / "FULL.SET", files);
    EXPECT_EQ(checkWrittenPa4xSet(scratch / "FULL.SET"), std::vector<std::string>{}) << "exactly 15048 samples";
    // Written into the same folder, where the 99 full banks remain, so the total becomes 15049.
    // The file name is refused, but its sample still counts, hence two lines, with the total after
    // the line about the file.
    testing::writeTree(scratch / "FULL.SET", {{"PCM/ram100.pcm", testing::checkSampleBank({{"One more", 99, 0}})}});
    EXPECT_EQ(
        checkWrittenPa4xSet(scratch / "FULL.SET"),
        (std::vector<std::string>{"PCM/ram100.pcm: emër i palejuar", "Samples: 15049, kufiri i Pa4X është 15048"}));
}

TEST(Pa4xSetCheck, SampleBytesLimitCountsUnreadableBanksToo)
{
    // A sparse file costs no disk: its length alone counts, and its zero header does not read.
    testing::ScratchFolder scratch;
    fs::create_directories(scratch / "BIG.SET" / "PCM");
    const fs::path file = scratch / "BIG.SET" / "PCM" / "RAM01.PCM";
    {
        // `resize_file` needs an existing file. The inner scope closes the stream before the
        // length is changed.
        std::ofstream create(file);
    }
    fs::resize_file(file, static_cast<std::uintmax_t>(kPa4xMaxSampleBytes));
    // At exactly the limit only the unreadable header is reported, which shows that the limit
    // itself is still allowed.
    const std::vector<std::string> atLimit = checkWrittenPa4xSet(scratch / "BIG.SET");
    ASSERT_EQ(atLimit.size(), 1u) << ::testing::PrintToString(atLimit);
    EXPECT_EQ(atLimit[0], "PCM/RAM01.PCM: Not a KORF bank");
    // One byte more adds the size line after the read error, so a bank that fails to decode is
    // still measured by its length on disk.
    fs::resize_file(file, static_cast<std::uintmax_t>(kPa4xMaxSampleBytes) + 1);
    const std::vector<std::string> over = checkWrittenPa4xSet(scratch / "BIG.SET");
    ASSERT_EQ(over.size(), 2u);
    EXPECT_EQ(over[1], "Samples: 1535 MB, kufiri i Pa4X është 1536 MB");
}

} // namespace
} // namespace brovane::convert
