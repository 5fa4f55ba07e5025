// The Stems page driven through its keys: the home screen's entry, opening songs and their stored separations, the
// strips and the page's keys, with screenshots of its states. Separating songs needs the separation library and is
// tested beside it (stems_page_native_tests.cpp).
#include "app/devices/tests/audio_fakes.h"
#include "app/shell/ui/home_screen.h"
#include "app/stems/ui/tests/stems_page_support.h"

#include <QCheckBox>
#include <QRegularExpression>
#include <QSlider>
#include <QtTest/QTest>

namespace brovane::stems_app {
namespace {

using namespace testing;

struct StemsPageTest : ::testing::Test, StemsPageFixture {
    StemsPageTest()
    {
        devices::setAudioEnvironment({&context.uiThread, &wave, &clock, nullptr, {}});
        page = std::make_unique<StemsPage>(context.context);
        page->resize(1000, 620);
        page->show();
    }
    ~StemsPageTest() override
    {
        page.reset();
        devices::setAudioEnvironment({});
    }
    fs::path song(const char* name = "Kënga ime.wav") const { return context.folder / name; }

    devices::test::FakeWaveOut wave;
    devices::test::HandClock clock{context.uiThread};
    std::unique_ptr<StemsPage> page;
};

bool enabled(QWidget& page, const char* key)
{
    return child<QPushButton>(page, key)->isEnabled();
}

TEST(StemsPageHome, TheHomeEntryOpensThePageWithoutASong)
{
    StemsPageFixture fixture;
    shell::HomeScreen home(fixture.context.context);
    registerStemsPage(home);
    home.resize(1000, 620);
    home.show();
    ASSERT_TRUE(home.state().showPage("stems").ok());
    auto* page = dynamic_cast<StemsPage*>(home.pageWidget("stems"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(text(*page, "stemsSong"),
              "Hap një këngë në çdo format audio për ta ndarë në Vocal, Drums, Bass dhe Acc.");
    EXPECT_TRUE(enabled(*page, "stemsOpen"));
    for (const char* key : {"stemsSplit", "stemsChords", "stemsMidi", "stemsExport"})
        EXPECT_FALSE(enabled(*page, key)) << key;
    EXPECT_FALSE(child(*page, "stemsMessage")->isVisible());
    EXPECT_FALSE(child(*page, "stemsBusy")->isVisible());
    EXPECT_FALSE(child(*page, "stemStrips")->isVisible());
    EXPECT_TRUE(shoot(*page, "empty"));
}

TEST_F(StemsPageTest, OpeningASongWithoutStoredSeparationOffersTheSplit)
{
    context.fileDialogs.answerNext(std::nullopt);
    child<QPushButton>(*page, "stemsOpen")->click();
    EXPECT_FALSE(page->state().songPath) << "a cancelled picker opens nothing";

    std::ofstream(song(), std::ios::binary) << "RIFF";
    context.fileDialogs.answerNext(song().string());
    child<QPushButton>(*page, "stemsOpen")->click();
    EXPECT_EQ(text(*page, "stemsSong"), "Kënga ime.wav");
    EXPECT_EQ(text(*page, "stemsSplit"), "Ndaj stems");
    EXPECT_TRUE(enabled(*page, "stemsSplit"));
    EXPECT_FALSE(enabled(*page, "stemsExport"));
    EXPECT_FALSE(page->state().session);
    EXPECT_FALSE(child(*page, "stemsMessage")->isVisible());

    // Without the separation library the split says what is missing and leaves the song open.
    child<QPushButton>(*page, "stemsSplit")->click();
    EXPECT_EQ(text(*page, "stemsMessage"),
              "Motori i ndarjes mungon (brovane_stems.dll ose modeli htdemucs). Riinstalo Brovane.");
    EXPECT_FALSE(page->state().busy());
    EXPECT_TRUE(enabled(*page, "stemsOpen"));
    EXPECT_EQ(page->state().songPath, song());
}

TEST_F(StemsPageTest, AStoredSeparationReopensWithItsStrips)
{
    storeSeparation(song(), 44100);
    page->state().openSong(song());
    ASSERT_TRUE(page->state().sessionOpen());
    EXPECT_EQ(text(*page, "stemsMessage"), "U hap ndarja e ruajtur më parë për këtë këngë.");
    EXPECT_EQ(text(*page, "stemsSplit"), "Ndaj sërish");
    EXPECT_TRUE(enabled(*page, "stemsExport"));
    EXPECT_FALSE(enabled(*page, "stemsChords"));
    for (StemKind kind : allStemKinds) {
        const QString member = QString::fromUtf8(memberName(kind).data());
        EXPECT_TRUE(child(*page, "stemStrip_" + member)->isVisible()) << memberName(kind);
        EXPECT_TRUE(child<QCheckBox>(*page, "stemInclude_" + member)->isChecked());
    }
    EXPECT_FALSE(child(*page, "stemsQuietNote")->isVisible()) << "nothing hidden, nothing to tell";
    EXPECT_EQ(text(*page, "stemLevel_vocals"), "100%");

    // The stem's samples are its floats at 16 bits, with one peak per 256 frames.
    const StemTrack& vocals = page->state().player->stems().front();
    ASSERT_EQ(vocals.samples.size(), 2u * 44100u);
    const std::vector<float> floats = readFloatFile(page->state().session->folder / "vocals.f32");
    EXPECT_EQ(vocals.samples[1000], static_cast<std::int16_t>(std::lround(floats[1000] * 32767.0)));
    EXPECT_EQ(vocals.peaks.size(), (44100u + 255u) / 256u);
    EXPECT_TRUE(shoot(*page, "session"));
}

TEST_F(StemsPageTest, StripsSetLevelMuteSoloAndExportChoice)
{
    storeSeparation(song(), 4096);
    page->state().openSong(song());
    StemTrack& drums = page->state().player->stems()[1];
    ASSERT_EQ(drums.info.kind, StemKind::drums);

    auto* fader = child<QSlider>(*page, "stemFader_drums");
    fader->setValue(fader->maximum());
    EXPECT_DOUBLE_EQ(drums.level, 1.27);
    auto* level = child<QLabel>(*page, "stemLevel_drums");
    EXPECT_EQ(level->text(), "127%");
    EXPECT_TRUE(level->styleSheet().contains(accentColour)) << "above 100 % the level is in the accent colour";
    fader->setValue(100);
    EXPECT_DOUBLE_EQ(drums.level, 1.0);
    EXPECT_FALSE(level->styleSheet().contains(accentColour));
    // A level above the fader's range shows at its top, with the level's own percentage.
    page->state().player->stems()[1].level = 1.5;
    page->state().changed();
    EXPECT_EQ(fader->value(), 127);
    EXPECT_EQ(level->text(), "150%");

    child<QPushButton>(*page, "stemMute_drums")->click();
    EXPECT_TRUE(drums.muted);
    EXPECT_FALSE(page->state().player->isStemAudible(drums));
    child<QPushButton>(*page, "stemSolo_bass")->click();
    EXPECT_TRUE(page->state().player->stems()[2].solo);
    EXPECT_FALSE(page->state().player->isStemAudible(page->state().player->stems()[0])) << "solo bass silences vocals";
    child<QPushButton>(*page, "stemSolo_bass")->click();
    EXPECT_FALSE(page->state().player->stems()[2].solo);

    child<QCheckBox>(*page, "stemInclude_drums")->click();
    EXPECT_FALSE(page->state().includedStems.at("drums.f32"));
    EXPECT_TRUE(page->state().includedStems.at("vocals.f32"));
}

TEST_F(StemsPageTest, ASeparationLackingAStemFileOpensNoSession)
{
    storeSeparation(song(), 4096, {}, StemKind::piano);
    page->state().openSong(song());
    EXPECT_EQ(page->state().songPath, song());
    EXPECT_FALSE(page->state().session);
    EXPECT_FALSE(child(*page, "stemsMessage")->isVisible());
    EXPECT_EQ(text(*page, "stemsSplit"), "Ndaj stems");
    EXPECT_FALSE(child(*page, "stemStrips")->isVisible());
}

TEST_F(StemsPageTest, QuietStemsHideBehindTheirNote)
{
    storeSeparation(song("heshtje.wav"), 4096, {allStemKinds.begin(), allStemKinds.end()});
    page->state().openSong(song("heshtje.wav"));
    ASSERT_TRUE(page->state().sessionOpen());
    for (const StemTrack& track : page->state().player->stems()) {
        EXPECT_TRUE(track.muted) << track.info.label;
        EXPECT_FALSE(page->state().included(track.info.file)) << track.info.label;
    }
    EXPECT_EQ(page->findChild<QWidget*>("stemStrip_vocals"), nullptr);
    EXPECT_EQ(text(*page, "stemsQuietNote"), "6 stems pothuajse të heshtur");
    EXPECT_EQ(text(*page, "stemsQuietToggle"), "Shfaqi");

    child<QPushButton>(*page, "stemsQuietToggle")->click();
    EXPECT_EQ(page->findChildren<QWidget*>(QRegularExpression("^stemStrip_")).size(), 6);
    EXPECT_EQ(text(*page, "stemsQuietToggle"), "Fshihi");
    EXPECT_TRUE(shoot(*page, "quiet-shown"));

    // The choice stays with the page: a song without quiet stems shows the note with none.
    storeSeparation(song(), 4096);
    page->state().openSong(song());
    EXPECT_TRUE(page->state().showQuietStems);
    EXPECT_EQ(text(*page, "stemsQuietNote"), "0 stems pothuajse të heshtur");
    EXPECT_EQ(text(*page, "stemsQuietToggle"), "Fshihi");
    for (const StemTrack& track : page->state().player->stems())
        EXPECT_FALSE(track.muted);
}

TEST_F(StemsPageTest, KeysPlayAndSetTheLoop)
{
    storeSeparation(song(), 44100);
    page->state().openSong(song());
    StemsPlayer& player = *page->state().player;
    player.seek(1000);
    QTest::keyClick(page.get(), Qt::Key_A);
    EXPECT_EQ(player.loopStart(), 1000);
    EXPECT_FALSE(player.loopEnd());
    player.seek(30000);
    QTest::keyClick(page.get(), Qt::Key_B);
    EXPECT_EQ(player.loopStart(), 1000);
    EXPECT_EQ(player.loopEnd(), 30000);
    QTest::keyClick(page.get(), Qt::Key_L);
    EXPECT_TRUE(player.loopEnabled);
    QTest::keyClick(page.get(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(player.loopEnabled) << "a key with a modifier is not the page's";

    QTest::keyClick(page.get(), Qt::Key_Space);
    EXPECT_TRUE(player.playing());
    EXPECT_GT(context.uiThread.activeTimers(), 0u) << "the refresh ticker runs while playing";
    QTest::keyClick(page.get(), Qt::Key_Space);
    EXPECT_FALSE(player.playing());

    // Opening the song again stops the player and forgets it.
    QTest::keyClick(page.get(), Qt::Key_Space);
    page->state().openSong(song("another.wav"));
    EXPECT_FALSE(page->state().player);
    EXPECT_EQ(wave.closes, wave.openedIds.size());
}

TEST_F(StemsPageTest, AnOutputThatRefusesToOpenIsTold)
{
    storeSeparation(song(), 4096);
    page->state().openSong(song());
    wave.refuseCode = 4;
    QTest::keyClick(page.get(), Qt::Key_Space);
    EXPECT_FALSE(page->state().player->playing());
    EXPECT_TRUE(text(*page, "stemsMessage").starts_with("Audio nuk u hap: ")) << text(*page, "stemsMessage");
    EXPECT_TRUE(enabled(*page, "stemsOpen"));
}

} // namespace
} // namespace brovane::stems_app
