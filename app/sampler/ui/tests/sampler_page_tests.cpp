// The sampler page reached from the home screen: adding a folder of recordings, the zone steppers, removal and
// selection, the tools, the loop search, a busy page and saving into the synth library, played back by FluidSynth.
// Before any Qt header: the workspace's headers use a name Qt takes as a keyword.
#include "app/merge/merge_workspace.h"

#include "app/sampler/ui/sampler_page.h"

#include "app/shell/unsaved_work.h"

#include "app/formats/set_folder.h"
#include "app/sampler/tests/sampler_test_tones.h"
#include "app/shell/ui/home_screen.h"

#include "testing/korg_multisample_fixtures.h"
#include "testing/merge_resource_fixtures.h"
#include "testing/pa4x_resource_fixtures.h"
#include "testing/qt/screenshots.h"
#include "testing/sampler_fixtures.h"
#include "testing/scratch_folder.h"
#include "testing/screens/held_task_runner.h"
#include "testing/screens/page_context_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::sampler {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

// Writes the frames as a mono 16-bit PCM WAV. `rate` goes into the format chunk alone and the
// frames are never resampled, so a test can state any rate it likes, even 1 Hz, over the same
// sound.
void writeWav(const fs::path& path, const synth_engine::SampleFrames& frames, int rate = 48000)
{
    // The frames are widened to int because the fixture packs a vector of ints into little-endian
    // 16-bit words.
    std::vector<int> values(frames.begin(), frames.end());
    const formats::ByteVector bytes =
        bt::wavFile({bt::fmtChunk(1, 1, rate, 16, 2), bt::wavChunk("data", bt::le16Bytes(values))});
    // The stream is a temporary, so the file is flushed and closed when this statement ends and
    // can be read as soon as the function returns.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A few seconds of a tone that settles, as a held note: loud enough to show, steady enough to loop.
synth_engine::SampleFrames heldNote(int note, int frames = 48000)
{
    // With the default length, 48000 frames at 48000 Hz give exactly one second; the zone info in
    // the folder test shows that as 1.00 s.
    synth_engine::SampleFrames tone = sineFrames(noteHz(note), frames, 48000, 14000);
    // The first 1200 frames, 25 ms at 48 kHz, are silenced so that trimming has something to cut
    // from the start of each take. The second condition keeps the loop inside tones shorter than
    // that.
    for (int i = 0; i < 1200 && i < frames; ++i) {
        tone[static_cast<std::size_t>(i)] = 0;
    }
    return tone;
}

// Brings up the home screen and opens the sampler page with a real mouse click, then offers
// lookups by object name. Without a runner passed in, the fixture's own is used; a held one lets a
// test look at the page while work is pending. A failed lookup of the page leaves `page` null, so
// each test asserts it before using any helper, all of which but folderOfTakes go through the page
// or the shown window.
struct SamplerRoad {
    explicit SamplerRoad(shell::TaskRunner* tasks = nullptr)
        : context{fx.fileDialogs,
                  fx.interaction,
                  tasks ? *tasks : fx.tasks,
                  fx.uiThread,
                  fx.settings,
                  fx.translator,
                  {},
                  [this](const std::string& line) { fx.log.push_back(line); }},
          home(context)
    {
        // The page has to be registered before the lookup below, which expects its button on the
        // home screen.
        registerSamplerPage(home, workspace);
        home.resize(1180, 820);
        home.show();
        auto* button = home.findChild<QAbstractButton*>("page:sampler");
        EXPECT_NE(button, nullptr);
        if (button) {
            EXPECT_EQ(button->text().toStdString(), "Sampler");
            QTest::mouseClick(button, Qt::LeftButton);
        }
        // The cast gives null both for a missing page and for one of another type. The check is
        // non-fatal because GoogleTest's ASSERT macros cannot be used in a constructor; the tests
        // repeat it as a fatal one.
        page = dynamic_cast<SamplerPage*>(home.pageWidget("sampler"));
        EXPECT_NE(page, nullptr);
        settle();
    }
    void settle()
    {
        // The second pass gives work set off by the first one, such as a refresh or a repaint, a
        // chance to run before anything is checked.
        QApplication::processEvents();
        QApplication::processEvents();
    }
    template <class T = QWidget> T* find(const std::string& key)
    {
        // The search starts at the page, so widgets of the home screen around it are not found. A
        // miss is recorded as a failure but still returns null, and callers that go on to use the
        // pointer have to allow for that.
        auto* widget = page->findChild<T*>(QString::fromStdString(key));
        EXPECT_NE(widget, nullptr) << key;
        return widget;
    }
    void click(const std::string& key)
    {
        auto* button = find<QAbstractButton>(key);
        // A fatal check inside a helper leaves only the helper, not the test that called it. The
        // enabled check matters because a click on a disabled button does nothing, and the test
        // would otherwise fail later with a less clear message.
        ASSERT_NE(button, nullptr) << key;
        ASSERT_TRUE(button->isEnabled()) << key;
        QTest::mouseClick(button, Qt::LeftButton);
        // Events are run after each click, so the next lookup sees the page as the click left it.
        // Tests look widgets up again by key instead of keeping pointers across clicks.
        settle();
    }
    std::string text(const std::string& key)
    {
        auto* label = find<QLabel>(key);
        // A missing label gives an empty string, so the comparison fails with a message instead of
        // crashing on a null pointer.
        return label ? label->text().toStdString() : std::string();
    }
    bool shoot(const char* state)
    {
        settle();
        const auto image = bt::saveScreenshot(home, "sampler", state);
        // An image with one or two colours counts as blank, so the result is true only when a
        // screenshot was saved and something was drawn on it.
        return image && bt::distinctColours(*image) > 2;
    }
    // One take of a held D3, as the zone the page starts with.
    void addOneZone()
    {
        // The zone is put straight into the state, past the file reading, so it is there even when
        // a held runner has run nothing. Root key 50 is D3 in the page's naming, where 60 is C4;
        // one step up gives 51, D#3.
        page->state().update([](SamplerMultisample& m) {
            m.zones.push_back(zoneOf(heldNote(50), 48000, "Kaval D3.wav"));
            m.zones.back().rootKey = 50;
        });
        settle();
    }
    // Makes one file for each way a take can go: three with the note in the name, one whose note
    // has to be heard, one silent, one that cannot be read and one that is not audio. That makes
    // six audio files, of which five become zones; the counts in the tests rest on this, so a file
    // added here changes them.
    fs::path folderOfTakes()
    {
        const fs::path folder = fx.folder / "Saz";
        fs::create_directories(folder);
        writeWav(folder / "Saz C3.wav", heldNote(48));
        writeWav(folder / "Saz G3.wav", heldNote(55));
        writeWav(folder / "Saz C4.wav", heldNote(60));
        writeWav(folder / "Oud take.wav", heldNote(64));
        writeWav(folder / "Silence.wav", synth_engine::SampleFrames(9600, 0));
        // Four letters of a RIFF header with nothing after them: the name passes as audio, but the
        // reading fails.
        std::ofstream(folder / "Broken.wav") << "RIFF";
        std::ofstream(folder / "readme.txt") << "x";
        return folder;
    }

    // Members are built in the order they are declared and destroyed in reverse. The context is
    // built from the fixture's parts and the home screen from the context, so this order must
    // stay: fixture, context, home screen.
    bt::PageContextFixture fx;
    shell::PageContext context;
    std::shared_ptr<merge::MergeWorkspace> workspace =
        std::make_shared<merge::MergeWorkspace>(fx.folder / "sesioni.json", true);
    shell::HomeScreen home;
    // Not owned here: the widget belongs to the home screen's page.
    SamplerPage* page = nullptr;
};

// With no zones, the tools and saving have nothing to work on and stay disabled, while adding is
// open. The close button is absent here because it belongs to the dialog form of the sampler,
// which the last test covers.
TEST(SamplerPage, AnEmptyPageFromTheHomeScreen)
{
    SamplerRoad road;
    ASSERT_NE(road.page, nullptr);
    for (const char* key : {"samplerAutoMap", "samplerLoops", "samplerTrim", "samplerNormalize", "samplerSave"}) {
        auto* button = road.find<QAbstractButton>(key);
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->isEnabled()) << key;
    }
    EXPECT_TRUE(road.find<QAbstractButton>("samplerAddFolder")->isEnabled());
    EXPECT_EQ(road.page->findChild<QWidget*>("samplerClose"), nullptr);
    EXPECT_NE(road.text("samplerHint").find("Saz C3.wav"), std::string::npos);
    EXPECT_EQ(road.text("samplerKeysHint"), "Ndize VexSynth që të dëgjosh tingullin ndërsa e ndërton.");
    EXPECT_EQ(road.text("samplerNote"), "Instrumenti ruhet si .sf2 te biblioteka e VexSynth. WAV-et e tua nuk preken.");
    EXPECT_TRUE(road.shoot("empty"));
}

// One long pass in which each step builds on the zones left by the one before, so the row numbers
// and counts below hold only in this order.
TEST(SamplerPage, AFolderOfTakesBecomesZonesThatAreEditedAndSaved)
{
    SamplerRoad road;
    ASSERT_NE(road.page, nullptr);
    // The answer is queued before the click, since the page asks for the folder while the click is
    // being handled.
    road.fx.fileDialogs.answerNext(road.folderOfTakes().string());
    road.click("samplerAddFolder");
    ASSERT_EQ(road.page->state().multisample().zones.size(), 5u);
    const std::string note = road.text("samplerNote");
    // Three notes from names and one heard make four; the fifth zone is the silent file, which has
    // no note to find and is reported in a warning of its own. The one not read is Broken.wav.
    EXPECT_NE(note.find("U shtuan 5 samples: 3 me notën nga emri, 1 me notën e dëgjuar nga zëri. 1 s'u lexuan."),
              std::string::npos)
        << note;
    EXPECT_NE(note.find("Kujdes: 1 skedar është krejt bosh (pa zë)."), std::string::npos) << note;
    // The file not read, by its name with the reason.
    EXPECT_NE(note.find("S'u mor Broken.wav: "), std::string::npos) << note;
    EXPECT_TRUE(road.shoot("added"));
    EXPECT_EQ(road.text("samplerZoneName"), "Oud take");
    // "Oud take" has no note in its name, so E4, key 64, can only come from the pitch of the tone
    // written for it.
    EXPECT_EQ(road.text("samplerRoot0Value"), "E4");

    // Steppers at their bounds: the tuning stops at 99, the low key at the high key.
    road.page->state().update([](SamplerMultisample& m) {
        // Zone 1 is set just short of both limits: 4 cents below 99, and 3 keys below its own high
        // key.
        m.zones[1].tuneCents = 95;
        m.zones[1].lowKey = m.zones[1].highKey - 3;
    });
    // Six presses are more than the 4 cents and 3 keys that are left, so the last ones press
    // against the limit. The buttons must stay enabled there, or click would fail.
    for (int i = 0; i < 6; ++i) {
        road.click("samplerTune1Up");
        road.click("samplerLo1Up");
    }
    EXPECT_EQ(road.text("samplerTune1Value"), "99");
    const int high = road.page->state().multisample().zones[1].highKey;
    EXPECT_EQ(road.text("samplerLo1Value"), std::to_string(high));
    road.click("samplerRoot1Up");
    // Zone 1 is "Saz C3" with root 48, so one press gives 49.
    EXPECT_EQ(road.page->state().multisample().zones[1].rootKey, 49);

    road.click("samplerZone1Pick");
    EXPECT_EQ(road.text("samplerZoneName"), "Saz C3");
    road.click("samplerLoops");
    // The silent sample is the one without a loop. Zone 1 is among the four that got one, as its
    // check box shows.
    EXPECT_NE(road.text("samplerNote").find("U gjet loop pa kërcitje te 4 nga 5 samples pa loop."), std::string::npos)
        << road.text("samplerNote");
    EXPECT_TRUE(road.find<QCheckBox>("samplerLoop1")->isChecked());
    EXPECT_NE(road.text("samplerZoneInfo").find("48000 Hz · 1.00 s · loop "), std::string::npos);
    EXPECT_TRUE(road.shoot("zones"));

    road.click("samplerRemove4"); // the silent one
    EXPECT_EQ(road.page->state().multisample().zones.size(), 4u);
    EXPECT_EQ(road.page->state().selected(), 3u); // the row before the removed one
    // Trimming comes after the silent zone is removed, so the count of 4 is exactly the tones with
    // 25 ms of silence in front.
    road.click("samplerTrim");
    EXPECT_EQ(road.text("samplerNote"), "U pre heshtja në fillim te 4 samples.");
    road.click("samplerNormalize");
    road.click("samplerAutoMap");

    auto* name = road.find<QLineEdit>("samplerName");
    ASSERT_NE(name, nullptr);
    name->selectAll();
    // The colon and the slash cannot stay in a file name on each platform; the saved name has an
    // underscore for each and keeps the space, giving "Saz_ Ari_2".
    QTest::keyClicks(name, "Saz: Ari/2");
    road.click("samplerSave");
    const fs::path saved = synth_model::synthDesignsFolder() / "Vex Sampler - Saz_ Ari_2.sf2";
    EXPECT_TRUE(fs::exists(saved));
    EXPECT_EQ(road.text("samplerNote"), "U ruajt: " + saved.string());
    EXPECT_EQ(road.home.pageWidget("sampler"), road.page); // the page stays after a save
    EXPECT_TRUE(road.shoot("saved"));
    // The library folder here comes from synthDesignsFolder and not from the fixture's folder, so
    // the test removes what it wrote.
    fs::remove(saved);
}

// A picked file that is not audio and a folder without audio get different messages: the first
// lists the accepted formats, the second says nothing was found. Neither adds a zone.
TEST(SamplerPage, NoAudioInThePickSaysWhatTheSamplerTakes)
{
    SamplerRoad road;
    ASSERT_NE(road.page, nullptr);
    std::ofstream(road.fx.folder / "song.mid") << "MThd";
    road.fx.fileDialogs.answerNext((road.fx.folder / "song.mid").string());
    road.click("samplerAddFile");
    EXPECT_EQ(road.text("samplerNote"), "Sampler-i pranon skedarë audio: WAV, AIFF, FLAC, MP3, OGG, M4A, WMA.");
    fs::create_directory(road.fx.folder / "nothing");
    road.fx.fileDialogs.answerNext((road.fx.folder / "nothing").string());
    road.click("samplerAddFolder");
    EXPECT_EQ(road.text("samplerNote"), "S'u gjet asnjë skedar audio.");
    EXPECT_TRUE(road.page->state().multisample().zones.empty());
}

TEST(SamplerPage, AKorgMultisampleFileWithItsSamples)
{
    SamplerRoad road;
    ASSERT_NE(road.page, nullptr);
    const fs::path folder = road.fx.folder / "korg";
    fs::create_directories(folder / "Bells");
    // The sample is a C5, key 72, with a loop from frame 4000 of 8000. The loop is stated in the
    // file, so the check box at the end is ticked without the loop search being run.
    bt::KsfSpec bell;
    bell.frames = sineFrames(noteHz(72), 8000, 44100, 9000);
    bell.loopStart = 4000;
    // The sample lies in a folder named like the KMP beside it, which is where the page looks for
    // the samples a KMP lists.
    bt::writeBytes(folder / "Bells" / "BELL.KSF", bt::ksfBytes(bell));
    bt::writeBytes(folder / "Bells.KMP", bt::kmpBytes("Bells", {{72, false, 127, 4, "BELL.KSF"}}));
    // GONE.KSF is never written, so this KMP is readable but has no zone that can be loaded.
    bt::writeBytes(folder / "Lost.KMP", bt::kmpBytes("Lost", {{72, false, 127, 4, "GONE.KSF"}}));

    // Picking the sample itself instead of its KMP is answered with a hint, and no zone is added.
    road.fx.fileDialogs.answerNext((folder / "Bells" / "BELL.KSF").string());
    road.click("samplerKmpFile");
    EXPECT_EQ(road.text("samplerNote"),
              "Zgjidh skedarin .KMP; skedarët KSF lexohen vetë nga dosja me të njëjtin emër.");
    road.fx.fileDialogs.answerNext((folder / "Lost.KMP").string());
    road.click("samplerKmpFile");
    EXPECT_EQ(road.text("samplerNote"), "Ky KMP s'ka zona me KSF që lexohen.");
    EXPECT_TRUE(road.page->state().multisample().zones.empty());
    road.fx.fileDialogs.answerNext((folder / "Bells.KMP").string());
    road.click("samplerKmpFile");
    EXPECT_EQ(road.text("samplerNote"), "U morën 1 zona nga \"Bells\" me notat, zonat dhe loop-et e Korg-ut. Mund t'i "
                                        "ndryshosh si çdo sample tjetër.");
    // The name field was empty of user input, so it takes the name of the multisample.
    EXPECT_EQ(road.find<QLineEdit>("samplerName")->text().toStdString(), "Bells");
    EXPECT_EQ(road.text("samplerRoot0Value"), "C5");
    EXPECT_TRUE(road.find<QCheckBox>("samplerLoop0")->isChecked());
}

TEST(SamplerPage, WhileReadingThePageIsBusyButItsZonesStayEditable)
{
    bt::HeldTaskRunner held;
    SamplerRoad road(&held);
    ASSERT_NE(road.page, nullptr);
    // The zone is added before the reading starts, so there is something to edit while the task is
    // held.
    road.addOneZone();
    road.fx.fileDialogs.answerNext(road.folderOfTakes().string());
    road.click("samplerAddFolder");
    EXPECT_NE(road.page->findChild<QProgressBar*>("samplerBusy"), nullptr);
    EXPECT_NE(road.page->findChild<QPushButton*>("samplerStop"), nullptr);
    EXPECT_FALSE(road.find<QAbstractButton>("samplerAddFile")->isEnabled());
    EXPECT_FALSE(road.find<QAbstractButton>("samplerSave")->isEnabled());
    road.click("samplerRoot0Up");
    EXPECT_EQ(road.text("samplerRoot0Value"), "D#3");
    // The six are counted before any file is opened: Broken.wav is included, and only readme.txt
    // is left out.
    EXPECT_EQ(road.text("samplerNote"), "Po lexohen 6 skedarë audio dhe po gjendet nota e secilit...");
    EXPECT_TRUE(road.shoot("busy"));
    held.runAll();
    road.settle();
    EXPECT_EQ(road.page->findChild<QProgressBar*>("samplerBusy"), nullptr);
    // One zone from before plus the five read. The edit made while the task was held is still
    // there, so the result has to be added to the current zones and not to a copy taken when the
    // reading began.
    EXPECT_EQ(road.page->state().multisample().zones.size(), 6u);
    EXPECT_EQ(road.text("samplerRoot0Value"), "D#3");
}

// "Ruaj te biblioteka" runs on the worker behind the busy bar with its steps and a Cancel; the page stays usable, a
// cancelled save leaves nothing in the library and says so, and the next save writes the file.
TEST(SamplerPage, SavingRunsBehindTheBusyBarAndItsCancelWritesNothing)
{
    bt::HeldTaskRunner held;
    SamplerRoad road(&held);
    ASSERT_NE(road.page, nullptr);
    road.addOneZone();
    road.page->state().setNameField("Kaval");
    const fs::path saved = synth_model::synthDesignsFolder() / "Vex Sampler - Kaval.sf2";
    // Clears a file an earlier run may have left, which would make the check after the cancel
    // fail.
    fs::remove(saved);

    road.click("samplerSave");
    EXPECT_EQ(held.held(), 1u);
    auto* bar = road.page->findChild<QProgressBar*>("samplerBusy");
    ASSERT_NE(bar, nullptr);
    // The bar counts the two steps of a save and stands at 0, as the held task has not started.
    EXPECT_EQ(bar->maximum(), 2);
    EXPECT_EQ(bar->value(), 0);
    // Saving has a cancel button with its own key; the stop button belongs to reading files.
    EXPECT_EQ(road.page->findChild<QPushButton*>("samplerStop"), nullptr);
    EXPECT_FALSE(road.find<QAbstractButton>("samplerSave")->isEnabled());
    EXPECT_FALSE(road.find<QAbstractButton>("samplerAddFolder")->isEnabled());
    EXPECT_EQ(road.text("samplerNote"), "Po ruhet \"Kaval\" te biblioteka...");
    road.click("samplerRoot0Up"); // the zones stay editable
    EXPECT_EQ(road.text("samplerRoot0Value"), "D#3");
    EXPECT_TRUE(road.shoot("saving"));
    // The cancel is pressed while the task is still held. The task is run afterwards all the same,
    // and it has to notice the request, write nothing and let the page leave its busy state.
    road.click("samplerSaveCancel");
    EXPECT_FALSE(road.find<QAbstractButton>("samplerSaveCancel")->isEnabled()) << "one press is enough";
    held.runAll();
    road.settle();
    EXPECT_EQ(road.text("samplerNote"), "Ruajtja u anulua; te biblioteka s'u shkrua asgjë.");
    EXPECT_EQ(road.page->findChild<QProgressBar*>("samplerBusy"), nullptr);
    EXPECT_EQ(road.page->findChild<QPushButton*>("samplerSaveCancel"), nullptr);
    EXPECT_FALSE(fs::exists(saved));

    // The zone and the name outlive the cancel, so saving again needs no new input.
    road.click("samplerSave");
    held.runAll();
    road.settle();
    EXPECT_TRUE(fs::exists(saved));
    EXPECT_EQ(road.text("samplerNote"), "U ruajt: " + saved.string());
    fs::remove(saved);
}

// The status line is made again in a language chosen while it shows, the files left out with their reasons too.
TEST(SamplerPage, TheStatusLineFollowsTheLanguage)
{
    SamplerRoad road;
    ASSERT_NE(road.page, nullptr);
    const fs::path folder = road.fx.folder / "Takes";
    fs::create_directories(folder);
    writeWav(folder / "Saz C3.wav", heldNote(48));
    // The tone has enough frames, but its header states 1 Hz, below the lowest accepted rate of
    // 1000 Hz.
    writeWav(folder / "One Hertz.wav", heldNote(60, 4800), 1);
    // Five frames against the eight needed; the rate is fine, so the length alone is the reason
    // for the refusal.
    writeWav(folder / "Click.wav", synth_engine::SampleFrames(5, 900));
    road.fx.fileDialogs.answerNext(folder.string());
    road.click("samplerAddFolder");
    ASSERT_EQ(road.page->state().multisample().zones.size(), 1u);
    const std::string albanian = road.text("samplerNote");
    // Each sentence is searched for on its own, so this part does not depend on their order. The
    // English text below is compared whole and does fix the order, with Click.wav before One
    // Hertz.wav.
    for (const std::string& line :
         {std::string("U shtuan 1 samples: 1 me notën nga emri, 0 me notën e dëgjuar nga zëri. 2 s'u lexuan."),
          std::string("S'u mor One Hertz.wav: Sample-i One Hertz.wav thotë frekuencë 1 Hz, jashtë 1000..384000 Hz: "
                      "nuk merret"),
          std::string("S'u mor Click.wav: Sample-i Click.wav ka vetëm 5 kampionë, më pak se 8 që duhen për t'u "
                      "luajtur: nuk merret")}) {
        EXPECT_NE(albanian.find(line), std::string::npos) << albanian;
    }
    EXPECT_TRUE(road.shoot("refused-sq"));

    // No file is read again here. The page has to keep what happened, counts and reasons included,
    // and make the sentence anew, since the text already shown could not be translated.
    road.fx.translator.setLanguage("en");
    road.settle();
    const std::string english = road.text("samplerNote");
    EXPECT_EQ(english, "1 sample added: 1 with the note from the name, 0 with the note heard in the sound. 2 could "
                       "not be read. The keyboard map was made automatically. Click.wav was not taken: Sample "
                       "Click.wav has only 5 frames, fewer than the 8 it takes to play: not taken. One Hertz.wav was "
                       "not taken: Sample One Hertz.wav states a rate of 1 Hz, outside 1000..384000 Hz: not taken.");
    EXPECT_EQ(road.find<QAbstractButton>("samplerSave")->text().toStdString(), "Save to the library");
    EXPECT_TRUE(road.shoot("refused-en"));
}

TEST(SamplerPage, AMultisampleOfTheOpenSetThroughThePicker)
{
    SamplerRoad road;
    ASSERT_NE(road.page, nullptr);
    // With no set open there is nothing to pick from, so the click leaves a hint and opens no
    // dialog.
    road.click("samplerKmp");
    EXPECT_EQ(road.text("samplerNote"),
              "Hap fillimisht një set te Vex Synth (Hap set) ose te Merge; multisamples e tij (KMP) dalin këtu.");

    bt::ResourceSetSpec spec;
    spec.resources = bt::sampleFixtureResources(bt::ResourceLayout::Pa4X);
    bt::writeTree(road.fx.folder / "A.SET", bt::resourceSetFiles(spec));
    auto document = formats::readSetDocument(road.fx.folder / "A.SET");
    const auto ticket = road.workspace->openSetA(std::move(document));
    // The set is opened first and its index handed over with the ticket that opening returned. The
    // index is loaded from the workspace's own document, as the local one has been moved from.
    road.workspace->finishIndexA(ticket, road.workspace->loadResourceIndex(*road.workspace->setA().document));

    bool shot = false;
    // The click on "samplerKmp" runs the modal dialog and does not return until it closes. What is
    // to happen inside is therefore queued beforehand and runs from the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle().toStdString(), "Multisamples të setit (KMP)");
        auto* search = dialog->findChild<QLineEdit*>("kmpSearch");
        ASSERT_NE(search, nullptr);
        EXPECT_NE(dialog->findChild<QPushButton*>("kmp_1"), nullptr);
        shot = static_cast<bool>(bt::saveScreenshot(*dialog, "sampler", "kmp-picker"));
        QTest::keyClicks(search, "PIAN");
        QApplication::processEvents();
        EXPECT_EQ(dialog->findChild<QPushButton*>("kmp_1"), nullptr);
        // The button is looked up after typing, because the filter changes which buttons exist:
        // kmp_1 is gone, and kmp_0, the Piano, is left.
        auto* first = dialog->findChild<QPushButton*>("kmp_0");
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(first->text().startsWith("Piano\nSET A · 2 zona"));
        QTest::mouseClick(first, Qt::LeftButton);
    });
    road.click("samplerKmp");
    // This also shows that the queued steps ran, since `shot` is set only inside them.
    EXPECT_TRUE(shot);
    ASSERT_EQ(road.page->state().multisample().zones.size(), 2u);
    EXPECT_EQ(road.text("samplerNote"), "U morën 2 zona nga multisample-i \"Piano\" (SET A) me notën dhe zonat e "
                                        "Korg-ut. Mund t'i ndryshosh si çdo sample tjetër.");
    EXPECT_EQ(road.find<QLineEdit>("samplerName")->text().toStdString(), "Piano");
    EXPECT_EQ(road.text("samplerLo1Value"), "60");
}

TEST(SamplerDialog, ClosesWithTheSavedFileOrWithNothing)
{
    bt::PageContextFixture fx;
    QWidget window;
    window.resize(400, 300);
    window.show();
    // Each dialog gets fresh inputs with a library folder inside the fixture's folder, so the
    // saves here stay out of the folder used by the page tests.
    const auto inputs = [&fx] {
        SamplerDialogInputs in;
        in.libraryFolder = fx.folder / "designs";
        return in;
    };
    // Queues `act` for the next modal dialog, so it has to be called before showSamplerDialog,
    // which blocks until the dialog closes. The inner lambda copies `act`, because the reference
    // is no longer valid when the timer fires.
    const auto withOpenDialog = [](const std::function<void(QWidget&)>& act) {
        QTimer::singleShot(0, [act] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->windowTitle().toStdString(), "Sampler: multisample nga WAV");
            act(*dialog);
        });
    };
    withOpenDialog(
        [](QWidget& dialog) { QTest::mouseClick(dialog.findChild<QPushButton*>("samplerClose"), Qt::LeftButton); });
    EXPECT_FALSE(showSamplerDialog(fx.context, &window, inputs()));
    EXPECT_TRUE(fx.interaction.asked().empty()) << "an empty sampler has nothing to lose";

    // An instrument never saved: "Mbyll" asks; "Anulo" keeps the dialog open, "Hidh" closes it with nothing.
    withOpenDialog([&fx](QWidget& dialog) {
        auto* page = dialog.findChild<SamplerPage*>("samplerPage");
        ASSERT_NE(page, nullptr);
        page->state().update([](SamplerMultisample& m) { m.zones.push_back(zoneOf(heldNote(60))); });
        QApplication::processEvents();
        fx.interaction.answerNext(std::string(shell::kUnsavedCancelChoice));
        QTest::mouseClick(dialog.findChild<QPushButton*>("samplerClose"), Qt::LeftButton);
        EXPECT_TRUE(dialog.isVisible());
        fx.interaction.answerNext(std::string(shell::kUnsavedDiscardChoice));
        QTest::mouseClick(dialog.findChild<QPushButton*>("samplerClose"), Qt::LeftButton);
    });
    EXPECT_FALSE(showSamplerDialog(fx.context, &window, inputs()));
    // The list covers the whole test so far: nothing from the empty dialog, then one question for
    // each of the two presses on close.
    EXPECT_EQ(fx.interaction.askedKeys(), (std::vector<std::string>{"samplerUnsaved", "samplerUnsaved"}));
    EXPECT_FALSE(fs::exists(fx.folder / "designs")) << "nothing written";

    withOpenDialog([](QWidget& dialog) {
        auto* page = dialog.findChild<SamplerPage*>("samplerPage");
        ASSERT_NE(page, nullptr);
        page->state().update([](SamplerMultisample& m) { m.zones.push_back(zoneOf(heldNote(60))); });
        QApplication::processEvents();
        // Saving closes the dialog by itself; close is not pressed here. With no name typed, the
        // file gets the default name, "Vex Sampler".
        QTest::mouseClick(page->findChild<QPushButton*>("samplerSave"), Qt::LeftButton);
    });
    const auto saved = showSamplerDialog(fx.context, &window, inputs());
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, fx.folder / "designs" / "Vex Sampler - Vex Sampler.sf2");
    EXPECT_TRUE(fs::exists(*saved));

    // "Ruaj" in the question before closing saves, and the dialog closes with that file.
    withOpenDialog([&fx](QWidget& dialog) {
        auto* page = dialog.findChild<SamplerPage*>("samplerPage");
        ASSERT_NE(page, nullptr);
        page->state().update([](SamplerMultisample& m) { m.zones.push_back(zoneOf(heldNote(60))); });
        page->state().setNameField("Kaval");
        QApplication::processEvents();
        fx.interaction.answerNext(std::string(shell::kUnsavedSaveChoice));
        QTest::mouseClick(dialog.findChild<QPushButton*>("samplerClose"), Qt::LeftButton);
    });
    const auto savedOnClosing = showSamplerDialog(fx.context, &window, inputs());
    ASSERT_TRUE(savedOnClosing);
    EXPECT_EQ(*savedOnClosing, fx.folder / "designs" / "Vex Sampler - Kaval.sf2");
    EXPECT_TRUE(fs::exists(*savedOnClosing));
}

} // namespace
} // namespace brovane::sampler
