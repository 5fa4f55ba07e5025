// The Pa5X page reached from the home screen: a KST opened through the scripted picker, its styles, elements,
// tracks, Keyboard Sets, Pads and USER Sounds, an element played into a recording port and exported as MIDI files.
#include "app/viewers/ui/kst_browser_page.h"

#include "app/formats/bytes.h"
#include "app/formats/midi_file.h"
#include "app/merge/set_sound_index.h"
#include "app/shell/ui/home_screen.h"

#include "testing/kst_test_set.h"
#include "testing/list_midi_port.h"
#include "testing/qt/screenshots.h"
#include "testing/screens/page_context_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::viewers {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;
using devices::MidiMessage;

// Exercises the KST page and its state against small KST folders built on disk. Files are chosen
// through scripted pickers, notes go into a recording port and time moves by hand, so each step
// can be checked at once. The page tests click real widgets and compare rows, log lines and
// exported files. The state test holds its loading tasks back to control the order in which
// results arrive. The last test covers the names given to exported files. This address is shared
// by the clips and the USER Sound of the fixtures, which lets the page put a name to it.
constexpr formats::SoundAddress kPiano{121, 64, 0}; // USER bank 9, slot 0

// Gives each named element the same two clips, a bass on the USER sound and a drum on 120,0,0, so
// track and channel checks hold for whichever element is chosen.
bt::KstStyleSpec styleOn(const std::string& name, std::vector<std::string> elements)
{
    bt::KstStyleSpec spec;
    spec.name = name;
    spec.tempo = 96;
    for (const std::string& element : elements)
        spec.elements.push_back({element,
                                 4,
                                 2,
                                 {{"Bass.pdc", bt::kstClipMidi({{{0, 40}, {96, 43}}}, 384, kPiano, 90, 110), ""},
                                  {"Drum.pdc", bt::kstClipMidi({{{0, 36}}}, 384, {120, 0, 0}, 100, 127), ""}}});
    return spec;
}

// Writes a KST with good, empty, doubled and unreadable parts: the four styles built here and the
// broken file make five, and the good and bad pads make two.
fs::path writeKst(const fs::path& folder)
{
    const bt::FixtureResources r = bt::sampleFixtureResources(bt::ResourceLayout::Pa5X);
    bt::KstStyleSpec empty;
    empty.name = "Empty";
    // With no tempo the style's row shows its element count alone.
    empty.tempo = std::nullopt;
    bt::KstTestSet()
        .style(styleOn("Bossa", {"Intro1", "Fill1", "Fill2", "Var1"}))
        .style(empty)
        .style(styleOn("Twin", {"Var1"}))
        .style(styleOn("Twin", {"Var2"}))
        .pads({"Hit"})
        .keyboardSets({"Stage"})
        .resources(r, {{"Piano", 9, 0, {r.multisamples[0].id}}, {"Kit", 11, 0, {}}})
        .write(folder);
    // Three bytes do not make a style, yet the file still counts and is listed under its name,
    // with the error kept beside it.
    formats::writeFileBytes(folder / "STYLE/User 01/009 Broken.stg", formats::ByteVector{1, 2, 3});
    formats::writeFileBytes(folder / "PAD/User 01/Bad.pdc", formats::ByteVector{4, 5});
    return folder;
}

struct KstPageFixture {
    KstPageFixture()
        : workspace(std::make_shared<merge::MergeWorkspace>(fx.folder.path() / "sesioni.json", false)), home(fx.context)
    {
        KstBrowserState::Hooks hooks;
        // The port writes into the fixture's own vectors, so the messages can still be read after
        // the page has given the port back.
        hooks.openLease = [this] { return std::make_unique<bt::LeaseListMidiPort>(sent, held); };
        // The list is asked for through the fixture, so a test can take the outputs away or bring
        // them back while the page is open.
        hooks.listOutputs = [this] { return outputs; };
        registerKstBrowserPage(home, workspace, hooks);
        home.resize(1180, 760);
        home.show();
        // The page is reached through its button on the home screen; its widget is fetched after
        // that click.
        QTest::mouseClick(home.findChild<QAbstractButton*>("page:kstBrowser"), Qt::LeftButton);
        page = dynamic_cast<KstBrowserPage*>(home.pageWidget("kstBrowser"));
        // The updater is shared by the whole process, so the previous one is kept for the
        // destructor. It is set after the page opens, so the count starts from there.
        previousUpdater = merge::setSynthOutputUpdater([this] { ++synthUpdates; });
    }
    // The installed updater points into this fixture and must not outlive it.
    ~KstPageFixture() { merge::setSynthOutputUpdater(previousUpdater); }

    // Gives null when the page has no such widget, which tests also use to check that something is
    // absent.
    template <class T> T* child(const char* name) { return page->findChild<T*>(name); }
    void open(const fs::path& folder)
    {
        // The answer has to be queued before the click, because the click is what asks for the
        // folder.
        fx.fileDialogs.answerNext(folder.string());
        child<QPushButton>("kstOpen")->click();
    }
    QStringList rows(const char* list)
    {
        QStringList texts;
        auto* widget = child<QListWidget>(list);
        // A missing list gives no rows instead of a crash; the caller's comparison then fails.
        for (int i = 0; widget && i < widget->count(); ++i)
            texts << widget->item(i)->text();
        return texts;
    }

    bt::PageContextFixture fx;
    std::shared_ptr<merge::MergeWorkspace> workspace;
    shell::HomeScreen home;
    KstBrowserPage* page = nullptr;
    std::vector<MidiMessage> sent;
    std::vector<bool> held;
    std::vector<std::string> outputs{"Keyboard"};
    int synthUpdates = 0;
    std::function<void()> previousUpdater;
};

TEST(KstBrowserPage, OpensAKstShowsItsPartsPlaysAnElementAndExportsIt)
{
    KstPageFixture f;
    ASSERT_NE(f.page, nullptr);
    EXPECT_EQ(f.child<QLabel>("kstTitle")->text(), "Pa5X (KST)");
    bt::saveScreenshot(*f.page, "kst-browser", "empty");
    // A cancelled picker changes nothing and logs nothing.
    f.fx.fileDialogs.answerNext(std::nullopt);
    f.child<QPushButton>("kstOpen")->click();
    EXPECT_TRUE(f.workspace->logLines().empty());

    const fs::path kst = writeKst(f.fx.folder.path() / "Mine.KST");
    f.open(f.fx.folder.path()); // the set folder inside the chosen one
    ASSERT_TRUE(f.page->state().document());
    EXPECT_EQ(f.child<QLabel>("kstTitle")->text(), "Pa5X  ·  Mine.KST");
    // The unreadable style and pad file are included in these counts.
    EXPECT_EQ(f.workspace->logLines().front(), "U hap Mine.KST: 5 stile, 1 Keyboard Sets, 2 pads");
    // The opened document and its sound index are shared with the rest of the program: the
    // workspace and the current index must hold the very objects the page shows.
    EXPECT_EQ(f.workspace->browsedKst, f.page->state().document());
    EXPECT_EQ(merge::currentKstSoundIndex(), f.page->state().resourceIndex());
    // One opening asks for one update of the synth output, no more.
    EXPECT_EQ(f.synthUpdates, 1);
    auto* tabs = f.child<QTabWidget>("kstTabs");
    EXPECT_EQ(tabs->tabText(0), "Stilet (5)");
    EXPECT_EQ(tabs->tabText(3), "Sounds (2)");

    const QStringList styles = f.rows("kstStyles");
    ASSERT_EQ(styles.size(), 5);
    EXPECT_EQ(styles[0], "Bossa\n♩ 96  ·  4 elemente");
    EXPECT_EQ(styles[1], "Empty\n0 elemente");
    // A style that does not read shows its error in place of its counts.
    ASSERT_TRUE(f.page->state().document()->styles[4].error);
    EXPECT_EQ(styles[4], "Broken\n" + QString::fromStdString(*f.page->state().document()->styles[4].error));
    EXPECT_EQ(f.rows("kstPads")[0],
              "Bad\nKUJDES: " + QString::fromStdString(*f.page->state().document()->padFiles[0].error));
    EXPECT_EQ(f.rows("kstKeyboardSets").size(), 1);

    // The fourth element (scene 3), its tracks with the USER sound's name.
    QTest::mouseClick(f.child<QPushButton>("kstElement3"), Qt::LeftButton);
    // No style was clicked: opening the KST already selected Bossa, the one style with a fourth
    // element.
    EXPECT_EQ(f.page->state().selectedElement()->name, "Var1");
    auto* tracks = f.child<QTableWidget>("kstTracks");
    ASSERT_NE(tracks, nullptr);
    ASSERT_EQ(tracks->rowCount(), 2);
    EXPECT_EQ(tracks->item(0, 0)->text(), "Bass");
    // Piano was written at USER bank 9, slot 0, which is the address 121,64,0, so its name can be
    // added. The drum track's 120,0,0 is no USER sound of this KST and stays a bare address.
    EXPECT_EQ(tracks->item(0, 1)->text(), "121,64,0  Piano (USER)");
    EXPECT_EQ(tracks->item(0, 2)->text(), "90");
    EXPECT_EQ(tracks->item(0, 3)->text(), "110");
    EXPECT_EQ(tracks->item(0, 4)->text(), "2");
    EXPECT_EQ(tracks->item(1, 1)->text(), "120,0,0");
    bt::saveScreenshot(*f.page, "kst-browser", "styles");

    // Played into the recording port; choosing another element stops it and gives the lease back.
    f.child<QPushButton>("kstPlay")->click();
    EXPECT_TRUE(f.page->state().playing());
    EXPECT_EQ(f.child<QPushButton>("kstPlay")->text(), "Ndalo");
    // Time stands still until the test moves it; 20 ms are enough for the notes at tick 0 to go
    // out.
    f.fx.uiThread.advance(std::chrono::milliseconds(20));
    // 0x98 is a note-on (0x90) on channel index 8, which is channel 9 counted from one; 40 is the
    // first bass note.
    EXPECT_NE(std::find(f.sent.begin(), f.sent.end(), MidiMessage{0x98, 40, 100}), f.sent.end()); // Bass on 9
    // This also makes Intro1 the selected element, which the export below relies on.
    QTest::mouseClick(f.child<QPushButton>("kstElement0"), Qt::LeftButton);
    EXPECT_FALSE(f.page->state().playing());
    EXPECT_EQ(f.held, std::vector<bool>{false});

    // No MIDI output: the message, nothing plays.
    f.outputs.clear();
    f.child<QPushButton>("kstPlay")->click();
    EXPECT_FALSE(f.page->state().playing());
    EXPECT_EQ(f.workspace->logLines().front(), "Asnjë dalje MIDI në këtë kompjuter.");

    // One element into a scripted path; every element into a folder named after the style.
    const fs::path one = f.fx.folder.path() / "one.mid";
    f.fx.fileDialogs.answerNext(one.string());
    f.child<QPushButton>("kstExportMidi")->click();
    // The suggested name joins the style and the selected element.
    EXPECT_EQ(f.fx.fileDialogs.requests().back().suggestedName, "Bossa - Intro1.mid");
    EXPECT_EQ(f.workspace->logLines().front(), "U ruajt " + one.string());
    // One track for each of the element's two clips, read back from the file that was written.
    EXPECT_EQ(formats::readMidiFile(formats::readFileBytes(one)).tracks.size(), 2u);
    const fs::path out = f.fx.folder.path() / "out";
    fs::create_directories(out);
    f.fx.fileDialogs.answerNext(out.string());
    f.child<QPushButton>("kstExportAll")->click();
    // The number in front is the element's position counted from zero, padded to two digits:
    // Intro1 is 00 and Var1, the fourth, is 03.
    EXPECT_TRUE(fs::exists(out / "Bossa" / "03 Var1.mid"));
    EXPECT_TRUE(fs::exists(out / "Bossa" / "00 Intro1.mid"));
    EXPECT_EQ(f.workspace->logLines().front(), "U eksportuan 4 elemente në " + (out / "Bossa").string());

    // A write that fails says so.
    f.fx.fileDialogs.answerNext((f.fx.folder.path() / "no" / "such" / "folder" / "x.mid").string());
    fs::create_directories(f.fx.folder.path() / "no");
    // A plain file takes the place of the folder "such", so the export fails even if it tries to
    // create the folders on the way.
    formats::writeFileBytes(f.fx.folder.path() / "no" / "such", formats::ByteVector{0});
    f.child<QPushButton>("kstExportMidi")->click();
    EXPECT_TRUE(f.workspace->logLines().front().starts_with("Gabim: ")) << f.workspace->logLines().front();

    // The search hides the selected style; the pane still shows it.
    QTest::keyClicks(f.child<QLineEdit>("kstSearch"), "TWIN");
    // Capitals do not matter, and both styles called Twin are listed.
    EXPECT_EQ(f.rows("kstStyles").size(), 2);
    EXPECT_EQ(f.child<QLabel>("kstStyleName")->text(), "Bossa");

    // A style without elements: no chips, play and single export off, the folder export writes an empty folder.
    f.child<QLineEdit>("kstSearch")->clear();
    f.page->state().selectStyle(1);
    EXPECT_EQ(f.child<QPushButton>("kstElement0"), nullptr);
    EXPECT_FALSE(f.child<QPushButton>("kstPlay")->isEnabled());
    EXPECT_FALSE(f.child<QPushButton>("kstExportMidi")->isEnabled());
    f.fx.fileDialogs.answerNext(out.string());
    // Unlike the two buttons above, this one still works: the log line below proves that the click
    // got through.
    f.child<QPushButton>("kstExportAll")->click();
    EXPECT_TRUE(fs::is_directory(out / "Empty"));
    EXPECT_EQ(f.workspace->logLines().front(), "U eksportuan 0 elemente në " + (out / "Empty").string());

    // The Sounds tab: the drum kit of bank 11 slot 0 at 120/64/0; two styles of one name count once.
    tabs->setCurrentIndex(3);
    QApplication::processEvents();
    const QStringList sounds = f.rows("kstSounds");
    ASSERT_EQ(sounds.size(), 2);
    // Three styles play Piano: Bossa and the two Twins. Users are counted by name, so the row says
    // 2.
    EXPECT_EQ(sounds[0], "Piano\n121/64/0  ·  USER01.PCG  ·  përdoret nga 2 stile");
    EXPECT_TRUE(sounds[1].startsWith("Kit  ·  Drum Kit\n120/64/0  ·  ")) << sounds[1].toStdString();
    bt::saveScreenshot(*f.page, "kst-browser", "sounds");

    // A folder that cannot be read: the error, the KST shown before stays; the element that played stops first.
    const auto shown = f.page->state().document();
    // The outputs were emptied earlier, and nothing would play without one.
    f.outputs = {"Keyboard"};
    f.page->state().selectStyle(0);
    f.page->state().playElement();
    // Unless something plays here, the check after the failed opening would prove nothing.
    ASSERT_TRUE(f.page->state().playing());
    f.page->state().openKst(f.fx.folder.path() / "missing.KST");
    EXPECT_FALSE(f.page->state().playing());
    // The failed opening must leave the same document in place, not a fresh or empty one.
    EXPECT_EQ(f.page->state().document(), shown);
    EXPECT_TRUE(f.workspace->logLines().front().starts_with("Gabim: ")) << f.workspace->logLines().front();
}

TEST(KstBrowserPage, AKstWithoutStylesSaysSoAndItsElementsReadInAnotherReader)
{
    KstPageFixture f;
    // Without sound banks as well, so both the styles tab and the Sounds tab have to show their
    // empty message.
    bt::KstTestSet().pads({"Hit"}).withoutSoundBanks().write(f.fx.folder.path() / "Bare.KST");
    f.open(f.fx.folder.path() / "Bare.KST");
    EXPECT_EQ(f.child<QTabWidget>("kstTabs")->tabText(0), "Stilet (0)");
    ASSERT_NE(f.child<QLabel>("kstNoStyles"), nullptr);
    EXPECT_EQ(f.child<QLabel>("kstNoStyles")->text(), "Ky KST s'ka stile USER.");
    f.child<QTabWidget>("kstTabs")->setCurrentIndex(3);
    EXPECT_EQ(f.child<QLabel>("kstNoSounds")->text(), "Ky SET s'ka Sounds USER.");
    bt::saveScreenshot(*f.page, "kst-browser", "no-styles");

    // The exported element as python3-mido reads it: one track per clip with MIDI, on the parts' channels.
    if (std::system("/usr/bin/python3 -c 'import mido' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-mido is not installed";
    writeKst(f.fx.folder.path() / "Full.KST");
    f.open(f.fx.folder.path() / "Full.KST");
    const fs::path file = f.fx.folder.path() / "var.mid";
    f.fx.fileDialogs.answerNext(file.string());
    // Nothing was selected by hand, so this exports the element the page selects on opening.
    f.child<QPushButton>("kstExportMidi")->click();
    const fs::path script = f.fx.folder.path() / "channels.py";
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before Python runs it.
    std::ofstream(script) << R"(import sys, mido
m = mido.MidiFile(sys.argv[1])
print(m.type, len(m.tracks))
for t in m.tracks:
    print(t.name, sorted({msg.channel for msg in t if hasattr(msg, 'channel')}))
)";
    const fs::path dump = f.fx.folder.path() / "out.txt";
    // std::system returns just a status, so the script's output goes through a file that is read
    // back afterwards.
    const std::string command = "/usr/bin/python3 " + script.string() + " " + file.string() + " > " + dump.string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(dump);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A type 1 file with two tracks, so no extra track is added for the tempo. mido counts
    // channels from zero: 8 and 9 are channels 9 and 10.
    EXPECT_EQ(text, "1 2\nBass [8]\nDrum [9]\n");
}

// Runs the held openings last-started first: the older result arrives after the newer one.
class ReverseTaskRunner final : public shell::TaskRunner {
  public:
    // Nothing runs at the start, so an opening stays pending until the test lets it go.
    void start(shell::Task task) override { m_held.push_back(std::move(task)); }
    void runNewestFirst()
    {
        // The list is moved out before running, so a task that starts another one adds to the next
        // round and does not disturb this loop.
        std::vector<shell::Task> tasks = std::move(m_held);
        m_held.clear();
        for (auto task = tasks.rbegin(); task != tasks.rend(); ++task)
            bt::runTaskHere(*task);
    }

  private:
    std::vector<shell::Task> m_held;
};

TEST(KstBrowserState, OfTwoOpeningsOnlyTheNewestShowsAndAHandedPathOpens)
{
    bt::PageContextFixture fx;
    ReverseTaskRunner tasks;
    // The fixture's context with one part exchanged: its task runner gives way to the one that
    // holds tasks back.
    shell::PageContext context{fx.fileDialogs, fx.interaction,   tasks,         fx.uiThread, fx.settings,
                               fx.translator,  fx.context.modes, fx.context.log};
    auto workspace = std::make_shared<merge::MergeWorkspace>(fx.folder.path() / "sesioni.json", false);
    bt::KstTestSet().style(styleOn("First", {"Var1"})).write(fx.folder.path() / "First.KST");
    bt::KstTestSet().style(styleOn("Second", {"Var1"})).withoutSoundBanks().write(fx.folder.path() / "Second.KST");
    KstBrowserState state(workspace, context, {});
    state.openKst(fx.folder.path() / "First.KST");
    state.openKst(fx.folder.path() / "Second.KST");
    // Both openings are still held, so the state has to report that it is working.
    EXPECT_TRUE(state.busy());
    tasks.runNewestFirst();
    ASSERT_TRUE(state.document());
    // Second's result comes in first and First's after it. The late result belongs to the older
    // request and must not replace the newer document.
    EXPECT_EQ(state.document()->styles[0].name, "Second");
    EXPECT_FALSE(state.busy());

    // A path another page hands over opens at once, and the notice is cleared.
    workspace->setKstPathToOpen(fx.folder.path() / "First.KST");
    // The path is already taken here, before any held task has run, so it cannot be opened twice.
    EXPECT_FALSE(workspace->kstPathToOpen());
    tasks.runNewestFirst();
    EXPECT_EQ(state.document()->styles[0].name, "First");

    // A new page shows the KST the last one opened.
    KstBrowserState again(workspace, context, {});
    // No held task is run for the new state, so it takes over the document that is already open
    // and reads nothing again.
    EXPECT_EQ(again.document(), state.document());

    // Scene numbers of three digits keep them all in the exported file names.
    bt::KstStyleSpec many;
    many.name = "Many";
    // Positions 0 to 112 make 113 elements, the smallest range that reaches 112 and its three
    // digits.
    for (int e = 0; e <= 112; ++e)
        many.elements.push_back({"E" + std::to_string(e), 4, 2, {}});
    bt::KstTestSet().style(many).withoutSoundBanks().write(fx.folder.path() / "Many.KST");
    state.openKst(fx.folder.path() / "Many.KST");
    tasks.runNewestFirst();
    ASSERT_EQ(state.selectedStyle()->elements.size(), 113u);
    fx.fileDialogs.answerNext(fx.folder.path().string());
    // True exports all elements of the style. The files are checked without running held tasks, so
    // the writing is done within this call.
    state.exportMidi(true);
    EXPECT_TRUE(fs::exists(fx.folder.path() / "Many" / "112 E112.mid"));
    // Numbers are padded to two digits and never cut: 7 becomes 07, while 112 stays whole.
    EXPECT_TRUE(fs::exists(fx.folder.path() / "Many" / "07 E7.mid"));
}

// The cases cover separators and wildcards turned into underscores, a tab dropped, and spaces
// trimmed at both ends. Dots and spaces at the end go too, so "Slow. . " becomes "Slow", and a
// name with nothing left, such as "...", becomes "_". The Windows device names CON and nul get an
// underscore in front, in either case and even with an extension.
TEST(CleanFileName, NamesOfForeignSetsBecomeSafeNames)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"A/B:C", "A_B_C"},
        {"  Bossa  ", "Bossa"},
        {"...", "_"},
        {"", "_"},
        {"CON", "_CON"},
        {"nul.mid", "_nul.mid"},
        {"Tab\tName", "TabName"},
        {"Slow. . ", "Slow"},
        {"Var1", "Var1"},
        {"a*b?c|d", "a_b_c_d"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(cleanFileName(in), out) << in;
}

} // namespace
} // namespace brovane::viewers
