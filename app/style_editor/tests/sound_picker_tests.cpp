// The track sound picker's lists: USER Sounds or Drum Kits of the set before the factory Sounds they hide, folders
// and numbers, the search over every folder, the three number fields, and a Sound chosen for one track of one
// element through the page's road.
#include "app/formats/factory_sounds.h"
#include "app/formats/korf_record.h"
#include "app/formats/pcg_sounds.h"
#include "app/shell/translator.h"
#include "app/style_editor/page/track_actions.h"
#include "app/style_editor/sound_picker.h"
#include "app/style_editor/tests/style_editor_fixture.h"
#include "testing/korf_builder.h"

#include <gtest/gtest.h>

namespace brovane::style_editor::test {
namespace {

// A Sound in USER02.PCG at slot 7, so (121, 65, 7), and a Drum Kit of USERDK01.PCG at (120, 64, 0).
merge::ResourceIndexPtr userIndex()
{
    // Each bank is built from one record, and each file is listed separately because the address
    // also depends on the bank's path: USER02 leads to LSB 65, USERDK01 to MSB 120 and LSB 64.
    testing::KorfBankBuilder sounds(testing::KorfBankBuilder::Form::Long);
    sounds.add(testing::KorfRecordFields{"Warm Pad", 4, 10, 7, 0x10, 0}, 0x1005, formats::ByteVector(64, 0));
    testing::KorfBankBuilder kits(testing::KorfBankBuilder::Form::Long);
    kits.add(testing::KorfRecordFields{"Room Kit", 4, 11, 0, 0x10, 0}, 0x1005, formats::ByteVector(64, 0));
    std::vector<formats::SoundEntry> entries =
        formats::listSoundEntries(formats::SharedBytes(sounds.build()), "SOUND/USER02.PCG");
    // The list returned by the call lives as long as the loop, so its entries can be moved out
    // instead of copied.
    for (formats::SoundEntry& kit : formats::listSoundEntries(formats::SharedBytes(kits.build()), "SOUND/USERDK01.PCG"))
        entries.push_back(std::move(kit));
    return merge::ResourceIndex::create(std::move(entries), std::nullopt, {});
}

// The third entry takes its address from the caller. Passing the address of a USER Sound makes the
// two collide, which is how the tests get a factory Sound that has to disappear from the list.
std::vector<formats::FactorySound> factory(const formats::SoundAddress& hidden)
{
    return {{"Pa4X", "Keyboard", "Grand Piano", 121, 0, 0},
            {"Pa4X", "Pad", "Pad Strings", 121, 0, 90},
            {"Pa4X", "", "Hidden", hidden.msb, hidden.lsb, hidden.program},
            {"Pa4X", "Drum Kit", "Standard Kit", 120, 0, 0},
            {"Pa4X", "Drum Kit", "GM Kit", 127, 0, 1}};
}

TEST(SoundPicker, LabelsAndNumbers)
{
    // USER LSBs count from 64, so 65 gives bank 2 and 64 gives bank 1. An LSB below that, such as
    // 3, has no bank number and leaves the bare word.
    EXPECT_EQ(userSoundFolderLabel({121, 65, 7}), "USER 2");
    EXPECT_EQ(userSoundFolderLabel({120, 64, 0}), "USER DK 1");
    EXPECT_EQ(userSoundFolderLabel({121, 3, 0}), "USER");
    // Programs count from 0 and labels from 1, with eight Sounds to a page: 7 / 8 = 0 gives page
    // 1, number 8, while 17 / 8 = 2 gives page 3, number 18. The flag set to true drops the page.
    EXPECT_EQ(soundNumberLabel(7, false), "faqja 1 · nr. 8");
    EXPECT_EQ(soundNumberLabel(7, true), "nr. 8");
    EXPECT_EQ(soundNumberLabel(17, false), "faqja 3 · nr. 18");
    // Each field must be a whole number from 0 to 127, with spaces around it allowed. One field
    // that is empty, negative, too large or not a number refuses all three, so no partial address
    // comes back.
    const std::vector<std::tuple<std::string, std::string, std::string, std::optional<formats::SoundAddress>>> fields =
        {{"121", "64", "5", formats::SoundAddress{121, 64, 5}},
         {" 5 ", "0", "127", formats::SoundAddress{5, 0, 127}},
         {"128", "0", "0", std::nullopt},
         {"", "0", "0", std::nullopt},
         {"1", "-1", "0", std::nullopt},
         {"1", "2", "x", std::nullopt}};
    for (const auto& [msb, lsb, pc, expected] : fields)
        EXPECT_EQ(parseSoundNumbers(msb, lsb, pc), expected) << msb << "," << lsb << "," << pc;
}

TEST(SoundPicker, UserSoundsBeforeTheFactorySoundsTheyHide)
{
    const merge::ResourceIndexPtr index = userIndex();
    // Both banks must yield an address before the lists mean anything; otherwise a missing USER
    // entry would look like a fault of the picker.
    ASSERT_EQ(index->userSoundsByAddress().size(), 2u);
    const formats::SoundAddress pad{121, 65, 7};
    ASSERT_TRUE(index->userSoundsByAddress().contains(pad));
    const SoundPickerModel sounds = buildSoundPickerModel(index.get(), factory(pad), std::nullopt, false, false);
    std::vector<std::string> names;
    for (const SoundPickerEntry& entry : sounds.entries)
        names.push_back(entry.name);
    // The vectors are compared in order, so this also checks that the USER Sound comes first and
    // that the factory entry at 121/65/7 is gone.
    EXPECT_EQ(names, (std::vector<std::string>{"Warm Pad", "Grand Piano", "Pad Strings"})) << "no kits, none hidden";
    EXPECT_EQ(sounds.entries[0].folder, "USER 2");
    EXPECT_EQ(sounds.entries[0].number, "faqja 1 · nr. 8");
    EXPECT_EQ(sounds.folders, (std::vector<std::string>{"USER 2", "Keyboard", "Pad"}));
    EXPECT_TRUE(sounds.userFolders.contains("USER 2"));
    // Without a current Sound the number fields start at 121/0/0, not at the address of the first
    // row, which is 121/65/7.
    EXPECT_EQ(sounds.currentFolder, 0u);
    EXPECT_EQ(sounds.numbers, (std::array<std::string, 3>{"121", "0", "0"}));

    // Search "pad" in any letter case over every folder; a folder alone without a search.
    std::vector<std::string> found;
    // Folder 1 is "Keyboard", which holds neither match, so the hits show that a search ignores
    // the folder. The spaces around the word and its capitals must not matter either.
    for (const SoundPickerEntry* entry : soundPickerRows(sounds, 1, "  PAD "))
        found.push_back(entry->name);
    EXPECT_EQ(found, (std::vector<std::string>{"Warm Pad", "Pad Strings"}));
    // The size is asserted first because the next line indexes the row.
    ASSERT_EQ(soundPickerRows(sounds, 1, "").size(), 1u);
    EXPECT_EQ(soundPickerRows(sounds, 1, "")[0]->name, "Grand Piano");

    // The drum tracks see kits only; a current Sound in no list opens on the first folder with its numbers.
    const SoundPickerModel kits =
        buildSoundPickerModel(index.get(), factory(pad), formats::SoundAddress{1, 2, 3}, true, true);
    names.clear();
    for (const SoundPickerEntry& entry : kits.entries)
        names.push_back(entry.name);
    // An MSB of 127 counts as a kit just like 120, so "GM Kit" is listed, and the USER kit again
    // leads.
    EXPECT_EQ(names, (std::vector<std::string>{"Room Kit", "Standard Kit", "GM Kit"}));
    EXPECT_EQ(kits.currentFolder, 0u);
    EXPECT_EQ(kits.numbers, (std::array<std::string, 3>{"1", "2", "3"}));
    // The current Sound's folder is the one the picker opens on.
    EXPECT_EQ(
        buildSoundPickerModel(index.get(), factory(pad), formats::SoundAddress{121, 0, 90}, false, false).currentFolder,
        2u);
}

// The change is checked in four places: the model given to the dialog, the message, the undo step
// and the decoded style.
TEST(SoundPicker, ChosenSoundChangesOneTrackOfTheCurrentElement)
{
    EditorFixture fx;
    fx.openSet(writeStyleSet(fx.page.folder.path()));
    std::vector<SoundPickerModel> asked;
    // The scripted dialog keeps a copy of each model it is shown and answers with the same address
    // each time, so the page's code runs through without a window.
    fx.state->dialogs.pickSound = [&asked](const SoundPickerModel& model) -> std::optional<formats::SoundAddress> {
        asked.push_back(model);
        return formats::SoundAddress{121, 0, 90};
    };
    fx.state->selectElement(1); // Var2
    // Tracks count from 0 here: 3 is ACC1 and 0, further down, is DRUM.
    fx.state->tracks().chooseTrackSound(3);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Tingulli i ACC1");
    EXPECT_EQ(fx.state->message, "U krye: Tingulli i ACC1. Zhbëj me butonin Undo.");
    // The undo step reads whole in the chosen language, the style's name as it is.
    const std::optional<merge::StepLabel> step = fx.workspace.undoJournal()->undoStep();
    ASSERT_TRUE(step);
    // The name is read from the record itself, so the expected text follows the fixture's style
    // name.
    const std::string name = formats::korfRecordName(fx.state->currentStyle()->entries.front().record.view());
    EXPECT_EQ(step->text(), "Tingulli i ACC1: \"" + name + "\"");
    // The same step is rendered a second time in English: the wording changes, the quoted style
    // name does not.
    EXPECT_EQ(step->in(shell::Translator("en")), "Sound of ACC1: \"" + name + "\"");
    const formats::SetStyle style = formats::decodeSetStyle(*fx.state->currentStyle());
    EXPECT_EQ(style.elements[1].tracks[3].sound, (formats::SoundAddress{121, 0, 90}));
    // Var1 has the same track, so an edit that reached all elements would show up here.
    EXPECT_NE(style.elements[0].tracks[3].sound, (formats::SoundAddress{121, 0, 90}));
    fx.state->tracks().chooseTrackSound(0);
    EXPECT_EQ(asked.back().title, "Drum Kit i DRUM");
}

TEST(SoundPicker, KstPercussionClipTakesADrumKitInOneElement)
{
    EditorFixture fx;
    testing::KstStyleSpec style = kstStyle("Alpha");
    // The clip goes to the end of each element's list: index 2 in Var1 after Drum and Bass, index
    // 1 in Var2, index 0 in the empty Fill1. That is why Var2's clip is read with back() below.
    for (testing::KstElementSpec& element : style.elements)
        element.clips.push_back({"Perc.pdc", testing::kstClipMidi({{{0, 42, 90, 96}}}), ""});
    testing::KstFolderSpec spec;
    spec.styles = {style};
    spec.soundBanks = false;
    const std::filesystem::path folder = fx.page.folder.path() / "Perc.KST";
    testing::writeKstFolder(folder, spec);
    fx.openSet(folder);
    ASSERT_NE(fx.state->kstDocument(), nullptr);
    // The style on screen is named by its file, and this has to be set before the track call,
    // which works on that style.
    fx.state->kstStyleFile = fx.state->kstDocument()->styles.front().fileName;
    std::vector<SoundPickerModel> asked;
    fx.state->dialogs.pickSound = [&asked](const SoundPickerModel& model) -> std::optional<formats::SoundAddress> {
        asked.push_back(model);
        return formats::SoundAddress{120, 0, 8};
    };
    fx.state->tracks().chooseKstTrackSound(2); // Var1: Drum, Bass, Perc
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Drum Kit i Perc");
    // The percussion clip must be offered kits alone, that is, addresses with an MSB of 120 or
    // 127.
    for (const SoundPickerEntry& entry : asked[0].entries)
        EXPECT_TRUE(entry.address.msb == 120 || entry.address.msb == 127) << entry.name;
    EXPECT_EQ(fx.state->message, "U krye: Tingulli i Perc. Zhbëj me butonin Undo.");
    const auto edited = fx.state->currentKstStyle();
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->elements[0].clips[2].programSelection(), (formats::SoundAddress{120, 0, 8}));
    // Neither another track of Var1 nor the same track of Var2 may take over the kit.
    EXPECT_NE(edited->elements[0].clips[0].programSelection(), (formats::SoundAddress{120, 0, 8}));
    EXPECT_NE(edited->elements[1].clips.back().programSelection(), (formats::SoundAddress{120, 0, 8}));
}

} // namespace
} // namespace brovane::style_editor::test
