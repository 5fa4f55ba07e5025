// The view of the separated song driven through its keys: the introduction panel, the toolbar without and with
// transcriptions, the notes chooser, the MIDI saves, the quantiser's caption, the key and tempo line, and the
// transcription handed to the style tools: the MIDI hand-off of the A-B part and the style made in SET A.
#include "app/devices/tests/audio_fakes.h"
#include "app/formats/korf_record.h"
#include "app/formats/set_document.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/style_bank_ops.h"
#include "app/shell/ui/home_screen.h"
#include "app/stems/ui/tests/stems_page_support.h"
#include "testing/merge_fixtures.h"

#include <QComboBox>
#include <QSlider>

namespace brovane::stems {
namespace {

using namespace testing;

// Puts the page on a fake wave output and a hand-driven clock, with a workspace of its own and a
// counter where the shell would switch to the style editor. The page is declared last because its
// constructor body wires it to the other members; the clock in turn needs the context of the base
// fixture.
struct StemsResultViewTest : ::testing::Test, StemsPageFixture {
    StemsResultViewTest()
    {
        // The environment keeps the addresses of this fixture's wave output and clock. It is
        // therefore set before the page is built and emptied in the destructor while both still
        // exist.
        devices::setAudioEnvironment({&context.uiThread, &wave, &clock, nullptr, {}});
        page = std::make_unique<StemsPage>(context.context);
        page->state().workspace = workspace;
        page->state().showStyleEditor = [this] { ++styleEditorShown; };
        page->resize(1100, 680);
        // QWidget::isVisible also depends on the ancestors, so without showing the page visible()
        // would answer false for everything on it.
        page->show();
    }
    ~StemsResultViewTest() override
    {
        // The page goes before the environment is emptied, so it never lives on without the fakes
        // it was built over. Leaving it to the member destructors would reverse that order.
        page.reset();
        devices::setAudioEnvironment({});
    }
    fs::path song() const { return context.folder / "Kënga ime.wav"; }
    // A session of `seconds` seconds open on the page.
    StemsPageState& openSession(int seconds = 4)
    {
        // The separation is stored first, so that openSong finds stems for the song and opens a
        // session at once. The length is counted in frames at 44.1 kHz: 4 seconds are 176400. The
        // seconds are widened to 64 bits before the multiplication.
        storeSeparation(song(), std::int64_t{seconds} * 44100);
        page->state().openSong(song());
        EXPECT_TRUE(page->state().sessionOpen());
        return page->state();
    }
    bool visible(const char* key) { return child(*page, key)->isVisible(); }

    devices::test::FakeWaveOut wave;
    devices::test::HandClock clock{context.uiThread};
    std::shared_ptr<merge::MergeWorkspace> workspace =
        std::make_shared<merge::MergeWorkspace>(context.folder / "sesioni.json");
    int styleEditorShown = 0;
    std::unique_ptr<StemsPage> page;
};

// A bass line of one note a beat from 1 s to `end` s and an empty vocal line.
std::vector<StemTranscription> bassLine(double end = 3.0)
{
    std::vector<TranscribedNote> notes;
    // Starts are half a second apart, one beat at 120 BPM. With the default end they are 1.0, 1.5,
    // 2.0 and 2.5, since a note at 3.0 would end at 3.4; hence the "Bass (4)" in the chooser. The
    // cast applies before the remainder, which gives the pitches 42, 43, 44 and 40.
    for (double t = 1.0; t + 0.4 <= end; t += 0.5)
        notes.push_back({t, t + 0.4, 40 + static_cast<int>(t * 2) % 5, 96, {}});
    return {{"Bass", StemKind::bass, TranscribeMode::mono, notes},
            {"Vocal", StemKind::vocals, TranscribeMode::mono, {}}};
}

// Two chords of two seconds each, on pitch classes 0 and 9 (C, then Am), in key 0, which the key
// line prints as C. The key and tempo test overwrites the key and the mode afterwards.
ChordScan scanOf(double tempo)
{
    ChordScan scan;
    scan.chords = {{0.0, 2.0, 0, "", -1}, {2.0, 4.0, 9, "m", -1}};
    scan.key = 0;
    scan.tempo = tempo;
    return scan;
}

TEST_F(StemsResultViewTest, TheIntroductionPanelStandsInForTheSession)
{
    EXPECT_TRUE(visible("stemsIntro"));
    EXPECT_FALSE(visible("stemsResult"));
    EXPECT_EQ(text(*page, "stemsIntroSteps"),
              "1. Hap këngën  ·  2. Ndaj stems  ·  3. Luaj, ndrysho volumet, shiko akordet  ·  4. Eksporto");
    EXPECT_EQ(text(*page, "stemsIntroNote"),
              "Ndarja bëhet në këtë kompjuter (pa internet) me modelin HT-Demucs 6 burime.");
    EXPECT_TRUE(shoot(*page, "intro"));
    // The language changes while the panel is on screen, so the labels have to follow without the
    // page being built again.
    context.translator.setLanguage("en");
    EXPECT_EQ(text(*page, "stemsIntroSteps"),
              "1. Open the song  ·  2. Split stems  ·  3. Play, change the levels, see the chords  ·  4. Export");

    openSession();
    EXPECT_FALSE(visible("stemsIntro"));
    EXPECT_TRUE(visible("stemsResult"));
}

TEST_F(StemsResultViewTest, TheToolbarWithoutTranscriptionsZoomsAndSwitchesDiagrams)
{
    StemsPageState& state = openSession();
    EXPECT_TRUE(visible("stemsZoom"));
    EXPECT_EQ(child(*page, "stemsZoom")->width(), 180);
    EXPECT_FALSE(visible("stemsTranscribed"));
    EXPECT_FALSE(visible("stemsKeyTempo")) << "no scan, no key line";
    // The slider counts hundredths of the zoom factor: 850 stands for 8.5.
    child<QSlider>(*page, "stemsZoom")->setValue(850);
    EXPECT_DOUBLE_EQ(state.zoom, 8.5);
    // A value above the range is cut to 40, and the slider has to follow the state, not the number
    // asked for: 40 times 100 is 4000.
    state.setZoom(100.0);
    EXPECT_DOUBLE_EQ(state.zoom, 40.0);
    EXPECT_EQ(child<QSlider>(*page, "stemsZoom")->value(), 4000);
    auto* diagrams = child<QPushButton>(*page, "stemsDiagrams");
    EXPECT_EQ(diagrams->text().toStdString(), "Diagramet");
    EXPECT_TRUE(diagrams->isChecked());
    diagrams->click();
    EXPECT_FALSE(state.showChordDiagrams);
}

TEST_F(StemsResultViewTest, TheKeyAndTempoLine)
{
    StemsPageState& state = openSession();
    // The scan's tempo without decimals, the drum tempo with one; a scan that found no tempo shows 0.
    const std::vector<std::tuple<double, std::optional<double>, int, bool, std::string>> cases{
        {97.3, std::nullopt, 0, false, "Tonaliteti C · 97 BPM"},
        {97.3, 97.3, 0, false, "Tonaliteti C · 97.3 BPM"},
        {0.0, std::nullopt, 0, false, "Tonaliteti C · 0 BPM"},
        {120.0, std::nullopt, 9, true, "Tonaliteti Am · 120 BPM"},
        {120.0, std::nullopt, -1, false, "Tonaliteti  · 120 BPM"},
    };
    // The cases share one session, so each sets all the fields the line depends on. Key 9 with the
    // minor flag prints as Am; key -1 prints no name, which leaves two spaces in the line.
    for (const auto& [tempo, drums, key, minor, line] : cases) {
        ChordScan scan = scanOf(tempo);
        scan.key = key;
        scan.minor = minor;
        state.scanResult = scan;
        state.drumTempo = drums;
        // Writing the fields does not refresh the page by itself; changed() does, so it comes
        // after the last of them.
        state.changed();
        EXPECT_TRUE(visible("stemsKeyTempo"));
        EXPECT_EQ(text(*page, "stemsKeyTempo"), line);
    }
}

TEST_F(StemsResultViewTest, TranscriptionsBringTheChooserTheSavesAndTheQuantiser)
{
    StemsPageState& state = openSession();
    state.applyScan(scanOf(100.0));
    state.applyTranscriptions(bassLine());
    ASSERT_TRUE(visible("stemsTranscribed"));
    auto* notes = child<QComboBox>(*page, "stemsNotes");
    // Two transcriptions give three entries, because entry 0 is the choice of none. Transcription
    // i therefore sits at index i + 1, with its note count in brackets.
    ASSERT_EQ(notes->count(), 3);
    EXPECT_EQ(notes->itemText(0).toStdString(), "Asnjë");
    EXPECT_EQ(notes->itemText(1).toStdString(), "Bass (4)");
    EXPECT_EQ(notes->itemText(2).toStdString(), "Vocal (0)") << "a transcription without notes is listed";
    EXPECT_EQ(notes->currentIndex(), 1) << "the first transcription is drawn";
    // QComboBox emits activated only for a choice by the user, not for setCurrentIndex, so the
    // test emits it directly. The emission does not move the current index; the check for index 2
    // below shows that the page writes the selection back to the box.
    notes->activated(0);
    EXPECT_FALSE(state.selectedTranscription);
    notes->activated(2);
    EXPECT_EQ(state.selectedTranscription, "Vocal");
    EXPECT_EQ(notes->currentIndex(), 2);

    EXPECT_EQ(text(*page, "stemsSaveMidi"), "Ruaj MIDI (një skedar)");
    EXPECT_EQ(text(*page, "stemsSaveMidiPerStem"), "Një MIDI për çdo stem");
    auto* quantize = child<QPushButton>(*page, "stemsQuantize");
    EXPECT_EQ(quantize->text().toStdString(), "Kuantizo 1/16");
    EXPECT_EQ(quantize->toolTip().toStdString(), "Notat vihen në rrjetin e këngës (1/16, ose trioleta kur kënga "
                                                 "është 6/8 a shuffle) me tempon e saj");
    // The caption follows the grid of the state: 12 is the triplet grid, against the sixteenths
    // named before it.
    state.gridDivision = 12;
    state.changed();
    EXPECT_EQ(quantize->text().toStdString(), "Kuantizo (trioleta)");
    EXPECT_TRUE(quantize->isChecked());
    // Two clicks, so that the quantiser is on again for the saves below.
    quantize->click();
    EXPECT_FALSE(state.quantizeEnabled);
    quantize->click();
    EXPECT_TRUE(state.quantizeEnabled);

    // Both saves through the folder the user picks; a cancelled choice writes nothing.
    const fs::path out = context.folder / "MIDI";
    // The dialog asks for its answer during the click, so each answer is queued before it. An
    // empty optional stands for the cancelled dialog.
    context.fileDialogs.answerNext(std::nullopt);
    child<QPushButton>(*page, "stemsSaveMidi")->click();
    EXPECT_FALSE(fs::exists(out));
    // The folder does not exist yet, as the check above shows, so the save has to create it.
    context.fileDialogs.answerNext(out.string());
    child<QPushButton>(*page, "stemsSaveMidi")->click();
    EXPECT_EQ(text(*page, "stemsMessage"), "U ruajt: Kënga ime - Stems.mid");
    context.fileDialogs.answerNext(out.string());
    child<QPushButton>(*page, "stemsSaveMidiPerStem")->click();
    EXPECT_EQ(text(*page, "stemsMessage"), "U ruajt: Kënga ime - Bass.mid, Kënga ime - Vocal.mid");
    // The vocal line has no notes and still gets its own file.
    EXPECT_TRUE(fs::exists(out / "Kënga ime - Vocal.mid"));

    EXPECT_TRUE(child(*page, "stemsMakeStyle")->isEnabled());
    // The busy text alone marks the state as busy here; no job runs behind it. It blocks making a
    // style, while sending to the editor stays possible.
    state.busyText = PageText{"Po eksportoj...", {}};
    state.changed();
    EXPECT_FALSE(child(*page, "stemsMakeStyle")->isEnabled()) << "no second style while one is made";
    EXPECT_TRUE(child(*page, "stemsToEditor")->isEnabled());
    state.busyText.reset();
    // Choosing the bass again puts its notes into the picture, since the vocal line selected above
    // has none.
    notes->activated(1);
    EXPECT_TRUE(shoot(*page, "result"));
}

TEST_F(StemsResultViewTest, TheAbPartIsSentAsMidiForTheStyleEditor)
{
    StemsPageState& state = openSession(12);
    // Notes from 1 s to 11.5 s at 120 BPM (no scan, no drums).
    state.applyTranscriptions(bassLine(11.5));
    // Loop points are frames: A at 1 s, B at 11 s. The 10 seconds between them hold 20 beats at
    // 120 BPM, which makes the 5 bars of four beats in the message.
    state.player->setLoopPoints(44100, 11 * 44100);
    const fs::path handoff = context.folder / "data" / "Stems" / "Per Style Editor - Stems.mid";
    child<QPushButton>(*page, "stemsToEditor")->click();
    EXPECT_EQ(text(*page, "stemsMessage"),
              "U dërgua te Style Editor: Kënga ime: pjesa A-B, 5 masa (120 BPM). Atje hap stilin, zgjidh gjurmën dhe "
              "kliko Import track (MIDI) → \"MIDI nga Stems\".");
    EXPECT_TRUE(fs::exists(handoff));
    EXPECT_EQ(workspace->stemsMidiHandoffPath, handoff);
    EXPECT_EQ(workspace->stemsMidiHandoffLabel, "Kënga ime: pjesa A-B, 5 masa");
    // The file starts at A: its first note is the one at 1 s, now at tick 0.
    const formats::MidiFile sent = formats::readMidiFile(formats::readFileBytes(handoff));
    bool first = true;
    // Only the first note-on in file order is compared. The mask drops the channel from the status
    // byte, so the note is found on whichever channel it was written.
    for (const formats::MidiTrack& track : sent.tracks)
        for (const formats::MidiEvent& event : track.events)
            if ((event.status & 0xF0) == 0x90 && first) {
                EXPECT_EQ(event.tick, 0);
                first = false;
            }
    // Guards the loop above: a file without a single note-on would otherwise pass unnoticed.
    EXPECT_FALSE(first);

    // A without B, or B at A: the whole song.
    for (const std::optional<std::int64_t> b : {std::optional<std::int64_t>(), std::optional<std::int64_t>(44100)}) {
        state.player->setLoopPoints(44100, b);
        // Emptied before each click, so a label left by the earlier round cannot satisfy the
        // check.
        workspace->stemsMidiHandoffLabel.reset();
        child<QPushButton>(*page, "stemsToEditor")->click();
        EXPECT_EQ(workspace->stemsMidiHandoffLabel, "Kënga ime: e gjithë kënga");
    }

    // A part without notes: told, the hand-off stays.
    state.player->setLoopPoints(0, 22050);
    // The loop covers 0 to 0.5 s and the first bass note starts at 1 s, so the part is empty. The
    // label from the previous send has to survive the refusal.
    child<QPushButton>(*page, "stemsToEditor")->click();
    EXPECT_EQ(text(*page, "stemsMessage"), "Në pjesën A-B nuk ka nota. Zgjidh një pjesë tjetër ose hiq loop-in.");
    EXPECT_EQ(workspace->stemsMidiHandoffLabel, "Kënga ime: e gjithë kënga");

    // A data folder that cannot hold the file: the send fails and says so.
    state.player->setLoopPoints(std::nullopt, std::nullopt);
    fs::remove_all(context.folder / "data" / "Stems");
    // A plain file now has the name of the folder, so the hand-off cannot be written below it. The
    // loop was lifted first, because an empty part would be refused before any writing. The
    // temporary stream closes at the end of this statement, ahead of the click.
    std::ofstream(context.folder / "data" / "Stems") << "a file where the folder goes";
    child<QPushButton>(*page, "stemsToEditor")->click();
    EXPECT_TRUE(text(*page, "stemsMessage").starts_with("Dërgimi dështoi: ")) << text(*page, "stemsMessage");
}

TEST_F(StemsResultViewTest, MakingAStyleInAnEmptyWorkspaceOpensANewSet)
{
    StemsPageState& state = openSession(4);
    state.applyTranscriptions(bassLine());
    child<QPushButton>(*page, "stemsMakeStyle")->click();
    // No set was opened in this test, so the click has to create the document as well as the style
    // in it.
    ASSERT_TRUE(workspace->setA().document);
    const formats::KorfItem* style = workspace->setA().document->banks.at(0).file.itemAtSlot(0);
    ASSERT_NE(style, nullptr);
    // The letter ë takes two bytes in UTF-8 but becomes one underscore: the name is replaced by
    // character, not by byte.
    EXPECT_EQ(formats::korfEntryName(style->entries.at(0)), "K_nga ime");
    const std::string shown = text(*page, "stemsMessage");
    // The message counts slots from 1, so USER01.STY/1 is the slot 0 read above and named again in
    // pendingStyleOpen. The 120 BPM applies because the session has neither a scan nor a drum
    // tempo.
    EXPECT_TRUE(shown.starts_with("Stili \"K_nga ime\" u krijua nga Stems te USER01.STY/1 (120 BPM). Pjesët: Intro1, "))
        << shown;
    EXPECT_TRUE(shown.ends_with(". S'kishte set të hapur: stili u vu te një SET i ri. Ruaje me Save.")) << shown;
    ASSERT_TRUE(workspace->pendingStyleOpen);
    EXPECT_EQ(workspace->pendingStyleOpen->bank, "USER01.STY");
    EXPECT_EQ(workspace->pendingStyleOpen->slot, 0);
    // The style editor receives the same text that the stems page shows, so both pages tell the
    // user the same thing.
    EXPECT_EQ(workspace->pendingStyleOpen->message, shown);
    EXPECT_EQ(styleEditorShown, 1);
    EXPECT_FALSE(state.busy());
    // Making a style also sends the part as MIDI, so the hand-off is there without a click on the
    // send button.
    EXPECT_TRUE(workspace->stemsMidiHandoffPath);
    EXPECT_TRUE(shoot(*page, "style-made"));

    // Undo takes the style out again.
    ASSERT_TRUE(workspace->undo());
    // Undo empties the slot but keeps the new document, which is why the bank can still be read
    // here.
    EXPECT_EQ(workspace->setA().document->banks.at(0).file.itemAtSlot(0), nullptr);
}

TEST_F(StemsResultViewTest, FullBanksMakeNoStyle)
{
    StemsPageState& state = openSession(4);
    bt::writeMergeFixtureSet(context.folder / "SET", 1, merge::kStyleSlotsPerBank, 64);
    // openSetA runs first as the inner call, and its result is what finishIndexA needs to complete
    // the opening of SET A.
    workspace->finishIndexA(workspace->openSetA(formats::readSetDocument(context.folder / "SET")), nullptr);
    state.applyTranscriptions(bassLine());
    child<QPushButton>(*page, "stemsMakeStyle")->click();
    EXPECT_EQ(text(*page, "stemsMessage"), "Stili nuk u krijua: S'ka vend të lirë te bankat e stileve të SET A.");
    EXPECT_FALSE(state.busy());
    EXPECT_EQ(styleEditorShown, 0);
    EXPECT_FALSE(workspace->pendingStyleOpen);
    // Revision 0 shows that the refused style left no edit behind in the workspace.
    EXPECT_EQ(workspace->revision(), 0);
    EXPECT_TRUE(workspace->stemsMidiHandoffPath) << "the send before it stays";

    // Nothing in the part: the send's message, nothing made.
    state.player->setLoopPoints(0, 22050);
    // Making a style starts with the send, so an empty part stops it there and the full banks are
    // not reached.
    child<QPushButton>(*page, "stemsMakeStyle")->click();
    EXPECT_EQ(text(*page, "stemsMessage"), "Në pjesën A-B nuk ka nota. Zgjidh një pjesë tjetër ose hiq loop-in.");
}

// Runs the page inside the real home screen, where the counter of the other tests is replaced by
// the page switch that registerStemsPage wires up.
TEST(StemsResultViewHome, MakingAStyleShowsTheStyleEditorPage)
{
    StemsPageFixture fixture;
    devices::test::FakeWaveOut wave;
    devices::test::HandClock clock{fixture.context.uiThread};
    devices::setAudioEnvironment({&fixture.context.uiThread, &wave, &clock, nullptr, {}});
    auto workspace = std::make_shared<merge::MergeWorkspace>(fixture.context.folder / "sesioni.json");
    {
        // The inner scope destroys the home screen, and with it the pages, before the audio
        // environment is emptied and the fake output and clock go.
        shell::HomeScreen home(fixture.context.context);
        registerStemsPage(home, workspace);
        // The switch needs a page registered under the key "styleEditor"; a label is enough, since
        // only the key of the current page is checked.
        home.registerPage("styleEditor", "Style Editor", [](shell::PageContext&, QWidget* parent) {
            auto* stand = new QLabel("Style Editor", parent);
            stand->setObjectName("styleEditorStandIn");
            return stand;
        });
        home.resize(1100, 700);
        home.show();
        ASSERT_TRUE(home.state().showPage("stems").ok());
        auto* page = dynamic_cast<StemsPage*>(home.pageWidget("stems"));
        ASSERT_NE(page, nullptr);
        const fs::path song = fixture.context.folder / "Valle.wav";
        storeSeparation(song, 4 * 44100);
        page->state().openSong(song);
        page->state().applyTranscriptions(bassLine());
        child<QPushButton>(*page, "stemsMakeStyle")->click();
        EXPECT_EQ(home.state().currentPage(), "styleEditor");
        ASSERT_TRUE(workspace->pendingStyleOpen);
        EXPECT_EQ(workspace->pendingStyleOpen->bank, "USER01.STY");
    }
    devices::setAudioEnvironment({});
}

} // namespace
} // namespace brovane::stems
