// Stored key chords: the frozen numbering of the key table, the texts that read and those that are dropped, and the
// defaults an action keeps without an entry of its own.
#include "app/shell/shortcuts.h"

#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

namespace brovane::shell {
namespace {

TEST(ShortcutKeys, TheTableKeepsItsNumbers)
{
    // Stored texts name keys by these numbers: a change here would give users' chords to other keys.
    const std::vector<std::pair<std::string, int>> pinned = {
        {"Space", 0},  {"Enter", 1}, {"Down", 13}, {"F1", 14},     {"F12", 25},   {"Num Enter", 26},
        {"Num .", 30}, {"0", 32},    {"9", 41},    {"A", 42},      {"R", 59},     {"Z", 67},
        {".", 68},     {">", 76},    {"~", 99},    {"Num 0", 100}, {"Num 9", 109}};
    for (const auto& [key, number] : pinned)
        EXPECT_EQ(shortcutKeyNumber(key), number) << key;
    EXPECT_EQ(shortcutKeyTable().size(), 110u);
}

TEST(ShortcutKeys, TextsOfAnotherFormAreDropped)
{
    EXPECT_EQ(parseShortcutText("110:59"), (ShortcutChord{true, true, false, "R"}));
    EXPECT_EQ(shortcutText({false, false, true, "F3"}), "001:16");
    for (const char* bad :
         {"", "11:59", "1100:59", "112:59", "110;59", "110:", "110:-1", "110:110", "110:5x", "110: 5", "abc:12"})
        EXPECT_FALSE(parseShortcutText(bad)) << bad;
    EXPECT_FALSE(shortcutText({false, false, false, "Mouse4"}));
    EXPECT_EQ((ShortcutChord{true, true, true, "Num +"}).keyName(), "Ctrl+Alt+Shift+Num +");
    EXPECT_EQ((ShortcutChord{}).keyName(), "?");
}

TEST(ShortcutKeys, ChordsComeFromTheSettingsElseTheDefaults)
{
    testing::ScratchFolder scratch;
    AppSettings settings(scratch / "settings.json");
    const std::vector<ShortcutChord> defaults = {{false, false, false, "R"}};
    EXPECT_EQ(shortcutChordsFor(nullptr, "record", defaults), defaults);
    EXPECT_EQ(shortcutChordsFor(&settings, "record", defaults), defaults);
    settings.set("shortcuts", Json{{"record", {"000:16", "junk", 5}}, {"loop", Json::array()}, {"mixer", "000:16"}});
    EXPECT_EQ(shortcutChordsFor(&settings, "record", defaults),
              (std::vector<ShortcutChord>{{false, false, false, "F3"}}));
    EXPECT_TRUE(shortcutChordsFor(&settings, "loop", defaults).empty());  // an empty entry: no keys
    EXPECT_EQ(shortcutChordsFor(&settings, "mixer", defaults), defaults); // not a list: no entry at all
    storeShortcutChords(settings, "record", std::vector<ShortcutChord>{{true, false, false, "R"}});
    EXPECT_EQ(AppSettings::load(scratch / "settings.json").get("shortcuts")["record"], Json::array({"100:59"}));
    storeShortcutChords(settings, "record", std::nullopt);
    EXPECT_EQ(shortcutChordsFor(&settings, "record", defaults), defaults);
}

} // namespace
} // namespace brovane::shell
