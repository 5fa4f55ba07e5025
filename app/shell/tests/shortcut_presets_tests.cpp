// Shortcut presets (.vexkeys): what a saved preset gives back, and the files that are refused before anything
// changes.
#include "app/shell/shortcut_presets.h"

#include "app/shell/fuzz/shortcut_preset_fuzz.h"
#include "app/shell/safe_write.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::shell {
namespace {

// Takes shortcut chords from one settings object through a preset and its file into other
// settings, and checks which files the reader refuses. The first two tests share this table of
// actions and compare its default chords with what shortcutChordsFor gives once a preset is
// applied. The refusal test writes broken bytes to a scratch file and compares the error's source
// text; the last one hands each seed file to the fuzz case. No test leaves settings behind for
// another, so their order does not matter.
const std::vector<ShortcutActionDefaults> kActions = {
    {"play", {{false, false, false, "Space"}}},
    {"save", {{true, false, false, "S"}}},
    {"zoomIn", {{true, false, false, "Num +"}, {false, false, false, "+"}}},
};

TEST(ShortcutPresets, ASavedPresetGivesBackEveryActionAsItWasSaved)
{
    testing::ScratchFolder folder;
    AppSettings settings(folder / "cilesimet.json");
    // The three flags are Ctrl, Alt and Shift in that order, so this is Alt+F5.
    storeShortcutChords(settings, "play", std::vector<ShortcutChord>{{false, true, false, "F5"}});
    storeShortcutChords(settings, "save", std::vector<ShortcutChord>{}); // no key at all
    // zoomIn has no entry in these settings, so its chords in the preset can come only from the
    // defaults in kActions.
    const ShortcutPreset saved = currentShortcutPreset(settings, kActions);
    const auto file = folder / "mine.vexkeys";
    writeShortcutPresetFile(file, saved);

    // Another computer with chords of its own, and an action of another screen the preset must not touch.
    AppSettings other(folder / "other.json");
    // A chord that differs from the default: zoomIn can match the saved preset below only if
    // applying it replaces this entry.
    storeShortcutChords(other, "zoomIn", std::vector<ShortcutChord>{{false, false, true, "Z"}});
    storeShortcutChords(other, "elsewhere", std::vector<ShortcutChord>{{false, false, false, "Q"}});
    const ShortcutPreset read = readShortcutPresetFile(file);
    EXPECT_EQ(read, saved);
    // The result counts the actions of the table that the preset has an entry for: play, save and
    // zoomIn, the empty list of save included.
    EXPECT_EQ(applyShortcutPreset(other, kActions, read), 3);
    for (const ShortcutActionDefaults& action : kActions)
        EXPECT_EQ(shortcutChordsFor(&other, action.id, action.defaults),
                  shortcutChordsFor(&settings, action.id, action.defaults))
            << action.id;
    // The fallback passed here is Ctrl+S, so an empty result means that an empty list was stored;
    // a missing entry would give Ctrl+S back.
    EXPECT_TRUE(shortcutChordsFor(&other, "save", kActions[1].defaults).empty());
    // With an empty fallback, a missing entry would read as no chords, so this passes only if the
    // defaults were stored as an entry.
    EXPECT_EQ(shortcutChordsFor(&other, "zoomIn", {}), kActions[2].defaults) << "the default, written out";
    EXPECT_EQ(shortcutChordsFor(&other, "elsewhere", {}), (std::vector<ShortcutChord>{{false, false, false, "Q"}}));
    // The settings file holds it, not only the memory.
    EXPECT_EQ(AppSettings::load(folder / "other.json").get("shortcuts"), other.get("shortcuts"));
}

TEST(ShortcutPresets, APresetOfAnOlderScreenGivesItsMissingActionsTheirDefaults)
{
    testing::ScratchFolder folder;
    AppSettings settings(folder / "cilesimet.json");
    storeShortcutChords(settings, "save", std::vector<ShortcutChord>{{false, false, false, "F2"}});
    // "100:15" is Ctrl with key number 15, which is F2 as F1 is 14. The preset lacks save and
    // zoomIn and names "gone", which the table does not have.
    const ShortcutPreset preset = parseShortcutPreset(
        R"({"format": "brovane-shortcuts", "version": 1, "shortcuts": {"play": ["100:15"], "gone": ["000:42"]}})");
    // Only play counts: save returns to its default without being counted, and "gone" is neither
    // counted nor stored.
    EXPECT_EQ(applyShortcutPreset(settings, kActions, preset), 1);
    EXPECT_EQ(shortcutChordsFor(&settings, "play", {}), (std::vector<ShortcutChord>{{true, false, false, "F2"}}));
    EXPECT_EQ(shortcutChordsFor(&settings, "save", kActions[1].defaults), kActions[1].defaults);
    EXPECT_FALSE(settings.get("shortcuts").contains("gone"));
}

// The fixed start of the refusal; what follows it depends on the damage, so the cases compare only
// this part.
constexpr const char* kDamaged = "Paracaktimi i shkurtoreve është i dëmtuar: ";

TEST(ShortcutPresets, FilesOfAnotherFormDamagedOrHugeAreRefusedWithTheirReason)
{
    testing::ScratchFolder folder;
    // Valid JSON with a valid chord, since blanks between tokens mean nothing: only the size, just
    // over 300 KiB, gives a reason to refuse it.
    const std::string huge = R"({"format": "brovane-shortcuts", "version": 1, "shortcuts": {"play": [)" +
                             std::string(300 * 1024, ' ') + R"("000:0"]}})";
    struct Case {
        const char* name;
        std::string bytes;
        std::string reason; // the refusal's source text, or its start
    };
    // The binary case passes its length of 10 because a string built from the bare literal would
    // end at the first zero byte. Key 999 is out of range as the table ends at 109. Reasons keep
    // {v} and {n} unfilled because they are compared with source(), not with the shown text.
    const std::vector<Case> cases = {
        {"the settings file", R"({"language": "en", "shortcuts": {}})",
         "Ky skedar nuk është paracaktim shkurtoresh (.vexkeys) i Brovane."},
        {"another program's JSON", R"({"format": "other", "version": 1, "shortcuts": {}})",
         "Ky skedar nuk është paracaktim shkurtoresh (.vexkeys) i Brovane."},
        {"a list", R"([1, 2, 3])", "Ky skedar nuk është paracaktim shkurtoresh (.vexkeys) i Brovane."},
        {"nested without end", std::string(5000, '['),
         "Ky skedar nuk është paracaktim shkurtoresh (.vexkeys) i Brovane."},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0", 10), kDamaged},
        {"cut off", R"({"format": "brovane-shortcuts", "version": 1, "shortcuts": {"play": ["000:0")", kDamaged},
        {"a chord that does not read", R"({"format": "brovane-shortcuts", "version": 1, "shortcuts": {"play": ["x"]}})",
         kDamaged},
        {"a key beyond the table",
         R"({"format": "brovane-shortcuts", "version": 1, "shortcuts": {"play": ["000:999"]}})", kDamaged},
        {"chords not in a list", R"({"format": "brovane-shortcuts", "version": 1, "shortcuts": {"play": "000:0"}})",
         kDamaged},
        {"no version", R"({"format": "brovane-shortcuts", "shortcuts": {}})", kDamaged},
        {"a newer version", R"({"format": "brovane-shortcuts", "version": 2, "shortcuts": {}})",
         "Paracaktimi i shkurtoreve ka versionin {v}, që ky program nuk e njeh."},
        {"huge", huge, "Skedari është shumë i madh për një paracaktim shkurtoresh ({n} bajt)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder / "preset.vexkeys";
        writeFileSafely(file, c.bytes);
        try {
            readShortcutPresetFile(file);
            ADD_FAILURE() << "read";
        }
        catch (const ShortcutPresetError& e) {
            if (c.reason == kDamaged)
                EXPECT_TRUE(e.source().starts_with(kDamaged)) << e.source();
            else
                EXPECT_EQ(e.source(), c.reason);
            // Shown in English too.
            EXPECT_NE(translateTo("en", e.source(), e.params()), translateTo("sq", e.source(), e.params()));
        }
    }
    // A path that cannot be read as a file must give the same error type as bad content, so a
    // caller needs one handler for both.
    EXPECT_THROW(readShortcutPresetFile(folder / "missing.vexkeys"), ShortcutPresetError);
    EXPECT_THROW(readShortcutPresetFile(folder.path()), ShortcutPresetError) << "a folder";
}

TEST(ShortcutPresets, TheFuzzSeedsAreRefusedOrComeBackWhole)
{
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(BROVANE_SOURCE_DIR) /
                                                                 "app/shell/fuzz/shortcut_preset_seeds")) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::string bytes = readWholeFile(entry.path());
        EXPECT_TRUE(shortcutPresetFuzzCase(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ++seeds;
    }
    // An empty seed folder would run no check at all and still pass without this.
    EXPECT_GT(seeds, 0);
}

} // namespace
} // namespace brovane::shell
