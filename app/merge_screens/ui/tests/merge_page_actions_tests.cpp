// The Merge pages' actions driven through their controls' keys with scripted pickers and answers: copying styles,
// Sounds, Pads and a Keyboard Set of SET B into SET A with undo and redo, and the Merge Pa5X page with a KST on each
// side. A screenshot of every state.
#include "app/merge_screens/ui/tests/screen_fixture.h"

#include "app/convert/keyboard_set_sounds.h"
#include "app/formats/bank_tables.h"
#include "app/formats/korf_container.h"

#include "testing/merge_fixtures.h"
#include "testing/merge_resource_fixtures.h"
#include "testing/pa4x_keyboard_set_fixtures.h"
#include "testing/pa4x_pad_fixtures.h"
#include "testing/pa5x_kst_fixture.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;
using formats::SoundAddress;

const SoundAddress kFactory{2, 0, 1};

struct ActionScreen : test::ScreenFixture {
    explicit ActionScreen(MergePageKind kind = MergePageKind::pa4x) : ScreenFixture(kind, {1500, 900}, "merge-actions")
    {
    }
    QString status() { return find<QLabel>("studioMessage")->text(); }
    // The names SET A lists for the shown kind's selected bank.
    std::vector<std::string> rightNames()
    {
        std::vector<std::string> names;
        const PaneView view = screen.state().buildPane(false);
        if (const SoundListItem* group = view.selectedGroup())
            for (const ElementListItem& row : group->items)
                names.push_back(row.name);
        return names;
    }
};

// SET B: three style banks, the USER Sounds "Grand Piano" and "Warm Pad" and the Drum Kit "Studio Kit", a Pad bank and
// a Keyboard Set bank calling them. SET A: one bank of two styles and a Sound of its own where Grand Piano was.
void writeSets(const fs::path& folder)
{
    const SoundAddress piano = *formats::userSoundAddress(9, 0);
    test::writeSoundSet(folder / "B.SET");
    bt::writeTree(
        folder / "B.SET",
        {{"PAD/USER01.PAD", bt::pa4xPadBank({{"Keys", 0, piano}, {"Beat", 1, formats::userSoundAddress(11, 0)}})},
         {"KEYBOARDSET/USER01.PRF",
          bt::pa4xKeyboardSetBank(
              {{"Live Stage", 0, {piano, kFactory, kFactory, *formats::userSoundAddress(9, 1)}}})}});
    bt::writeMergeFixtureSet(folder / "A.SET", 1, 2);
    bt::writeTree(folder / "A.SET", {{"SOUND/USER01.PCG", bt::pcgBank({{"Mine", 9, 0, {}}})}});
}

TEST(MergePageActions, Pa4xPageCopiesEveryKindOfSetBIntoSetA)
{
    ActionScreen f;
    writeSets(f.context.folder.path());
    f.open("srcOpen", f.context.folder / "B.SET");
    f.open("dstOpen", f.context.folder / "A.SET");
    f.shoot("pa4x-open");

    // Styles: a bank of SET B, searched, "Select all", "Copy (n)".
    f.click("srcBank_USER02.STY");
    QTest::keyClicks(f.find<QLineEdit>("searchSstyle"), "b2s");
    f.click("srcAll");
    EXPECT_EQ(f.find<QAbstractButton>("srcCopy")->text(), "Copy (5)");
    f.shoot("pa4x-styles-chosen");
    // The copy preview comes up over the page: its look, then "Zbato".
    bool previewed = false;
    QTimer::singleShot(0, [&previewed] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* apply = dialog->findChild<QAbstractButton*>("mergeOk");
        ASSERT_NE(apply, nullptr);
        EXPECT_EQ(apply->text(), "Zbato (5)");
        EXPECT_TRUE(bt::saveScreenshot(*dialog, "merge-actions", "pa4x-styles-preview"));
        previewed = true;
        QTest::mouseClick(apply, Qt::LeftButton);
    });
    f.click("srcCopy");
    EXPECT_TRUE(previewed);
    EXPECT_EQ(f.status(), "Stile të kopjuara: 5. Kaluan edhe: 0 Sounds/Drum Kits, 0 drum samples, 0 multisamples, "
                          "0 samples.");
    // Styles keep their slot numbers where SET A has them free; the others take the next free slots.
    EXPECT_EQ(f.rightNames(), (std::vector<std::string>{"B1S1", "B1S2", "B2S3", "B2S4", "B2S5", "B2S1", "B2S2"}));
    EXPECT_EQ(f.find<QAbstractButton>("srcCopy")->text(), "Copy (0)") << "the selection is cleared";
    f.shoot("pa4x-styles-copied");
    f.click("undo");
    EXPECT_EQ(f.rightNames(), (std::vector<std::string>{"B1S1", "B1S2"}));
    f.shoot("pa4x-styles-undone");
    f.click("redo");
    EXPECT_EQ(f.rightNames().size(), 7U);
    f.shoot("pa4x-styles-redone");

    // Sounds and the Drum Kit of SET B into SET A: Grand Piano moves past SET A's own Sound.
    f.click("cat_sound");
    f.click("srcBank_USER01.PCG");
    f.click("srcAll");
    f.click("srcCopy");
    EXPECT_EQ(f.status(), "2 Sounds / Drum Kits u kopjuan me multisamples dhe samples.");
    EXPECT_EQ(f.rightNames(), (std::vector<std::string>{"Mine", "Grand Piano", "Warm Pad"}));
    f.shoot("pa4x-sounds-copied");
    f.click("undo");
    EXPECT_EQ(f.rightNames(), std::vector<std::string>{"Mine"});

    // Pads land in the same file and slot.
    f.click("cat_pad");
    f.click("srcAll");
    f.click("srcCopy");
    EXPECT_EQ(f.status(), "2 Pads u kopjuan.");
    EXPECT_EQ(f.rightNames(), (std::vector<std::string>{"Keys", "Beat"}));
    f.shoot("pa4x-pads-copied");
    f.click("undo");
    f.click("undo");

    // A Keyboard Set with its Sounds: it calls Grand Piano where SET A now keeps it.
    f.click("cat_keyboardSet");
    f.click("srcAll");
    f.click("srcCopy");
    EXPECT_EQ(f.status(), "U kopjua skedari i plotë i bankës te seti në të djathtë.");
    EXPECT_EQ(f.rightNames(), std::vector<std::string>{"Live Stage"});
    f.shoot("pa4x-keyboard-set-copied");
    const auto& a = *f.workspace->setA().document;
    const formats::KorfContainer bank = formats::readKorfContainer(a.fileBytes.at("KEYBOARDSET/USER01.PRF"));
    const auto parts = convert::keyboardSetSounds(formats::chunkPayload(bank.items.front().entries.front()));
    std::optional<SoundAddress> piano;
    for (const auto& [address, sound] : f.workspace->setA().index->userSoundsByAddress())
        if (sound->name() == "Grand Piano")
            piano = address;
    ASSERT_TRUE(piano);
    EXPECT_NE(*piano, *formats::userSoundAddress(9, 0));
    EXPECT_EQ(parts[0], *piano);
    f.click("cat_sound");
    f.shoot("pa4x-keyboard-set-sounds");
}

TEST(MergePageActions, Pa5xPageShowsAKstOnEachSideFromOneFolder)
{
    ActionScreen f(MergePageKind::pa5x);
    for (const auto& [name, styles] : std::vector<std::pair<std::string, int>>{{"Show.KST", 2}, {"Dance.KST", 3}}) {
        bt::KstFolderSpec spec;
        for (int i = 0; i < styles; ++i)
            spec.styles.push_back(bt::typicalKstStyle(name.substr(0, 4) + " " + std::to_string(i + 1), i));
        bt::writeKstFolder(f.context.folder / "Stick" / name, spec);
    }
    f.context.interaction.answerNext("set_1");
    f.open("srcOpen", f.context.folder / "Stick");
    EXPECT_EQ(f.context.interaction.asked().back().choices[0].text, "Dance.KST");
    f.context.interaction.answerNext("set_0");
    f.open("dstOpen", f.context.folder / "Stick");
    EXPECT_EQ(f.find<QLabel>("srcSetName")->text(), "Show.KST");
    EXPECT_EQ(f.find<QLabel>("dstSetName")->text(), "Dance.KST");
    EXPECT_TRUE(f.status().startsWith("U hap Dance.KST: 3 stile,"));
    EXPECT_EQ(f.find<QAbstractButton>("cat_style")->text(), "STYLE\n2 | 3");
    EXPECT_FALSE(f.find<QAbstractButton>("kstUndo")->isEnabled());
    EXPECT_FALSE(f.find<QAbstractButton>("kstRedo")->isEnabled());
    f.shoot("pa5x-two-ksts");

    // A SET chosen for the right side opens nothing and says why.
    bt::writeMergeFixtureSet(f.context.folder / "Old.SET", 1, 1);
    f.open("dstOpen", f.context.folder / "Old.SET");
    EXPECT_TRUE(f.status().startsWith("Djathtas hapet vetëm KST e Pa5X."));
    EXPECT_EQ(f.find<QLabel>("dstSetName")->text(), "Dance.KST");
    // On the left the same SET is the source of copies with conversion.
    f.open("srcOpen", f.context.folder / "Old.SET");
    EXPECT_EQ(f.find<QLabel>("srcSetName")->text(), "Old.SET");
    EXPECT_EQ(f.find<QLabel>("srcPlatform")->text(), "KORG Pa4X · SET");
    f.shoot("pa5x-cross-source");
}

} // namespace
} // namespace brovane::merge_screens
