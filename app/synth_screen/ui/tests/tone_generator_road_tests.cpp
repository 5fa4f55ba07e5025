// The tone generator reached from the home screen through the synth page: "synthToneGen" opens it on "Oriental
// Lead", the start-from menu loads "Kawala Air", "Surprizë" a random tone, a preview key sends its note on and off
// once on channel 16, and "Ruaj" through the library's save dialog puts the saved tone on the current part, where
// "synthPartPatch0" opens it again; the screenshot of the save dialog. The filter and voices tabs: an edit on each
// reaches the preview part 120 ms later.
#include "app/synth_screen/ui/synth_page.h"

#include "app/devices/tests/audio_fakes.h"
#include "app/shell/heavy_screen.h"
#include "app/shell/ui/home_screen.h"
#include "app/shell/unsaved_work.h"
#include "app/synth_model/patch_zone_builder.h"
#include "app/synth_model/synth_library.h"
#include "app/tone_generator/ui/tone_generator_dialog.h"
#include "testing/qt/choose_entry.h"
#include "testing/qt/next_popup.h"
#include "testing/qt/screenshots.h"
#include "testing/screens/page_context_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace brovane::synth_screen {
namespace {

namespace bt = brovane::testing;
using namespace std::chrono_literals;

struct ToneRoad {
    ToneRoad() : home(fx.context)
    {
        devices::setAudioEnvironment({&fx.uiThread, &wave});
        registerSynthPage(home, [this] {
            SynthScreenServices s;
            s.audio.list = [] { return std::vector<std::string>{"Speakers"}; };
            s.sentToPort = [this](const std::vector<int>& message) { sent.push_back(message); };
            // The window's own list leaves the designed tones out; the tones saved here are what it offers.
            s.soundList = [this] { return synth_model::designedSoundList(fx.settings.get("toneDesigns"), designs); };
            return s;
        });
        home.resize(1500, 900);
        home.show();
        click(home, "page:synth");
        page = dynamic_cast<SynthPage*>(home.pageWidget("synth"));
        click(home, "synthPower");
    }
    ~ToneRoad() { devices::setAudioEnvironment({}); }

    // "synthToneGen" opens the sound designer; `body` runs once its opening push has reached the synth, then
    // "Mbyll" closes it.
    void design(const std::function<void(QDialog&, tone_generator::ToneGeneratorDialog*)>& body)
    {
        bool shown = false;
        bt::onNextDialog(shell::lightDialogRouteName, [&](QDialog& d) {
            auto* designer = dynamic_cast<tone_generator::ToneGeneratorDialog*>(&d);
            ASSERT_NE(designer, nullptr);
            shown = true;
            fx.uiThread.advance(120ms);
            body(d, designer);
            // A changed design asks before it goes: these roads drop what they changed.
            const bool edited = designer->state().edited();
            const std::size_t asked = fx.interaction.asked().size();
            if (edited)
                fx.interaction.answerNext(std::string(shell::kUnsavedDiscardChoice));
            click(d, "toneClose");
            if (edited) {
                ASSERT_EQ(fx.interaction.asked().size(), asked + 1);
                EXPECT_EQ(fx.interaction.asked().back().key, "toneUnsaved");
            }
            EXPECT_FALSE(d.isVisible());
        });
        click(home, "synthToneGen");
        EXPECT_TRUE(shown);
    }

    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            QApplication::processEvents();
            fx.uiThread.runPending();
        }
    }
    void click(QWidget& root, const char* key)
    {
        settle();
        auto* button = root.findChild<QAbstractButton*>(key);
        ASSERT_NE(button, nullptr) << key;
        ASSERT_TRUE(button->isEnabled()) << key;
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    // The messages sent to the synth on channel 16.
    std::vector<std::vector<int>> onPreviewChannel() const
    {
        std::vector<std::vector<int>> found;
        for (const auto& m : sent)
            if (!m.empty() && (m[0] & 0x0F) == 15)
                found.push_back(m);
        return found;
    }

    bt::PageContextFixture fx;
    devices::test::FakeWaveOut wave;
    shell::HomeScreen home;
    std::shared_ptr<synth_model::PatchBuilderRegistry> designs =
        std::make_shared<synth_model::PatchBuilderRegistry>(fx.settings, synth_model::SampleResolver{});
    SynthPage* page = nullptr;
    std::vector<std::vector<int>> sent;
};

TEST(ToneGeneratorRoad, ATonePlayedFromThePreviewKeysIsSavedOntoTheCurrentPart)
{
    ToneRoad road;
    ASSERT_NE(road.page, nullptr);
    ASSERT_TRUE(road.page->state().window().engineOn());
    bool shown = false;
    // Shown as a light route, so the synth's audio keeps its short queue while the tone is designed.
    bt::onNextDialog(shell::lightDialogRouteName, [&](QDialog& d) {
        auto* designer = dynamic_cast<tone_generator::ToneGeneratorDialog*>(&d);
        ASSERT_NE(designer, nullptr);
        shown = true;
        auto& dialog = *designer;
        auto* name = d.findChild<QLineEdit*>("toneName");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), "Oriental Lead");
        road.fx.uiThread.advance(120ms);
        EXPECT_EQ(road.page->state().window().partSoundSlots()->previewSound->name, "Oriental Lead");

        bt::chooseEntry(d, "tonePreset", "Kawala Air");
        road.settle();
        EXPECT_EQ(name->text(), "Kawala Air");
        road.click(d, "toneSurprise");
        EXPECT_NE(name->text(), "Kawala Air");
        road.fx.uiThread.advance(120ms);
        EXPECT_EQ(road.page->state().window().partSoundSlots()->previewSound->name, name->text().toStdString());

        road.sent.clear();
        auto* c4 = d.findChild<QWidget*>("previewKey60");
        ASSERT_NE(c4, nullptr);
        QTest::mousePress(c4, Qt::LeftButton);
        QTest::mouseRelease(c4, Qt::LeftButton);
        QTest::mouseRelease(c4, Qt::LeftButton);
        EXPECT_EQ(road.sent, (std::vector<std::vector<int>>{{0x9F, 0x3C, 0x64}, {0x8F, 0x3C, 0x00}}));
        EXPECT_TRUE(dialog.keyboard().pressed().empty());

        bt::onNextDialog("synthSaveDialog", [&](QDialog& save) {
            auto* field = save.findChild<QLineEdit*>("synthAskText");
            ASSERT_NE(field, nullptr);
            field->selectAll();
            QTest::keyClicks(field, "Nusja e re");
            road.settle();
            bt::saveScreenshot(save, "tone-generator", "save-dialog");
            road.click(save, "synthAskOk");
        });
        road.click(d, "toneSave");
    });
    road.click(road.home, "synthToneGen");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(road.fx.settings.get("toneDesigns").contains("Nusja e re"));
    const auto sound = road.page->state().partSound(0);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->library, "Vex Patches");
    EXPECT_EQ(sound->name, "Nusja e re");
    // The preview part was emptied when the dialog closed.
    EXPECT_EQ(road.page->state().window().partSoundSlots()->previewSound, nullptr);

    bool reopened = false;
    bt::onNextDialog(shell::lightDialogRouteName, [&](QDialog& d) {
        ASSERT_NE(dynamic_cast<tone_generator::ToneGeneratorDialog*>(&d), nullptr);
        reopened = true;
        EXPECT_EQ(d.findChild<QLineEdit*>("toneName")->text(), "Nusja e re");
        // The export asks for the folder, writes there and names the file on the note line.
        road.fx.fileDialogs.answerNext((road.fx.folder.path() / "exports").string());
        road.click(d, "toneExport");
        road.settle();
        auto* note = d.findChild<QLabel*>("toneNote");
        ASSERT_NE(note, nullptr);
        EXPECT_TRUE(note->text().contains("Vex Tone - Nusja e re.sf2")) << note->text().toStdString();
        bt::saveScreenshot(d, "tone-generator", "exported");
        road.click(d, "toneClose");
    });
    road.click(road.home, "synthPartPatch0");
    EXPECT_TRUE(reopened);
    EXPECT_EQ(road.page->state().partSound(0)->name, "Nusja e re");
}

TEST(ToneGeneratorRoad, AnEditOnTheFilterOrVoicesTabReachesThePreviewPart)
{
    ToneRoad road;
    road.design([&](QDialog& d, tone_generator::ToneGeneratorDialog* designer) {
        const auto preview = [&] { return road.page->state().window().partSoundSlots()->previewSound; };
        ASSERT_NE(preview(), nullptr);

        road.click(d, "toneTabFilter");
        auto* cutoff = d.findChild<QSlider*>("toneCutoff");
        ASSERT_NE(cutoff, nullptr);
        auto before = preview();
        cutoff->setValue(cutoff->maximum() / 3);
        road.fx.uiThread.advance(120ms);
        EXPECT_NE(preview(), before);
        EXPECT_NEAR(designer->state().tone().cutoff, 60 * std::pow(20000.0 / 60, 1.0 / 3), 1);

        road.click(d, "toneTabVoice");
        before = preview();
        road.fx.uiThread.advance(120ms);
        EXPECT_EQ(preview(), before);
        road.click(d, "toneUnison_7");
        road.fx.uiThread.advance(120ms);
        EXPECT_NE(preview(), before);
        EXPECT_EQ(designer->state().tone().unison, 7);
        EXPECT_EQ(preview()->name, designer->state().toneName());

        // The voices and glide editor in the same tab: its other settings open, a curve chosen reaches the tone
        // and the preview once.
        road.click(d, "voiceOther");
        before = preview();
        road.click(d, "voiceCurve_s");
        road.fx.uiThread.advance(120ms);
        EXPECT_EQ(designer->state().tone().voice.curve, "s");
        EXPECT_NE(preview(), before);
    });
}

TEST(ToneGeneratorRoad, AnEditOnTheOscillatorTabReachesThePreviewPartOnce120MsLater)
{
    ToneRoad road;
    road.design([&](QDialog& d, tone_generator::ToneGeneratorDialog* designer) {
        const auto opened = road.page->state().window().partSoundSlots()->previewSound;
        ASSERT_NE(opened, nullptr);
        road.click(d, "toneTabOsc");
        const int count = designer->state().tone().count;
        road.click(d, "toneOscCountUp");
        road.click(d, "toneOsc1SemiUp");
        EXPECT_EQ(designer->state().tone().count, count + 1);
        EXPECT_EQ(road.page->state().window().partSoundSlots()->previewSound, opened);
        road.fx.uiThread.advance(119ms);
        EXPECT_EQ(road.page->state().window().partSoundSlots()->previewSound, opened);
        road.fx.uiThread.advance(1ms);
        const auto edited = road.page->state().window().partSoundSlots()->previewSound;
        ASSERT_NE(edited, nullptr);
        EXPECT_NE(edited, opened);
        EXPECT_EQ(edited->name, "Oriental Lead");
    });
}

} // namespace
} // namespace brovane::synth_screen
