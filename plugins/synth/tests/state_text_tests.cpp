/*
 * Checks the synth's state text and scale text, and the whole-file reads and writes that store
 * them. Most parsing cases run through one table: each gives a text and a check on the SynthState
 * that readStateText makes of it. The round-trip and locale tests start from fullState(), write it
 * with writeStateText and read it back. The file tests work in a temporary folder that their
 * fixture creates before the test body and removes after it.
 */
#include "plugins/synth/state_text.h"

#include "plugins/synth/tests/full_disk.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <locale>

namespace brovane::plugins::synth {
namespace {

namespace fs = std::filesystem;

// Follows another channel line in the 17-line case, which shifts these by one: "Sound 14" lands in
// channel 15 and "Sound 15" is left over.
std::string sixteenChannels()
{
    std::string text;
    for (int c = 0; c < 16; ++c)
        text += "1\t0:" + std::to_string(c) + ":Sound " + std::to_string(c) + "\n";
    return text;
}

TEST(StateText, DefaultStateText)
{
    std::string expected;
    for (int c = 0; c < 16; ++c)
        expected += "1\t\n";
    // A default state writes its sixteen channel lines and these three tags, but no #porta or
    // #send line: those appear for channels that differ from the defaults.
    expected += "#scale\t0\t0\n#tune\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\n"
                "#fx\t0\t0.35\t0.6\t0\t0.3\t0.35\t0.3\t0\t0.4\n";
    EXPECT_EQ(writeStateText(SynthState{}), expected);
    // Five significant digits: 40 / 127 = 0.314960... loses its trailing zero, and 1234567 needs
    // an exponent.
    EXPECT_EQ(formatNumber(40.0 / 127.0), "0.31496");
    EXPECT_EQ(formatNumber(1), "1");
    EXPECT_EQ(formatNumber(-3.5), "-3.5");
    EXPECT_EQ(formatNumber(1234567), "1.2346e+06");
}

TEST(StateText, LinesReadAsTheyShould)
{
    struct Case {
        const char* name;
        std::string text;
        std::function<void(const SynthState&)> check;
    };
    const Case cases[] = {
        {"scale without tune takes the scale's cents", "#scale\t2\t5\n",
         [](const SynthState& s) {
             EXPECT_EQ(s.scaleIndex, 2);
             EXPECT_EQ(s.tonic, 5);
             EXPECT_FALSE(s.hasTuning);
             EXPECT_EQ(s.tuningCents, builtInScales[2].cents); // Bayati: -50 on degree 2
             EXPECT_FLOAT_EQ(s.tuningCents[2], -50);
         }},
        {"scale values are limited", "#scale\t9\t-3\n",
         [](const SynthState& s) {
             // Index 9 is brought down to 5 and tonic -3 up to 0; the line is limited, not
             // refused.
             EXPECT_EQ(s.scaleIndex, 5);
             EXPECT_EQ(s.tonic, 0);
             EXPECT_EQ(s.tuningCents, builtInScales[5].cents);
         }},
        {"scale with one number is ignored", "#scale\t3\n", [](const SynthState& s) { EXPECT_EQ(s.scaleIndex, 0); }},
        {"glide lines", "#porta\t16\t1\t1\n#porta\t3\t7\t1\n#porta\t4\tx\t1\n",
         [](const SynthState& s) {
             // Time 7 is limited to 2. The unreadable time on channel 4 drops its whole line, so
             // the valid 1 after it does not switch the glide on, and channel 16 lies past the
             // last index, 15.
             EXPECT_FLOAT_EQ(s.glideTime[3], 2);
             EXPECT_TRUE(s.glideOn[3]);
             EXPECT_FLOAT_EQ(s.glideTime[4], 0);
             EXPECT_FALSE(s.glideOn[4]);
             EXPECT_FLOAT_EQ(s.glideTime[15], 0);
         }},
        {"effects stop at the first letter", "#fx\t1\t0.5\tx\t0.9\n",
         [](const SynthState& s) {
             // Values before the letter are kept. The 0.9 behind it is not read, so index 3 keeps
             // its default of 0.
             EXPECT_FLOAT_EQ(s.effectValues[0], 1);
             EXPECT_FLOAT_EQ(s.effectValues[1], 0.5f);
             for (std::size_t i = 2; i < 9; ++i)
                 EXPECT_FLOAT_EQ(s.effectValues[i], defaultEffectValues[i]) << i;
         }},
        {"effects are limited and need their tab", "#fx\t2\t-1\n#fx 0.7\n",
         [](const SynthState& s) {
             // Were "#fx 0.7" accepted without its tab, this value would be 0.7 instead of the
             // limited 2.
             EXPECT_FLOAT_EQ(s.effectValues[0], 1);
             EXPECT_FLOAT_EQ(s.effectValues[1], 0);
         }},
        {"send lines", "#send\t2\t0.5\t2\t-1\n#send\t16\t1\t1\t1\n#send\t3\t0.5\t0.5\n",
         [](const SynthState& s) {
             // Each send is held to 0..1. A line needs the channel and all three sends: with two,
             // channel 3 keeps its defaults altogether.
             EXPECT_EQ(s.sends[2], (ChannelSends{0.5f, 1, 0}));
             EXPECT_EQ(s.sends[3], ChannelSends{});
             EXPECT_EQ(s.sends[15], ChannelSends{});
         }},
        {"three tune numbers leave the scale's cents", "#scale\t1\t0\n#tune\t5\t5\t5\n",
         [](const SynthState& s) {
             // Tuning is all twelve numbers or nothing; the three 5s must not overwrite part of
             // the scale's cents.
             EXPECT_FALSE(s.hasTuning);
             EXPECT_EQ(s.tuningCents, builtInScales[1].cents);
         }},
        {"a later failing tune line clears the tuning again",
         "#tune\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t200\n#tune\t1\n",
         [](const SynthState& s) {
             // The last #tune line decides even when it fails: the cents go back to those of the
             // scale, not to the earlier line's numbers.
             EXPECT_FALSE(s.hasTuning);
             EXPECT_EQ(s.tuningCents, builtInScales[0].cents);
         }},
        {"tune values are limited, with signs", "#tune\t+1\t-2\t3e1\t4\t5\t6\t7\t8\t9\t10\t11\t200 more\n",
         [](const SynthState& s) {
             // Signs and exponents are read (3e1 is 30), 200 is limited to 100, and words after
             // the twelfth number do no harm.
             EXPECT_TRUE(s.hasTuning);
             EXPECT_FLOAT_EQ(s.tuningCents[0], 1);
             EXPECT_FLOAT_EQ(s.tuningCents[1], -2);
             EXPECT_FLOAT_EQ(s.tuningCents[2], 30);
             EXPECT_FLOAT_EQ(s.tuningCents[11], 100);
         }},
        {"volumes", "1.8\t0:1:Loud\tand a tab\nloud\t0:2:Letters\nno tab here\n0.5\t\n",
         [](const SynthState& s) {
             // The first tab alone separates volume from key, so later tabs belong to the key. An
             // unreadable volume gives 0, yet its line still takes a channel and sets the key.
             EXPECT_FLOAT_EQ(s.volume[0], 1.5f);
             EXPECT_EQ(s.soundKey[0], "0:1:Loud\tand a tab");
             EXPECT_FLOAT_EQ(s.volume[1], 0);
             EXPECT_EQ(s.soundKey[1], "0:2:Letters");
             EXPECT_FLOAT_EQ(s.volume[2], 0.5f); // the line without a tab did not count
             EXPECT_EQ(s.soundKey[2], "");
         }},
        {"CRLF reads like LF", "0.5\t0:1:Piano\r\n#scale\t2\t1\r\r\n#fx\t1\r\n",
         [](const SynthState& s) {
             // All trailing carriage returns go, even two in a row; one left behind would become
             // part of the key.
             EXPECT_EQ(s.soundKey[0], "0:1:Piano");
             EXPECT_EQ(s.scaleIndex, 2);
             EXPECT_EQ(s.tonic, 1);
             EXPECT_FLOAT_EQ(s.effectValues[0], 1);
         }},
        {"a 17th channel line is ignored, one after the tags still counts",
         "#scale\t1\t1\n0.25\t0:0:After tags\n" + sixteenChannels(),
         [](const SynthState& s) {
             // Channels are numbered by counting channel lines, wherever tags stand between them,
             // so this line is channel 0.
             EXPECT_EQ(s.soundKey[0], "0:0:After tags");
             EXPECT_FLOAT_EQ(s.volume[0], 0.25f);
             EXPECT_EQ(s.soundKey[15], "0:14:Sound 14");
         }},
        {"unknown tags and empty text", "#other\t1\n\n#", [](const SynthState& s) { EXPECT_EQ(s.soundKey[0], ""); }},
    };
    for (const Case& c : cases) {
        // The checks run inside lambdas, so the trace is what tells which case a failure belongs
        // to.
        SCOPED_TRACE(c.name);
        c.check(readStateText(c.text));
    }
}

// Apart from the volumes and the default reverb send, the fractions here are sums of powers of two
// short enough for five digits, so they come back exactly and can be compared with ==.
SynthState fullState()
{
    SynthState state;
    for (std::size_t c = 0; c < 16; ++c) {
        state.volume[c] = 0.1f * static_cast<float>(c);
        state.soundKey[c] = "0:" + std::to_string(c) + ":Sound \xC3\xABs " + std::to_string(c);
    }
    state.glideTime[3] = 0.25f;
    state.glideOn[3] = true;
    // Glide on with its time left at 0: the flag alone must be enough to get a #porta line.
    state.glideOn[5] = true;
    state.sends[7] = {0.5f, 0.25f, 0.125f};
    state.sends[8] = {defaultReverbSend, 0, 0.75f};
    state.scaleIndex = 4;
    state.tonic = 9;
    state.tuningCents = builtInScales[4].cents;
    state.tuningCents[1] = 12.5f;
    state.hasTuning = true;
    state.effectValues = {1, 0.5f, 0.25f, 1, 0.75f, 0.125f, 0.5f, 1, 0.0625f};
    return state;
}

TEST(StateText, RoundTripGivesTheSameState)
{
    const SynthState state = fullState();
    const std::string text = writeStateText(state);
    EXPECT_NE(
        text.find("#porta\t3\t0.25\t1\n#porta\t5\t0\t1\n#send\t7\t0.5\t0.25\t0.125\n#send\t8\t0.31496\t0\t0.75\n"),
        std::string::npos)
        << text;
    SynthState read = readStateText(text);
    // The default reverb send was written with five digits.
    EXPECT_NEAR(read.sends[8].reverb, defaultReverbSend, 1e-5);
    // Rounded values are checked with a tolerance first, then replaced by the originals, so that
    // the comparison of whole states below can be exact for everything else.
    read.sends[8].reverb = defaultReverbSend;
    for (std::size_t c = 0; c < 16; ++c)
        EXPECT_NEAR(read.volume[c], state.volume[c], 1e-5);
    read.volume = state.volume;
    EXPECT_EQ(read, state);
    // Without tuning given, the text still carries the cents.
    SynthState untuned;
    // The tuning flag does not survive a round trip when false: #tune is written regardless, and
    // reading it sets the flag.
    untuned.scaleIndex = 2;
    EXPECT_TRUE(readStateText(writeStateText(untuned)).hasTuning);
}

// Numbers keep their point under a locale with a decimal comma, made here from the system's locale sources.
TEST(StateText, CommaDecimalLocaleChangesNothing)
{
    const fs::path folder = fs::temp_directory_path() / ("brovane-locale-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    // Without localedef or its sources the test is skipped; the folder goes first because
    // GTEST_SKIP returns from the test.
    if (std::system(command.c_str()) != 0 || !fs::exists(folder / "de_DE.UTF-8")) {
        fs::remove_all(folder);
        GTEST_SKIP() << "localedef could not build de_DE.UTF-8";
    }
    ::setenv("LOCPATH", folder.c_str(), 1);
    // LOCPATH must be set before this call, which looks there for the locale just built.
    const char* set = std::setlocale(LC_ALL, "de_DE.UTF-8");
    ASSERT_NE(set, nullptr);
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.5g", 0.35);
    EXPECT_STREQ(printed, "0,35"); // the locale is really in force
    const SynthState state = fullState();
    const std::string text = writeStateText(state);
    const SynthState read = readStateText(text);
    // Writing and reading are done by now. Going back to "C" here lets the text made under the
    // comma locale be compared with one written without it.
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
    fs::remove_all(folder);
    EXPECT_EQ(text, writeStateText(state));
    EXPECT_NE(text.find("#fx\t1\t0.5\t0.25\t1\t0.75\t0.125\t0.5\t1\t0.0625\n"), std::string::npos);
    EXPECT_EQ(read.effectValues, state.effectValues);
    EXPECT_EQ(read.tuningCents, state.tuningCents);
    EXPECT_EQ(readScaleText("1.5 -2.25 3 4 5 6 7 8 9 10 11 12")->at(1), -2.25f);
}

TEST(StateText, ScaleText)
{
    // Spaces, tabs and line ends all separate numbers, and text after the twelfth is ignored.
    const auto twelve = readScaleText("  0\t12\n4 16 -14 -2 -10 2 14 -16 -4 -12 trailing words");
    ASSERT_TRUE(twelve);
    EXPECT_EQ(*twelve, builtInScales[3].cents);
    EXPECT_FALSE(readScaleText("1 2 3 4 5 6 7 8 9 10 11"));
    // Twelve words are not enough: "nan" does not count as a number, so the whole text is refused.
    EXPECT_FALSE(readScaleText("1 2 3 4 5 6 7 8 9 10 11 nan"));
    EXPECT_FALSE(readScaleText(""));
    EXPECT_EQ(readScaleText("-1e9 1 1 1 1 1 1 1 1 1 1 1e9")->front(), -100);
}

struct Scratch : ::testing::Test {
    fs::path folder = fs::temp_directory_path() / ("brovane-state-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(folder); }
    void TearDown() override
    {
        // With an error code remove_all reports failure through it; the overload without one would
        // throw out of TearDown.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

TEST_F(Scratch, WholeFilesUpToOneMebibyte)
{
    const fs::path file = folder / "state.brp";
    ASSERT_TRUE(writeWholeFile(file, std::string(maxStateFileBytes, 'a')));
    const auto exact = readWholeFile(file);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->size(), maxStateFileBytes);
    // The limit is inclusive and is applied on reading: one byte more can still be written, but is
    // refused when read.
    ASSERT_TRUE(writeWholeFile(file, std::string(maxStateFileBytes + 1, 'a')));
    EXPECT_FALSE(readWholeFile(file));
    EXPECT_FALSE(readWholeFile(folder / "missing.brp"));
    // Bytes as they are: no line-end translation either way.
    ASSERT_TRUE(writeWholeFile(file, std::string("a\r\nb\0c", 6)));
    // The explicit length 6 keeps the zero byte and the "c" behind it; built from the literal
    // alone, the string would end at "b".
    EXPECT_EQ(*readWholeFile(file), std::string("a\r\nb\0c", 6));
}

TEST_F(Scratch, AFailedWriteKeepsTheOldFile)
{
    const fs::path file = folder / "state.brp";
    ASSERT_TRUE(writeWholeFile(file, "old"));
    EXPECT_FALSE(writeWholeFile(folder / "missing" / "state.brp", "new"));
    {
        // Lives just for the failing write of 64 bytes, so the old content is read back after it
        // is gone.
        testing::FullDisk full(16);
        EXPECT_FALSE(writeWholeFile(file, std::string(64, 'n')));
    }
    EXPECT_EQ(*readWholeFile(file), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1); // no temporary left
}

} // namespace
} // namespace brovane::plugins::synth
