// The synth's editor without a display: its controls driven through the toolkit window the way pointer presses
// reach it, the keyboard and pad geometry, the note ring, and scale files. Pictures of named states go to the build
// folder's screenshots/.

#include "plugins/synth/editor.h"

#include "plugins/synth/plugin.h"
#include "plugins/synth/scales.h"
#include "plugins/synth/state_text.h"
#include "plugins/synth/tests/vst_fakes.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>

namespace brovane::plugins::synth::vst {
namespace {

namespace fs = std::filesystem;
using namespace synth::testing;

// The assertion's early return leaves this helper alone: a picture that can't be written fails the
// test, yet the calling test runs on.
void screenshot(SynthView& view, const std::string& state)
{
    const fs::path dir = fs::path(BROVANE_BUILD_DIR) / "screenshots";
    fs::create_directories(dir);
    ASSERT_TRUE(view.editor()->writePng((dir / ("synth-editor-" + state + ".png")).string()));
}

// A library of the test's own, published over whatever was there.
void publish(std::shared_ptr<const Library> library)
{
    // The counter lives as long as the process, so the order keeps rising across tests: each
    // library published here carries a higher number than the one before, beginning just above
    // 2^40.
    static std::uint64_t order = std::uint64_t{1} << 40;
    LibraryBuild build;
    build.library = std::move(library);
    build.order = ++order;
    ASSERT_TRUE(publishLibrary(std::move(build)));
}

// Fills what the editor lists and what a sound key is made of. The zones stay empty, so such a
// sound can be chosen and shown but gives a voice nothing to play.
LibrarySound sound(std::string name, int bank, int program, std::string source)
{
    LibrarySound s;
    s.name = std::move(name);
    s.bank = bank;
    s.program = program;
    s.source = std::move(source);
    return s;
}

// `files` sets how many loaded files the library claims, independent of the sounds' own sources: 2
// gives /banks/file0.sf2 and /banks/file1.sf2. Nothing here opens these paths.
std::shared_ptr<Library> libraryOf(std::vector<LibrarySound> sounds, int files)
{
    auto library = std::make_shared<Library>();
    library->sounds = std::move(sounds);
    for (int i = 0; i < files; ++i)
        library->loadedFiles.emplace_back("/banks/file" + std::to_string(i) + ".sf2");
    return library;
}

// Gives each test a fresh synth with an open editor, no library and no presets. The folder under
// `root` is made once per suite, so whatever a test leaves there outside "presets" is seen by the
// next one.
struct EditorTest : ::testing::Test {
    static inline fs::path root;
    static void SetUpTestSuite() { root = PluginFolders::make("brovane-synth-editor"); }
    static void TearDownTestSuite() { PluginFolders::remove(root); }
    void SetUp() override
    {
        // Clears what an earlier test saved, since tests below count list entries exactly. The
        // error_code form keeps a failed removal from throwing.
        std::error_code ignored;
        fs::remove_all(root / "presets", ignored);
        // The published library belongs to the process, not to the synth, so the previous test's
        // one would still be current without this.
        publish(nullptr);
        ASSERT_EQ(synth->initialize(nullptr), kResultOk);
        // createView hands out the plain view interface; the cast reaches the editor's own
        // members. The reference it returns is given back in TearDown.
        view = static_cast<SynthView*>(synth->createView("editor"));
        ASSERT_NE(view, nullptr);
        view->openEditor();
    }
    void TearDown() override
    {
        // The view goes first because it works on the synth. The final release must then return 0:
        // a reference kept by the view or by a test would show here as a higher count.
        view->release();
        synth->terminate();
        EXPECT_EQ(synth->release(), 0u);
    }
    view::Window& window() { return *view->editor(); }
    // `id` must belong to a control of class C, as the result is a reference and has no way to say
    // "none".
    template <class C> C& control(int id)
    {
        C* c = window().findAs<C>(id);
        EXPECT_NE(c, nullptr) << id;
        return *c;
    }
    // A click at the centre of a list line, a trackbar position or any point, as the pointer gives it.
    void click(int x, int y)
    {
        window().press(x, y);
        window().release(x, y);
    }
    void chooseLine(int id, int line)
    {
        // Scrolled as far as the line needs, as the list's bar does.
        auto& list = control<view::ListBox>(id);
        const int visible = (list.rect.h - 4) / view::ListBox::lineHeight;
        list.top = std::max(0, line - visible + 1);
        click(list.rect.x + 20, list.rect.y + 2 + (line - list.top) * view::ListBox::lineHeight + 8);
    }
    void chooseItem(int id, int item)
    {
        auto& combo = control<view::Combo>(id);
        // The first click opens the list and the second picks from it. Items count from 0, and
        // nothing is scrolled here, so the item must be visible as soon as the list opens.
        click(combo.rect.x + 10, combo.rect.y + 10);
        ASSERT_EQ(window().openCombo(), &combo);
        const view::Rect list = combo.listRect();
        click(list.x + 10, list.y + 2 + item * view::ListBox::lineHeight + 8);
    }
    // Clicks the pixel of the slider nearest the position, then rolls the wheel over it for the rest (a pointer
    // cannot reach every position of a long range on a short slider).
    void moveSlider(int id, int position)
    {
        auto& bar = control<view::Trackbar>(id);
        // A slider is searched along its long side, while the other coordinate stays at the middle
        // of the track.
        const int length = bar.vertical ? bar.rect.h : bar.rect.w;
        int bestX = bar.rect.x, bestY = bar.rect.y, bestGap = -1;
        for (int along = 0; along < length; ++along) {
            const int x = bar.vertical ? bar.rect.x + bar.rect.w / 2 : bar.rect.x + along;
            const int y = bar.vertical ? bar.rect.y + along : bar.rect.y + bar.rect.h / 2;
            // The trackbar itself is asked which position a pixel means, so the test keeps no
            // second copy of that arithmetic.
            const int gap = std::abs(bar.positionAt(x, y) - position);
            // A gap of -1 means no pixel has been tried yet. Of several equally near pixels the
            // first one stays.
            if (bestGap < 0 || gap < bestGap) {
                bestGap = gap;
                bestX = x;
                bestY = y;
            }
        }
        click(bestX, bestY);
        // Measured after the click, from where the slider really landed.
        const int rest = position - bar.position;
        // A positive wheel step raises a horizontal slider but lowers a vertical one. From 148 to
        // 150 the rest is 2: the wheel turns by 2 on a horizontal slider and by -2 on a vertical
        // one.
        if (rest != 0)
            window().wheel(bestX, bestY, bar.vertical ? -rest : rest);
        ASSERT_EQ(bar.position, position) << "slider " << id;
    }
    // A view made while the program's settings (`settings` in the test's data folder) name English.
    SynthView* englishView(const fs::path& settings)
    {
        // The value is copied because setenv may invalidate the pointer getenv returned;
        // afterwards `before` serves only to tell a variable that was unset from one that was set.
        const char* before = std::getenv("BROVANE_DATA");
        const std::string kept = before ? before : "";
        ::setenv("BROVANE_DATA", root.c_str(), 1);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // createView runs.
        std::ofstream(settings, std::ios::binary) << R"({"language": "en"})";
        // BROVANE_DATA is put back right after this call and callers open the editor later, so
        // making the view is the step that has to see the folder. The settings file stays behind
        // for the caller to remove.
        auto* english = static_cast<SynthView*>(synth->createView("editor"));
        if (before)
            ::setenv("BROVANE_DATA", kept.c_str(), 1);
        else
            ::unsetenv("BROVANE_DATA");
        return english;
    }
    std::string channelLine(int c) { return control<view::ListBox>(channelListId).items[static_cast<std::size_t>(c)]; }
    // The channel's key once the audio thread's next block took what the editor handed over.
    std::string key(int c)
    {
        // Takes the pending hand-over on the test's thread in place of a block. That works because
        // no other thread processes audio in these tests.
        synth->applyPendingState();
        return synth->channels[static_cast<std::size_t>(c)].soundKey;
    }

    // Reference-counted from 1, so it ends through release() in TearDown and must not be deleted.
    Synth* synth = new Synth;
    SynthView* view = nullptr;
};

TEST_F(EditorTest, WithoutALibraryOnlyTheFirstLineAndStyleSounds)
{
    auto& sounds = control<view::ListBox>(soundListId);
    ASSERT_EQ(sounds.items.size(), 1u);
    EXPECT_EQ(sounds.items[0], "Nga stili (zgjedh vetë sipas Bank/Program)");
    EXPECT_EQ(sounds.selected, 0);
    for (int c = 0; c < 16; ++c)
        EXPECT_EQ(channelLine(c), "Kanali " + std::to_string(c + 1) + ":  Nga stili");
    EXPECT_EQ(control<view::ListBox>(channelListId).selected, 0);
    EXPECT_EQ(view->library, nullptr);
    // Choosing past the list, or with no library, is ignored or clears.
    view->handleEditorMessage({soundListId, 7});
    EXPECT_EQ(key(0), "");
    screenshot(*view, "empty");
}

// The editor speaks the program's language: a settings file naming English gives English buttons, labels, lists and
// counts (one sound, two files); any other language, a file that is no settings file or none at all keeps Albanian.
TEST_F(EditorTest, TheEditorSpeaksTheLanguageTheProgramsSettingsName)
{
    const fs::path settings = root / "cilesimet.json";
    // Spacing and neighbouring entries vary on purpose: the language must be found with or without
    // a blank after the colon, and before or after other settings.
    const struct {
        const char* text;
        bool english;
    } files[] = {
        {R"({"language": "en", "midiIn": null})", true},
        {"{\n  \"soundFonts\": [],\n  \"language\":\"en\"\n}", true},
        {R"({"language": "sq"})", false},
        {R"({"language": "de"})", false},
        {"not a settings file", false},
    };
    for (const auto& f : files) {
        // Opening the stream empties the file first, so each case replaces the one before.
        std::ofstream(settings, std::ios::binary) << f.text;
        EXPECT_EQ(settingsNameEnglish(settings), f.english) << f.text;
    }
    EXPECT_FALSE(settingsNameEnglish(root / "none.json"));

    // A view made while the program's settings name English.
    publish(libraryOf({sound("Piano", 0, 0, "/banks/file0.sf2")}, 2));
    SynthView* english = englishView(settings);
    ASSERT_NE(english, nullptr);
    english->openEditor();
    EXPECT_TRUE(english->english());
    // The fixture's view was made in SetUp, before the file was written, and keeps Albanian: the
    // language belongs to a view, not to the process.
    EXPECT_FALSE(view->english());
    auto& w = *english->editor();
    const auto buttonText = [&w](int id) {
        auto* b = w.findAs<view::Button>(id);
        // A missing button yields a text that no expectation matches, so the test reports it
        // instead of following a null pointer.
        return b ? b->text : std::string("(none)");
    };
    EXPECT_EQ(buttonText(addFilesId), "Add SF2 / WAV");
    EXPECT_EQ(buttonText(removeFileId), "Remove the file");
    EXPECT_EQ(buttonText(reloadId), "Reload");
    EXPECT_EQ(buttonText(savePresetId), "Save the preset");
    EXPECT_EQ(buttonText(saveScaleId), "Save the scale");
    auto* channels = w.findAs<view::ListBox>(channelListId);
    ASSERT_NE(channels, nullptr);
    EXPECT_EQ(channels->items[0], "Channel 1:  From the style");
    auto* sounds = w.findAs<view::ListBox>(soundListId);
    ASSERT_NE(sounds, nullptr);
    EXPECT_EQ(sounds->items[0], "From the style (chosen by Bank/Program)");
    // The arguments are sounds, files, files not read, and whether to write English. Each count
    // picks its own singular or plural, and a count of 0 unread files leaves out the last part.
    EXPECT_EQ(librarySummary(1, 2, 0, true), "Library: 1 sound from 2 files");
    EXPECT_EQ(librarySummary(2, 1, 1, true), "Library: 2 sounds from 1 file  \u00b7  1 not read");
    EXPECT_EQ(librarySummary(1, 2, 0, false), "Biblioteka: 1 tingull nga 2 skedar\u00eb");
    const fs::path shots = fs::path(BROVANE_BUILD_DIR) / "screenshots";
    fs::create_directories(shots);
    EXPECT_TRUE(w.writePng((shots / "synth-editor-en.png").string()));
    english->release();
    // Views made by later tests would otherwise come up in English.
    fs::remove(settings);
}

TEST_F(EditorTest, SoundChoicesReachTheChannelAndShowTheLaterOfTwoEqualKeys)
{
    publish(libraryOf({sound("Piano", 0, 0, "/banks/a.sf2"), sound("Strings", 0, 48, "C:\\banks\\b.sf2"),
                       sound("Piano", 0, 0, "/banks/other.sf2"), sound("Bad \xff name", 8, 1, "/banks/c.wav")},
                      3));
    // The view picks up a newly published library at a timer tick; publishing alone changes
    // nothing on screen.
    view->onTimer();
    auto& sounds = control<view::ListBox>(soundListId);
    ASSERT_EQ(sounds.items.size(), 5u);
    EXPECT_EQ(sounds.items[2], "Strings   ·   0:48   ·   b.sf2");
    EXPECT_EQ(sounds.items[4], "Bad \xEF\xBF\xBD name   ·   8:1   ·   c.wav");

    // A sound choice goes to the channel selected at that moment, so the channel line is clicked
    // first.
    chooseLine(channelListId, 9);
    chooseLine(soundListId, 1);
    // Processing is off: the key is in the channel at once.
    EXPECT_EQ(key(9), "0:0:Piano");
    EXPECT_EQ(channelLine(9), "Kanali 10:  Piano");
    // The chosen line stays selected; at the next refresh the later of two sounds with one key is named and
    // selected.
    EXPECT_EQ(sounds.selected, 1);
    // Rebuilds the selection from the channel's key alone, which cannot tell the two Pianos apart.
    view->syncFromState();
    EXPECT_EQ(sounds.selected, 3);
    chooseLine(soundListId, 2);
    EXPECT_EQ(key(9), "0:48:Strings");
    screenshot(*view, "library");

    // A new library keeps the channel; a key it does not hold shows "Nga stili" and stays.
    publish(libraryOf({sound("Organ", 0, 16, "/banks/d.sf2")}, 1));
    view->onTimer();
    EXPECT_EQ(control<view::ListBox>(channelListId).selected, 9);
    EXPECT_EQ(channelLine(9), "Kanali 10:  Nga stili");
    EXPECT_EQ(sounds.selected, 0);
    EXPECT_EQ(key(9), "0:48:Strings");
    // The first line clears the key.
    chooseLine(soundListId, 0);
    EXPECT_EQ(key(9), "");
}

TEST_F(EditorTest, WhileProcessingASoundKeyWaitsForTheNextBlockAndShowsAlready)
{
    publish(libraryOf({sound("Piano", 0, 0, "/banks/a.sf2")}, 1));
    view->onTimer();
    // From here on the key is handed over for the next block instead of being written into the
    // channel directly.
    synth->setProcessing(true);
    chooseLine(soundListId, 1);
    EXPECT_EQ(synth->channels[0].soundKey, ""); // before the block
    // The list names the choice from the editor's side, before the channel itself holds the key.
    EXPECT_EQ(channelLine(0), "Kanali 1:  Piano");
    // Other edits before the next block stay: only the key travels.
    moveSlider(microtunerId, 0);
    Block block(64);
    synth->process(block.data);
    EXPECT_EQ(key(0), "0:0:Piano");
    // Position 0 is the top of a microtuner slider, which is 100 - 0 = 100 cents. Taking the key
    // in the block must not bring back the old tuning.
    EXPECT_FLOAT_EQ(synth->tuningCents[0].load(), 100);
    synth->setProcessing(false);
}

// A host's run loop of the test's own: it keeps the handlers the editor registers and the test runs them.
struct LoopFrame : Fake<IPlugFrame>, Linux::IRunLoop {
    // Each registered handler with the descriptor it wants watched, in order of registration.
    std::vector<std::pair<Linux::IEventHandler*, int>> handlers;
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        // The object has two interface bases at different addresses, so the pointer must be
        // converted to IRunLoop before it is stored in a void pointer.
        if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
            *obj = static_cast<Linux::IRunLoop*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The frame lives on the test's stack and isn't owned by its references, so the count is a
    // constant. A view must let go of it, by setFrame(nullptr), before the test returns.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API resizeView(IPlugView*, ViewRect*) override { return kResultOk; }
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        handlers.emplace_back(handler, fd);
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override
    {
        std::erase_if(handlers, [&](const auto& h) { return h.first == handler; });
        return kResultOk;
    }
    // Timers are accepted but do not fire; the tests call onTimer themselves, which keeps each
    // tick where they want it.
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler*, Linux::TimerInterval) override { return kResultOk; }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler*) override { return kResultOk; }
    // Waits for the registered descriptor and hands it to its handler, as a run loop's turn does.
    void turn()
    {
        if (handlers.empty())
            return;
        // Waits at most 100 ms, so a turn with nothing to read returns without a call. poll also
        // reports a closed pipe unasked, which lets the handler learn that the child's output has
        // ended.
        pollfd p{handlers[0].second, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0)
            handlers[0].first->onFDIsSet(handlers[0].second);
    }
};

// True when the process is no longer a child of this one, which is what ECHILD says after someone
// has waited for it. A child still running gives 0 and an unreaped one gives its own id, so both
// yield false.
bool reaped(int pid)
{
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == -1 && errno == ECHILD;
}

TEST_F(EditorTest, AddedFilesJoinTheIndexAndAMissingPickerSaysWhereToPutThem)
{
    // This file is not created: the index must take the path the picker printed even though there
    // is nothing to load.
    const fs::path bank = root / "elsewhere.sf2";
    const auto dialog = view->pickerCommand;
    // The command is a program followed by its arguments. echo prints the path and ends, just as a
    // picker does after a choice.
    view->pickerCommand = [&] { return std::vector<std::string>{"echo", bank.string()}; };
    auto& add = control<view::Button>(addFilesId);
    click(add.rect.x + 5, add.rect.y + 5);
    // Without a host's run loop the timer ticks read the picker.
    for (int tick = 0; tick < 1000 && view->pickerPid() != -1; ++tick) {
        ::usleep(5000);
        // At most 1000 rounds of 5 ms, about five seconds, so a picker that does not end fails the
        // check below rather than hanging the test.
        view->onTimer();
    }
    ASSERT_EQ(view->pickerPid(), -1);
    // Adding a file sets off a library reload; waiting for it keeps that work from running on into
    // the next steps.
    waitForLibraryReloads();
    EXPECT_EQ(readLibraryIndex(), std::vector<fs::path>{bank});

    // Copied before PATH is overwritten. With PATH naming a folder that does not exist, no picker
    // program can be found.
    const std::string path = ::getenv("PATH");
    ::setenv("PATH", (root / "no-programs").c_str(), 1);
    view->pickerCommand = dialog;
    click(add.rect.x + 5, add.rect.y + 5);
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(window().message(), "Nuk u gjet zgjedhësi i skedarëve (zenity ose kdialog). Vendosi skedarët te " +
                                      libraryFolderPath().string() + " dhe shtyp \"Rilexo\".");
    EXPECT_EQ(view->pickerPid(), -1);
    EXPECT_EQ(readLibraryIndex(), std::vector<fs::path>{bank});
    screenshot(*view, "no-picker");
    click(window().messageOkRect().x + 5, window().messageOkRect().y + 5);
    EXPECT_EQ(window().message(), "");
    // SetUp does not clear the index, and later tests expect to find it empty.
    writeLibraryIndex({});
}

// The picker is a child whose output the host's run loop reads: the editor answers clicks and ticks while it runs,
// and the files arrive once it ends.
TEST_F(EditorTest, TheEditorRunsOnWhileThePickerIsOpenAndItsFilesArriveAfterIt)
{
    const fs::path bank = root / "picked.sf2";
    const fs::path fifo = root / "picker-answer";
    fs::remove(fifo);
    // cat blocks on a named pipe until someone writes to it, so the picker stays open for exactly
    // as long as the test wants.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    LoopFrame loop;
    // With a frame that offers a run loop, the picker's output is watched through a registered
    // descriptor. It must be set before the click that starts the picker.
    view->setFrame(&loop);
    // The fake picker answers once the test writes into the pipe.
    view->pickerCommand = [&] { return std::vector<std::string>{"cat", fifo.string()}; };
    auto& add = control<view::Button>(addFilesId);
    click(add.rect.x + 5, add.rect.y + 5);
    const int pid = view->pickerPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(loop.handlers.size(), 1u);

    // Nothing has been written yet, so this turn waits out its 100 ms and hands over nothing.
    loop.turn();
    chooseLine(channelListId, 3);
    EXPECT_EQ(view->selectedChannel(), 3);
    // Raising the generation imitates a host's new state; the tick must notice it while the picker
    // is open.
    synth->stateGeneration.fetch_add(1);
    view->onTimer();
    EXPECT_EQ(view->seenStateGeneration, synth->stateGeneration.load());
    EXPECT_EQ(view->pickerPid(), pid) << "the picker is still open";
    EXPECT_TRUE(readLibraryIndex().empty());

    {
        // The inner block closes the stream. That end of input is what makes cat finish, and with
        // it the picker.
        std::ofstream answer(fifo);
        answer << bank.string() << "\n";
    }
    // Reading the path and noticing the end may take several turns; 100 turns of up to 100 ms
    // bound the wait at about ten seconds.
    for (int turn = 0; turn < 100 && view->pickerPid() != -1; ++turn)
        loop.turn();
    EXPECT_EQ(view->pickerPid(), -1);
    EXPECT_TRUE(reaped(pid));
    EXPECT_TRUE(loop.handlers.empty());
    waitForLibraryReloads();
    EXPECT_EQ(readLibraryIndex(), std::vector<fs::path>{bank});
    EXPECT_EQ(view->selectedChannel(), 3);
    writeLibraryIndex({});
    // The frame is a local of this test, so the view must forget it before TearDown uses the view
    // again.
    view->setFrame(nullptr);
    fs::remove(fifo);
}

TEST_F(EditorTest, ClosingTheEditorEndsAndReapsAnOpenPicker)
{
    // Nobody writes to this pipe, so the child would wait without end; closing the editor has to
    // stop it.
    const fs::path fifo = root / "picker-never";
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    LoopFrame loop;
    view->setFrame(&loop);
    view->pickerCommand = [&] { return std::vector<std::string>{"cat", fifo.string()}; };
    auto& add = control<view::Button>(addFilesId);
    click(add.rect.x + 5, add.rect.y + 5);
    const int pid = view->pickerPid();
    ASSERT_GT(pid, 0);
    // Ending the child is half the work: it must also be waited for and its handler unregistered,
    // because the loop would otherwise call into a closed editor.
    view->closeEditor();
    EXPECT_EQ(view->pickerPid(), -1);
    EXPECT_TRUE(reaped(pid)) << "no zombie is left";
    EXPECT_TRUE(loop.handlers.empty());
    EXPECT_TRUE(readLibraryIndex().empty());
    view->setFrame(nullptr);
    fs::remove(fifo);
}

TEST_F(EditorTest, GlideSliderAndChoice)
{
    // The slider shows hundredths, so 0.25 stands at 25. That value matches none of the choice's
    // entries, hence the selection of -1.
    synth->channels[0].glideTime.store(0.25f);
    synth->channels[0].glideOn.store(true);
    view->syncFromState();
    auto& glide = control<view::Trackbar>(glideSliderId);
    auto& choice = control<view::Combo>(glideChoiceId);
    EXPECT_EQ(glide.position, 25);
    EXPECT_EQ(choice.selected, -1);
    // Entry 2 stands for 0.15, which moves the slider to 15 and the channel's time with it.
    chooseItem(glideChoiceId, 2);
    EXPECT_EQ(glide.position, 15);
    EXPECT_FLOAT_EQ(synth->channels[0].glideTime.load(), 0.15f);
    // Position 0 also turns the glide off. The choice keeps its -1 until the next refresh, which
    // then finds entry 0.
    moveSlider(glideSliderId, 0);
    EXPECT_FALSE(synth->channels[0].glideOn.load());
    EXPECT_EQ(choice.selected, -1);
    view->syncFromState();
    EXPECT_EQ(choice.selected, 0);
    // Indexes outside the choice do nothing.
    view->handleEditorMessage({glideChoiceId, 4});
    EXPECT_EQ(glide.position, 0);
    // Volume counts in hundredths too, and the slider reaches past 100: 150 means a factor of 1.5.
    moveSlider(volumeId, 150);
    EXPECT_FLOAT_EQ(synth->channels[0].volume.load(), 1.5f);
}

TEST_F(EditorTest, MicrotunerSlidersSpanAHundredCentsAndMatchBuiltInScales)
{
    // The twelve sliders have consecutive ids, one for each entry of the tuning, so + 4 is the
    // fifth.
    auto& top = control<view::Trackbar>(microtunerId + 4);
    // The first and last pixels must give the exact ends of the range. Positions run from 0 at the
    // top to 200 at the bottom, and the cents are 100 - position.
    click(top.rect.x + 20, top.rect.y);
    EXPECT_FLOAT_EQ(synth->tuningCents[4].load(), 100);
    click(top.rect.x + 20, top.rect.y + top.rect.h - 1);
    EXPECT_FLOAT_EQ(synth->tuningCents[4].load(), -100);
    auto& scale = control<view::Combo>(scaleComboId);
    // No built-in scale has -100 at this note, so nothing is selected.
    EXPECT_EQ(scale.selected, -1);
    // 100 - 150 = -50. Only when entries 4 and 11 both stand at -50, with the other ten at 0, do
    // all twelve agree with a built-in scale.
    moveSlider(microtunerId + 4, 150);
    moveSlider(microtunerId + 11, 150);
    EXPECT_EQ(scale.selected, 1); // Arabic (Rast)
    // The wheel steps one cent, and the label strip follows.
    auto& last = control<view::Trackbar>(microtunerId + 11);
    window().wheel(last.rect.x + 5, last.rect.y + 5, 1);
    // One step up on a vertical slider lowers the position, 150 to 149, which is -49 cents and no
    // longer fits the scale.
    EXPECT_EQ(last.position, 149);
    EXPECT_EQ(scale.selected, -1);
    EXPECT_FLOAT_EQ(synth->tuningCents[11].load(), -49);
}

TEST_F(EditorTest, AHostStateShowsAtTheNextTickAndAutomationAloneWaits)
{
    auto& reverb = control<view::Trackbar>(effectSliderId + 1);
    synth->applyParameter(257, 0.9);
    view->onTimer();
    // 35 is still the default of 0.35: applying a parameter doesn't make a tick redraw the
    // sliders, while setState below does.
    EXPECT_EQ(reverb.position, 35);
    SynthState state;
    state.effectValues[reverbLevel] = 0.8f;
    state.effectValues[reverbOn] = 1;
    state.tonic = 3;
    ByteStream stream;
    stream.bytes = writeStateText(state);
    ASSERT_EQ(synth->setState(&stream), kResultOk);
    view->onTimer();
    EXPECT_EQ(reverb.position, 80);
    EXPECT_TRUE(control<view::CheckBox>(reverbOnId).checked);
    EXPECT_EQ(control<view::Combo>(tonicComboId).selected, 3);
    click(control<view::CheckBox>(delayOnId).rect.x + 5, control<view::CheckBox>(delayOnId).rect.y + 5);
    EXPECT_FLOAT_EQ(synth->effectValues[delayOn].load(), 1);
    // The three send sliders have consecutive ids in the order reverb, delay, chorus, so + 2 is
    // the chorus send of the selected channel.
    moveSlider(reverbSendId + 2, 40);
    EXPECT_FLOAT_EQ(synth->channels[0].chorusSend.load(), 0.4f);
}

// On a 1280 by 720 screen, under a host's title bar and its own bar above the view, the editor stands whole: the
// size it asks for leaves that room, every control lies inside it apart from the others, and each list opens inside
// it, in both languages.
TEST_F(EditorTest, TheEditorFitsASmallScreenWithEveryControlInsideAndApart)
{
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_LE(size.getWidth(), 1280);
    // Leaves 720 - 650 = 70 pixels for the bars.
    EXPECT_LE(size.getHeight(), 650) << "taller than a 720-pixel screen leaves under a host's bars";

    // The list is kept by hand: a control added to the editor is checked for its place and for
    // overlaps only once its id stands here.
    std::vector<int> ids{channelListId, soundListId,   addFilesId,    removeFileId,  reloadId,     volumeId,
                         scaleComboId,  tonicComboId,  glideSliderId, presetComboId, savePresetId, saveScaleId,
                         presetNameId,  glideChoiceId, reverbOnId,    delayOnId,     chorusOnId,   reverbSendId,
                         delaySendId,   chorusSendId,  padsId,        keysId};
    for (int i = 0; i < 12; ++i)
        ids.push_back(microtunerId + i);
    // Entries 0, 3 and 7 of the effect values are not looked up as sliders; the three on/off boxes
    // are listed above.
    for (int entry : {1, 2, 4, 5, 6, 8})
        ids.push_back(effectSliderId + entry);

    const fs::path settings = root / "cilesimet.json";
    SynthView* english = englishView(settings);
    ASSERT_NE(english, nullptr);
    english->openEditor();
    // Published after both views exist, so the tick at the start of the loop fills both lists from
    // it.
    publish(libraryOf({sound("Piano", 0, 0, "/banks/file0.sf2"), sound("Strings", 0, 48, "/banks/file0.sf2")}, 1));
    for (SynthView* v : {view, english}) {
        v->onTimer();
        const std::string language = v->english() ? "en" : "sq";
        SCOPED_TRACE(language);
        view::Window& w = *v->editor();
        EXPECT_EQ(w.width(), size.getWidth());
        EXPECT_EQ(w.height(), size.getHeight());
        const view::Rect whole{0, 0, w.width(), w.height()};
        // Touching the window's edge is allowed, while an empty rectangle fails: a control of no
        // size would pass the overlap check unseen.
        const auto inside = [&whole](const view::Rect& r) {
            return r.w > 0 && r.h > 0 && r.x >= whole.x && r.y >= whole.y && r.x + r.w <= whole.w &&
                   r.y + r.h <= whole.h;
        };
        for (std::size_t a = 0; a < ids.size(); ++a) {
            const view::Control* c = w.find(ids[a]);
            ASSERT_NE(c, nullptr) << ids[a];
            EXPECT_TRUE(inside(c->rect)) << "control " << ids[a] << " at " << c->rect.x << "," << c->rect.y << " "
                                         << c->rect.w << "x" << c->rect.h;
            // Starting at a + 1 compares each pair once, 40 * 39 / 2 = 780 pairs for the 40 ids.
            for (std::size_t b = a + 1; b < ids.size(); ++b) {
                const view::Rect& r = c->rect;
                const view::Rect& o = w.find(ids[b])->rect;
                // Two rectangles are apart when one ends at or before the other's start on either
                // axis, so neighbours that share an edge pass.
                const bool apart = r.x + r.w <= o.x || o.x + o.w <= r.x || r.y + r.h <= o.y || o.y + o.h <= r.y;
                EXPECT_TRUE(apart) << "controls " << ids[a] << " and " << ids[b] << " overlap";
            }
        }
        for (int id : {scaleComboId, tonicComboId, presetComboId, glideChoiceId}) {
            auto* combo = w.findAs<view::Combo>(id);
            ASSERT_NE(combo, nullptr) << id;
            // The lists are closed here; listRect tells where each would open.
            EXPECT_TRUE(inside(combo->listRect())) << "the list of combo " << id << " opens past the edge";
        }
        // The lowest keys and the last pad answer a press at their bottom edge.
        auto* keys = w.findAs<view::Custom>(keysId);
        auto* pads = w.findAs<view::Custom>(padsId);
        ASSERT_NE(keys, nullptr);
        ASSERT_NE(pads, nullptr);
        w.press(keys->rect.x + 2, keys->rect.y + keys->rect.h - 2);
        EXPECT_EQ(v->pressedKey, 36);
        w.release(keys->rect.x + 2, keys->rect.y + keys->rect.h - 2);
        w.press(pads->rect.x + pads->rect.w - 4, pads->rect.y + pads->rect.h - 4);
        EXPECT_EQ(v->pressedPad, 15);
        // Ends the pad's hold without a release, as when the window system takes the pointer away.
        w.loseCapture();
        const fs::path dir = fs::path(BROVANE_BUILD_DIR) / "screenshots";
        fs::create_directories(dir);
        EXPECT_TRUE(w.writePng((dir / ("synth-editor-1280x720-" + language + ".png")).string()));
    }
    english->release();
    fs::remove(settings);
}

TEST(KeyboardGeometry, PressesFindTheirKeys)
{
    // 828 pixels over 36 white keys make 23 for each. Five octaves of seven and a closing C run
    // from note 36 to 96.
    const int w = 828, h = 92;
    const double key = w / 36.0;
    // Points just inside a key's edges: for key 1, left is 24 and right is 44. At a small y these
    // fall on the black keys that overlap those edges.
    auto left = [&](int i) { return static_cast<int>(i * key + 1); };
    auto right = [&](int i) { return static_cast<int>((i + 1) * key - 2); };
    struct Case {
        int x, y, note;
    };
    const Case cases[] = {
        {left(0), 5, 36},   // C: no black key to the left
        {right(0), 5, 37},  // C#
        {left(1), 5, 37},   // D, near its left edge
        {right(2), 5, 40},  // E: no black key to the right
        {left(3), 5, 41},   // F: none to the left
        {right(6), 5, 47},  // B
        {right(1), 80, 38}, // the lower two fifths: white
        {right(35), 5, 96}, // the last key plays itself
        {w, 5, 96},         // past the right edge
        {-3, 200, 36},      // and the left one
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyNoteAt(c.x, c.y, w, h), c.note) << c.x << "," << c.y;
    std::vector<int> black;
    // Stops before key 35, the closing C, which has no black key after it.
    for (int i = 0; i < 35; ++i)
        if (hasBlackKeyAfter(i)) {
            const view::Rect r = blackKeyRect(i, w, h);
            // The middle of the rectangle the editor draws must find the same key again, which
            // ties the drawing to the hit test.
            black.push_back(keyNoteAt(r.x + r.w / 2, r.h / 2, w, h));
        }
    // Five octaves of five black keys, from C# 37 up to 94.
    ASSERT_EQ(black.size(), 25u);
    EXPECT_EQ(black.front(), 37);
    EXPECT_EQ(black.back(), 94);
    for (int note : black)
        EXPECT_TRUE(note % 12 == 1 || note % 12 == 3 || note % 12 == 6 || note % 12 == 8 || note % 12 == 10);
    // A window under 2 pixels divides by 1.
    EXPECT_EQ(keyNoteAt(1, 0, 1, 1), 96);
    EXPECT_EQ(keyNoteAt(0, 0, 0, 0), 36);
    EXPECT_EQ(padAt(1, 1, 1, 1), 15);
    EXPECT_EQ(padAt(0, 0, 0, 0), 0);
    // One past the last pixel in both directions is still limited to the last pad.
    EXPECT_EQ(padAt(180, 180, 180, 180), 15);
    // The pads form four rows of four, 45 pixels each here: x 10 is column 0, y 150 is row 3, so 3
    // * 4 + 0 = 12.
    EXPECT_EQ(padAt(10, 150, 180, 180), 12);
}

TEST_F(EditorTest, KeysAndPadsQueueTheirNotesForTheNextBlock)
{
    // The check below counts voices that really started, which the empty sounds of libraryOf could
    // not provide.
    publish(buildLibrary().library);
    auto& keys = control<view::Custom>(keysId);
    auto& pads = control<view::Custom>(padsId);
    // Hold a key and slide: the first note stays, and its release goes to channel 0.
    window().press(keys.rect.x + 2, keys.rect.y + keys.rect.h - 8);
    window().drag(keys.rect.x + 400, keys.rect.y + keys.rect.h - 8);
    EXPECT_EQ(view->pressedKey, 36);
    screenshot(*view, "key-held");
    window().release(keys.rect.x + 400, keys.rect.y + keys.rect.h - 8);
    EXPECT_EQ(view->pressedKey, -1);
    // "Kick" (the first pad of the last row) on channel 10.
    const view::Rect kick = padRect(12, pads.rect.w, pads.rect.h);
    window().press(pads.rect.x + kick.x + 5, pads.rect.y + kick.y + 5);
    EXPECT_EQ(view->pressedPad, 12);
    screenshot(*view, "pad-held");
    Block block(64);
    // One block takes all waiting events: the key's note-on and note-off and the pad's note-on.
    synth->process(block.data);
    // Adds up truth values, so it counts the voices that match. Channels count from 0 in the
    // engine, and 9 is channel 10.
    int kicks = 0;
    for (const Voice& v : synth->voices)
        kicks += v.active && v.channel == 9 && v.note == 36 && !v.releasing;
    EXPECT_EQ(kicks, 1);
    window().loseCapture();
    EXPECT_EQ(view->pressedPad, -1);
    synth->process(block.data);
    // A voice that has already faded out is fine; one that still sounds must be in its release.
    for (const Voice& v : synth->voices)
        if (v.active && v.channel == 9 && v.note == 36) {
            EXPECT_TRUE(v.releasing);
        }
}

TEST_F(EditorTest, TheRingHoldsSixtyFourEventsAndNeverHangsANote)
{
    auto& keys = control<view::Custom>(keysId);
    auto& pads = control<view::Custom>(padsId);
    const int x = keys.rect.x + 2, y = keys.rect.y + keys.rect.h - 8;
    // Each click posts a note-on and a note-off, and no block reads them, so 32 clicks fill the 64
    // places exactly.
    for (int i = 0; i < 32; ++i)
        click(x, y);
    // Full: a press is refused, nothing is held.
    window().press(x, y);
    EXPECT_EQ(view->pressedKey, -1);
    window().release(x, y);
    Block block(64);
    // The block empties the ring, so the next part begins with all 64 places free.
    synth->process(block.data);
    // With a key held, a pad press needs room for both note-offs.
    for (int i = 0; i < 31; ++i)
        click(x, y);
    // 31 clicks leave 62 events. Two places are free, just enough for this note-on and its own
    // note-off.
    window().press(x, y); // 63 events, the key's note-off still to come
    EXPECT_EQ(view->pressedKey, 36);
    // A pad would need three places, its note-on, its note-off and the held key's note-off, while
    // one is left. Taking it could leave a note sounding without end.
    view->handlePadsMessage(true, 10, 10);
    EXPECT_EQ(view->pressedPad, -1);
    // The key's note-off fits into the last place, which was kept for it.
    window().release(x, y);
    EXPECT_EQ(view->pressedKey, -1);
    synth->process(block.data);
    // The handler takes coordinates within the pad area, so the right end of the top row is pad 3.
    view->handlePadsMessage(true, pads.rect.w - 1, 0);
    EXPECT_EQ(view->pressedPad, 3);
}

struct ScaleTest : EditorTest {
    fs::path file(const std::string& name) { return scalesFolderPath() / (name + ".txt"); }
    void write(const std::string& name, const std::string& bytes)
    {
        // Binary mode writes the bytes as given, line ends included, and an existing file is
        // replaced.
        std::ofstream(file(name), std::ios::binary) << bytes;
    }
    // Copies the atomics into a plain array, so that a whole tuning can be compared before and
    // after a step.
    std::array<float, 12> cents()
    {
        std::array<float, 12> c{};
        for (std::size_t i = 0; i < 12; ++i)
            c[i] = synth->tuningCents[i].load();
        return c;
    }
};

TEST_F(ScaleTest, ScaleFilesReadTwelveNumbersOrNothing)
{
    struct Case {
        std::string text;
        bool readable;
        float first, last;
    };
    // Text after the twelfth number is ignored, but a word before it ends the reading with too
    // few. A comma is no decimal point: "1,5" stops the reading right after the 1. Values beyond
    // 100 either way are limited, so 150 gives 100 and -250 gives -100.
    const Case cases[] = {
        {"1 2 3 4 5 6 7 8 9 10 11 12", true, 1, 12},
        {"1\r\n\t2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12\r\n", true, 1, 12},
        {"150 0 0 0 0 0 0 0 0 0 0 -250 and more", true, 100, -100},
        {"1 2 3 4 5 6 7 8 9 10 11", false, 0, 0},
        {"1 2 3 4 5 6 7 8 9 10 11 word 12", false, 0, 0},
        {"1,5 2 3 4 5 6 7 8 9 10 11 12", false, 0, 0},
    };
    for (const Case& c : cases) {
        write("case", c.text);
        const auto read = readScaleFile(file("case"));
        ASSERT_EQ(read.has_value(), c.readable) << c.text;
        if (read) {
            EXPECT_FLOAT_EQ(read->front(), c.first);
            EXPECT_FLOAT_EQ(read->back(), c.last);
        }
    }
    // One byte more than 1 MiB. Eleven numbers fill the first 24 bytes and the digit at 30 is the
    // twelfth, so the size alone is the reason for refusing it.
    std::string big(1048577, ' ');
    big.replace(0, 24, "1 2 3 4 5 6 7 8 9 10 11 ");
    big[30] = '1';
    write("big", big);
    EXPECT_FALSE(readScaleFile(file("big")));
    // Five significant digits: 12.345678 becomes 12.346, and the very small value takes the
    // exponent form.
    EXPECT_EQ(scaleFileText({-50, 12.345678f, 0.0000123456f, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
              "-50 12.346 1.2346e-05 0 0 0 0 0 0 0 0 1\n");
}

TEST_F(ScaleTest, SavedScalesAreListedAndChosen)
{
    auto& name = control<view::Edit>(presetNameId);
    EXPECT_EQ(name.text, "Preseti im");
    click(name.rect.x + 5, name.rect.y + 5);
    // Code 8 is the backspace, and the click before it gave the box the focus. 21 presses are more
    // than the ten characters of the default name, so those on an empty box must do nothing.
    window().key(8);
    for (int i = 0; i < 20; ++i)
        window().key(8);
    window().typeText("My/Scale:");
    // 100 - 81 = 19 cents, a tuning that none of the built-in scales has.
    moveSlider(microtunerId + 2, 81);
    click(control<view::Button>(saveScaleId).rect.x + 5, control<view::Button>(saveScaleId).rect.y + 5);
    ASSERT_TRUE(fs::exists(file("MyScale")));
    auto& scale = control<view::Combo>(scaleComboId);
    // The six built-in scales come first, so the user's own begin at index 6.
    ASSERT_EQ(scale.items.size(), 7u);
    EXPECT_EQ(scale.items[6], "★ MyScale");
    EXPECT_EQ(scale.selected, 6);

    write("Zeta", "0 0 0 0 0 0 0 0 0 0 0 7");
    // Too few numbers, yet the file is listed all the same: filling the list does not read the
    // contents.
    write("alpha", "0 0 0");
    view->fillScaleList();
    EXPECT_EQ(view->userScaleNames, (std::vector<std::string>{"MyScale", "Zeta", "alpha"}));

    chooseItem(scaleComboId, 4); // Pure Minor
    EXPECT_EQ(synth->scaleIndex.load(), 4);
    chooseItem(scaleComboId, 7); // Zeta
    // The index names built-in scales alone. A scale of the user's changes the cents and leaves
    // the index at the last built-in choice.
    EXPECT_EQ(synth->scaleIndex.load(), 4);
    EXPECT_FLOAT_EQ(synth->tuningCents[11].load(), 7);
    // 100 - 7 = 93.
    EXPECT_EQ(control<view::Trackbar>(microtunerId + 11).position, 93);
    screenshot(*view, "scale-user");
    const SynthState saved = readStateText(writeStateText(synth->captureState()));
    EXPECT_EQ(saved.scaleIndex, 4);
    // The text must carry the cents themselves: scale 4 on its own would bring back -12 for this
    // note.
    EXPECT_FLOAT_EQ(saved.tuningCents[11], 7);

    // An unreadable one changes nothing and says so.
    const auto before = cents();
    // Six built-in scales, then MyScale and Zeta, make "alpha" item 8.
    chooseItem(scaleComboId, 8);
    EXPECT_EQ(cents(), before);
    EXPECT_EQ(window().message(), "Shkalla nuk u lexua (duhen 12 vlera në cent).");
    screenshot(*view, "message");
    click(window().messageOkRect().x + 5, window().messageOkRect().y + 5);
    EXPECT_EQ(window().message(), "");

    // Equal has 0 cents throughout, which is position 100, the middle of each slider.
    chooseItem(scaleComboId, 0);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(control<view::Trackbar>(microtunerId + i).position, 100);
    chooseItem(scaleComboId, 1);
    click(scale.rect.x + 10, scale.rect.y + 10);
    screenshot(*view, "combo-open");
    click(scale.rect.x + 10, scale.rect.y + 10);
}

TEST_F(ScaleTest, NamesOfForbiddenCharactersAndUnwritableFoldersSaveNothing)
{
    auto& name = control<view::Edit>(presetNameId);
    auto& scale = control<view::Combo>(scaleComboId);
    // Both names are empty once made safe, the second because it has nothing but forbidden
    // characters. Neither saves a file nor shows a message.
    for (const char* text : {"", "/:*?"}) {
        name.text = text;
        view->saveUserScale();
        EXPECT_EQ(window().message(), "");
        EXPECT_EQ(scale.items.size(), 6u);
    }
    // A file where the scales folder belongs: nothing can be written there.
    fs::remove_all(scalesFolderPath());
    std::ofstream(presetsFolder() / "Scales") << "not a folder";
    name.text = "Mine";
    view->saveUserScale();
    EXPECT_EQ(window().message(), "Shkalla nuk u ruajt.");
    EXPECT_EQ(scale.items.size(), 6u);
    fs::remove(presetsFolder() / "Scales");
}

TEST(ToWide, KeepsUtf8AndMarksInvalidBytes)
{
    EXPECT_EQ(view::toWide(""), "");
    EXPECT_EQ(view::toWide("Dërgimi ★"), "Dërgimi ★");
    // A lead byte with nothing after it becomes one replacement character, EF BF BD in UTF-8.
    EXPECT_EQ(view::toWide("a\xc3"), "a\xEF\xBF\xBD");
    // These three bytes encode a surrogate, which UTF-8 forbids. Each byte is marked by itself,
    // and the reading goes on with the "!".
    EXPECT_EQ(view::toWide("\xed\xa0\x80!"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!");
}

} // namespace
} // namespace brovane::plugins::synth::vst
