// The Stems page driven through its keys: the home screen's entry, opening songs and their stored separations, the
// strips and the page's keys, with screenshots of its states. Separating songs needs the separation library and is
// tested beside it (stems_page_native_tests.cpp).
#include "app/devices/tests/audio_fakes.h"
#include "app/devices/tests/capture_fakes.h"
#include "app/shell/ui/home_screen.h"
#include "app/shell/ui/widgets.h"
#include "app/stems/ui/tests/stems_page_support.h"
#include "app/stems/wav_writer.h"
#include "testing/screens/held_task_runner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QListWidget>
#include <QRegularExpression>
#include <QSlider>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest/QTest>

namespace brovane::stems_app {
namespace {

using namespace testing;

// Drives a StemsPage through clicks, key presses and direct calls on its state, then checks
// labels, player, pixels and written files. Audio output, clock and file dialogs are fakes, so no
// sound hardware or user is needed. A typical test stores a separation on disk, lets openSong load
// it, acts, and reads the widgets back by their keys. Values written straight into the state or
// the player reach the widgets through changed(). Answers for a file dialog are queued before the
// click that asks for them, because the click runs its whole action before it returns.
struct StemsPageTest : ::testing::Test, StemsPageFixture {
    StemsPageTest()
    {
        // The environment receives pointers to this fixture's own `wave` and `clock`. It is set
        // before the page is made, so that a player the page starts later opens the fake output,
        // whose counters and refusals the tests use.
        devices::setAudioEnvironment({&context.uiThread, &wave, &clock, nullptr, {}});
        page = std::make_unique<StemsPage>(context.context);
        page->resize(1000, 620);
        // isVisible() is true in Qt only when the parents are shown as well, so without this call
        // the visibility checks on strips, notes and messages would fail whatever the page does.
        page->show();
    }
    ~StemsPageTest() override
    {
        // The order matters: the page may still own a playing player, so it goes while the
        // environment it was started in is in place. Clearing the environment afterwards leaves no
        // pointer to `wave` and `clock` once the members are destroyed.
        page.reset();
        devices::setAudioEnvironment({});
    }
    fs::path song(const char* name = "Kënga ime.wav") const { return context.folder / name; }

    devices::test::FakeWaveOut wave;
    // Built on `context.uiThread`, which comes from the base class and therefore exists before
    // this member. Keep `page` declared after `wave` and `clock`, since members are destroyed in
    // reverse order.
    devices::test::HandClock clock{context.uiThread};
    std::unique_ptr<StemsPage> page;
};

bool enabled(QWidget& page, const char* key)
{
    // Reads the effective state: a button also counts as disabled when one of its parents is
    // disabled. The key must belong to a QPushButton, since the result is used directly.
    return child<QPushButton>(page, key)->isEnabled();
}

// Uses its own fixture object instead of StemsPageTest, because here the home screen makes the
// page from its registered entry. No audio environment is set, which suffices as nothing is
// played.
TEST(StemsPageHome, TheHomeEntryOpensThePageWithoutASong)
{
    StemsPageFixture fixture;
    shell::HomeScreen home(fixture.context.context);
    // Registration has to precede showPage, which looks the page up by the name "stems"; the cast
    // below then proves that the entry built the right type of page.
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
    // std::nullopt stands for a picker closed without a choice. The answer has to be queued before
    // the click, because the click opens the picker and uses the answer at once.
    context.fileDialogs.answerNext(std::nullopt);
    child<QPushButton>(*page, "stemsOpen")->click();
    EXPECT_FALSE(page->state().songPath) << "a cancelled picker opens nothing";

    // Four bytes are enough here: opening accepts the file by how it begins and does not decode
    // it. A file that starts like this and holds no sound fails later, when it is scanned.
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
    // The failed split must also end the busy state, otherwise the page's keys would stay disabled
    // and the user could not open another song.
    EXPECT_FALSE(page->state().busy());
    EXPECT_TRUE(enabled(*page, "stemsOpen"));
    EXPECT_EQ(page->state().songPath, song());
}

TEST_F(StemsPageTest, AFileThatIsNoAudioIsRefusedWhenOpened)
{
    // The name ends in .wav but the content is plain text, so the refusal has to come from looking
    // into the file. A check of the extension alone would let this one through.
    const fs::path notes = context.folder / "shënime.wav";
    std::ofstream(notes, std::ios::binary) << "Kjo është një listë këngësh, jo audio.";
    context.fileDialogs.answerNext(notes.string());
    child<QPushButton>(*page, "stemsOpen")->click();
    // The refused path must not be kept as the current song: the split key depends on it, and a
    // kept path would offer to separate a text file.
    EXPECT_FALSE(page->state().songPath);
    EXPECT_EQ(text(*page, "stemsMessage"), "\"shënime.wav\" nuk është skedar audio.");
    EXPECT_FALSE(enabled(*page, "stemsSplit"));

    // A real song afterwards opens as ever.
    std::ofstream(song(), std::ios::binary) << "RIFF";
    context.fileDialogs.answerNext(song().string());
    child<QPushButton>(*page, "stemsOpen")->click();
    EXPECT_EQ(page->state().songPath, song());
}

TEST_F(StemsPageTest, AStoredSeparationReopensWithItsStrips)
{
    // The second argument is the length in frames, so this is one second at 44100 Hz. It is stored
    // before openSong, which looks for an earlier separation only at the moment the song is
    // opened.
    storeSeparation(song(), 44100);
    page->state().openSong(song());
    ASSERT_TRUE(page->state().sessionOpen());
    EXPECT_EQ(text(*page, "stemsMessage"), "U hap ndarja e ruajtur më parë për këtë këngë.");
    EXPECT_EQ(text(*page, "stemsSplit"), "Ndaj sërish");
    EXPECT_TRUE(enabled(*page, "stemsExport"));
    EXPECT_TRUE(enabled(*page, "stemsChords"));
    for (StemKind kind : allStemKinds) {
        const QString member = QString::fromUtf8(memberName(kind).data());
        EXPECT_TRUE(child(*page, "stemStrip_" + member)->isVisible()) << memberName(kind);
        EXPECT_TRUE(child<QCheckBox>(*page, "stemInclude_" + member)->isChecked());
    }
    EXPECT_FALSE(child(*page, "stemsQuietNote")->isVisible()) << "nothing hidden, nothing to tell";
    EXPECT_EQ(text(*page, "stemLevel_vocals"), "100%");

    // The stem's samples are its floats at 16 bits, with one peak per 256 frames.
    const StemTrack& vocals = page->state().player->stems().front();
    // 44100 frames give 88200 values because left and right alternate in one array. Index 1000
    // below is thus the left value of frame 500, in the player's samples and in the float file
    // alike.
    ASSERT_EQ(vocals.samples.size(), 2u * 44100u);
    const std::vector<float> floats = readFloatFile(page->state().session->folder / "vocals.f32");
    EXPECT_EQ(vocals.samples[1000], static_cast<std::int16_t>(std::lround(floats[1000] * 32767.0)));
    // The division rounds up so that a last, partly filled block gets its peak too: 44100 frames
    // are 172 full blocks of 256 and 68 frames more, and (44100 + 255) / 256 gives 173.
    EXPECT_EQ(vocals.peaks.size(), (44100u + 255u) / 256u);
    EXPECT_TRUE(shoot(*page, "session"));
}

TEST_F(StemsPageTest, StripsSetLevelMuteSoloAndExportChoice)
{
    storeSeparation(song(), 4096);
    page->state().openSong(song());
    // A reference into the player's own list, so it shows what the widgets change without being
    // fetched again. It holds as long as this player lives; opening another song would end it. The
    // tests rely on the order vocals, drums, bass at indexes 0, 1 and 2.
    StemTrack& drums = page->state().player->stems()[1];
    ASSERT_EQ(drums.info.kind, StemKind::drums);

    auto* fader = child<QSlider>(*page, "stemFader_drums");
    // The fader counts in whole percent and the player in factors, so the top value 127 becomes
    // 1.27 and 100 becomes 1.0. The accent colour belongs to levels above 100 %, and 100 itself is
    // already plain again.
    fader->setValue(fader->maximum());
    EXPECT_DOUBLE_EQ(drums.level, 1.27);
    auto* level = child<QLabel>(*page, "stemLevel_drums");
    EXPECT_EQ(level->text(), "127%");
    EXPECT_TRUE(level->styleSheet().contains(shell::colourName(shell::ColourRole::accent)))
        << "above 100 % the level is in the accent colour";
    fader->setValue(100);
    EXPECT_DOUBLE_EQ(drums.level, 1.0);
    EXPECT_FALSE(level->styleSheet().contains(shell::colourName(shell::ColourRole::accent)));
    // A level above the fader's range shows at its top, with the level's own percentage.
    page->state().player->stems()[1].level = 1.5;
    // The level was written behind the page's back, so the strip has to be refreshed by hand.
    page->state().changed();
    EXPECT_EQ(fader->value(), 127);
    // Also shows that the refresh does not write back: if moving the fader to its top were taken
    // for a user's change, the level would drop from 1.5 to 1.27 and the label would read 127%.
    EXPECT_EQ(level->text(), "150%");

    child<QPushButton>(*page, "stemMute_drums")->click();
    EXPECT_TRUE(drums.muted);
    EXPECT_FALSE(page->state().player->isStemAudible(drums));
    // Solo works across strips: while bass is solo, vocals are silent although nobody muted them.
    // The second click further down takes the solo back, so the key is a toggle.
    child<QPushButton>(*page, "stemSolo_bass")->click();
    EXPECT_TRUE(page->state().player->stems()[2].solo);
    EXPECT_FALSE(page->state().player->isStemAudible(page->state().player->stems()[0])) << "solo bass silences vocals";
    child<QPushButton>(*page, "stemSolo_bass")->click();
    EXPECT_FALSE(page->state().player->stems()[2].solo);

    child<QCheckBox>(*page, "stemInclude_drums")->click();
    // The export choice is kept by stem file name, apart from mute and solo. Drums were muted
    // above and still had their tick, since one click turns it off. at() throws for a missing
    // name, so both entries must exist.
    EXPECT_FALSE(page->state().includedStems.at("drums.f32"));
    EXPECT_TRUE(page->state().includedStems.at("vocals.f32"));
}

TEST_F(StemsPageTest, ASeparationLackingAStemFileOpensNoSession)
{
    // The last argument leaves the piano file out. An incomplete set counts as no separation at
    // all: the song opens, no error is shown, and the split is offered with its first-time text
    // instead of the one for separating again.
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
    // The third argument names the stems to store as nearly silent, here all six. Opening such a
    // separation mutes them and takes them out of the export, which the loop below checks stem by
    // stem.
    storeSeparation(song("heshtje.wav"), 4096, {allStemKinds.begin(), allStemKinds.end()});
    page->state().openSong(song("heshtje.wav"));
    ASSERT_TRUE(page->state().sessionOpen());
    for (const StemTrack& track : page->state().player->stems()) {
        EXPECT_TRUE(track.muted) << track.info.label;
        EXPECT_FALSE(page->state().included(track.info.file)) << track.info.label;
    }
    // Looked up with findChild because the strip is expected not to exist: quiet stems get no
    // widget at all until they are shown, rather than an invisible one.
    EXPECT_EQ(page->findChild<QWidget*>("stemStrip_vocals"), nullptr);
    EXPECT_EQ(text(*page, "stemsQuietNote"), "6 stems pothuajse të heshtur");
    EXPECT_EQ(text(*page, "stemsQuietToggle"), "Shfaqi");

    child<QPushButton>(*page, "stemsQuietToggle")->click();
    // The pattern ends in an underscore so that it matches the six strips and not their container,
    // whose name is "stemStrips".
    EXPECT_EQ(page->findChildren<QWidget*>(QRegularExpression("^stemStrip_")).size(), 6);
    EXPECT_EQ(text(*page, "stemsQuietToggle"), "Fshihi");
    EXPECT_TRUE(shoot(*page, "quiet-shown"));

    // The choice stays with the page: a song without quiet stems shows the note with none.
    storeSeparation(song(), 4096);
    page->state().openSong(song());
    // The note depends on two things: it appears when there are quiet stems, or when showing them
    // is switched on. With the switch still on from the earlier song it reads 0, whereas a fresh
    // page with no quiet stems hides it.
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
    // Valid until openSong replaces the session at the end of the test. After that call the player
    // is read through the state again and this reference must not be touched.
    StemsPlayer& player = *page->state().player;
    player.seek(1000);
    QTest::keyClick(page.get(), Qt::Key_A);
    EXPECT_EQ(player.loopStart(), 1000);
    // A alone makes no loop: the end stays empty until B is pressed, and pressing B must leave the
    // start at 1000.
    EXPECT_FALSE(player.loopEnd());
    player.seek(30000);
    QTest::keyClick(page.get(), Qt::Key_B);
    EXPECT_EQ(player.loopStart(), 1000);
    EXPECT_EQ(player.loopEnd(), 30000);
    QTest::keyClick(page.get(), Qt::Key_L);
    EXPECT_TRUE(player.loopEnabled);
    // Had the page taken Ctrl+L for its own L, the loop would have been toggled off, so a loop
    // that is still on proves the key was ignored.
    QTest::keyClick(page.get(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(player.loopEnabled) << "a key with a modifier is not the page's";

    QTest::keyClick(page.get(), Qt::Key_Space);
    EXPECT_TRUE(player.playing());
    EXPECT_GT(context.uiThread.activeTimers(), 0u) << "the refresh ticker runs while playing";
    QTest::keyClick(page.get(), Qt::Key_Space);
    EXPECT_FALSE(player.playing());

    // Opening the song again stops the player and forgets it.
    QTest::keyClick(page.get(), Qt::Key_Space);
    // Started playing just before, so that opening has a running output to shut down. This other
    // name has no stored separation, hence no new player takes the old one's place.
    page->state().openSong(song("another.wav"));
    EXPECT_FALSE(page->state().player);
    // As many closes as opens means no output device is left open behind the page, which a lost
    // player would otherwise cause.
    EXPECT_EQ(wave.closes, wave.openedIds.size());
}

TEST_F(StemsPageTest, AnOutputThatRefusesToOpenIsTold)
{
    storeSeparation(song(), 4096);
    page->state().openSong(song());
    // Makes the fake output refuse the next open. The song is already loaded by then, so the
    // failure meets the Space key and not openSong, and the session stays open with a player that
    // is not playing.
    wave.refuseCode = 4;
    QTest::keyClick(page.get(), Qt::Key_Space);
    EXPECT_FALSE(page->state().player->playing());
    EXPECT_TRUE(text(*page, "stemsMessage").starts_with("Audio nuk u hap: ")) << text(*page, "stemsMessage");
    EXPECT_TRUE(enabled(*page, "stemsOpen"));
}

// The colour of the timeline's pixel at (x, y) as the page grabs it.
QColor pixelOf(QWidget& page, const char* key, int x, int y)
{
    QWidget* view = child(page, key);
    // grab() renders the widget at once, so a changed state can be checked without running the
    // event loop. The coordinates are the widget's own, which match the image's at a device pixel
    // ratio of 1.
    return view->grab().toImage().pixelColor(x, y);
}

TEST_F(StemsPageTest, TheTimelineSeeksMarksTheLoopAndScrolls)
{
    storeSeparation(song(), 441000);
    page->state().openSong(song());
    StemsPlayer& player = *page->state().player;
    // Hides the fixture's `wave`: within this test the name means the timeline widget and not the
    // fake output.
    auto* wave = child(*page, "stemsWave");
    ASSERT_GT(wave->width(), 100);
    const int w = wave->width();

    QTest::mouseClick(wave, Qt::LeftButton, {}, QPoint(w / 2, 80));
    // At zoom 1 the whole song spans the width, so x stands for x / w of its 441000 frames. The
    // expected value repeats the integer division w / 2, which keeps it right for odd widths; one
    // frame of tolerance covers rounding.
    EXPECT_NEAR(static_cast<double>(player.positionFrames()), 441000.0 * (w / 2) / w, 1.0);
    QTest::mouseClick(wave, Qt::LeftButton, {}, QPoint(w, 80));
    EXPECT_EQ(player.positionFrames(), 441000) << "a tap at the end is the end";

    // A drag from right to left stores A < B all the same and turns the loop on.
    QTest::mousePress(wave, Qt::LeftButton, {}, QPoint(w * 3 / 4, 80));
    // Two moves, so that the drag is under way before it reaches its end. The loop has to reach
    // back to where the button went down, not to the first move: about 110250 to 330750 frames.
    QTest::mouseMove(wave, QPoint(w / 2, 80));
    QTest::mouseMove(wave, QPoint(w / 4, 80));
    QTest::mouseRelease(wave, Qt::LeftButton, {}, QPoint(w / 4, 80));
    ASSERT_TRUE(player.loopStart() && player.loopEnd());
    EXPECT_NEAR(static_cast<double>(*player.loopStart()), 441000.0 * (w / 4) / w, 1.0);
    EXPECT_NEAR(static_cast<double>(*player.loopEnd()), 441000.0 * (w * 3 / 4) / w, 1.0)
        << "the loop spans the whole drag";
    EXPECT_TRUE(player.loopEnabled);
    EXPECT_TRUE(text(*page, "stemsLoopA").starts_with("A 0:0"));
    EXPECT_TRUE(child<QPushButton>(*page, "stemsLoop")->isChecked());

    // At zoom 1 the wheel has nowhere to go; zoomed in it scrolls one pixel per pixel.
    QWheelEvent down(QPointF(10, 10), wave->mapToGlobal(QPointF(10, 10)), QPoint(0, -40), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent handles the event at once and does not take ownership, so the same object on the
    // stack can be sent again below. With the whole song in view the start is held at 0.
    QApplication::sendEvent(wave, &down);
    EXPECT_DOUBLE_EQ(page->state().timelineStart, 0.0);
    page->state().zoom = 4.0;
    QApplication::sendEvent(wave, &down);
    // At zoom 4 the width shows a quarter of the song, 110250 frames. The wheel's 40 pixels
    // therefore move the start by 40 / w of that, which is 4410 frames for a width of 1000.
    EXPECT_NEAR(page->state().timelineStart, 40.0 / w * 441000.0 / 4.0, 1e-6);
    EXPECT_TRUE(shoot(*page, "session-loop"));
}

TEST_F(StemsPageTest, TheChordLaneShowsTheScannedChords)
{
    // 441000 frames are ten seconds, so a time in seconds divided by 10 is its share of the
    // timeline's width. The returned session is filled with a scan and written back before
    // openSong reads it.
    StemsSession stored = storeSeparation(song(), 441000);
    ChordScan scan;
    // "C" under the playhead, a no-chord stretch, an "Am" too narrow for its name, and a wide "G7".
    scan.chords = {{0.0, 2.0, 0, "", -1}, {2.0, 4.0, -1, "", -1}, {4.0, 4.05, 9, "m", -1}, {4.05, 10.0, 7, "7", -1}};
    stored.scan = scan;
    writeStemsSession(stored);
    page->state().openSong(song());
    ASSERT_TRUE(page->state().scanResult);
    page->state().showChordDiagrams = false;
    // Frame 44100 is at 1 s and so inside the "C" from 0 to 2 s, which makes that chord the
    // highlighted one.
    page->state().player->seek(44100);
    page->state().changed();
    auto* wave = child(*page, "stemsWave");
    const int w = wave->width();
    const auto xOf = [w](double seconds) { return static_cast<int>(seconds / 10.0 * w); };
    // The accent at 90 % over the light background.
    const QColor under = pixelOf(*page, "stemsWave", xOf(0.5), 14);
    // A blend of two colours, channel by channel: red is 0.9 * 224 + 0.1 * 244 = 226, green about
    // 168 and blue about 67. The tolerance of 2 allows for rounding while painting.
    EXPECT_NEAR(under.red(), 0.9 * 0xE0 + 0.1 * 0xF4, 2);
    EXPECT_NEAR(under.green(), 0.9 * 0xA0 + 0.1 * 0xF1, 2);
    EXPECT_NEAR(under.blue(), 0.9 * 0x30 + 0.1 * 0xEA, 2);
    const QColor noChord = pixelOf(*page, "stemsWave", xOf(3.0), 14);
    EXPECT_EQ(noChord.name(), QColor("#F4F1EA").name()) << "no chord draws nothing";
    // The "G7" is away from the playhead and has the ordinary chord fill, which differs from both
    // the accent and the empty background.
    EXPECT_EQ(pixelOf(*page, "stemsWave", xOf(7.0), 14).name(), QColor("#E6E0D3").name());
    EXPECT_TRUE(shoot(*page, "chords"));

    page->state().zoom = 8.0;
    page->state().showChordDiagrams = true;
    page->state().changed();
    EXPECT_TRUE(shoot(*page, "chords-zoomed"));
}

TEST_F(StemsPageTest, WithDiagramsTheChordLaneDrawsEachChordsKeys)
{
    StemsSession stored = storeSeparation(song(), 441000);
    ChordScan scan;
    // A "C" and a "G7" wide enough for their keyboards, and an "Am" too narrow for one.
    scan.chords = {{0.0, 2.0, 0, "", -1}, {2.0, 2.05, 9, "m", -1}, {2.05, 10.0, 7, "7", -1}};
    stored.scan = scan;
    writeStemsSession(stored);
    page->state().openSong(song());
    ASSERT_TRUE(page->state().scanResult);
    page->state().showChordDiagrams = true;
    page->state().player->seek(44100);
    page->state().changed();
    auto* wave = child(*page, "stemsWave");
    const double w = wave->width();
    // The "C" lasts 2 of 10 seconds and is w / 5 pixels wide. Its keyboard starts 6 pixels in and
    // takes 84, so it ends at pixel 90 and needs a chord at least that wide to be drawn whole.
    ASSERT_GT(w / 5, 96.0) << "the window is too narrow for the keyboards";
    const QImage image = wave->grab().toImage();
    // The middle of white key j (C D E F G A B) of the keyboard under a chord starting at `seconds`, below the black
    // keys; 84 pixels wide, so 12 a key.
    const auto whiteKey = [&](double seconds, int j) {
        // For the root of "G7", j = 4 at 2.05 s in a width of 1000: 205 + 6 + 48 + 5 gives x =
        // 264. The height 52 lies below the black keys, so a black neighbour cannot be hit by
        // mistake.
        const int x = static_cast<int>(seconds / 10.0 * w + 6 + j * 12 + 5);
        return image.pixelColor(x, 52).name();
    };
    const QString amber = QColor(0xE0, 0xA0, 0x30).name();
    const QString gold = QColor(0xF6, 0xC3, 0x5A).name();
    const QString cream = QColor(0xF2, 0xEE, 0xE6).name();
    // G7: G the root, B, D and F lit, C, E and A not.
    const std::vector<QString> g7 = {cream, gold, cream, gold, amber, cream, gold};
    // C: C the root, E and G lit.
    const std::vector<QString> c = {amber, cream, gold, cream, gold, cream, cream};
    for (int j = 0; j < 7; ++j) {
        EXPECT_EQ(whiteKey(2.05, j), g7[static_cast<std::size_t>(j)]) << "G7, white key " << j;
        EXPECT_EQ(whiteKey(0.0, j), c[static_cast<std::size_t>(j)]) << "C, white key " << j;
    }
    // A black key the chord leaves out (A#) stays black.
    const int aSharp = static_cast<int>(2.05 / 10.0 * w + 6 + 5.75 * 12 + 3);
    EXPECT_EQ(image.pixelColor(aSharp, 30).name(), QColor(0x15, 0x17, 0x1A).name());
    EXPECT_TRUE(shoot(*page, "chords-diagrams"));

    // Without diagrams the lane keeps its names only.
    page->state().showChordDiagrams = false;
    page->state().changed();
    const QImage plain = wave->grab().toImage();
    // The same x as the amber G key above. It is tested at two heights, since without diagrams
    // neither the name row at 14 nor the place of the keyboard at 52 may show the root's colour.
    const int gKey = static_cast<int>(2.05 / 10.0 * w + 6 + 4 * 12 + 5);
    EXPECT_NE(plain.pixelColor(gKey, 14).name(), amber);
    EXPECT_NE(plain.pixelColor(gKey, 52).name(), amber);
}

TEST_F(StemsPageTest, ScanningChordsStoresTheResultInTheSession)
{
    const StemsSession stored = storeSeparation(song(), 4 * 44100);
    page->state().openSong(song());
    ASSERT_TRUE(enabled(*page, "stemsChords"));
    EXPECT_EQ(text(*page, "stemsChords"), "Skano akordet");
    // The fixture's task runner finishes the scan before click() returns, so the result can be
    // checked right away without waiting.
    child<QPushButton>(*page, "stemsChords")->click();
    const auto& state = page->state();
    EXPECT_FALSE(state.busy());
    ASSERT_TRUE(state.scanResult);
    // The stored test signal is not made to contain a certain chord, so the pattern fixes the form
    // and not the findings: singular or plural count, a key, and a tempo only if it is not zero.
    // Finding no chord is accepted too.
    EXPECT_TRUE(QRegularExpression(
                    "^(\\d+ akorde|1 akord) · Tonaliteti [A-G][b#]?m?( · [1-9]\\d* BPM)?$|^Nuk u gjet asnjë akord\\.$")
                    .match(QString::fromStdString(text(*page, "stemsMessage")))
                    .hasMatch())
        << text(*page, "stemsMessage");
    ASSERT_TRUE(state.session);
    // One result has to be the same in three places: the page's state, the open session and the
    // session file. If the file were missed, the scan would be lost when the song is opened again.
    EXPECT_EQ(state.session->scan, state.scanResult);
    const auto reread = readStemsSession(stored.folder);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->scan, state.scanResult);
    EXPECT_TRUE(enabled(*page, "stemsChords"));
    EXPECT_TRUE(shoot(*page, "scanned"));

    // A stem file gone: the failure is told, the earlier result and the session file stay.
    const ChordScan earlier = *state.scanResult;
    const auto fileBytes = [&] {
        std::ifstream in(stemsSessionFile(stored.folder), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string fileBefore = fileBytes();
    // The open session already has its stems in the player, yet the scan fails now, so it reads
    // the stem files from disk each time it runs.
    fs::remove(stored.folder / stemFileName(StemKind::piano));
    child<QPushButton>(*page, "stemsChords")->click();
    EXPECT_TRUE(text(*page, "stemsMessage").starts_with("Skanimi i akordeve dështoi: ")) << text(*page, "stemsMessage");
    EXPECT_EQ(state.scanResult, earlier);
    EXPECT_FALSE(state.busy());
    EXPECT_EQ(fileBytes(), fileBefore);
}

TEST_F(StemsPageTest, ASongWithoutSessionIsScannedFromItsFile)
{
    // A WAV of silence: the reduced result, no error.
    const fs::path wav = song("Heshtje.wav");
    // One second of stereo: 2 * 44100 values at 44100 Hz.
    saveWav(wav, std::vector<float>(2 * 44100, 0.0f), 44100);
    page->state().openSong(wav);
    ASSERT_FALSE(page->state().session);
    child<QPushButton>(*page, "stemsChords")->click();
    EXPECT_EQ(text(*page, "stemsMessage"), "Nuk u gjet asnjë akord.");
    ASSERT_TRUE(page->state().scanResult);
    // Silence still yields one segment, a stretch without a chord. Such stretches are left out of
    // the list, so the row appears because there is a scan, with no entries in it.
    EXPECT_EQ(page->state().scanResult->chords.size(), 1u);
    EXPECT_TRUE(child(*page, "stemsChordRow")->isVisible());
    EXPECT_EQ(child<QListWidget>(*page, "stemsChordList")->count(), 0);
    // A file that does not decode is told.
    const fs::path broken = song("Prishur.wav");
    // Begins like a WAV, so openSong accepts it, and the missing sound comes to light when the
    // scan tries to decode it.
    std::ofstream(broken, std::ios::binary) << "RIFF nothing";
    page->state().openSong(broken);
    child<QPushButton>(*page, "stemsChords")->click();
    EXPECT_TRUE(text(*page, "stemsMessage").starts_with("Skanimi i akordeve dështoi: ")) << text(*page, "stemsMessage");
}

// The texts of the chord list from top to bottom; empty both when there is no list and when it has
// no rows.
std::vector<std::string> listed(QWidget& page)
{
    std::vector<std::string> items;
    auto* list = child<QListWidget>(page, "stemsChordList");
    for (int i = 0; list != nullptr && i < list->count(); ++i)
        items.push_back(list->item(i)->text().toStdString());
    return items;
}

TEST_F(StemsPageTest, TheChordScanListsEachChordWithItsTime)
{
    // An A major triad struck at 0 s and again at 6 s after a pause: one chord of the song, listed twice.
    const int rate = 44100;
    std::vector<float> samples(2 * 10 * rate, 0.0f);
    for (std::size_t i = 0; i < samples.size() / 2; ++i) {
        const double t = static_cast<double>(i) / rate;
        // Skipped frames keep the zeros the vector was filled with, and that is the pause. Times
        // are counted from the start of the song, so the sound resumes at 6 s.
        if (t > 3.5 && t < 6.0)
            continue;
        double v = 0.0;
        // MIDI notes A, C# and E, the lowest at 440 * 2^((57 - 69) / 12) = 220 Hz. Each has six
        // overtones of falling strength, the first being the note itself, which resembles a real
        // tone more than a bare sine.
        for (const int key : {57, 61, 64})
            for (int h = 1; h <= 6; ++h)
                v += std::sin(2.0 * M_PI * 440.0 * std::pow(2.0, (key - 69) / 12.0) * h * t) / h;
        // The factor keeps the sum within full scale: three notes with strengths 1 + 1/2 + ... +
        // 1/6 = 2.45 reach 7.35 at most, and 0.08 times that is about 0.59. Both channels get the
        // same value.
        samples[2 * i] = samples[2 * i + 1] = static_cast<float>(0.08 * v);
    }
    const fs::path wav = song("Një akord.wav");
    saveWav(wav, samples, rate);
    page->state().openSong(wav);
    EXPECT_FALSE(child(*page, "stemsChordRow")->isVisible()) << "nothing listed before a scan";
    child<QPushButton>(*page, "stemsChords")->click();
    ASSERT_TRUE(page->state().scanResult);
    EXPECT_TRUE(QRegularExpression("^1 akord · Tonaliteti A( · [1-9]\\d* BPM)?$")
                    .match(QString::fromStdString(text(*page, "stemsMessage")))
                    .hasMatch())
        << text(*page, "stemsMessage");
    EXPECT_TRUE(child(*page, "stemsChordRow")->isVisible());
    const std::vector<std::string> items = listed(*page);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], "0:00.0  A");
    // The scan decides where the second chord begins, so a start between 5.0 and 6.9 s is
    // accepted. The message counts it as one chord nonetheless, because it counts different chords
    // and the list counts occurrences.
    EXPECT_TRUE(QRegularExpression("^0:0[56]\\.\\d  A$").match(QString::fromStdString(items[1])).hasMatch())
        << items[1];
    EXPECT_TRUE(shoot(*page, "chords-listed"));
    // Switching the language must reword a message that is already on show, without a new scan;
    // chord names and times are the same in both languages.
    context.translator.setLanguage("en");
    EXPECT_TRUE(text(*page, "stemsMessage").starts_with("1 chord · Key A")) << text(*page, "stemsMessage");
    EXPECT_EQ(listed(*page), items);
    EXPECT_TRUE(shoot(*page, "chords-listed-en"));

    // Another song opened: the earlier findings go with their song.
    const fs::path other = song("Tjetër.wav");
    saveWav(other, std::vector<float>(2 * rate, 0.0f), rate);
    page->state().openSong(other);
    EXPECT_FALSE(child(*page, "stemsChordRow")->isVisible());
}

TEST_F(StemsPageTest, TheScanMessageCountsDistinctChordsAndShowsNoTempoItDidNotFind)
{
    // Root 9 is A, counted in semitones from C, and -1 marks a stretch without a chord.
    const ChordSegment a{0.0, 2.0, 9, "", -1};
    const ChordSegment none{2.0, 3.0, -1, "", -1};
    const ChordSegment aAgain{3.0, 5.0, 9, "", -1};
    const struct {
        std::vector<ChordSegment> chords;
        int key;
        double tempo;
        const char* message;
    } cases[] = {
        {{a, none, aAgain}, 9, 0.0, "1 akord · Tonaliteti A"},
        {{a, none, aAgain}, 9, 96.4, "1 akord · Tonaliteti A · 96 BPM"},
        {{{0, 1, 0, "", -1}, {1, 2, 7, "", -1}, {2, 3, 0, "", -1}, {3, 4, 5, "", -1}},
         0,
         120.0,
         "3 akorde · Tonaliteti C · 120 BPM"},
        {{{0, 1, 0, "", -1}, {1, 2, 7, "", -1}}, 0, 0.0, "2 akorde · Tonaliteti C"},
        {{none}, -1, 0.0, "Nuk u gjet asnjë akord."},
    };
    for (const auto& c : cases) {
        ChordScan scan;
        scan.chords = c.chords;
        scan.key = c.key;
        scan.tempo = c.tempo;
        // Applied directly, with no song open, so the message is tested apart from what a scan of
        // real sound would find.
        page->state().applyScan(scan);
        EXPECT_EQ(text(*page, "stemsMessage"), c.message);
    }
}

TEST_F(StemsPageTest, AScanEndingAfterThePageClosedStillWritesTheSession)
{
    // Holds tasks until runAll, which opens the gap between starting a scan and its end. The
    // context below is the fixture's with this runner put in its place. Both are declared before
    // `closing`, so they outlive the page.
    bt::HeldTaskRunner tasks;
    shell::PageContext held{context.fileDialogs,   context.interaction, tasks,
                            context.uiThread,      context.settings,    context.translator,
                            context.context.modes, context.context.log};
    const StemsSession stored = storeSeparation(song(), 3 * 44100);
    auto closing = std::make_unique<StemsPage>(held);
    closing->state().openSong(song());
    child<QPushButton>(*closing, "stemsChords")->click();
    EXPECT_EQ(text(*closing, "stemsBusyText"), "Po skanoj harmoninë (akordet)...");
    for (const char* key : {"stemsOpen", "stemsSplit", "stemsChords", "stemsMidi", "stemsExport"})
        EXPECT_FALSE(enabled(*closing, key)) << key;
    // The page is destroyed while its scan is still waiting. When the task then runs it must do
    // without the page and its widgets and still store the result in the session's folder.
    closing.reset();
    tasks.runAll();
    const auto reread = readStemsSession(stored.folder);
    ASSERT_TRUE(reread);
    EXPECT_TRUE(reread->scan);
}

TEST_F(StemsPageTest, TheTranscriptionIsSavedAsMidiIntoAChosenFolder)
{
    storeSeparation(song(), 2 * 44100);
    page->state().openSong(song());
    auto& state = page->state();
    state.saveTranscriptionMidi(false);
    EXPECT_TRUE(context.fileDialogs.requests().empty()) << "nothing transcribed, nothing asked";
    // Sets the transcriptions directly, so the saving can be tested without the work of
    // transcribing. Their labels "Bass" and "Drums" become part of the file names below.
    state.applyTranscriptions({{"Bass", StemKind::bass, TranscribeMode::mono, {{0.0, 0.5, 40, 90, {}}}},
                               {"Drums", StemKind::drums, TranscribeMode::drums, {{0.0, 0.1, 36, 100, {}}}}});
    const fs::path out = context.folder / "MIDI";
    const auto before = state.message;
    context.fileDialogs.answerNext(std::nullopt);
    state.saveTranscriptionMidi(false);
    EXPECT_EQ(context.fileDialogs.requests().back().title, "Zgjidh dosjen për MIDI");
    EXPECT_EQ(state.message, before) << "a cancelled choice writes nothing and tells nothing";
    EXPECT_FALSE(fs::exists(out));

    context.fileDialogs.answerNext(out.string());
    // With false the tracks go together into one file ending in "Stems"; with true, further down,
    // each gets a file of its own named after its label. The chosen folder does not exist yet and
    // is made while saving.
    state.saveTranscriptionMidi(false);
    EXPECT_EQ(text(*page, "stemsMessage"), "U ruajt: Kënga ime - Stems.mid");
    EXPECT_TRUE(fs::exists(out / "Kënga ime - Stems.mid"));
    context.fileDialogs.answerNext(out.string());
    state.saveTranscriptionMidi(true);
    EXPECT_EQ(text(*page, "stemsMessage"), "U ruajt: Kënga ime - Bass.mid, Kënga ime - Drums.mid");

    // A folder that cannot be made: the failure is told.
    std::ofstream(context.folder / "plain file") << "x";
    // The path goes through a regular file, and a folder cannot be made inside one, so saving
    // fails the same way on each platform.
    context.fileDialogs.answerNext((context.folder / "plain file" / "MIDI").string());
    state.saveTranscriptionMidi(false);
    EXPECT_TRUE(text(*page, "stemsMessage").starts_with("Ruajtja dështoi: ")) << text(*page, "stemsMessage");
}

TEST_F(StemsPageTest, RecordingTheMixSavesAWavFile)
{
    devices::test::FakeCaptureSystem inputs;
    inputs.inputs = {{"Mic", "mic"}, {"Line", "line"}};
    // Set before openSong, because opening the session is one of the two moments when the inputs
    // are listed; set later, the listing count below would not come to 2.
    page->state().captureSystem = &inputs;
    storeSeparation(song(), 44100);

    page->state().openSong(song());

    // With the input chosen and no device picked, the list shows the first one, and it is the one recorded.
    child<QPushButton>(*page, "stemsWithInput")->click();
    auto* list = child<QComboBox>(*page, "stemsInput");
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->currentText(), "Mic");
    // The inputs are listed when the session opens and when the input is switched on, not at every refresh.
    EXPECT_EQ(inputs.listings, 2);
    QTest::keyClick(page.get(), Qt::Key_Space);
    // Moves the fake time on so that the refresh ticker fires while the song plays. If a refresh
    // listed the inputs again, the count would rise above 2.
    context.uiThread.advance(std::chrono::milliseconds(400));
    QTest::keyClick(page.get(), Qt::Key_Space);
    EXPECT_EQ(inputs.listings, 2);
    child<QPushButton>(*page, "stemsRecord")->click();
    EXPECT_TRUE(page->state().player->recording());
    EXPECT_TRUE(page->state().player->playing());
    // The device is opened by its id "mic", not by the name "Mic" that the list shows.
    EXPECT_EQ(inputs.openedIds, (std::vector<std::string>{"mic"}));
    EXPECT_EQ(text(*page, "stemsMessage"), "Po regjistroj miksin...");
    EXPECT_EQ(text(*page, "stemsRecord"), "■ Ndalo regjistrimin");
    EXPECT_TRUE(shoot(*page, "recording"));

    const fs::path target = context.folder / "regjistrim.wav";
    context.fileDialogs.answerNext(target.string());
    child<QPushButton>(*page, "stemsRecord")->click();
    // One request so far shows that starting a recording asks nothing; the target is asked for
    // when it is stopped. ASSERT is needed because the next lines index into the list.
    ASSERT_EQ(context.fileDialogs.requests().size(), 1u);
    EXPECT_EQ(context.fileDialogs.requests()[0].title, "Ruaj regjistrimin WAV");
    EXPECT_EQ(context.fileDialogs.requests()[0].suggestedName, "Kënga ime - Regjistrim.wav");
    EXPECT_EQ(text(*page, "stemsMessage"), "U ruajt: regjistrim.wav");
    ASSERT_TRUE(fs::exists(target));
    // The WAV header is 44 bytes, so a larger file holds recorded samples.
    EXPECT_GT(fs::file_size(target), 44u) << "the opening blocks of the output are in it";
    EXPECT_EQ(text(*page, "stemsRecord"), "● Regjistro");

    // A cancelled save writes nothing; an unwritable target says so and keeps the page.
    const auto before = fs::file_size(target);
    // The record key is a toggle: this click starts a new recording, and the second one ends it
    // and asks for a target, which the queued answer declines.
    child<QPushButton>(*page, "stemsRecord")->click();
    context.fileDialogs.answerNext(std::nullopt);
    child<QPushButton>(*page, "stemsRecord")->click();
    EXPECT_EQ(fs::file_size(target), before);
    const fs::path notAFolder = context.folder / "nota.txt";
    std::ofstream(notAFolder) << "x";
    child<QPushButton>(*page, "stemsRecord")->click();
    context.fileDialogs.answerNext((notAFolder / "x.wav").string());
    child<QPushButton>(*page, "stemsRecord")->click();
    EXPECT_TRUE(text(*page, "stemsMessage").starts_with("Regjistrimi nuk u ruajt: ")) << text(*page, "stemsMessage");
    EXPECT_TRUE(child<QPushButton>(*page, "stemsRecord")->isEnabled());
    // Even when the file could not be written the recording is over, so the next click on the key
    // starts a fresh one.
    EXPECT_FALSE(page->state().player->recording());
}

} // namespace
} // namespace brovane::stems_app

namespace brovane::stems_app {
namespace {

using namespace testing;

// Runs `inside` on the export dialog once it is up.
void onExportDialog(const std::function<void(QDialog&)>& inside)
{
    // Has to be called before the click that opens the dialog: that click does not return until
    // the dialog closes, and the timer fires inside the dialog's own event loop. `inside` is
    // copied, as this function is long over by then. What it captures by reference must live until
    // the click returns.
    QTimer::singleShot(0, [inside] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr) << "no export dialog";
        ASSERT_EQ(dialog->objectName(), "exportDialog");
        inside(*dialog);
        // A dialog that `inside` left open is closed here, since otherwise the click that opened
        // it would never return and the test would hang.
        if (dialog->isVisible())
            dialog->reject();
    });
}

TEST_F(StemsPageTest, ExportWritesTheChosenStemsAsWav)
{
    storeSeparation(song(), 4410);
    page->state().openSong(song());
    page->state().player->stems()[0].level = 0.5;
    const fs::path out = context.folder / "eksport";

    // No library here: the dialog opens on WAV 16-bit, and only the three WAV formats are offered.
    onExportDialog([&](QDialog& dialog) {
        auto* formats = child<QComboBox>(dialog, "exportFormat");
        EXPECT_EQ(formats->count(), 3);
        EXPECT_EQ(formats->currentText(), "WAV 16-bit");
        EXPECT_FALSE(child(dialog, "exportBitrate")->isVisible());
        // Leaves five of the six stems, which is the number of files in the message. The tick
        // belongs to this dialog alone, so the page's own choice for drums is still on afterwards.
        child<QCheckBox>(dialog, "exportStem_drums")->click(); // off in the dialog only
        EXPECT_TRUE(bt::saveScreenshot(dialog, "stems", "export-dialog").has_value());
        context.fileDialogs.answerNext(out.string());
        child<QPushButton>(dialog, "exportGo")->click();
    });
    child<QPushButton>(*page, "stemsExport")->click();
    EXPECT_EQ(text(*page, "stemsMessage"), "U ruajtën 5 skedarë te " + out.string());
    EXPECT_FALSE(page->state().busy());
    EXPECT_TRUE(fs::exists(out / "Kënga ime - Vocal.wav"));
    EXPECT_FALSE(fs::exists(out / "Kënga ime - Drums.wav"));
    EXPECT_TRUE(page->state().included("drums.f32")) << "the dialog's ticks stay in the dialog";

    // Nothing chosen: said, nothing written; a cancelled dialog or folder does nothing.
    for (StemTrack& track : page->state().player->stems())
        track.muted = true;
    onExportDialog([&](QDialog& dialog) {
        // The answer is ready even though nothing should be written: an export that went ahead
        // would create this folder, and the check below would notice.
        context.fileDialogs.answerNext((context.folder / "tjeter").string());
        child<QPushButton>(dialog, "exportGo")->click();
    });
    child<QPushButton>(*page, "stemsExport")->click();
    EXPECT_EQ(text(*page, "stemsMessage"), "Zgjidh të paktën një stem.");
    EXPECT_FALSE(fs::exists(context.folder / "tjeter"));
    onExportDialog([&](QDialog& dialog) { child<QPushButton>(dialog, "exportCancel")->click(); });
    child<QPushButton>(*page, "stemsExport")->click();
    // The message is still the one from the attempt before, so cancelling the dialog neither
    // reports something nor clears what is shown.
    EXPECT_EQ(text(*page, "stemsMessage"), "Zgjidh të paktën një stem.");

    // A folder that cannot be made is told in the user's words, and the page stays usable.
    for (StemTrack& track : page->state().player->stems())
        track.muted = false;
    std::ofstream(context.folder / "skedar") << "x";
    onExportDialog([&](QDialog& dialog) {
        // "skedar" is a regular file, so no folder can be made beneath it and the export fails
        // after the dialog has closed. The stems were unmuted first, otherwise the message about
        // choosing a stem would come instead.
        context.fileDialogs.answerNext((context.folder / "skedar" / "brenda").string());
        child<QPushButton>(dialog, "exportGo")->click();
    });
    child<QPushButton>(*page, "stemsExport")->click();
    EXPECT_TRUE(text(*page, "stemsMessage").starts_with("Eksporti dështoi: ")) << text(*page, "stemsMessage");
    EXPECT_FALSE(page->state().busy());
    EXPECT_TRUE(enabled(*page, "stemsExport"));
}

} // namespace
} // namespace brovane::stems_app
