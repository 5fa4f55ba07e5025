// From the home screen to the synth page, its Keyboard Set button, the picker over the Keyboard Sets of a Pa4X set
// (long and compact records) and a Pa5X KST open in Merge, a search, a pick, and back on the page with the sounds
// on the parts.
// Before any Qt header: the workspace's headers use a name Qt takes as a keyword.
#include "app/synth_model/organ_keyboard_sets.h"

#include "app/shell/ui/home_screen.h"
#include "app/synth_screen/ui/synth_page.h"

#include "app/devices/tests/audio_fakes.h"
#include "testing/korf_builder.h"
#include "testing/korg_multisample_fixtures.h"
#include "testing/kst_placement_fixtures.h"
#include "testing/pa4x_keyboard_set_fixtures.h"
#include "testing/qt/next_popup.h"
#include "testing/qt/screenshots.h"
#include "testing/scratch_folder.h"
#include "testing/screens/page_context_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace brovane::synth_screen {
namespace {

namespace bt = brovane::testing;
using formats::SoundAddress;

// SET A with two Keyboard Sets in long records and one Performance in a compact one; KST A with one Keyboard Set.
void openSets(merge::MergeWorkspace& workspace, const std::filesystem::path& kstFolder)
{
    bt::KorfBankBuilder longBank(bt::KorfBankBuilder::Form::Long);
    longBank.add({"Jazz Organ", 1, 11, 0}, 0x0901,
                 bt::pa4xKeyboardSetPayload({"Jazz Organ", 0, {{121, 0, 16}, {121, 0, 17}, {121, 0, 18}, {0, 0, 32}}}));
    longBank.add({"Piano Trio", 1, 11, 1}, 0x0901,
                 bt::pa4xKeyboardSetPayload({"Piano Trio", 1, {{121, 0, 0}, {121, 0, 1}, {121, 0, 2}, {0, 0, 33}}}));
    bt::KorfBankBuilder compactBank(bt::KorfBankBuilder::Form::Compact);
    compactBank.add({"Dasma", 1, 3, 0}, 0x0901,
                    bt::pa4xKeyboardSetPayload({"Dasma", 0, {{121, 0, 22}, {121, 0, 23}, {121, 0, 24}, {0, 0, 35}}}));
    formats::SetDocument document(std::nullopt, "SET A", "STYLE", {},
                                  {bt::korfFileRef("KEYBOARDSET/USER01.BKS"), bt::korfFileRef("PERFORM/USER01.PRF")},
                                  {});
    document.fileBytes["KEYBOARDSET/USER01.BKS"] = formats::SharedBytes(longBank.build());
    document.fileBytes["PERFORM/USER01.PRF"] = formats::SharedBytes(compactBank.build());
    workspace.finishIndexA(workspace.openSetA(std::move(document)), merge::ResourceIndex::empty());

    formats::KstDocument kst;
    kst.path = kstFolder;
    kst.keyboardSetFiles = {{"Grand Split", "KEYBOARDSET/User 01/Grand Split.ksc", std::nullopt, false}};
    std::filesystem::create_directories(kstFolder / "KEYBOARDSET/User 01");
    bt::writeBytes(kstFolder / "KEYBOARDSET/User 01/Grand Split.ksc",
                   bt::kstKeyboardSetWithParts({bt::soundSelectMidi(SoundAddress{121, 0, 0}), std::nullopt,
                                                std::nullopt, bt::soundSelectMidi(SoundAddress{121, 0, 33})}));
    workspace.setKstPair(std::make_shared<const formats::KstDocument>(kst), merge::ResourceIndex::empty(), nullptr,
                         nullptr);
}

TEST(OrganKeyboardSetDialog, FromTheHomeScreenThePickerFindsTheKstsSetAndPutsItOnTheParts)
{
    bt::PageContextFixture fx;
    devices::test::FakeWaveOut wave;
    devices::setAudioEnvironment({&fx.uiThread, &wave});
    const bt::ScratchFolder folder;
    merge::MergeWorkspace workspace(false);
    openSets(workspace, folder.path());
    {
        shell::HomeScreen home(fx.context);
        registerSynthPage(home, [&] {
            SynthScreenServices s;
            s.audio.list = [] { return std::vector<std::string>{"Speakers"}; };
            s.organKeyboardSets = [&] { return synth_model::listOrganKeyboardSets(workspace); };
            return s;
        });
        home.resize(1500, 900);
        home.show();
        const auto settle = [&] {
            for (int i = 0; i < 4; ++i) {
                QApplication::processEvents();
                fx.uiThread.runPending();
            }
        };
        auto* pageButton = home.findChild<QAbstractButton*>("page:synth");
        ASSERT_NE(pageButton, nullptr);
        QTest::mouseClick(pageButton, Qt::LeftButton);
        settle();
        auto* page = dynamic_cast<SynthPage*>(home.pageWidget("synth"));
        ASSERT_NE(page, nullptr);

        bool seen = false;
        bt::onNextDialog("synthKbdDialog", [&](QDialog& dialog) {
            seen = true;
            EXPECT_EQ(dialog.size(), QSize(640, 460));
            const auto count = [&] { return dialog.findChild<QLabel*>("synthKbdCount")->text().toStdString(); };
            const auto row = [&](int n) { return dialog.findChild<QAbstractButton*>(QString("synthKbd_%1").arg(n)); };
            EXPECT_EQ(count(), "4 Keyboard Set");
            ASSERT_NE(row(3), nullptr);
            EXPECT_EQ(row(0)->accessibleName(), "Jazz Organ");
            EXPECT_EQ(row(3)->accessibleName(), "Grand Split");
            bt::saveScreenshot(dialog, "synth", "keyboard-sets");
            auto* search = dialog.findChild<QLineEdit*>("synthKbdSearch");
            ASSERT_NE(search, nullptr);
            QTest::keyClicks(search, "kst a");
            QApplication::processEvents();
            EXPECT_EQ(count(), "1 Keyboard Set");
            EXPECT_EQ(row(1), nullptr);
            ASSERT_NE(row(0), nullptr);
            EXPECT_EQ(row(0)->accessibleName(), "Grand Split");
            QTest::mouseClick(row(0), Qt::LeftButton);
        });
        auto* button = home.findChild<QAbstractButton*>("synthKbdSet");
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
        ASSERT_TRUE(seen);

        SynthScreenState& s = page->state();
        EXPECT_EQ(s.partActions().keyboardSetName(), "Grand Split");
        ASSERT_NE(s.partSound(0), nullptr);
        EXPECT_EQ(s.partSound(1), nullptr);
        ASSERT_NE(s.partSound(lowerPart), nullptr);
        EXPECT_EQ(s.partSound(lowerPart)->program, 33);
        EXPECT_TRUE(s.window().play().splitOn);
        auto* name = home.findChild<QLabel*>("synthKbdName");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), "Keyboard Set: Grand Split");

        // Closed with none: nothing changes.
        bt::onNextDialog("synthKbdDialog", [](QDialog& dialog) {
            QTest::mouseClick(dialog.findChild<QAbstractButton*>("synthKbdClose"), Qt::LeftButton);
        });
        QTest::mouseClick(home.findChild<QAbstractButton*>("synthKbdSet"), Qt::LeftButton);
        settle();
        EXPECT_EQ(s.partActions().keyboardSetName(), "Grand Split");
        bt::saveScreenshot(*page, "synth", "keyboard-set-applied");
    }
    devices::setAudioEnvironment({});
}

} // namespace
} // namespace brovane::synth_screen
