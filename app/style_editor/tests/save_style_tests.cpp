// The Save menu: the save-style dialog's banks, slots, notes and names, and what the four targets write for Pa4X and
// Pa5X styles, read back from the folders they wrote.
#include "app/formats/korf_record.h"
#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"
#include "app/formats/set_style.h"
#include "app/merge_screens/tests/scripted_merge_dialogs.h"
#include "app/shell/safe_write.h"
#include "app/shell/translator.h"
#include "app/style_editor/page/new_style_actions.h"
#include "app/style_editor/page/save_actions.h"
#include "app/style_editor/page/style_opening.h"
#include "app/style_editor/save_style.h"
#include "app/style_editor/tests/style_editor_fixture.h"
#include "testing/song_fixtures.h"

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::style_editor::test {
namespace {

namespace fs = std::filesystem;

// Checks the Save menu in two layers. The first tests call the naming functions, the bank lists
// and SaveStyleDialogState directly on small hand-made values. The later ones run the whole page
// through state->saving().save(target). There the answers for the style dialog, the file dialog,
// the merge dialogs and the confirmation are queued before the call, because save takes them while
// it runs. Results are read from the page state, from the workspace and, for what was written,
// back from disk.
const shell::Translator& plainTranslator()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid in every test. It is default-constructed, and the texts expected below are the
    // Albanian ones.
    static const shell::Translator translator;
    return translator;
}

TEST(SaveStyleNames, BankLabelsSlotNumbersAndFileNames)
{
    // The folder and the extension fall away, the rest becomes upper case, and one space separates
    // the letters from the trailing digits. Digits are kept as written: "user 3.sty" gives "USER
    // 3", not "USER 03". A name of digits alone gets no leading space.
    const std::vector<std::pair<std::string, std::string>> labels = {
        {"USER01.STY", "USER 01"}, {"FAVORITE10.STY", "FAVORITE 10"}, {"user 3.sty", "USER 3"},
        {"MyBank.STY", "MYBANK"},  {"STYLE/User 01", "USER 01"},      {"Hits", "HITS"},
        {"12.STY", "12"},
    };
    for (const auto& [key, label] : labels)
        EXPECT_EQ(styleBankLabel(key), label) << key;

    // The number counts only when digits open the name and a space follows them, so "7a Foo.stg"
    // and " 7 Foo.stg" have no slot. It is zero-based: "007" is slot 7, which the page's messages
    // show as 8.
    EXPECT_EQ(kstSlotNumber("007 Foo.stg"), 7);
    EXPECT_EQ(kstSlotNumber("000 A B.stg"), 0);
    EXPECT_EQ(kstSlotNumber("Foo.stg"), std::nullopt);
    EXPECT_EQ(kstSlotNumber("7a Foo.stg"), std::nullopt);
    EXPECT_EQ(kstSlotNumber(" 7 Foo.stg"), std::nullopt);

    // The slot is padded to three digits, and each character a file name can't hold becomes one
    // underscore: the slash, the colon and the question mark of "A/B:C?" give "A_B_C_".
    EXPECT_EQ(kstStyleFileName(7, "Foo"), "007 Foo.stg");
    EXPECT_EQ(kstStyleFileName(8, "A/B:C?"), "008 A_B_C_.stg");
    // Names that would make a device name or a file Windows drops the dot of.
    EXPECT_EQ(kstStyleFileName(1, "CON"), "001 _.stg");
    // A device name, in whatever case, or a name ending in a dot is replaced as a whole by a
    // single underscore, whereas spaces around a usable name are just trimmed.
    EXPECT_EQ(safeFileNamePart("Nul"), "_");
    EXPECT_EQ(safeFileNamePart("Foo."), "_");
    EXPECT_EQ(safeFileNamePart("  Pop  "), "Pop");

    testing::ScratchFolder scratch;
    // The folder name goes through the same replacement, so "A/B" collides with the existing
    // "A_B.KST". Counting starts at 2, and 3 is reached only once "A_B 2.KST" exists too.
    fs::create_directories(scratch.path() / "A_B.KST");
    EXPECT_EQ(freeKstFolder(scratch.path(), "A/B"), scratch.path() / "A_B 2.KST");
    fs::create_directories(scratch.path() / "A_B 2.KST");
    EXPECT_EQ(freeKstFolder(scratch.path(), "A/B"), scratch.path() / "A_B 3.KST");
    EXPECT_EQ(freeKstFolder(scratch.path(), "Other"), scratch.path() / "Other.KST");
}

TEST(SaveStyleBanks, Pa4xCandidatesComeFromTheSetAndTheUserAndFavoriteBanksSortedByLabel)
{
    testing::ScratchFolder scratch;
    const formats::SetDocument set = formats::readSetDocument(writeStyleSet(scratch.path()));
    const std::vector<SaveStyleBank> banks = pa4xSaveBanks(set, "USER01.STY");
    std::vector<std::string> keys;
    for (const SaveStyleBank& bank : banks)
        keys.push_back(bank.key);
    // USER01 and USER02 of the set are not offered a second time; USER03 joins them.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"FAVORITE01.STY", "FAVORITE02.STY", "FAVORITE03.STY", "FAVORITE04.STY",
                                        "FAVORITE05.STY", "FAVORITE06.STY", "FAVORITE07.STY", "FAVORITE08.STY",
                                        "FAVORITE09.STY", "FAVORITE10.STY", "USER01.STY", "USER02.STY", "USER03.STY"}));
    // The ten FAVORITE banks sort ahead of the USER ones and fill indexes 0 to 9, so index 10 is
    // USER01 and index 11 is USER02.
    const SaveStyleBank& user01 = banks[10];
    ASSERT_EQ(user01.slotNames.size(), 48u);
    EXPECT_EQ(user01.slotNames[0], "Dense");
    EXPECT_EQ(user01.slotNames[2], "NoTempo");
    // A free slot is nullopt rather than an empty string, which keeps it apart from a style that
    // has a name.
    EXPECT_EQ(user01.slotNames[3], std::nullopt);
    EXPECT_EQ(banks[11].slotNames[5], "Second");
    // A bank the set does not have is still offered, with all 48 slots free.
    EXPECT_EQ(banks[0].slotNames, std::vector<std::optional<std::string>>(48));

    // Another extension carries over to the banks the set does not have.
    EXPECT_EQ(pa4xSaveBanks(set, "USER01.BKS")[0].key, "FAVORITE01.BKS");

    // Works on a copy so the set read from disk keeps its flags. Every flag is cleared first,
    // which gives the limit of 16. Then a single compact bank, here the last, is enough to raise
    // the limit to 28 for the whole set.
    formats::SetDocument compact = set;
    for (formats::StyleBank& bank : compact.banks)
        bank.file.fromCompactDirectory = false;
    EXPECT_EQ(pa4xMaxNameLength(compact), 16);
    compact.banks.back().file.fromCompactDirectory = true;
    EXPECT_EQ(pa4xMaxNameLength(compact), 28);
}

TEST(SaveStyleBanks, Pa5xFoldersOfferTwoSlotsPastTheHighestNumberAndAtLeast48)
{
    // In User 01 the highest number is 50, and two slots past it means slots 0 to 52 exclusive, so
    // 52 in all. In Favorite 02 the highest is 3, which would give 5, so the minimum of 48
    // applies. "Loose.stg" has no number and takes no slot.
    formats::KstDocument kst;
    kst.styles = {{"Alpha", "STYLE/User 01/000 Alpha.stg", {}, {}, {}},
                  {"Far", "STYLE/User 01/050 Far.stg", {}, {}, {}},
                  {"Loose", "STYLE/User 01/Loose.stg", {}, {}, {}},
                  {"Other", "STYLE/Favorite 02/003 Other.stg", {}, {}, {}}};
    // The callback supplies the name shown for each style. The added "!" proves that the slot
    // names come from it and not straight from the style.
    const auto banks = kstSaveBanks(kst, [](const formats::KstStyle& s) { return s.name + "!"; });
    ASSERT_EQ(banks.size(), 2u);
    EXPECT_EQ(banks[0].key, "STYLE/Favorite 02");
    EXPECT_EQ(banks[0].label, "FAVORITE 02");
    EXPECT_EQ(banks[0].slotNames.size(), 48u);
    EXPECT_EQ(banks[0].slotNames[3], "Other!");
    EXPECT_EQ(banks[1].label, "USER 01");
    EXPECT_EQ(banks[1].slotNames.size(), 52u);
    EXPECT_EQ(banks[1].slotNames[0], "Alpha!");
    EXPECT_EQ(banks[1].slotNames[50], "Far!");
    // 52 slots less the two numbered styles, Alpha and Far. The count would be 49 if Loose had
    // been given a slot.
    EXPECT_EQ(std::count(banks[1].slotNames.begin(), banks[1].slotNames.end(), std::nullopt), 50);
}

// Each bank covers one case of picking a slot: USER01 has its free slot in the middle, USER02 has
// none, and USER03 has its first slot taken. The style being saved comes from USER01, slot 0.
SaveStyleDialog twoBanks(bool allowSwap)
{
    SaveStyleDialog dialog;
    dialog.initialName = "A long style name here";
    dialog.banks = {{"USER01.STY", "USER 01", {std::string("Mine"), std::nullopt, std::string("Taken")}},
                    {"USER02.STY", "USER 02", {std::string("Full 1"), std::string("Full 2")}},
                    {"USER03.STY", "USER 03", {std::string("X"), std::nullopt, std::nullopt}}};
    dialog.initialBank = "USER01.STY";
    dialog.initialSlot = 0;
    dialog.maxNameLength = 16;
    dialog.allowSwap = allowSwap;
    return dialog;
}

TEST(SaveStyleDialogState, SlotsNotesAndTheSaveButton)
{
    const shell::Translator& t = plainTranslator();
    SaveStyleDialogState state(twoBanks(true));
    // The initial name has 22 characters and is cut to the 16 that maxNameLength allows.
    EXPECT_EQ(state.name(), "A long style nam");
    // The style's own slot shows a marker instead of its name "Mine". The numbers shown start at 1
    // while the slots start at 0.
    EXPECT_EQ(state.slotEntries(t), (std::vector<std::string>{"1 · (ky stil)", "2 · (bosh)", "3 · Taken"}));
    // The origin slot is occupied only by the style being saved, so it raises no note and does not
    // block saving.
    EXPECT_EQ(state.occupiedNote(t), std::nullopt);
    EXPECT_TRUE(state.canSave());

    state.chooseSlot(2);
    EXPECT_EQ(state.occupantAt(2), "Taken");
    // The flag beside the text tells whether the note stops the save. It is false here because the
    // two styles can swap, and true below where swapping is off and canSave() turns false.
    EXPECT_EQ(state.occupiedNote(t),
              (std::pair<std::string, bool>{
                  "Vendi është i zënë nga \"Taken\": dy stilet shkëmbejnë vendet (asnjë s'humbet).", false}));
    EXPECT_TRUE(state.canSave());

    // Another bank moves to its first free slot, or to 0 when none is free.
    state.chooseBank("USER03.STY");
    EXPECT_EQ(state.slot(), 1);
    state.chooseBank("USER02.STY");
    EXPECT_EQ(state.slot(), 0);
    // The origin is the bank and the slot together. Slot 0 of another bank is an ordinary slot, so
    // its entry shows the real occupant.
    EXPECT_FALSE(state.isOriginSlot("USER02.STY", 0));
    EXPECT_EQ(state.slotEntries(t)[0], "1 · Full 1");
    // A slot past the bank's end shows as its last slot.
    state.chooseSlot(40);
    EXPECT_EQ(state.slot(), 1);

    // A name of spaces alone counts as empty. Spaces around a real name do not block saving, and
    // result() hands the name over without them.
    state.setName("   ");
    EXPECT_FALSE(state.canSave());
    state.setName("  New  ");
    EXPECT_TRUE(state.canSave());
    const SaveStyleResult result = state.result();
    EXPECT_EQ(result.bank, "USER02.STY");
    EXPECT_EQ(result.slot, 1);
    EXPECT_EQ(result.name, "New");

    SaveStyleDialogState noSwap(twoBanks(false));
    noSwap.chooseSlot(2);
    EXPECT_EQ(noSwap.occupiedNote(t),
              (std::pair<std::string, bool>{"Vendi është i zënë nga \"Taken\". Zgjidh një vend të lirë.", true}));
    EXPECT_FALSE(noSwap.canSave());
    // Going back to the origin slot lifts the block, since the style then displaces no other.
    noSwap.chooseSlot(0);
    EXPECT_TRUE(noSwap.canSave());
    // An unknown bank key is the first bank.
    noSwap.chooseBank("NOPE.STY");
    EXPECT_EQ(noSwap.selectedBank()->key, "USER01.STY");
}

// Runs the save targets against real folders, with every dialog scripted. The fixture's folder
// holds one Pa4X set and one KST, and each test opens the one it needs.
class SaveTargetTest : public ::testing::Test, protected EditorFixture {
  protected:
    SaveTargetTest()
    {
        // Stands in for the style dialog. It keeps every request so that tests can check what was
        // offered, and gives the queued answers in order. With the queue empty it returns nullopt,
        // which is the same as the user cancelling.
        state->dialogs.saveStyle = [this](const SaveStyleDialog& dialog) -> std::optional<SaveStyleResult> {
            asked.push_back(dialog);
            if (answers.empty())
                return std::nullopt;
            const SaveStyleResult answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        };
        // The page and the fixture share this object, so names a test queues later still reach the
        // dialogs the page uses.
        state->dialogs.mergeDialogs = mergeDialogs;
    }

    void openDense()
    {
        openSet(setFolder);
        ASSERT_EQ(state->body(), StyleEditorBody::pa4x);
    }
    void openKstA()
    {
        // The file dialog's answer has to be queued before the open call that asks for it.
        page.fileDialogs.answerNext(kstFolder.string());
        state->opening().openSetForEditing();
        ASSERT_EQ(state->source, kSourceKstA);
        state->kstStyleFile = "STYLE/User 01/000 Alpha.stg";
    }
    // Makes the folder on demand. Calling it again is harmless, because create_directories accepts
    // a folder that is already there.
    fs::path out() const
    {
        fs::create_directories(page.folder.path() / "Out");
        return page.folder.path() / "Out";
    }

    // Members are initialized after the base class and in this order, so page.folder exists by now
    // and both sources are on disk before the constructor body runs.
    fs::path setFolder = writeStyleSet(page.folder.path());
    fs::path kstFolder = writeKst(page.folder.path());
    std::shared_ptr<merge_screens::test::ScriptedMergeDialogs> mergeDialogs =
        std::make_shared<merge_screens::test::ScriptedMergeDialogs>();
    std::vector<SaveStyleDialog> asked;
    std::vector<SaveStyleResult> answers;
};

TEST_F(SaveTargetTest, Pa4xAsMovesRenamesAndSavesSetAAsANewSet)
{
    openDense();
    // Moves Dense from USER01, slot 0, to slot 4 of a bank the set does not have yet, so the save
    // must also create that bank.
    answers.push_back({"FAVORITE01.STY", 4, "Renamed"});
    page.fileDialogs.answerNext(out().string());
    mergeDialogs->names.push_back("Saved");
    state->saving().save(SaveTarget::as);

    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].initialBank, "USER01.STY");
    EXPECT_EQ(asked[0].initialSlot, 0);
    EXPECT_EQ(asked[0].initialName, "Dense");
    EXPECT_TRUE(asked[0].allowSwap);
    // The placement's message gives way to the save's once the new set verified.
    EXPECT_EQ(state->message, "U ruajt " + (out() / "Saved.SET").string());
    const formats::KorfItem* now = state->currentStyle();
    ASSERT_NE(now, nullptr);
    // The page follows the style to its new place instead of staying on the slot it left.
    EXPECT_EQ(state->currentBank()->key, "FAVORITE01.STY");
    EXPECT_EQ(state->slot, 4);

    const formats::SetDocument saved = formats::readSetDocument(out() / "Saved.SET");
    const auto bank = std::find_if(saved.banks.begin(), saved.banks.end(),
                                   [](const formats::StyleBank& b) { return b.key == "FAVORITE01.STY"; });
    ASSERT_NE(bank, saved.banks.end());
    const formats::KorfItem* item = bank->file.itemAtSlot(4);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(formats::korfRecordName(item->entries.front().record.view()), "Renamed");
    // The folder the set was read from is as it was.
    EXPECT_NE(formats::readSetDocument(setFolder).banks.front().file.itemAtSlot(0), nullptr);
}

// A Pa600 set holds compact banks only; a new style, empty or made from a song, must be of that kind, or the saved
// set reads back changed.
TEST_F(SaveTargetTest, ANewStyleInAPa600SetWithoutStylesSavesVerifiesAndReopens)
{
    const fs::path song = page.folder.path() / "Song.mid";
    const auto songBytes = formats::writeMidiFile(testing::twelveChannelSong(32));
    shell::writeFileSafely(song, std::string(songBytes.begin(), songBytes.end()));
    int run = 0;
    // Both ways of making a style go through the same save. Each pass copies the source set afresh
    // and numbers its folders with run, so the second pass can't meet the output of the first.
    for (const bool fromSong : {false, true}) {
        SCOPED_TRACE(fromSong ? "MIDI → Stil" : "New Style");
        const std::string name = fromSong ? "Song" : "NEW STYLE 1";
        const fs::path set = page.folder.path() / ("Pa600-" + std::to_string(run) + ".SET");
        fs::copy(fs::path(BROVANE_CORPUS_DIR) / "korg-pa" / "sounds" / "pa600" / "new.SET", set,
                 fs::copy_options::recursive);
        openSet(set);
        ASSERT_TRUE(workspace.setA().document);
        // The test means something only if there is no style to begin with: the set has either no
        // bank or a first bank without items.
        ASSERT_TRUE(workspace.setA().document->banks.empty() ||
                    workspace.setA().document->banks.front().file.items.empty());
        if (fromSong) {
            page.fileDialogs.answerNext(song.string());
            state->newStyles().midiToStyle();
        }
        else {
            state->newStyles().newStyle();
        }
        ASSERT_NE(state->currentStyle(), nullptr) << state->message.value_or("");
        // Checked before saving as well as after reading back, so a bank made in the wrong kind
        // shows up apart from a fault in the writing.
        ASSERT_TRUE(state->currentBank()->file.fromCompactDirectory);

        answers.push_back({"USER01.STY", 0, name});
        page.interaction.answerNext("continue"); // a new style is an edit the keyboard has not seen yet
        page.fileDialogs.answerNext(out().string());
        // run goes up only here, after the set's own folder name was built, so "Pa600-0.SET" is
        // saved as "Saved0.SET".
        const std::string saveName = "Saved" + std::to_string(run++);
        mergeDialogs->names.push_back(saveName);
        state->saving().save(SaveTarget::as);
        EXPECT_EQ(state->message, "U ruajt " + (out() / (saveName + ".SET")).string());
        EXPECT_FALSE(workspace.hasUnsavedChanges());

        const formats::SetDocument saved = formats::readSetDocument(out() / (saveName + ".SET"));
        const formats::StyleBank* bank = nullptr;
        // The loop binds by reference, so the address kept points into saved.banks. Taken from a
        // copy, it would dangle after the loop.
        for (const formats::StyleBank& b : saved.banks)
            if (b.key == "USER01.STY")
                bank = &b;
        ASSERT_NE(bank, nullptr);
        EXPECT_TRUE(bank->file.fromCompactDirectory);
        const formats::KorfItem* item = bank->file.itemAtSlot(0);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(formats::korfRecordName(item->entries.front().record.view()), name);
        EXPECT_NO_THROW(formats::decodeSetStyle(*item));
        // An empty result means that the folder matches the document just read from it.
        EXPECT_TRUE(formats::verifySavedSet(out() / (saveName + ".SET"), saved).empty());
    }
}

TEST_F(SaveTargetTest, ANewStyleNeverTakesThePlaceOfAStyleBankTheSetCouldNotRead)
{
    const fs::path corpus = fs::path(BROVANE_CORPUS_DIR) / "korg-pa" / "sounds" / "pa600" / "new.SET";
    const std::string soundBank = shell::readWholeFile(corpus / "SOUND" / "USER01.PCG");
    // Two ways for a bank to be unreadable: text with no bank structure, and the first 40 bytes of
    // a real file that breaks off there.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"not a bank at all", "no style bank here\n"},
        {"a bank cut short", soundBank.substr(0, 40)},
    };
    int run = 0;
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        const fs::path set = page.folder.path() / ("Kept" + std::to_string(run) + ".SET");
        fs::copy(corpus, set, fs::copy_options::recursive);
        // Planted before the set is opened, so the set has a USER01 file on disk that yields no
        // readable bank.
        shell::writeFileSafely(set / "STYLE" / "USER01.STY", bytes);
        openSet(set);
        ASSERT_TRUE(workspace.setA().document);
        state->newStyles().newStyle();
        ASSERT_NE(state->currentBank(), nullptr) << state->message.value_or("");
        // USER01 counts as taken although no style could be read from it, so the new style goes to
        // the next bank.
        EXPECT_EQ(state->currentBank()->key, "USER02.STY");

        answers.push_back({"USER02.STY", 0, "NEW STYLE 1"});
        page.interaction.answerNext("continue");
        page.fileDialogs.answerNext(out().string());
        const std::string name = "Saved" + std::to_string(run++);
        mergeDialogs->names.push_back(name);
        state->saving().save(SaveTarget::as);
        EXPECT_EQ(state->message, "U ruajt " + (out() / (name + ".SET")).string());
        // The unreadable file must reach the saved set byte for byte. Losing or rewriting it would
        // destroy data the user may still recover elsewhere.
        EXPECT_EQ(shell::readWholeFile(out() / (name + ".SET") / "STYLE" / "USER01.STY"), bytes);
        const formats::SetDocument saved = formats::readSetDocument(out() / (name + ".SET"));
        const formats::StyleBank* made = nullptr;
        for (const formats::StyleBank& b : saved.banks)
            if (b.key == "USER02.STY")
                made = &b;
        ASSERT_NE(made, nullptr);
        EXPECT_NE(made->file.itemAtSlot(0), nullptr);
        EXPECT_TRUE(made->file.fromCompactDirectory);
    }
}

TEST_F(SaveTargetTest, AFailedSaveShowsOnTheEditorsLine)
{
    openDense();
    answers.push_back({"USER01.STY", 0, "Dense"});
    // A plain file stands where the chosen folder should be, so no set folder can be made below it
    // and the save has to fail.
    shell::writeFileSafely(out() / "blocked", "a file, not a folder");
    page.fileDialogs.answerNext((out() / "blocked").string());
    mergeDialogs->names.push_back("Saved");
    state->saving().save(SaveTarget::as);
    ASSERT_TRUE(state->message);
    // Only the start is compared, as the detail after the colon is not fixed here.
    EXPECT_TRUE(state->message->starts_with("Gabim gjatë ruajtjes: ")) << *state->message;
    EXPECT_FALSE(fs::exists(out() / "blocked" / "Saved.SET"));
}

TEST_F(SaveTargetTest, Pa4xAsOntoATakenSlotSwapsAndRefusesBadNames)
{
    openDense();
    answers.push_back({"USER01.STY", 1, "Dense"});
    // Cancelling the folder leaves the placement in effect. No save follows, so the placement's
    // own message stays on the line.
    page.fileDialogs.answerNext(std::nullopt); // the save flow's folder: cancelled
    state->saving().save(SaveTarget::as);
    EXPECT_EQ(state->message, "Stili \"Dense\" u vendos te USER 01/2.");
    const formats::StyleBank& bank = workspace.setA().document->banks.front();
    // Slot 1 held Drums. After the swap Dense is there and Drums has moved to slot 0, so neither
    // style is lost.
    EXPECT_EQ(formats::korfRecordName(bank.file.itemAtSlot(1)->entries.front().record.view()), "Dense");
    EXPECT_EQ(formats::korfRecordName(bank.file.itemAtSlot(0)->entries.front().record.view()), "Drums");

    // Taken after the swap, so an unchanged number proves that the refused names below edited
    // nothing.
    const int revision = workspace.revision();
    // One name has letters outside ASCII, the other has 40 characters and is too long even for the
    // larger limit of 28. Both must leave a message that is not the one for a successful
    // placement.
    for (const std::string& name : {std::string("Emër me ë"), std::string(40, 'x')}) {
        answers.push_back({"USER01.STY", 1, name});
        state->saving().save(SaveTarget::as);
        EXPECT_TRUE(state->message && !state->message->starts_with("Stili")) << name;
        EXPECT_EQ(workspace.revision(), revision) << name;
    }
    // Cancelled: nothing changes, no message.
    state->message.reset();
    // No answer is queued, so the scripted dialog cancels. The message was cleared first,
    // otherwise the one from the refused name would still be there.
    state->saving().save(SaveTarget::as);
    EXPECT_EQ(state->message, std::nullopt);
    EXPECT_EQ(workspace.revision(), revision);
}

TEST_F(SaveTargetTest, ReadOnlyAndMissingSourcesSayWhy)
{
    // Nothing has been opened yet, so there is no style to save. The same reply is expected for
    // the KST source below.
    state->saving().save(SaveTarget::as);
    EXPECT_EQ(state->message, "Zgjidh një stil nga lista.");
    state->source = kSourceKstA;
    state->saving().save(SaveTarget::bundle);
    EXPECT_EQ(state->message, "Zgjidh një stil nga lista.");

    openDense();
    // A style of set A is already in the set that Merge works on, so this target copies nothing
    // and only says so.
    state->saving().save(SaveTarget::merge);
    EXPECT_EQ(state->message, "Ndryshimet janë te seti i Merge. Mund të vazhdosh atje, puna s'humbet.");

    auto kst = std::make_shared<const formats::KstDocument>(formats::readKstDocument(kstFolder));
    // Fills only the B side of the pair. A style from there is turned away for both targets, with
    // a pointer to the page that can copy it.
    workspace.setKstPair(nullptr, nullptr, kst, nullptr);
    state->source = kSourceKstB;
    state->kstStyleFile = kst->styles.front().fileName;
    for (const SaveTarget target : {SaveTarget::as, SaveTarget::merge}) {
        state->saving().save(target);
        EXPECT_EQ(state->message, "Stilin e KST B kopjoje te faqja Merge Pa5X me Copy.");
    }
    // Holds for the whole test: each of these cases is settled before the style dialog would open.
    EXPECT_TRUE(asked.empty());
}

TEST_F(SaveTargetTest, MergeCopiesASetBStyleIntoSetAsFirstBank)
{
    openDense();
    // Set B is a second copy of the same styles under another folder name. Its index is loaded
    // here directly and handed in with the value openSetB returned.
    const auto b = workspace.openSetB(formats::readSetDocument(writeStyleSet(page.folder.path(), "Other.SET")));
    workspace.finishIndexB(b, workspace.loadResourceIndex(*workspace.setB().document));
    state->source = kSourceSetB;
    state->bankIndex = 0;
    state->slot = 2;
    state->saving().save(SaveTarget::merge);
    EXPECT_EQ(state->message, "\"NoTempo\" kaloi te seti i Merge me tingujt dhe samples e tij.");
    const formats::StyleBank& user01 = workspace.setA().document->banks.front();
    ASSERT_EQ(user01.key, "USER01.STY");
    // Each comparison adds 0 or 1. Set A already had its own NoTempo, so the copy from set B
    // brings the count to 2 and replaces nothing.
    int named = 0;
    for (const formats::KorfItem& item : user01.file.items)
        named += formats::korfRecordName(item.entries.front().record.view()) == "NoTempo";
    EXPECT_EQ(named, 2);
    EXPECT_TRUE(workspace.undoJournal()->canUndo());
}

TEST_F(SaveTargetTest, Pa5xAsStagesANewFileAndKeepsTheOneOnDisk)
{
    openKstA();
    // Slot 7 becomes the prefix "007" in the file name and "8" in the message.
    answers.push_back({"STYLE/User 01", 7, "Foo"});
    state->saving().save(SaveTarget::as);
    ASSERT_EQ(asked.size(), 1u);
    // Pa5X saving offers no swap, so a slot held by another style would block the dialog.
    EXPECT_FALSE(asked[0].allowSwap);
    EXPECT_EQ(asked[0].maxNameLength, 28);
    EXPECT_EQ(asked[0].initialSlot, 0);
    EXPECT_EQ(asked[0].banks.at(0).slotNames.at(1), "Beta");
    EXPECT_EQ(state->kstStyleFile, "STYLE/User 01/007 Foo.stg");
    ASSERT_TRUE(state->message);
    EXPECT_TRUE(state->message->starts_with("Stili \"Foo\" u vendos te USER 01/8.")) << *state->message;
    // The new style exists only as staged bytes, keyed by its path inside the KST, so it is read
    // from there and not from disk.
    const formats::KstStyle staged =
        formats::readKstStyle("x.stg", workspace.kstEdits().at("STYLE/User 01/007 Foo.stg"));
    EXPECT_EQ(staged.name, "Foo");
    const auto& styles = workspace.kstA().document->styles;
    EXPECT_EQ(styles.size(), 3u);
    EXPECT_EQ(state->currentKstStyle()->name, "Foo");

    // Moved again, the staged-only file leaves the list and the staging.
    answers.push_back({"STYLE/User 01", 8, "Foo"});
    state->saving().save(SaveTarget::as);
    EXPECT_EQ(state->kstStyleFile, "STYLE/User 01/008 Foo.stg");
    EXPECT_EQ(workspace.kstEdits().count("STYLE/User 01/007 Foo.stg"), 0u);
    // The count stays at 3 because 008 replaces 007. A leftover 007 would make it 4.
    EXPECT_EQ(workspace.kstA().document->styles.size(), 3u);

    // Same place, new name: one edit of the page's own undo stack.
    const std::size_t undo = state->kstHistory().undoCount();
    answers.push_back({"STYLE/User 01", 8, "Bar"});
    state->saving().save(SaveTarget::as);
    EXPECT_EQ(state->kstHistory().undoCount(), undo + 1);
    EXPECT_EQ(state->currentKstStyle()->name, "Bar");
}

TEST_F(SaveTargetTest, PcWritesTheStyleFileButNeverIntoAnOpenSet)
{
    openKstA();
    state->settings.padPath.reset();
    // Picks the very file the open KST was read from. The save must refuse it, and the bytes read
    // before and after must be equal.
    page.fileDialogs.answerNext((kstFolder / "STYLE" / "User 01" / "000 Alpha.stg").string());
    const std::string before = shell::readWholeFile(kstFolder / "STYLE" / "User 01" / "000 Alpha.stg");
    state->saving().save(SaveTarget::pc);
    EXPECT_EQ(state->message, "Ky vend është vetë një nga setet e hapura. Zgjidh një dosje tjetër.");
    EXPECT_EQ(shell::readWholeFile(kstFolder / "STYLE" / "User 01" / "000 Alpha.stg"), before);

    const fs::path target = out() / "mine.stg";
    // The temporary stream closes at the end of this statement, so "old" is on disk before the
    // save replaces it.
    std::ofstream(target) << "old";
    page.fileDialogs.answerNext(target.string());
    state->saving().save(SaveTarget::pc);
    EXPECT_EQ(state->message, "U ruajt " + target.string());
    EXPECT_EQ(page.fileDialogs.requests().back().title, "Ruaj stilin në PC");
    const std::string written = shell::readWholeFile(target);
    EXPECT_EQ(
        formats::readKstStyle("mine.stg", formats::SharedBytes(formats::ByteVector(written.begin(), written.end())))
            .name,
        "Alpha");
    // No temporary file may stay beside the target once the save is done.
    EXPECT_FALSE(fs::exists(target.string() + ".tmp"));
}

TEST_F(SaveTargetTest, BundleWritesAKstFolderWithTheOneStyle)
{
    openKstA();
    page.fileDialogs.answerNext(out().string());
    // No style dialog answer is queued: a bundle needs only the folder and takes its name from the
    // style.
    state->saving().save(SaveTarget::bundle);
    ASSERT_TRUE(state->message);
    EXPECT_EQ(*state->message,
              "U ruajt " + (out() / "Alpha.KST").string() + ", me 0 Sounds/Drum Kits, 0 multisamples dhe 0 samples.");
    const formats::KstDocument bundle = formats::readKstDocument(out() / "Alpha.KST");
    ASSERT_EQ(bundle.styles.size(), 1u);
    EXPECT_EQ(bundle.styles[0].name, "Alpha");

    // The same folder again. "Alpha.KST" is taken, so the second bundle gets the next free name
    // instead of overwriting the first.
    page.fileDialogs.answerNext(out().string());
    state->saving().save(SaveTarget::bundle);
    EXPECT_TRUE(fs::is_directory(out() / "Alpha 2.KST"));
}

TEST_F(SaveTargetTest, Pa4xBundleSavesANewSetHoldingTheStyle)
{
    openDense();
    const int revision = workspace.revision();
    page.fileDialogs.answerNext(out().string());
    mergeDialogs->names.push_back("Bundle");
    state->saving().save(SaveTarget::bundle);
    const formats::SetDocument saved = formats::readSetDocument(out() / "Bundle.SET");
    // Only the chosen style comes along: one bank with one item, although the open set has more of
    // both.
    ASSERT_EQ(saved.banks.size(), 1u);
    EXPECT_EQ(saved.banks[0].key, "USER01.STY");
    ASSERT_EQ(saved.banks[0].file.items.size(), 1u);
    EXPECT_EQ(formats::korfRecordName(saved.banks[0].file.items[0].entries.front().record.view()), "Dense");
    // The page's own workspace is not touched.
    EXPECT_EQ(workspace.revision(), revision);
}

} // namespace
} // namespace brovane::style_editor::test
