// The patch picker's tabs, chips and search over a mixed sound list.
#include "app/synth_panels/patch_picker_state.h"

#include <gtest/gtest.h>

namespace brovane::synth_panels {
namespace {

// Builds a list of six sounds from different sources and checks which of them
// PatchPickerDialogState shows. The tab picks the base set, and a category chip or the search text
// narrows it. Changing tab drops the chip but keeps the search. Tests that alter the dialog's data
// build a new state afterwards, since the opening tab is decided at construction.
synth_engine::SynthSound sound(std::string name, std::string library, int code, int program)
{
    synth_engine::SynthSound s;
    s.name = std::move(name);
    s.library = std::move(library);
    s.programCode = code;
    s.program = program;
    return s;
}

std::vector<std::string> names(const std::vector<synth_engine::SynthSound>& sounds)
{
    std::vector<std::string> out;
    for (const auto& s : sounds)
        out.push_back(s.name);
    return out;
}

// The order of the list is part of the tests: index 1 is "Strings" and the last one is "Ney". Each
// sound reaches its category by another way: program code 128 gives "Drums", fromSet gives "USER",
// fromSet with isDrum gives "USER Drum Kit", and the text set on "Ney" is used instead of one
// derived from its program.
struct PatchPicker : ::testing::Test {
    PatchPicker()
    {
        auto kit = sound("Standard", "GM.sf2", 128, 0);
        auto setKit = sound("Kiti im", "SET", 0, 3);
        setKit.fromSet = true;
        setKit.isDrum = true;
        auto setSound = sound("Klarinet", "SET", 0, 4);
        setSound.fromSet = true;
        auto ney = sound("Ney", "Vex Patches", 0, 11);
        ney.categoryText = "Fryme";
        dialog.partLabel = "Upper 1";
        dialog.designsLibrary = "Vex Patches";
        dialog.sounds = {
            sound("Grand Piano", "GM.sf2", 0, 0), sound("Strings", "GM.sf2", 0, 48), kit, setKit, setSound, ney};
    }
    PatchPickerDialog dialog;
};

TEST_F(PatchPicker, OpensOnTheDesignedTonesWhenThereAreAny)
{
    PatchPickerDialogState picker(dialog);
    EXPECT_EQ(picker.tab(), "patch");
    EXPECT_EQ(names(picker.visibleSounds()), std::vector<std::string>{"Ney"});
    EXPECT_EQ(picker.chipCategories(), std::vector<std::string>{"Fryme"});

    // Removes "Ney", the one sound from the designs library, so the next state has nothing for the
    // "patch" tab and opens on "all".
    dialog.sounds.pop_back();
    PatchPickerDialogState withoutDesigns(dialog);
    EXPECT_EQ(withoutDesigns.tab(), "all");
    EXPECT_EQ(withoutDesigns.visibleSounds().size(), 5u);
    // The tab can still be chosen by hand; it is then empty and has its own text for that.
    withoutDesigns.setTab("patch");
    EXPECT_TRUE(withoutDesigns.visibleSounds().empty());
    EXPECT_EQ(std::string(withoutDesigns.emptyText()).rfind("S'ka ende tinguj", 0), 0u);
}

TEST_F(PatchPicker, AnEmptyFavouritesTabShowsNothing)
{
    PatchPickerDialogState picker(dialog);
    picker.setTab("fav");
    // No favourites means an empty list, not a fall back to all sounds.
    EXPECT_TRUE(picker.visibleSounds().empty());
    EXPECT_STREQ(picker.emptyText(), "Asnjë tingull.");

    // Favourites are stored as library keys, so a name alone would not match.
    dialog.favourites = {dialog.sounds[1].libraryKey()};
    PatchPickerDialogState withOne(dialog);
    withOne.setTab("fav");
    EXPECT_EQ(names(withOne.visibleSounds()), std::vector<std::string>{"Strings"});
}

TEST_F(PatchPicker, ChipsFilterAndASecondTapClearsThem)
{
    PatchPickerDialogState picker(dialog);
    picker.setTab("all");
    // The chips are sorted, and each category appears once.
    EXPECT_EQ(picker.chipCategories(),
              (std::vector<std::string>{"Drums", "Ensemble", "Fryme", "Piano", "USER", "USER Drum Kit"}));
    picker.chooseGroup("Piano");
    EXPECT_EQ(names(picker.visibleSounds()), std::vector<std::string>{"Grand Piano"});
    // Tapping the active chip again removes the filter, which brings back all six sounds.
    picker.chooseGroup("Piano");
    EXPECT_FALSE(picker.group());
    EXPECT_EQ(picker.visibleSounds().size(), 6u);
    picker.chooseGroup("USER");
    // The "all" tab is already open here, so even choosing the same tab again drops the chip.
    picker.setTab("all");
    EXPECT_FALSE(picker.group()); // a tab clears the group
}

TEST_F(PatchPicker, SearchMatchesNamesOrCategoriesInAnyCase)
{
    PatchPickerDialogState picker(dialog);
    picker.setTab("all");
    // Neither sound has "drum" in its name: "Standard" is found through "Drums" and "Kiti im"
    // through "USER Drum Kit". The blanks and the capitals must not matter.
    picker.setSearchText("  DRUM ");
    EXPECT_EQ(names(picker.visibleSounds()), (std::vector<std::string>{"Standard", "Kiti im"}));
    picker.setSearchText("user");
    EXPECT_EQ(names(picker.visibleSounds()), (std::vector<std::string>{"Kiti im", "Klarinet"}));
    picker.setTab("fav");
    EXPECT_EQ(picker.searchText(), "user"); // kept across tabs
}

TEST_F(PatchPicker, TheCurrentSoundIsMarkedByItsLibraryKey)
{
    // A newly built sound with equal fields, so the mark can't depend on being the same object.
    dialog.current = sound("Strings", "GM.sf2", 0, 48);
    PatchPickerDialogState picker(dialog);
    EXPECT_TRUE(picker.isCurrent(dialog.sounds[1]));
    // The same name and program from another library is a different sound.
    EXPECT_FALSE(picker.isCurrent(sound("Strings", "Other.sf2", 0, 48)));
    auto korg = sound("Piano", "korgA", 5, 1);
    // With this flag set the library no longer counts: the same sound under "korgB" is still the
    // current one.
    korg.isKorgFactory = true;
    auto korgElsewhere = korg;
    korgElsewhere.library = "korgB";
    dialog.current = korg;
    EXPECT_TRUE(PatchPickerDialogState(dialog).isCurrent(korgElsewhere));
}

} // namespace
} // namespace brovane::synth_panels
