// The library panel's actions on the window over files of the test's own: adding a library (the format checks and
// the import rate), renaming with the synth's content following the new name, removing only the library's own
// copy, the read-only libraries, a Korg set opened as a sound source and closed again, a KMP folder imported, a
// streaming root disconnected and the library folder shown.
#include "app/shell/unsaved_work.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_engine/synth_zone.h"
#include "app/synth_model/sound_font_bank.h"
#include "app/synth_model/sound_font_writer.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_screen/tests/synth_screen_fixture.h"
#include "platform/safe_file.h"
#include "testing/korg_multisample_fixtures.h"
#include "testing/merge_resource_fixtures.h"
#include "testing/set_sound_fixtures.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace brovane::synth_screen {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
namespace bt = brovane::testing;

// The parent folders are made first and an existing file is replaced. The stream is a temporary,
// closed at the end of the statement, so the whole file is on disk when the function returns.
void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One sample of 64 equal frames and one preset. The preset's name is the part that varies, so
// files made with different names differ in their bytes and can be told apart after a copy.
std::vector<std::uint8_t> smallSoundFont(const std::string& preset)
{
    synth_model::SoundFontPresetSpec spec{preset, 0, 0, {synth_model::SoundFontZoneSpec{}}};
    return synth_model::buildSoundFontBytes("t", {std::vector<std::int16_t>(64, 900)}, {44100}, {}, {spec});
}

// A 16-bit mono WAV of `frames` frames.
std::vector<std::uint8_t> waveBytes(int rate, int frames)
{
    // The header takes 44 bytes: 12 for RIFF and WAVE, 24 for the format chunk and 8 for the data
    // chunk's head. With 480 frames the data is 960 bytes, the RIFF size 36 + 960 = 996 and the
    // file 1004 bytes.
    std::vector<std::uint8_t> out;
    out.reserve(44 + static_cast<std::size_t>(frames) * 2);
    const auto text = [&](const char* t) {
        // Chunk names are exactly four characters and go in without the terminating zero.
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(t[i]));
    };
    // WAV numbers are little-endian, so the lowest byte goes first, whatever the byte order of the
    // machine running the test.
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const auto u16 = [&](std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    text("RIFF");
    u32(36 + static_cast<std::uint32_t>(frames) * 2);
    text("WAVE");
    text("fmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate) * 2);
    u16(2);
    u16(16);
    text("data");
    u32(static_cast<std::uint32_t>(frames) * 2);
    // A rising ramp that starts over below 4000, so the sample is neither silent nor constant.
    for (int i = 0; i < frames; ++i)
        u16(static_cast<std::uint16_t>((i * 37) % 4000));
    return out;
}

// The environment variable points the synth's library at a folder inside the test's own, so
// adding, renaming and removing there never touch the library of whoever runs the tests. It is set
// in the constructor, before a test builds the screen.
struct LibraryActions : fixture::SynthScreenTest {
    fs::path library = fx.folder / "Synth Library";
    std::vector<fs::path> opened;

    LibraryActions()
    {
        fs::create_directories(library);
        ::setenv("BROVANE_SYNTH_LIBRARY", library.c_str(), 1);
        services.soundList = {};
        // Nothing is opened on the desktop; the folder asked for is noted instead.
        services.openFolder = [this](const fs::path& folder) { opened.push_back(folder); };
    }
    // The screen goes first, while the library it uses is still there. The loaded library is
    // shared by the whole process, so it is loaded again without added files, and this has to
    // happen before the variable is unset or the load would read another folder.
    ~LibraryActions() override
    {
        state.reset();
        synth_model::loadSynthLibrary(fx.tasks, {});
        ::unsetenv("BROVANE_SYNTH_LIBRARY");
    }
    // An empty text stands for no status at all, so a test that expects a message fails on the
    // comparison instead of on an empty optional.
    std::string status() { return state->window().play().statusText.value_or(""); }
    // The linked files as the settings hold them, by full path and in their order; libraries that
    // merely lie in the library folder are not listed here.
    std::vector<std::string> soundFonts()
    {
        std::vector<std::string> paths;
        for (const Json& entry : fx.settings.get("soundFonts"))
            paths.push_back(entry.get<std::string>());
        return paths;
    }
};

TEST_F(LibraryActions, AddingChecksTheKindOfFileAndConvertsAtTheSettingsRate)
{
    auto& s = make();
    // Neither this file nor `Take.WAV` below exists: the name's ending alone decides, before
    // anything is read. With `true` the command takes .nki files only, so even an .sfz, otherwise
    // welcome, is refused.
    fx.fileDialogs.answerNext((fx.folder / "Piano.sfz").string());
    s.soundLibrary().addSoundLibrary(true);
    EXPECT_EQ(status(), "Zgjidh një skedar .nki. Lëre brenda dosjes së librarisë, me dosjen Samples pranë.");
    fx.fileDialogs.answerNext((fx.folder / "Take.WAV").string());
    s.soundLibrary().addSoundLibrary();
    EXPECT_EQ(status(), "Pranohen biblioteka: .sf2, .sfz, .dls, .dspreset, .dslibrary, .multisample, .nki.");
    EXPECT_TRUE(fs::is_empty(library));

    // 96000 is no import rate: 48000 is taken.
    fx.settings.set("sampleRate", 96000);
    writeFile(fx.folder / "src" / "a.wav", waveBytes(96000, 960));
    std::ofstream(fx.folder / "src" / "Piano.sfz") << "<region> sample=a.wav lokey=0 hikey=127 pitch_keycenter=60\n";
    fx.fileDialogs.answerNext((fx.folder / "src" / "Piano.sfz").string());
    s.soundLibrary().addSoundLibrary();
    EXPECT_TRUE(fs::exists(library / "Piano.sf2"));
    // The browser goes to the new library by itself, under the name of the converted file and not
    // of the .sfz that was picked.
    EXPECT_EQ(s.soundBrowser().libraryFilter(), "Piano.sf2");
    EXPECT_NE(status().find("Biblioteka \"Piano.sf2\" u shtua te VexSynth."), std::string::npos) << status();
    // The report counts the converted samples by their old rate: here one sample went from 96000
    // Hz to 48000 Hz.
    EXPECT_NE(status().find("96000 Hz × 1 në 48000 Hz"), std::string::npos) << status();
    EXPECT_FALSE(s.window().busy());
    const auto names = s.soundLibrary().libraryNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "Piano.sf2"), names.end());
}

// A library folder that cannot be made (a file stands where a folder of its path must be) is told in the user's
// words, never as the file system library's English text.
TEST_F(LibraryActions, AFolderThatCannotBeMadeIsToldInTheUsersWords)
{
    auto& s = make();
    writeFile(fx.folder / "src" / "a.wav", waveBytes(48000, 480));
    std::ofstream(fx.folder / "src" / "Piano.sfz") << "<region> sample=a.wav lokey=0 hikey=127 pitch_keycenter=60\n";
    // `plain` is an ordinary file, so `plain/lib` cannot be created as a folder, whatever rights
    // the user running the test has.
    std::ofstream(fx.folder / "plain") << "x";
    ::setenv("BROVANE_SYNTH_LIBRARY", (fx.folder / "plain" / "lib").c_str(), 1);
    fx.fileDialogs.answerNext((fx.folder / "src" / "Piano.sfz").string());
    s.soundLibrary().addSoundLibrary();
    // Searching backwards from position 0 can only match at the start, so this checks the prefix.
    EXPECT_EQ(status().rfind("Gabim: ", 0), 0U) << status();
    EXPECT_NE(status().find("një pjesë e shtegut është skedar, jo dosje"), std::string::npos) << status();
    // The C++ library's own exception text begins with these words; finding them would mean that
    // the raw text reached the page.
    EXPECT_EQ(status().find("filesystem error"), std::string::npos) << status();
    EXPECT_FALSE(s.window().busy());
}

// A second "Piano.sfz" added while the library holds "Piano.sf2": "Anulo" (or closing the question) imports nothing
// and leaves the first, "Zëvendëso" writes over it, "Ruaj si kopje" imports it as "Piano (2).sf2" beside it.
TEST_F(LibraryActions, AnInstrumentOfANameTheLibraryHoldsAsksBeforeReplacing)
{
    writeFile(fx.folder / "src" / "a.wav", waveBytes(48000, 480));
    std::ofstream(fx.folder / "src" / "Piano.sfz") << "<region> sample=a.wav lokey=0 hikey=127 pitch_keycenter=60\n";
    // Kept as whole bytes, so that any overwriting of the first library shows, even one that
    // leaves a valid file of the same name.
    const std::vector<std::uint8_t> first = smallSoundFont("First");
    struct Case {
        std::optional<std::string> answer;
        std::optional<std::string> imported; // the library file written; none: nothing
    };
    // The question borrows the answers of the unsaved work question: its discard choice stands for
    // replacing, its save choice for keeping both.
    const std::vector<Case> cases = {
        {std::string(shell::kUnsavedCancelChoice), std::nullopt},
        {std::nullopt, std::nullopt},
        {std::string(shell::kUnsavedDiscardChoice), "Piano.sf2"},
        {std::string(shell::kUnsavedSaveChoice), "Piano (2).sf2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.value_or("dismissed"));
        // Each case starts again from a library that holds the first file alone; the copy left by
        // one case would otherwise change the free name offered in the next.
        fs::remove_all(library);
        writeFile(library / "Piano.sf2", first);
        auto& s = make();
        // The list of questions grows over all the cases, so the check is for one more than
        // before.
        const std::size_t asked = fx.interaction.asked().size();
        // Both answers are queued before the command, because it asks for the file and then about
        // the name within the one call below.
        fx.interaction.answerNext(c.answer);
        fx.fileDialogs.answerNext((fx.folder / "src" / "Piano.sfz").string());
        s.soundLibrary().addSoundLibrary();
        ASSERT_EQ(fx.interaction.asked().size(), asked + 1);
        EXPECT_EQ(fx.interaction.asked().back().key, "libraryFileExists");
        // The question already names the file the copy would become, so the free name is found
        // before the user answers.
        EXPECT_EQ(fx.interaction.asked().back().params,
                  (shell::TextParams{{"f", "Piano.sf2"}, {"c", "Piano (2).sf2"}}));
        const auto bytesOf = [](const fs::path& path) {
            std::ifstream in(path, std::ios::binary);
            return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
        };
        // An empty `imported` compares unequal to any name, so both cancelled cases and the copy
        // expect the first file unchanged, and only the replacing expects other bytes.
        EXPECT_EQ(bytesOf(library / "Piano.sf2") == first, c.imported != "Piano.sf2");
        EXPECT_EQ(fs::exists(library / "Piano (2).sf2"), c.imported == "Piano (2).sf2");
        if (c.imported) {
            EXPECT_NE(status().find("Biblioteka \"" + *c.imported + "\" u shtua te VexSynth."), std::string::npos)
                << status();
        }
        EXPECT_FALSE(s.window().busy());
    }
}

// Adding a library of several megabytes shows its share done as it goes; Cancel while it is read or while it is
// written stops the copy, and the library folder is as it was: no partial file, no temporary sibling, the library
// of the same name that was there untouched, and no library folder where there was none.
TEST_F(LibraryActions, AnAddedLibraryShowsItsProgressAndCancelLeavesTheFolderAsItWas)
{
    synth_model::SoundFontPresetSpec spec{"Big", 0, 0, {synth_model::SoundFontZoneSpec{}}};
    // Three million 16-bit frames are 6,000,000 bytes, a little over five and a half megabytes of
    // 1,048,576 bytes, so the copy takes six pieces, the last one short.
    const std::vector<std::uint8_t> big =
        synth_model::buildSoundFontBytes("t", {std::vector<std::int16_t>(3'000'000, 900)}, {44100}, {}, {spec});
    // Guards the count of steps below: a file of five pieces or fewer would report fewer steps
    // than the test asks for.
    ASSERT_GT(big.size(), std::size_t{5} << 20);
    writeFile(fx.folder / "src" / "Big.sf2", big);
    const std::vector<std::uint8_t> kept = smallSoundFont("Kept");
    // Names with sizes, so a library cut short shows as well as a file too many. They are sorted
    // because a folder is listed in no fixed order, and a missing folder gives an empty list.
    const auto listing = [this] {
        std::vector<std::string> names;
        if (!fs::exists(library))
            return names;
        for (const auto& entry : fs::directory_iterator(library))
            names.push_back(entry.path().filename().string() + " " + std::to_string(fs::file_size(entry.path())));
        std::sort(names.begin(), names.end());
        return names;
    };
    struct Case {
        const char* name;
        // Reading fills the first 500 steps and writing the rest. Steps come once per piece, so
        // Cancel is pressed at the first one at or past the number: 200 falls within the reading,
        // 700 within the writing with a part of the file already there.
        std::optional<int> cancelAt; // steps of 1000 done when Cancel is pressed; none: never
        bool folderThere = true;
    };
    for (const Case c : {Case{"while reading", 200}, Case{"while writing", 700}, Case{"not at all", std::nullopt},
                         Case{"while writing into a folder made for it", 700, false}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(library);
        // Without this file the library folder does not exist either, since it was just removed;
        // the command then has to make it, and to take it away again when cancelled.
        if (c.folderThere)
            writeFile(library / "Strings.sf2", kept);
        const std::vector<std::string> before = listing();
        auto& s = make();
        std::vector<int> steps;
        bool temporaryWhenCancelled = false;
        // Cancel is pressed from inside the progress notice, which fixes the moment by the share
        // done and not by time. The subscription is declared after the values its function writes
        // to, so it ends before they do.
        const shell::Subscription progress = s.window().onBusyProgress([&] {
            // A failed ASSERT here leaves this function alone and not the test; the checks after
            // the command still run.
            ASSERT_TRUE(s.window().busyProgress());
            EXPECT_EQ(s.window().busyProgress()->total, 1000);
            steps.push_back(s.window().busyProgress()->done);
            // Cancel is pressed once: any notice that still arrives after the request is recorded
            // but does not press it again.
            if (c.cancelAt && s.window().busyProgress()->done >= *c.cancelAt && !s.window().busyCancelRequested()) {
                // Read before Cancel is pressed, since the partial copy is removed as soon as the
                // work stops.
                temporaryWhenCancelled = listing().size() > before.size();
                ASSERT_TRUE(s.window().busyCancellable());
                s.window().cancelBusyWork();
            }
        });
        fx.fileDialogs.answerNext((fx.folder / "src" / "Big.sf2").string());
        s.soundLibrary().addSoundLibrary();
        EXPECT_FALSE(s.window().busy());
        // Six pieces of a megabyte read, then six written: a step after each.
        ASSERT_GE(steps.size(), c.cancelAt ? 2u : 12u);
        // Equal neighbours pass; what may not happen is a share that goes back, for instance when
        // the reading ends and the writing begins.
        EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
        if (c.cancelAt) {
            EXPECT_EQ(status(), "U anulua.");
            EXPECT_EQ(listing(), before);
            // The listing is empty both for an empty folder and for none, so whether the folder is
            // there needs a check of its own.
            EXPECT_EQ(fs::exists(library), c.folderThere);
            EXPECT_LT(steps.back(), 1000) << "the copy went on after Cancel";
            // Cancelled mid-way through the writing, a partial copy stood in the folder and was removed.
            EXPECT_EQ(temporaryWhenCancelled, *c.cancelAt > 500);
        }
        else {
            EXPECT_EQ(steps.back(), 1000);
            EXPECT_NE(status().find("Biblioteka \"Big.sf2\" u shtua te VexSynth."), std::string::npos) << status();
            std::ifstream in(library / "Big.sf2", std::ios::binary);
            // The whole content is compared, so a piece left out, repeated or out of order would
            // show even with the right size.
            EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), big);
            for (const auto& entry : fs::directory_iterator(library))
                EXPECT_FALSE(platform::isWriterTemporaryName(entry.path().filename().string())) << entry.path();
        }
    }
}

// Each task's work on a thread of its own (shell::ThreadTaskRunner); while `hold` is set when a task starts, its work
// waits until the test lets it go, so the test sees what the UI thread did before any of the work ran.
struct HeldTaskRunner final : shell::TaskRunner {
    shell::ThreadTaskRunner threads;
    // Looked at when a task starts and not afterwards: clearing it does not let go a task that
    // already waits, which only `go` does.
    bool hold = false;
    // Atomic because the test's thread sets it while a worker reads it, and shared so that a
    // waiting worker keeps the flag alive by itself.
    std::shared_ptr<std::atomic<bool>> go = std::make_shared<std::atomic<bool>>(false);

    explicit HeldTaskRunner(shell::UiThread& ui) : threads(ui) {}
    void start(shell::Task task) override
    {
        // Only the work is wrapped; the rest of the task is passed on as it is. The work's own
        // function is moved into the wrapper, which calls it with the same progress report once
        // `go` is set.
        if (hold)
            task.work = [work = std::move(task.work), go = go](const shell::ProgressReport& report) {
                while (!go->load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                work(report);
            };
        threads.start(std::move(task));
    }
};

// The fixture's context with one part exchanged: tasks go to `runner`, while dialogs, questions,
// settings and the UI thread stay the fixture's. That is why answers queued on `fx` still reach a
// screen built on `context`.
struct LibraryActionsOnWorker : LibraryActions {
    HeldTaskRunner runner{fx.uiThread};
    shell::PageContext context{fx.fileDialogs, fx.interaction, runner,           fx.uiThread,
                               fx.settings,    fx.translator,  fx.context.modes, fx.context.log};
    // The flag comes first, or waiting for a held worker would never end. The steps the work left
    // for the UI thread run next, while the screen still exists. The screen is then dropped here
    // because it belongs to the base class and would otherwise outlive `context` and `runner`.
    ~LibraryActionsOnWorker() override
    {
        *runner.go = true;
        runner.threads.waitForAll();
        fx.uiThread.runPending();
        state.reset();
    }
    // Turns the UI thread until `done` holds; false after 10 s (a stuck worker, not a timing check).
    bool pumpUntil(const std::function<bool()>& done)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The end of the work reaches the window as a step on the UI thread, so the loop has to
        // run those steps itself; waiting without them would never see the overlay go.
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            fx.uiThread.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

// The copy is the worker's: the command returns with the overlay and its Cancel up and the library folder untouched
// while the work has not begun; Cancel pressed then leaves the folder as it was, and without it the library arrives.
TEST_F(LibraryActionsOnWorker, AnAddedLibraryIsCopiedOnTheWorkerWhileTheUiThreadGoesOn)
{
    writeFile(fx.folder / "src" / "Horns.sf2", smallSoundFont("Horns"));
    // A library that is there from the start, so a count of one file below means that nothing was
    // added and nothing lost.
    writeFile(library / "Strings.sf2", smallSoundFont("Strings"));
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled before the work began" : "to its end");
        // Built by hand on `context`: the fixture's own `make()` is not given the runner with the
        // threads.
        state = std::make_unique<SynthScreenState>(context, services);
        state->initState();
        auto& s = *state;
        runner.threads.waitForAll(); // what the page started on its own is over
        fx.uiThread.runPending();
        *runner.go = false;
        // Held for the command alone, so the copy is the task that waits. The start of the page
        // was let finish above for the same reason.
        runner.hold = true;
        fx.fileDialogs.answerNext((fx.folder / "src" / "Horns.sf2").string());
        s.soundLibrary().addSoundLibrary();
        runner.hold = false;
        EXPECT_TRUE(s.window().busy());
        EXPECT_TRUE(s.window().busyCancellable());
        EXPECT_EQ(status(), "Duke shtuar bibliotekën...");
        // Running the UI steps before looking shows that the copy is not done by a step put off on
        // this thread either.
        fx.uiThread.runPending();
        EXPECT_FALSE(fs::exists(library / "Horns.sf2"));
        EXPECT_EQ(std::distance(fs::directory_iterator(library), fs::directory_iterator()), 1);
        if (cancel)
            s.window().cancelBusyWork();
        *runner.go = true;
        ASSERT_TRUE(pumpUntil([&] { return !s.window().busy(); }));
        if (cancel) {
            EXPECT_EQ(status(), "U anulua.");
            EXPECT_FALSE(fs::exists(library / "Horns.sf2"));
            EXPECT_EQ(std::distance(fs::directory_iterator(library), fs::directory_iterator()), 1);
        }
        else {
            EXPECT_NE(status().find("Biblioteka \"Horns.sf2\" u shtua te VexSynth."), std::string::npos) << status();
            EXPECT_EQ(fs::file_size(library / "Horns.sf2"), smallSoundFont("Horns").size());
        }
        // The order matters: first the threads end, then the steps they left run, and only then
        // does the screen go, so that neither meets a screen already gone.
        runner.threads.waitForAll();
        fx.uiThread.runPending();
        state.reset();
    }
}

TEST_F(LibraryActions, RenameCarriesTheSynthsContentToTheNewName)
{
    // One name begins with the other. Content belongs to a library by the whole file name before
    // the "|", so renaming "Strings.sf2" must leave "StringsPad.sf2" alone in the favourites.
    writeFile(library / "Strings.sf2", smallSoundFont("Str"));
    writeFile(library / "StringsPad.sf2", smallSoundFont("Pad"));
    fx.settings.set("soundFonts", Json::array({(library / "Strings.sf2").string()}));
    fx.settings.set("synthFavorites", Json::array({"Strings.sf2|121|5", "StringsPad.sf2|121|5"}));
    fx.settings.set("synthPresets", Json{{"Dasma", {{"parts", Json::array({Json{{"id", "Strings.sf2|0|0"}}})}}}});
    // The three answers in turn: the old name with a space after it, a name already taken, and one
    // with a colon, which a file name gets as "_".
    std::vector<std::string> answers = {"Strings ", "StringsPad", "Strings: Warm"};
    std::vector<std::pair<std::string, std::string>> asked;
    services.askText = [&](const std::string& title, const std::string& initial) -> std::optional<std::string> {
        asked.emplace_back(title, initial);
        const std::string next = answers.front();
        answers.erase(answers.begin());
        return next;
    };
    auto& s = make();

    s.soundLibrary().renameLibrary("Strings.sf2"); // the same file name once trimmed: nothing happens
    // The prompt offers the name without its ending; the ending is put back afterwards, so it
    // cannot be lost by typing.
    EXPECT_EQ(asked.front(), (std::pair<std::string, std::string>{"Riemërto bibliotekën", "Strings"}));
    EXPECT_TRUE(fs::exists(library / "Strings.sf2"));
    s.soundLibrary().renameLibrary("Strings.sf2");
    EXPECT_EQ(status(), "Ka një bibliotekë tjetër me këtë emër.");
    s.soundLibrary().renameLibrary("Strings.sf2");

    EXPECT_EQ(status(), "Biblioteka u riemërtua \"Strings_ Warm.sf2\".");
    EXPECT_FALSE(fs::exists(library / "Strings.sf2"));
    EXPECT_TRUE(fs::exists(library / "Strings_ Warm.sf2"));
    // The linked path is rewritten as well; left as it was, it would point at a file that is no
    // longer there.
    EXPECT_EQ(soundFonts(), std::vector<std::string>{(library / "Strings_ Warm.sf2").string()});
    EXPECT_EQ(fx.settings.get("synthFavorites"), Json::array({"Strings_ Warm.sf2|121|5", "StringsPad.sf2|121|5"}));
    // The sound's id sits deep inside a stored performance, in the list of its parts, and has to
    // follow the name there too.
    EXPECT_EQ(fx.settings.get("synthPresets")["Dasma"]["parts"][0]["id"], "Strings_ Warm.sf2|0|0");
    EXPECT_EQ(s.soundBrowser().libraryFilter(), "Strings_ Warm.sf2");
    // Saved, not only changed in memory.
    const shell::AppSettings reread = shell::AppSettings::load(fx.settings.file());
    // The file is read afresh from the disk: the rename has already moved the library, so unsaved
    // settings would name the old one at the next start.
    EXPECT_EQ(reread.get("synthFavorites")[0], "Strings_ Warm.sf2|121|5");
}

TEST_F(LibraryActions, RemoveDeletesOnlyTheLibrarysOwnCopy)
{
    writeFile(library / "Own.sf2", smallSoundFont("Own"));
    writeFile(fx.folder / "mine" / "Users.sf2", smallSoundFont("User"));
    // Both libraries are linked in the settings, and one of the files lies in the library folder.
    // The folder decides whether the file is deleted; the link goes in both cases, which leaves
    // the list empty at the end.
    fx.settings.set("soundFonts",
                    Json::array({(fx.folder / "mine" / "Users.sf2").string(), (library / "Own.sf2").string()}));
    auto& s = make();

    fx.interaction.answerNext("cancel");
    s.soundLibrary().removeLibrary("Own.sf2");
    EXPECT_TRUE(fs::exists(library / "Own.sf2"));
    EXPECT_EQ(fx.interaction.asked().back().params, (shell::TextParams{{"n", "Own.sf2"}}));

    // The browser stands on the library about to go. The filter has to be cleared with it, or the
    // page would go on showing a library that no longer exists.
    s.soundBrowser().setLibraryFilter("Own.sf2");
    fx.interaction.answerNext("synthRemoveOk");
    s.soundLibrary().removeLibrary("Own.sf2");
    EXPECT_FALSE(fs::exists(library / "Own.sf2"));
    EXPECT_EQ(status(), "Biblioteka \"Own.sf2\" u hoq.");
    EXPECT_FALSE(s.soundBrowser().libraryFilter());

    fx.interaction.answerNext("synthRemoveOk");
    s.soundLibrary().removeLibrary("Users.sf2");
    EXPECT_TRUE(fs::exists(fx.folder / "mine" / "Users.sf2"));
    EXPECT_TRUE(soundFonts().empty());
}

TEST_F(LibraryActions, ABrokenSoundFontIsRefusedOnThePageWithItsReasonAlone)
{
    auto& s = make();
    // The ending is right, so the file passes the check of its kind and is refused for its
    // content.
    writeFile(fx.folder / "src" / "Notes.sf2", {'h', 'e', 'l', 'l', 'o'});
    fx.fileDialogs.answerNext((fx.folder / "src" / "Notes.sf2").string());
    s.soundLibrary().addSoundLibrary();
    EXPECT_EQ(status(), "Gabim: \"Notes.sf2\" nuk u shtua te libraria: Skedari nuk është SoundFont (.sf2).");
    // The check comes before the copy stays: a refused file may not be left in the library folder,
    // where it would be listed as broken from then on.
    EXPECT_TRUE(fs::is_empty(library));
    EXPECT_FALSE(s.window().busy());
}

TEST_F(LibraryActions, ALibraryListedAsBrokenCanBeRemoved)
{
    // Four bytes start like a SoundFont and then end; the other file is plain text. One lies in
    // the library folder, the other is only linked, which are the two ways a broken library gets
    // listed.
    writeFile(library / "Broken.sf2", {'R', 'I', 'F', 'F'});
    writeFile(fx.folder / "mine" / "Text.sf2", {'h', 'i'});
    fx.settings.set("soundFonts", Json::array({(fx.folder / "mine" / "Text.sf2").string()}));
    auto& s = make();
    // The list of broken files is filled by a load, so one is run here with the linked file before
    // the list is looked at.
    synth_model::loadSynthLibrary(fx.tasks, {(fx.folder / "mine" / "Text.sf2").string()});
    ASSERT_TRUE(synth_model::libraryLoadErrors().contains((library / "Broken.sf2").string()));
    ASSERT_TRUE(synth_model::libraryLoadErrors().contains((fx.folder / "mine" / "Text.sf2").string()));
    // Refused for two reasons: the first is the program's own library, the second a path in the
    // library folder that the last load did not list as broken.
    EXPECT_FALSE(SoundLibraryActions::brokenLibraryRemovable("Brovane Sounds.sf2"));
    EXPECT_FALSE(SoundLibraryActions::brokenLibraryRemovable((library / "Fine.sf2").string())) << "not listed";

    fx.interaction.answerNext("synthRemoveOk");
    // A broken library is named by its full path, unlike in `removeLibrary`, which takes the
    // file's name: it never loaded, so the path in the list of errors is what identifies it.
    s.soundLibrary().removeBrokenLibrary((library / "Broken.sf2").string());
    EXPECT_FALSE(fs::exists(library / "Broken.sf2"));
    EXPECT_EQ(status(), "Biblioteka \"Broken.sf2\" u hoq.");
    EXPECT_FALSE(synth_model::libraryLoadErrors().contains((library / "Broken.sf2").string()));

    // An added file leaves the list; the user's own file stays where it is.
    fx.interaction.answerNext("synthRemoveOk");
    s.soundLibrary().removeBrokenLibrary((fx.folder / "mine" / "Text.sf2").string());
    EXPECT_TRUE(fs::exists(fx.folder / "mine" / "Text.sf2"));
    EXPECT_TRUE(soundFonts().empty());
    EXPECT_TRUE(synth_model::libraryLoadErrors().empty());
}

TEST_F(LibraryActions, ReadOnlyLibrariesAreNeitherRenamedNorRemoved)
{
    fx.settings.set("soundFonts", Json::array({(fx.folder / "gone" / "Gone.sf2").string()}));
    // The refusal has to come before the prompt, so being asked for a name is itself a failure.
    services.askText = [](const std::string&, const std::string&) -> std::optional<std::string> {
        ADD_FAILURE() << "no name is asked for";
        return std::nullopt;
    };
    auto& s = make();
    s.soundList().addSetLibrary("MY.SET", merge::ResourceIndex::empty());
    // Among the names are an open Korg set, a linked file that does not exist and a name with a
    // folder step in it, which would lead out of the library folder.
    for (const std::string name : {"Brovane Sounds.sf2", "MY.SET", "Gone.sf2", "Vex Patches", "../x.sf2"}) {
        EXPECT_TRUE(s.soundLibrary().isLibraryReadOnly(name)) << name;
        s.soundLibrary().removeLibrary(name);
        EXPECT_EQ(status(), "Kjo bibliotekë është e programit ose e setit të hapur dhe s'ndryshohet.") << name;
        // Removing and renaming give the same words, so the text is cleared in between; otherwise
        // the second check would pass on the first one's message.
        s.window().play().statusText.reset();
        s.soundLibrary().renameLibrary(name);
        EXPECT_EQ(status(), "Kjo bibliotekë është e programit ose e setit të hapur dhe s'ndryshohet.") << name;
    }
    // No confirmation was asked for either: a library that cannot be removed is refused before the
    // question.
    EXPECT_TRUE(fx.interaction.asked().empty());
}

TEST_F(LibraryActions, AKorgSetOpensAsASoundSourceAndCloses)
{
    bt::ResourceSetSpec spec;
    // Multisample m plays sample 4m, so 30 multisamples reach up to sample 116 and 120 samples
    // cover them. The step of four keeps a multisample's number different from its sample's,
    // except for 0, so mixing up the two would show.
    for (std::uint32_t n = 0; n < 120; ++n)
        spec.resources.samples.push_back(bt::linearSample("S", n, 16, static_cast<std::uint8_t>(n % 64)));
    for (std::uint32_t m = 0; m < 30; ++m)
        spec.resources.multisamples.push_back(
            {"M" + std::to_string(m), bt::fixtureId(0x4d, 0x53, m), {{static_cast<int>(m * 4), 127, 60}}});
    // Ten sounds, each on the multisample of its own number; the first eight are reported as
    // Sounds and the last two as Drum Kits.
    for (std::uint8_t i = 0; i < 10; ++i)
        spec.sounds.push_back({"Sound " + std::to_string(i),
                               static_cast<std::uint8_t>(i < 8 ? 9 : 11),
                               i,
                               {spec.resources.multisamples[i].id}});
    bt::writeTree(fx.folder / "MY.SET", bt::resourceSetFiles(spec));
    // `on()` and not `make()`, because the test needs a running engine to look at its voices
    // further down.
    auto& s = on();

    fx.fileDialogs.answerNext((fx.folder / "MY.SET").string());
    s.soundLibrary().openSetAsSoundSource();
    EXPECT_EQ(status(), "U hap \"MY.SET\": 8 Sounds, 2 Drum Kits, 30 multisamples, 120 samples. Luhen me samples e "
                        "vetë setit.");
    // The same folder again, written with a separator at its end: the name is still found, and as
    // it is taken the second source is called "MY.SET 2".
    fx.fileDialogs.answerNext((fx.folder / "MY.SET/").string());
    s.soundLibrary().openSetAsSoundSource();
    ASSERT_EQ(s.soundList().setLibraries().size(), 2U);
    EXPECT_EQ(s.soundList().setLibraries()[1].first, "MY.SET 2");
    EXPECT_EQ(s.soundBrowser().libraryFilter(), "MY.SET 2");
    EXPECT_TRUE(s.soundLibrary().isLibraryReadOnly("MY.SET 2"));

    // A part that takes one of its sounds has that sound's sample, and only it, decoded before a note asks.
    const auto cache = synth_engine::SetSoundSource::decodedSampleCache(s.soundList().setLibraries()[1].second);
    for (const auto& sound : s.soundList().sounds())
        if (sound.library == "MY.SET 2" && sound.name == "Sound 3")
            s.partActions().setPartSound(2, std::make_shared<synth_engine::SynthSound>(sound));
    const auto decoded = cache->snapshot();
    // One entry shows that taking a sound decodes what it plays and not the whole set of 120
    // samples.
    ASSERT_EQ(decoded->size(), 1U);
    ASSERT_NE(decoded->begin()->second, nullptr);
    // Sound 3 calls multisample 3, which plays sample 12, so its frames begin from 12 * 7 + 3 =
    // 87.
    EXPECT_EQ(*decoded->begin()->second, bt::ramp(16, 4 * 3 * 7 + 3));

    // Each source becomes a file named after its label; the counts are summed.
    s.soundLibrary().buildLibraryFromSets();
    std::size_t presets = 0;
    for (const char* file : {"MY.SET.sf2", "MY.SET 2.sf2"}) {
        ASSERT_TRUE(fs::exists(library / file)) << file;
        presets += synth_model::parseLibraryFile((library / file).string())->presets().size();
    }
    // Two sources of eight Sounds give at least 16 presets. The drum kits may or may not be among
    // them, so the text below takes its numbers from the files: of 20 sounds in all, those that
    // gave no preset are reported as left out.
    EXPECT_GE(presets, 16U);
    EXPECT_EQ(status(), "Biblioteka u ndërtua: " + std::to_string(presets) + " tinguj. " +
                            std::to_string(20 - presets) + " u lanë jashtë sepse samples s'lexohen.");
    EXPECT_EQ(s.soundBrowser().libraryFilter(), "MY.SET 2.sf2");
    // The built file and the open set differ in name by the ending alone. The browser is put back
    // on the set, so that closing it below has a filter to clear.
    s.soundBrowser().setLibraryFilter("MY.SET 2");

    fs::create_directories(fx.folder / "EMPTY.SET");
    fx.fileDialogs.answerNext((fx.folder / "EMPTY.SET").string());
    s.soundLibrary().openSetAsSoundSource();
    EXPECT_EQ(status(), "Ky set s'ka Sounds USER (PCG).");
    // A set without sounds is refused whole and does not stay in the list as an empty source.
    EXPECT_EQ(s.soundList().setLibraries().size(), 2U);

    // Two parts on sounds of the second set lose them when it closes.
    std::vector<synth_engine::SynthSound> ofSet;
    for (const auto& sound : s.soundList().sounds())
        if (sound.library == "MY.SET 2" && !sound.isDrum)
            ofSet.push_back(sound);
    // Two sounds are needed for the two parts, and the lines below index them directly, so the
    // test stops here if the list is shorter.
    ASSERT_GE(ofSet.size(), 2U);
    s.partActions().setPartSound(0, std::make_shared<synth_engine::SynthSound>(ofSet[0]));
    s.partActions().setPartSound(1, std::make_shared<synth_engine::SynthSound>(ofSet[1]));

    // A USER sound plays its own samples: Sound k calls multisample k, whose zone plays set sample 4k.
    s.partActions().selectPart(0);
    // A key plays the current part here, so part 0 is chosen first; the voice looked for below is
    // the one of that part.
    s.keyboard().keyDown(60);
    const synth_engine::SynthVoice* voice = nullptr;
    // The note, the part and a voice not yet in its release pick out the one the key just started,
    // not one that is still fading.
    for (const auto& v : s.window().engine()->voices)
        if (v.note == 60 && v.part == 0 && !v.releasing)
            voice = &v;
    ASSERT_NE(voice, nullptr);
    // The number is read from the sound's name, so the test does not depend on the order in which
    // the list holds the sounds.
    const int k = std::stoi(ofSet[0].name.substr(std::string("Sound ").size()));
    const auto expected = bt::ramp(16, 4 * k * 7 + 3);
    ASSERT_GE(voice->zone->sampleData.size(), expected.size());
    // The comparison begins at the zone's own start, since the data a voice refers to may hold
    // more than the frames of this sample.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), voice->zone->sampleData.data() + voice->zone->start));
    // Beyond the right data being attached, the engine must also turn it into sound: one value
    // other than 0 in the block is enough.
    std::vector<std::int16_t> block(512);
    s.window().engine()->render(block.data(), block.size());
    EXPECT_TRUE(std::any_of(block.begin(), block.end(), [](std::int16_t v) { return v != 0; }));
    s.keyboard().keyUp(60);
    s.soundLibrary().closeSetLibrary("MY.SET 2");
    EXPECT_FALSE(s.partSound(0));
    EXPECT_FALSE(s.partSound(1));
    EXPECT_FALSE(s.soundBrowser().libraryFilter());
    EXPECT_EQ(s.soundList().setLibraries().size(), 1U);
    EXPECT_EQ(status(), "Seti \"MY.SET 2\" u mbyll te VexSynth. Skedarët s'preken.");
    // Closing takes the set out of the synth: its sounds leave the parts, the filter and the list,
    // but the folder on the drive stays.
    EXPECT_TRUE(fs::exists(fx.folder / "MY.SET"));
}

TEST_F(LibraryActions, KmpFolderBecomesALibraryInTheDesignsFolder)
{
    const fs::path folder = fx.folder / "Triton";
    fs::create_directories(folder);
    bt::KsfSpec sample;
    sample.frames.assign(500, 1200);
    bt::writeBytes(folder / "A.KSF", bt::ksfBytes(sample));
    bt::KsfSpec slow = sample;
    slow.sampleRate = 1; // no player takes it: left out by its name
    bt::writeBytes(folder / "SLOW.KSF", bt::ksfBytes(slow));
    // One zone has a sample that can be used and the other does not, so the multisample is still
    // imported with what is left and the sample left out is named in the report.
    bt::writeBytes(folder / "Piano.KMP",
                   bt::kmpBytes("Piano", {{60, false, 72, 0, "A.KSF"}, {84, false, 127, 0, "SLOW.KSF"}}));
    // Its one zone names a sample for which the folder has no file, so the multisample counts as
    // empty: it is left out and shows as a number in the report, not as an error.
    bt::writeBytes(folder / "Empty.KMP", bt::kmpBytes("Empty", {{60, false, 127, 0, "SKIPPEDSAMPL"}}));
    auto& s = make();

    fx.fileDialogs.answerNext(folder.string());
    s.soundLibrary().importKorgKmpFolder();
    const fs::path written = synth_model::synthDesignsFolder() / "Triton (Korg KMP).sf2";
    EXPECT_TRUE(fs::exists(written));
    EXPECT_EQ(status(), "U importuan 1 multisamples Korg te biblioteka \"Triton (Korg KMP)\" (1 KMP bosh u lanë "
                        "jashtë). I gjen edhe te Tone Generator dhe Sampler si burim Sample. Sample-i SLOW.KSF thotë "
                        "frekuencë 1 Hz, jashtë 1000..384000 Hz: nuk merret");
    EXPECT_EQ(s.soundBrowser().libraryFilter(), "Triton (Korg KMP).sf2");
    fs::remove(written);

    fs::create_directories(fx.folder / "Nothing");
    fx.fileDialogs.answerNext((fx.folder / "Nothing").string());
    s.soundLibrary().importKorgKmpFolder();
    EXPECT_EQ(status(), "Në këtë dosje s'u gjet asnjë multisample KMP me KSF që lexohet.");
    // Nothing to import means no file either; an empty library would otherwise turn up in the
    // list.
    EXPECT_FALSE(fs::exists(synth_model::synthDesignsFolder() / "Nothing (Korg KMP).sf2"));
}

TEST_F(LibraryActions, StreamRootsFoldersAndSetsWithoutSounds)
{
    // The same root appears twice, with and without a separator at its end. Disconnecting it takes
    // out both spellings, or the drive would still be linked through the other one.
    fx.settings.set("streamPaths", Json::array({"/media/stick/", "/media/other", "/media/stick"}));
    auto& s = make();
    s.soundLibrary().disconnectStreamRoot("/media/stick");
    EXPECT_EQ(fx.settings.get("streamPaths"), Json::array({"/media/other"}));
    EXPECT_EQ(status(), "\"/media/stick\" u shkëput. Tingujt që janë te pjesët mbeten deri në rindezjen e programit.");

    // The folder is gone when the command runs, so it has to be made again before it is shown.
    fs::remove_all(library);
    s.soundLibrary().openLibraryFolder();
    EXPECT_EQ(opened, std::vector<fs::path>{library});
    EXPECT_TRUE(fs::is_directory(library));

    // No set is open in this test, so there is nothing to build from and the page says what to do
    // first.
    s.soundLibrary().buildLibraryFromSets();
    EXPECT_EQ(status(), "Hap fillimisht një set me Sounds USER.");
}

TEST_F(LibraryActions, TheSamplersInstrumentJoinsTheLibraryOnTheCurrentPart)
{
    // Held by reference in the dialog's function, so the test changes how the next dialog ends by
    // setting this: none for closing it, a path for an instrument saved.
    std::optional<fs::path> answer;
    std::vector<std::string> setNames;
    bool openMeanwhile = false;
    services.runSamplerDialog = [&](sampler::SamplerDialogInputs inputs) {
        // Read while the dialog is up: the screen counts as having an editor open during the
        // Sampler, and has to drop that mark however the dialog ends.
        openMeanwhile = state->partActions().toneGeneratorOpen();
        for (const auto& set : inputs.openSets())
            setNames.push_back(set.name);
        EXPECT_EQ(inputs.libraryFolder, synth_model::synthDesignsFolder());
        // The dialog writes the file itself and hands back just its path; loading it and putting
        // it on the part is the command's work.
        if (answer)
            writeFile(*answer, smallSoundFont("Fyell"));
        return answer;
    };
    bool samplerDone = false;
    // Stands for a Tone Generator from which the user goes straight to the Sampler and then closes
    // it without a patch.
    services.runToneGenerator = [&](ToneGeneratorRequest request) -> std::optional<std::string> {
        // The callback has to come even when the Sampler gives no instrument, since the Tone
        // Generator waits for it to go on; the end of the test runs that case.
        request.openSampler([&](std::optional<synth_engine::SynthSound>) { samplerDone = true; });
        return std::nullopt;
    };
    auto& s = on();
    s.soundList().addSetLibrary("MY.SET", merge::ResourceIndex::empty());

    s.soundLibrary().openSampler(); // closed without an instrument
    EXPECT_TRUE(openMeanwhile);
    EXPECT_FALSE(s.partActions().toneGeneratorOpen());
    EXPECT_EQ(setNames, std::vector<std::string>{"MY.SET"});
    EXPECT_FALSE(s.partSound(0));

    answer = synth_model::synthDesignsFolder() / "Vex Sampler - Fyell.sf2";
    s.soundLibrary().openSampler();
    EXPECT_FALSE(s.partActions().toneGeneratorOpen());
    // The instrument lands on the current part, here the first, which the status line calls "Upper
    // 1".
    ASSERT_TRUE(s.partSound(0));
    EXPECT_EQ(s.partSound(0)->library, "Vex Sampler - Fyell.sf2");
    EXPECT_EQ(s.soundBrowser().libraryFilter(), "Vex Sampler - Fyell.sf2");
    EXPECT_EQ(status(), "Instrumenti \"Fyell\" u ruajt te biblioteka dhe u vu te Upper 1.");
    fs::remove(*answer);

    // Opened from the Tone Generator, the Sampler is given the same open sets.
    setNames.clear();
    answer.reset();
    s.partActions().choosePatchForPart();
    EXPECT_TRUE(samplerDone);
    EXPECT_EQ(setNames, std::vector<std::string>{"MY.SET"});
}

} // namespace
} // namespace brovane::synth_screen
