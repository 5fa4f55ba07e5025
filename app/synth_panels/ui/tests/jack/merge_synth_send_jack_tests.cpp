// On a JACK server of the test's own: a performance of a set folder copied on the Merge Synth page into a new set,
// sent with "Dërgo te Vex Synth", lands in the synth's own set on the synth page, and applied there it is heard.
#include "app/devices/tests/jack/jack_fixture.h"
#include "app/shell/ui/home_screen.h"
#include "app/synth_model/library_banks.h"
#include "app/synth_model/synth_set_folder.h"
#include "app/synth_panels/ui/synth_set_merge_page.h"
#include "app/synth_screen/ui/synth_page.h"
#include "testing/audio_measures.h"
#include "testing/screens/page_context_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QTimer>
#include <QtTest/QTest>

#include <cstdlib>

namespace brovane::synth_panels {
namespace {

namespace fs = std::filesystem;

struct MergeSynthOnJack : devices::test::ListeningOnJack {
    MergeSynthOnJack() : ListeningOnJack("merge-synth") {}
};

TEST_F(MergeSynthOnJack, ASentPerformanceIsAddedToTheSynthAndHeardThere)
{
    testing::PageContextFixture fx;
    fx.settings.set("audioOut", listenerName);
    fx.settings.set("bufferFrames", 512);
    const fs::path designs = fx.folder.path() / "designs";
    fs::create_directories(designs);
    ::setenv("BROVANE_SYNTH_LIBRARY", designs.c_str(), 1);
    const fs::path set = fx.folder.path() / "Okarina.VEXSYNTH";
    synth_model::writeSynthSetFolder(
        set,
        Json::parse(R"({"performances": {"Okarina": {"pv": 2, "parts": [{"id": "TimGM6mb.sf2|0|79", "on": true}]}}})"),
        {{"TimGM6mb.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2"}});

    shell::HomeScreen home(fx.context);
    synth_screen::registerSynthPage(home, [] { return synth_screen::SynthScreenServices{}; });
    registerMergeSynthPage(home);
    home.state().setPerformanceOpener([&home](const std::string& path) {
        if (auto* synth = dynamic_cast<synth_screen::SynthPage*>(home.pageWidget(shell::kSynthPageKey)))
            synth->state().synthSetSession().openPerformanceFile(path);
    });
    home.resize(1500, 900);
    home.show();
    QTest::mouseClick(home.findChild<QAbstractButton*>("page:mergeSynth"), Qt::LeftButton);
    QWidget* merge = home.pageWidget("mergeSynth");
    ASSERT_NE(merge, nullptr);
    fx.fileDialogs.answerNext(set.string());
    merge->findChild<QAbstractButton*>("srcOpenSet")->click();
    merge->findChild<QAbstractButton*>("dstNewSet")->click();
    auto* list = merge->findChild<QListWidget*>("srcList");
    ASSERT_EQ(list->count(), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    // The copy dialog is the program's own window here: it is accepted as it opens.
    QTimer::singleShot(0, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->accept();
    });
    merge->findChild<QAbstractButton*>("srcCopy")->click();
    ASSERT_EQ(dynamic_cast<SynthSetMergePage*>(merge)->state().pendingCount(), 1U);

    merge->findChild<QAbstractButton*>("dstSendToSynth")->click();
    EXPECT_EQ(home.state().currentPage(), "synth");
    auto* page = dynamic_cast<synth_screen::SynthPage*>(home.pageWidget("synth"));
    ASSERT_NE(page, nullptr);
    synth_screen::SynthScreenState& state = page->state();
    ASSERT_TRUE(devices::test::runUntil([&] { return fx.settings.get("synthPresets").contains("Okarina"); }, 20'000))
        << state.statusLine();
    ASSERT_TRUE(devices::test::runUntil([&] { return !synth_model::loadedLibraryBanks().empty(); }, 20'000));
    QTest::mouseClick(home.findChild<QAbstractButton*>("synthPower"), Qt::LeftButton);
    ASSERT_TRUE(state.window().engineOn()) << state.statusLine();
    state.performances().applyNamed("Okarina");
    // The sent performance plays the sent library's ocarina on Upper 1.
    const auto& upper = state.window().play().parts.at(0);
    ASSERT_TRUE(upper.sound.has_value());
    EXPECT_EQ(upper.sound->key, "TimGM6mb.sf2|0|79");
    EXPECT_TRUE(upper.on);
    listener->startRecording(24000);
    state.keyboard().keyDown(69);
    EXPECT_TRUE(devices::test::runUntil([&] { return listener->finished(); }, 20'000));
    state.keyboard().keyUp(69);
    const std::vector<float> left = listener->left();
    const std::vector<double> heard(left.begin(), left.end());
    EXPECT_TRUE(brovane::testing::onsetFrame(heard, 0.005).has_value())
        << "nothing heard; peak " << brovane::testing::peakLevel(heard);
    home.close();
    synth_model::setLoadedLibraryBanks({});
    ::unsetenv("BROVANE_SYNTH_LIBRARY");
}

} // namespace
} // namespace brovane::synth_panels

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
