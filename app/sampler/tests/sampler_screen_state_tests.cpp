/*
 * Drives the sampler page's state without a window: zones are added, stepped, removed, mapped,
 * saved and closed, and the status lines, preview loads and library folder are compared with what
 * the user should find. Page wires the state to fake dialogs, questions, a clock moved by hand and
 * a temporary folder, and records what the state hands out. With the fixture's own task runner,
 * work has ended when the call returns; with a held runner it waits for runAll, which lets a test
 * edit, cancel or close in between. Answers to dialogs and questions are queued before the action
 * that asks for them.
 */
#include "app/sampler/sampler_screen_state.h"
#include "app/sampler/tests/sampler_test_tones.h"
#include "app/shell/translate.h"
#include "app/shell/unsaved_work.h"
#include "app/synth_engine/synth_zone.h"
#include "testing/korg_multisample_fixtures.h"
#include "testing/sampler_fixtures.h"
#include "testing/screens/held_task_runner.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

namespace brovane::sampler {
namespace {

namespace bt = brovane::testing;

// Writes a mono 16-bit PCM file. The rate goes into the header alone and the frames stay as given,
// so a test can write a file that claims 1 Hz.
void writeWav(const std::filesystem::path& path, const synth_engine::SampleFrames& frames, int rate = 48000)
{
    std::vector<int> values(frames.begin(), frames.end());
    const formats::ByteVector bytes =
        bt::wavFile({bt::fmtChunk(1, 1, rate, 16, 2), bt::wavChunk("data", bt::le16Bytes(values))});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The page under test with everything it needs. Members are initialised in the order they are
// declared, so fx, loads and added must stay above context and state, which refer to them.
struct Page {
    // The context is put together by hand so that a test can pass its own task runner; with none
    // given, the fixture's runner does the work within the call.
    explicit Page(shell::TaskRunner* tasks = nullptr)
        : context{fx.fileDialogs,
                  fx.interaction,
                  tasks ? *tasks : fx.tasks,
                  fx.uiThread,
                  fx.settings,
                  fx.translator,
                  {},
                  [](const std::string&) {}},
          state(context, inputs())
    {
    }
    // The callbacks keep a pointer to this page, so a Page must stay where it was built. A null
    // source in loads means that the preview was emptied.
    SamplerDialogInputs inputs()
    {
        SamplerDialogInputs in;
        in.preview.isRunning = [] { return false; };
        in.preview.loadTone = [this](std::shared_ptr<const synth_engine::SoundSource> source,
                                     std::optional<synth_engine::VoiceGlideSettings>) { loads.push_back(source); };
        in.libraryFolder = fx.folder / "library";
        in.addLibraryFile = [this](const std::filesystem::path& path) { added.push_back(path); };
        return in;
    }
    // Adds tones a fifth apart, rooted at 48, 55, 62 and so on, each half a second long at 48000
    // Hz. Names and roots start over at each call, so a second call gives zones with the same
    // roots as the first.
    void addZones(int count)
    {
        state.update([&](SamplerMultisample& m) {
            for (int i = 0; i < count; ++i) {
                m.zones.push_back(zoneOf(sineFrames(noteHz(48 + 7 * i), 24000), 48000, "z" + std::to_string(i)));
                m.zones.back().rootKey = 48 + 7 * i;
            }
        });
    }
    // The untranslated source text of a status line, or an empty string when there is no such
    // line, so that a missing line fails the comparison instead of reading past the end.
    std::string statusSource(std::size_t i = 0) const
    {
        return state.status().size() > i ? state.status()[i].text : std::string();
    }
    // A placeholder's value as the page shows it: a sentence of its own (a reason, an error) in the page's language.
    std::string param(std::size_t part, const std::string& key) const
    {
        for (const auto& [k, v] : state.status().at(part).params) {
            if (k == key) {
                return v;
            }
        }
        for (const auto& [k, sentence] : state.status().at(part).sentences) {
            if (k == key) {
                return fx.translator(sentence.text, sentence.params);
            }
        }
        return "<none>";
    }
    // "Ruaj te biblioteka" through the page's task runner: the file it wrote once its work has ended.
    std::optional<std::filesystem::path> save()
    {
        // The callback fills this local through a reference, so save() is for pages whose runner
        // finishes within the call. With a held runner it would return nothing, and the callback
        // would run after the local is gone.
        std::optional<std::filesystem::path> saved;
        state.saveToLibrary([&saved](const std::filesystem::path& path) { saved = path; });
        return saved;
    }

    bt::PageContextFixture fx;
    std::vector<std::shared_ptr<const synth_engine::SoundSource>> loads;
    std::vector<std::filesystem::path> added;
    shell::PageContext context;
    SamplerScreenState state;
};

// Without zones a save gives no file and swaps the opening text for a request to add samples. An
// update that changes nothing still empties the preview, with the clock not moved at all.
TEST(SamplerScreen, AnEmptyPageOffersOnlyTheAddingActions)
{
    Page p;
    EXPECT_FALSE(p.state.toolsEnabled());
    EXPECT_EQ(p.state.statusText(), "Instrumenti ruhet si .sf2 te biblioteka e VexSynth. WAV-et e tua nuk preken.");
    EXPECT_FALSE(p.save());
    EXPECT_EQ(p.statusSource(), "Shto fillimisht samples WAV.");
    EXPECT_TRUE(p.added.empty());
    p.state.update([](SamplerMultisample&) {});
    ASSERT_EQ(p.loads.size(), 1u); // emptied at once, no timer
    EXPECT_EQ(p.loads[0], nullptr);
}

// The preview loads 150 ms after the last edit, and each edit starts the wait again. The second
// step comes at 100 ms, so nothing is loaded at 249 ms and one source arrives at 250 ms.
TEST(SamplerScreen, APreviewFollowsABurstOfEditsOnce)
{
    Page p;
    p.addZones(2);
    p.state.stepZone(ZoneStepper::tune, 0, 1);
    p.fx.uiThread.advance(std::chrono::milliseconds(100));
    p.state.stepZone(ZoneStepper::tune, 0, 1);
    p.fx.uiThread.advance(std::chrono::milliseconds(149));
    EXPECT_TRUE(p.loads.empty());
    p.fx.uiThread.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(p.loads.size(), 1u);
    ASSERT_NE(p.loads[0], nullptr);
    EXPECT_EQ(p.loads[0]->zonesFor(0, 0, 0, 48, 100, false).size(), 2u); // both zones span the keyboard
    // The first removal leaves a zone and starts a new wait; the second empties the page, which
    // loads null at once. That wait must be dropped with it, or a further load would follow within
    // the next 500 ms.
    p.state.removeZone(0);
    p.state.removeZone(0);
    ASSERT_EQ(p.loads.size(), 2u);
    EXPECT_EQ(p.loads[1], nullptr);
    p.fx.uiThread.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(p.loads.size(), 2u);
}

// Each case takes more steps than the way to the bound needs. The zone spans 50..70, so the low
// key going up stops at 70 and the high key going down stops at 50: the two may meet but not
// cross. Root and outer keys stop at 0 and 127, fine tuning at 99 cents either way.
TEST(SamplerScreen, SteppersStopAtTheirBounds)
{
    struct Case {
        ZoneStepper stepper;
        int delta, steps, expected;
    } const cases[] = {
        {ZoneStepper::root, -1, 200, 0},   {ZoneStepper::root, 1, 200, 127},    {ZoneStepper::lowKey, -1, 60, 0},
        {ZoneStepper::lowKey, 1, 200, 70}, {ZoneStepper::highKey, -1, 200, 50}, {ZoneStepper::highKey, 1, 200, 127},
        {ZoneStepper::tune, -1, 300, -99}, {ZoneStepper::tune, 1, 300, 99},
    };
    for (const Case& c : cases) {
        Page p;
        p.addZones(1);
        // The range is narrowed first, because a new zone spans the whole keyboard and the two
        // keys would not meet before the ends.
        p.state.update([](SamplerMultisample& m) {
            m.zones[0].lowKey = 50;
            m.zones[0].highKey = 70;
        });
        for (int i = 0; i < c.steps; ++i) {
            p.state.stepZone(c.stepper, 0, c.delta);
        }
        const SamplerZone& z = p.state.multisample().zones[0];
        const int value = c.stepper == ZoneStepper::root      ? z.rootKey
                          : c.stepper == ZoneStepper::lowKey  ? z.lowKey
                          : c.stepper == ZoneStepper::highKey ? z.highKey
                                                              : z.tuneCents;
        EXPECT_EQ(value, c.expected) << static_cast<int>(c.stepper) << " " << c.delta;
    }
}

// After a removal the selection lands by the removed row and does not follow the zone that was
// selected. Removing the last of three rows selects row 1; removing row 0 while row 2 is selected
// selects row 0. Once no zones are left nothing is selected.
TEST(SamplerScreen, RemovingZonesKeepsASensibleSelection)
{
    Page p;
    p.addZones(3);
    EXPECT_FALSE(p.state.selected());
    p.state.select(2);
    p.state.removeZone(2);
    EXPECT_EQ(p.state.selected(), 1u);
    p.addZones(1);
    p.state.select(2);
    p.state.removeZone(0);
    EXPECT_EQ(p.state.selected(), 0u);
    p.state.removeZone(0);
    p.state.removeZone(0);
    EXPECT_FALSE(p.state.selected());
    EXPECT_FALSE(p.state.hasZones());
}

// A folder with a file for each outcome: two with a note in the name, a silent one, one in a
// subfolder, one with a broken header and one that is not audio. The old zone plus three new ones
// make four, so the subfolder is not entered.
TEST(SamplerScreen, AFolderIsReadLaidOutAndReported)
{
    Page p;
    p.addZones(1); // laid out again with the new ones
    const auto folder = p.fx.folder / "Saz";
    std::filesystem::create_directories(folder / "more");
    writeWav(folder / "Saz C3.wav", sineFrames(noteHz(48), 9600));
    writeWav(folder / "Saz G3.wav", sineFrames(noteHz(55), 9600));
    writeWav(folder / "Silent.wav", synth_engine::SampleFrames(4800, 0));
    writeWav(folder / "more" / "Saz C5.wav", sineFrames(noteHz(72), 9600));
    std::ofstream(folder / "broken.wav") << "RIFF but nothing else";
    std::ofstream(folder / "notes.txt") << "x";
    p.fx.fileDialogs.answerNext(folder.string());
    p.state.addAudioFolder();
    EXPECT_FALSE(p.state.busy());
    ASSERT_EQ(p.state.multisample().zones.size(), 4u);
    EXPECT_EQ(p.statusSource(), "U shtuan {n} samples: {a} me notën nga emri, {b} me notën e dëgjuar nga zëri. {x} "
                                "s'u lexuan. Harta e tastierës u bë vetë.");
    // The silent file counts among the 3 added, though neither its name nor its sound gave a note.
    // broken.wav is the 1 not read, and notes.txt is not counted at all.
    EXPECT_EQ(p.param(0, "n"), "3");
    EXPECT_EQ(p.param(0, "a"), "2");
    EXPECT_EQ(p.param(0, "b"), "0");
    EXPECT_EQ(p.param(0, "x"), "1");
    ASSERT_EQ(p.state.status().size(), 3u);
    // The file not read, by its name with the reason.
    EXPECT_EQ(p.statusSource(1), "S'u mor {f}: {e}.");
    EXPECT_EQ(p.param(1, "f"), "broken.wav");
    EXPECT_FALSE(p.param(1, "e").empty());
    EXPECT_EQ(p.statusSource(2), "Kujdes: {s} {s|skedar është|skedarë janë} krejt bosh (pa zë).");
    EXPECT_EQ(p.param(2, "s"), "1");
    EXPECT_EQ(p.state.selected(), 0u);
    const auto& zones = p.state.multisample().zones;
    // New zones stand behind the old one in the order C3, G3, Silent, so the silent file is row 3
    // and asks the user for its note.
    EXPECT_EQ(p.state.zoneRow(1).label, "Saz C3");
    EXPECT_EQ(p.state.zoneRow(1).sourceHint, "Nota u lexua nga emri i skedarit");
    EXPECT_EQ(p.state.zoneRow(3).sourceHint, "Vendose vetë notën");
    // Roots 48 (the old zone and Saz C3), 55 and 60 (the silent file): the old zone shares its keys.
    EXPECT_EQ(zones[0].lowKey, 0);
    // Neighbouring roots split the keys halfway: between 48 and 55 the middle is 51.5, so the
    // lower zones end at 51 and the next begins at 52. The topmost zone runs up to 127.
    EXPECT_EQ(zones[0].highKey, 51);
    EXPECT_EQ(zones[1].highKey, 51);
    EXPECT_EQ(zones[2].lowKey, 52);
    EXPECT_EQ(zones[3].highKey, 127);
    // Two zones with the same root and the same keys are told apart by velocity.
    EXPECT_NE(zones[0].lowVelocity, zones[1].lowVelocity);
    EXPECT_NE(p.state.statusText().find("U shtuan 3 samples"), std::string::npos);
}

// The names 001 to 005 read as notes 1 to 5, while the tones sound at 36 to 40. The constant
// difference of 35 moves every root at once: 1 + 35 = 36, which the report calls C2.
TEST(SamplerScreen, NumberedFilesAreShiftedOntoTheNotesHeard)
{
    Page p;
    std::vector<std::filesystem::path> paths;
    for (int i = 1; i <= 5; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d.wav", i);
        paths.push_back(p.fx.folder / name);
        writeWav(paths.back(), sineFrames(noteHz(35 + i), 12000));
    }
    p.state.addAudioFiles(paths);
    ASSERT_EQ(p.state.status().size(), 2u);
    EXPECT_EQ(p.param(1, "s"), "+35");
    EXPECT_EQ(p.param(1, "a"), "001");
    EXPECT_EQ(p.param(1, "b"), "C2");
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(p.state.multisample().zones[i].rootKey, 36 + static_cast<int>(i));
        EXPECT_EQ(p.state.multisample().zones[i].rootSource, "shift");
    }
}

// A file of another type and a folder without audio each leave their own status text and add no
// zone.
TEST(SamplerScreen, PicksThatGiveNoAudioSayWhy)
{
    Page p;
    std::ofstream(p.fx.folder / "list.txt") << "x";
    p.fx.fileDialogs.answerNext((p.fx.folder / "list.txt").string());
    p.state.addAudioFile();
    EXPECT_EQ(p.statusSource(), "Sampler-i pranon skedarë audio: WAV, AIFF, FLAC, MP3, OGG, M4A, WMA.");
    std::filesystem::create_directory(p.fx.folder / "empty");
    p.fx.fileDialogs.answerNext((p.fx.folder / "empty").string());
    p.state.addAudioFolder();
    EXPECT_EQ(p.statusSource(), "S'u gjet asnjë skedar audio.");
    // A dismissed dialog changes nothing, so the text from the empty folder is still there.
    p.fx.fileDialogs.answerNext(std::nullopt);
    p.state.addAudioFile();
    EXPECT_EQ(p.statusSource(), "S'u gjet asnjë skedar audio.");
    // The extension is matched whatever its case.
    writeWav(p.fx.folder / "LOUD.WAV", sineFrames(440, 4800));
    p.fx.fileDialogs.answerNext((p.fx.folder / "LOUD.WAV").string());
    p.state.addAudioFile();
    EXPECT_EQ(p.state.multisample().zones.size(), 1u);
    EXPECT_FALSE(p.state.busy());
}

// Reading does not lock the zones; it blocks the tools. The new zones are put behind the list as
// it stands when the reading ends: of the two zones added meanwhile one is removed, so the file
// lands in row 1.
TEST(SamplerScreen, WhileFilesAreReadZonesStayEditableAndTheNewOnesGoAfterThem)
{
    bt::HeldTaskRunner held;
    Page p(&held);
    writeWav(p.fx.folder / "Saz C3.wav", sineFrames(noteHz(48), 9600));
    p.state.addAudioFiles({p.fx.folder / "Saz C3.wav"});
    EXPECT_TRUE(p.state.busy());
    EXPECT_FALSE(p.state.toolsEnabled());
    p.addZones(2);
    p.state.removeZone(0);
    held.runAll();
    EXPECT_FALSE(p.state.busy());
    ASSERT_EQ(p.state.multisample().zones.size(), 2u);
    EXPECT_EQ(p.state.zoneRow(1).label, "Saz C3");
}

// Results must find their zones by something other than the row. The search starts on rows 0 and
// 2, since row 1 has a loop already, and row 0 is then removed. Placed by row, the loop for old
// row 2 would have no row to go to; it belongs to what is now row 1.
TEST(SamplerScreen, LoopsFoundGoToTheirOwnZonesEvenWhenTheListChangedMeanwhile)
{
    bt::HeldTaskRunner held;
    Page p(&held);
    p.addZones(3);
    p.state.update([](SamplerMultisample& m) {
        m.zones[1].loop = true;
        m.zones[1].loopStart = 10;
        m.zones[1].loopEnd = 20;
    });
    p.state.findLoops();
    EXPECT_TRUE(p.state.busy());
    p.state.removeZone(0);
    held.runAll();
    EXPECT_FALSE(p.state.busy());
    const auto& zones = p.state.multisample().zones;
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(zones[0].loopStart, 10);
    // The loop set by hand, 10 to 20, is left as it was.
    EXPECT_EQ(zones[0].loopEnd, 20);
    EXPECT_TRUE(zones[1].loop);
    // A found loop lasts at least 4800 frames, a tenth of a second at 48000 Hz.
    EXPECT_GT(zones[1].loopEnd - zones[1].loopStart, 4800 - 1);
    // n counts the loops that were put into zones, m the zones that were searched: two searched,
    // one of them removed before the result came.
    EXPECT_EQ(p.param(0, "n"), "1");
    EXPECT_EQ(p.param(0, "m"), "2");

    // Now both zones have loops, so a second run has nothing to search and reports 0 of 0.
    p.state.findLoops();
    held.runAll();
    EXPECT_EQ(p.param(0, "n"), "0");
    EXPECT_EQ(p.param(0, "m"), "0");
}

TEST(SamplerScreen, ToolsReportWhatTheyChanged)
{
    Page p;
    p.addZones(2);
    p.state.update([](SamplerMultisample& m) {
        // A thousand silent frames before the tone give zone 0 something to trim. Zone 1 starts
        // with its tone, so one zone is reported.
        synth_engine::SampleFrames late(5000, 0);
        const auto tone = sineFrames(440, 4000);
        std::copy(tone.begin(), tone.end(), late.begin() + 1000);
        m.zones[0].setFrames(late);
    });
    p.state.trimAll();
    EXPECT_EQ(p.param(0, "n"), "1");
    p.state.normalizeAll();
    EXPECT_EQ(p.statusSource(), "Të gjitha samples u sollën në të njëjtin nivel (−1 dB).");
    // One decibel below full scale: 32767 x 10^(-1/20) = 29203.6, rounded to 29204.
    EXPECT_EQ(zonePeak(p.state.multisample().zones[1]), 29204);
    p.state.autoMap();
    EXPECT_EQ(p.state.multisample().zones[0].highKey, 51);
}

// A blank name falls back to the default one. Otherwise the outer spaces go and each character a
// file name cannot hold becomes an underscore: " Saz: a/b? " gives "Saz_ a_b_".
TEST(SamplerScreen, SavingNamesTheFileAfterTheNameField)
{
    const std::pair<std::string, std::string> cases[] = {
        {"   ", "Vex Sampler - Vex Sampler.sf2"},
        {"", "Vex Sampler - Vex Sampler.sf2"},
        {" Saz: a/b? ", "Vex Sampler - Saz_ a_b_.sf2"},
        {"Oud", "Vex Sampler - Oud.sf2"},
    };
    for (const auto& [field, file] : cases) {
        Page p;
        p.addZones(2);
        p.state.setNameField(field);
        const auto path = p.save();
        ASSERT_TRUE(path) << field;
        EXPECT_EQ(path->filename().string(), file);
        EXPECT_TRUE(std::filesystem::exists(*path));
        ASSERT_EQ(p.added.size(), 1u);
        EXPECT_EQ(p.added[0], *path);
        EXPECT_EQ(p.statusSource(), "U ruajt: {f}");
        // The file is read back and parsed, which shows that it holds both zones and not just that
        // it exists.
        std::ifstream in(*path, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        const auto bank = synth_model::parseSoundFont("saved", bytes);
        EXPECT_EQ(bank->presets().at(0).zones.size(), 2u);
    }
}

// The bytes of a file as text; a file that cannot be opened gives an empty string.
std::string fileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A second instrument saved under a name the library already holds: the earlier file is replaced only on
// "Zëvendëso", "Ruaj si kopje" writes "... (2).sf2" beside it, and "Anulo" (or closing the question) writes nothing.
TEST(SamplerScreen, SavingUnderANameTheLibraryHoldsAsksFirst)
{
    struct Case {
        std::optional<std::string> answer;
        std::optional<std::string> written; // the file the save writes; none: nothing
        bool earlierKept;
    };
    // The question uses the choice values of the unsaved-work question with other meanings: the
    // discard choice replaces the earlier file, the save choice writes the copy.
    const std::vector<Case> cases = {
        {std::string(shell::kUnsavedCancelChoice), std::nullopt, true},
        {std::nullopt, std::nullopt, true},
        {std::string(shell::kUnsavedDiscardChoice), "Vex Sampler - Piano.sf2", false},
        {std::string(shell::kUnsavedSaveChoice), "Vex Sampler - Piano (2).sf2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.value_or("dismissed"));
        Page p;
        const std::filesystem::path earlier = p.fx.folder / "library" / "Vex Sampler - Piano.sf2";
        std::filesystem::create_directories(earlier.parent_path());
        // The earlier file is plain text and no real bank, so its content shows at once whether it
        // was replaced.
        std::ofstream(earlier, std::ios::binary) << "the first Piano";
        p.addZones(2);
        p.state.setNameField("Piano");
        p.fx.interaction.answerNext(c.answer);
        const auto path = p.save();
        ASSERT_EQ(p.fx.interaction.askedKeys(), std::vector<std::string>{"libraryFileExists"});
        const shell::Question& asked = p.fx.interaction.asked().front();
        EXPECT_EQ(asked.title, "Ky emër është i zënë");
        EXPECT_EQ(asked.params,
                  (shell::TextParams{{"f", "Vex Sampler - Piano.sf2"}, {"c", "Vex Sampler - Piano (2).sf2"}}));
        EXPECT_EQ(asked.escapeChoice, std::string(shell::kUnsavedCancelChoice));
        EXPECT_EQ(path.has_value(), c.written.has_value());
        if (path) {
            EXPECT_EQ(path->filename().string(), *c.written);
        }
        EXPECT_EQ(fileText(earlier) == "the first Piano", c.earlierKept);
        // Counts what is in the folder: two files after a copy, one in the other cases. This also
        // catches a temporary file left behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(earlier.parent_path()), {}),
                  c.answer == std::string(shell::kUnsavedSaveChoice) ? 2 : 1);
        EXPECT_EQ(p.state.unsaved(), !c.written.has_value()) << "only a save marks the instrument saved";
    }
}

// Closing the window with an instrument that was never saved asks; "Ruaj" goes on only once it is in the library.
TEST(SamplerScreen, DroppingAnUnsavedInstrumentAsksFirst)
{
    {
        Page p;
        EXPECT_TRUE(p.state.confirmDropUnsaved()) << "an empty page has nothing to lose";
        EXPECT_TRUE(p.fx.interaction.asked().empty());
    }
    // goesOn is what confirmDropUnsaved returns, saved whether the instrument is then in the
    // library. Dismissing the question counts as cancelling, and discarding goes on without
    // writing.
    struct Case {
        std::optional<std::string> answer;
        bool goesOn;
        bool saved;
    };
    for (const Case& c : std::vector<Case>{{std::string(shell::kUnsavedCancelChoice), false, false},
                                           {std::nullopt, false, false},
                                           {std::string(shell::kUnsavedDiscardChoice), true, false},
                                           {std::string(shell::kUnsavedSaveChoice), true, true}}) {
        SCOPED_TRACE(c.answer.value_or("dismissed"));
        Page p;
        p.addZones(1);
        p.state.setNameField("Oud");
        p.fx.interaction.answerNext(c.answer);
        EXPECT_EQ(p.state.confirmDropUnsaved(), c.goesOn);
        EXPECT_EQ(p.fx.interaction.askedKeys(), std::vector<std::string>{"samplerUnsaved"});
        EXPECT_EQ(p.fx.interaction.asked().front().params, (shell::TextParams{{"n", "Oud"}}));
        EXPECT_EQ(std::filesystem::exists(p.fx.folder / "library" / "Vex Sampler - Oud.sf2"), c.saved);
        EXPECT_EQ(p.state.multisample().zones.size(), 1u) << "asking changes nothing";
        // Saved, nothing is asked again.
        if (c.saved) {
            EXPECT_TRUE(p.state.confirmDropUnsaved());
        }
        // Still the one question from above: the second call on a saved instrument returns true
        // without asking.
        EXPECT_EQ(p.fx.interaction.asked().size(), 1u);
    }
}

// A zone no player can play (a rate outside the format's use, or too few frames) stops the save by the zone's file
// name and the reason, with nothing put into the library folder; files that say such rates are not taken in.
// Zones that play one array, as a Korg zone spread over keys does, still play one array after the level and
// silence tools, each with its own loop moved along, and are saved as one sample.
TEST(SamplerScreen, ToolsKeepZonesOfOneSampleOnOneSample)
{
    // Sharing has to last through trim, normalise and save: were each zone given its own copy, the
    // instrument would grow with the number of keys.
    Page p;
    // 2000 silent frames and 40000 of tone make 42000 in all.
    synth_engine::SampleFrames frames(2000, 0);
    const synth_engine::SampleFrames tone = sineFrames(440, 40'000);
    frames.insert(frames.end(), tone.begin(), tone.end());
    const auto shared = std::make_shared<const synth_engine::SampleFrames>(frames);
    p.state.update([&](SamplerMultisample& m) {
        // Three zones of one key each on the same array, with loop starts at 10000, 11000 and
        // 12000, so that a loop moved for the wrong zone would show.
        for (int key = 0; key < 3; ++key) {
            SamplerZone zone = zoneOf({}, 48000, "KSF");
            zone.samples = shared;
            zone.lowKey = zone.highKey = 60 + key;
            zone.loop = true;
            zone.loopStart = 10'000 + 1000 * key;
            zone.loopEnd = 30'000;
            m.zones.push_back(zone);
        }
    });
    p.state.trimAll();
    // The report counts zones, not arrays: one array was trimmed, three zones changed.
    EXPECT_EQ(p.param(0, "n"), "3");
    p.state.normalizeAll();
    const auto& zones = p.state.multisample().zones;
    ASSERT_EQ(zones.size(), 3u);
    // The tools make a new array and leave the old one alone; these comparisons are of pointers,
    // so equal means the very same array.
    EXPECT_NE(zones[0].samples, shared);
    EXPECT_EQ(zones[1].samples, zones[0].samples);
    EXPECT_EQ(zones[2].samples, zones[0].samples);
    const int cut = static_cast<int>(frames.size()) - zones[0].frameCount();
    EXPECT_NEAR(cut, 2000 - 32, 2); // 32 frames before the first one heard
    for (int key = 0; key < 3; ++key) {
        // What was cut from the front comes off both loop points. With 1968 frames cut, the first
        // loop runs from 8032 to 28032.
        EXPECT_EQ(zones[static_cast<std::size_t>(key)].loopStart, 10'000 + 1000 * key - cut);
        EXPECT_EQ(zones[static_cast<std::size_t>(key)].loopEnd, 30'000 - cut);
    }
    const auto path = p.save();
    ASSERT_TRUE(path);
    // At two bytes a frame one copy stays under 84000 bytes plus 2048 for the rest of the file,
    // while three copies would take about 240000.
    EXPECT_LT(std::filesystem::file_size(*path), 2u * frames.size() + 2048u);
}

// One zone that cannot play refuses the whole save, even beside a good one. The rates lie below
// and above the accepted 1000..384000 Hz, and 7 frames is one fewer than the least number, 8.
TEST(SamplerScreen, ZonesThatCannotPlayAreNamedAndNothingIsSaved)
{
    const struct {
        int rate;
        std::size_t frames;
        const char* reason;
    } cases[] = {
        {1, 4800, zoneRateRefusedText},
        {400'000, 4800, zoneRateRefusedText},
        {48000, 7, zoneTooShortText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        Page p;
        p.addZones(1);
        p.state.update([&](SamplerMultisample& m) {
            // The zone carries a full path, while the message shows just the file name.
            m.zones.push_back(zoneOf(sineFrames(440, c.frames), c.rate, "/somewhere/Bad Take.wav"));
        });
        EXPECT_FALSE(p.save());
        EXPECT_EQ(p.statusSource(), "Gabim: {e}");
        // One list of values serves both reasons: r is the rate, k the number of frames and m the
        // least number of frames.
        const std::string shown = shell::translate(
            c.reason,
            {{"n", "Bad Take.wav"}, {"r", std::to_string(c.rate)}, {"k", std::to_string(c.frames)}, {"m", "8"}});
        EXPECT_EQ(p.param(0, "e"), shown);
        // The zones are checked before the folder is made, so not even an empty library folder is
        // left.
        EXPECT_FALSE(std::filesystem::exists(p.fx.folder / "library"));
        EXPECT_TRUE(p.added.empty());
    }

    // The same rates on the way in: the file is left out, by its name with the reason.
    Page p;
    writeWav(p.fx.folder / "One Hertz.wav", sineFrames(440, 4800), 1);
    writeWav(p.fx.folder / "Saz C3.wav", sineFrames(noteHz(48), 9600));
    p.state.addAudioFiles({p.fx.folder / "One Hertz.wav", p.fx.folder / "Saz C3.wav"});
    // The refused file does not hold back the other one: it is counted and named, and the good
    // file becomes a zone.
    ASSERT_EQ(p.state.multisample().zones.size(), 1u);
    ASSERT_GE(p.state.status().size(), 2u);
    EXPECT_EQ(p.param(0, "x"), "1");
    EXPECT_EQ(p.statusSource(1), "S'u mor {f}: {e}.");
    EXPECT_EQ(p.param(1, "f"), "One Hertz.wav");
    EXPECT_EQ(p.param(1, "e"), shell::translate(formats::sampleRateNotTakenText, {{"n", "One Hertz.wav"}, {"r", "1"}}));
}

TEST(SamplerScreen, AnUnwritableLibraryFolderAddsNothing)
{
    Page p;
    p.addZones(1);
    // A plain file in the folder's place makes creating the library folder fail.
    std::ofstream(p.fx.folder / "library") << "a file where the folder should be";
    EXPECT_FALSE(p.save());
    EXPECT_EQ(p.statusSource(), "Gabim: {e}");
    // What is wrong in the user's words, not the file system library's English text.
    EXPECT_NE(p.state.statusText().find("një pjesë e shtegut është skedar, jo dosje"), std::string::npos)
        << p.state.statusText();
    EXPECT_EQ(p.state.statusText().find("filesystem error"), std::string::npos) << p.state.statusText();
    EXPECT_TRUE(p.added.empty());
    EXPECT_EQ(p.state.multisample().zones.size(), 1u);
}

// Every entry of the folder, hidden ones (a writer's temporary file) too, sorted.
std::vector<std::string> entriesOf(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no fixed order, so without sorting the comparisons could fail by
    // chance.
    std::sort(names.begin(), names.end());
    return names;
}

// "Ruaj te biblioteka" builds and writes on the task runner's worker from the instrument as it was at the press:
// until the work ends the library holds nothing new and the zones stay editable. A cancel before the write, or the
// page closed meanwhile, leaves the library folder exactly as it was, with no temporary file beside it.
TEST(SamplerScreen, SavingRunsOnTheWorkerAndACancelledSaveWritesNothing)
{
    // The same save three times over: left to run, cancelled before the worker starts, and the
    // page closed before it starts.
    enum class End { runs, cancelled, closed };
    for (const End end : {End::runs, End::cancelled, End::closed}) {
        SCOPED_TRACE(static_cast<int>(end));
        bt::HeldTaskRunner held;
        Page p(&held);
        const std::filesystem::path library = p.fx.folder / "library";
        std::filesystem::create_directories(library);
        std::ofstream(library / "Vex Sampler - Other.sf2") << "another instrument";
        p.addZones(2);
        p.state.setNameField("Oud");
        // Notes the save's progress at every change the page announces; no value means that no
        // save is running.
        std::vector<std::optional<shell::TaskProgress>> steps;
        const shell::Subscription watch =
            p.state.changes().subscribe([&](SamplerScreenState::Change) { steps.push_back(p.state.saveProgress()); });
        std::vector<std::filesystem::path> handed;
        p.state.saveToLibrary([&handed](const std::filesystem::path& path) { handed.push_back(path); });

        ASSERT_EQ(held.held(), 1u) << "the build and the write wait for the worker";
        EXPECT_TRUE(p.state.saving());
        EXPECT_FALSE(p.state.toolsEnabled());
        EXPECT_EQ(p.statusSource(), "Po ruhet \"{n}\" te biblioteka...");
        EXPECT_EQ(p.param(0, "n"), "Oud");
        // Two steps lie ahead and none is done until the worker runs.
        EXPECT_EQ(p.state.saveProgress(), (shell::TaskProgress{0, 2, {}}));
        EXPECT_EQ(entriesOf(library), std::vector<std::string>{"Vex Sampler - Other.sf2"});
        p.state.saveToLibrary(); // a second press while one runs starts nothing
        EXPECT_EQ(held.held(), 1u);
        p.addZones(1); // an edit meanwhile is not in the file, and leaves the instrument unsaved
        if (end == End::cancelled) {
            // The request is just noted here: the held work sees it when it runs, and the save
            // ends then.
            p.state.cancelSave();
            EXPECT_TRUE(p.state.saveCancelRequested());
        }
        if (end == End::closed) {
            p.state.close();
        }
        // Drops the entries from the press, the edit and the cancel, so that the first entry left
        // comes from the running work.
        steps.clear();
        held.runAll();

        const std::filesystem::path written = library / "Vex Sampler - Oud.sf2";
        // True for all three ends, for different reasons: after the full run because of the zone
        // added meanwhile, in the other two because nothing was written.
        EXPECT_TRUE(p.state.unsaved());
        if (end == End::runs) {
            EXPECT_EQ(entriesOf(library),
                      (std::vector<std::string>{"Vex Sampler - Other.sf2", "Vex Sampler - Oud.sf2"}));
            EXPECT_EQ(handed, std::vector<std::filesystem::path>{written});
            EXPECT_EQ(p.added, std::vector<std::filesystem::path>{written});
            EXPECT_EQ(p.state.lastSaved(), written);
            EXPECT_EQ(p.statusSource(), "U ruajt: {f}");
            std::ifstream in(written, std::ios::binary);
            const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
            // Two zones and not three: the file holds the instrument as it was at the press.
            EXPECT_EQ(synth_model::parseSoundFont("saved", bytes)->presets().at(0).zones.size(), 2u);
            // Its steps reached the page before its end.
            ASSERT_GE(steps.size(), 3u);
            EXPECT_EQ(steps[0], (shell::TaskProgress{1, 2, {}}));
            EXPECT_EQ(steps[1], (shell::TaskProgress{2, 2, {}}));
            // The last change announced comes with the progress already cleared, so the page can
            // take its progress display away.
            EXPECT_EQ(steps.back(), std::nullopt);
        }
        else {
            EXPECT_EQ(entriesOf(library), std::vector<std::string>{"Vex Sampler - Other.sf2"});
            EXPECT_TRUE(handed.empty());
            EXPECT_TRUE(p.added.empty());
            EXPECT_FALSE(p.state.lastSaved());
        }
        if (end == End::cancelled) {
            EXPECT_EQ(p.statusSource(), "Ruajtja u anulua; te biblioteka s'u shkrua asgjë.");
            EXPECT_FALSE(p.state.saving());
            EXPECT_FALSE(p.state.busy());
            EXPECT_FALSE(p.state.saveProgress());
            // The page goes on: the next save writes the instrument as it is now.
            p.state.saveToLibrary();
            // This save takes in the zone added earlier and no edit follows it, so the instrument
            // counts as saved. No question comes up, since the cancelled save left no file of that
            // name.
            held.runAll();
            ASSERT_EQ(p.added, std::vector<std::filesystem::path>{written});
            EXPECT_FALSE(p.state.unsaved());
        }
    }
}

// Every line of the status keeps its source texts: a language chosen after the line was made shows all of it in that
// language, the reasons files were left out and the errors included, and the first language again after it.
TEST(SamplerScreen, TheStatusFollowsTheLanguageWithItsReasons)
{
    // Each act leaves a reason inside a status line. The expected texts are fragments looked for
    // in the whole status, so the counts and paths around them need not be spelled out.
    const struct {
        const char* what;
        std::function<void(Page&)> act;
        std::string albanian;
        std::string english;
    } cases[] = {
        {"a file at 1 Hz",
         [](Page& p) {
             writeWav(p.fx.folder / "One Hertz.wav", sineFrames(440, 4800), 1);
             writeWav(p.fx.folder / "Saz C3.wav", sineFrames(noteHz(48), 9600));
             p.state.addAudioFiles({p.fx.folder / "One Hertz.wav", p.fx.folder / "Saz C3.wav"});
         },
         "S'u mor One Hertz.wav: Sample-i One Hertz.wav thotë frekuencë 1 Hz, jashtë 1000..384000 Hz: nuk merret",
         "One Hertz.wav was not taken: Sample One Hertz.wav states a rate of 1 Hz, outside 1000..384000 Hz: not "
         "taken"},
        {"a KSF of 7 frames",
         [](Page& p) {
             // The KSF files lie in a folder named after the KMP file beside it. BELL has enough
             // frames to be taken, CLICK has 7 and is left out with its reason.
             const std::filesystem::path folder = p.fx.folder / "korg";
             std::filesystem::create_directories(folder / "Bells");
             bt::KsfSpec bell;
             bell.frames = sineFrames(noteHz(72), 8000, 44100, 9000);
             bt::writeBytes(folder / "Bells" / "BELL.KSF", bt::ksfBytes(bell));
             bt::KsfSpec click;
             click.frames = sineFrames(noteHz(84), 7, 44100, 9000);
             bt::writeBytes(folder / "Bells" / "CLICK.KSF", bt::ksfBytes(click));
             bt::writeBytes(folder / "Bells.KMP",
                            bt::kmpBytes("Bells", {{72, false, 80, 0, "BELL.KSF"}, {84, false, 127, 0, "CLICK.KSF"}}));
             p.state.importKmpFile(folder / "Bells.KMP");
         },
         "S'u mor CLICK.KSF: Sample-i CLICK.KSF ka vetëm 7 kampionë, më pak se 8 që duhen për t'u luajtur: nuk merret",
         "CLICK.KSF was not taken: Sample CLICK.KSF has only 7 frames, fewer than the 8 it takes to play: not taken"},
        {"a zone at 1 Hz on saving",
         [](Page& p) {
             p.state.update(
                 [](SamplerMultisample& m) { m.zones.push_back(zoneOf(sineFrames(440, 4800), 1, "/x/Bad Take.wav")); });
             p.state.saveToLibrary();
         },
         "Gabim: Zona Bad Take.wav thotë frekuencë 1 Hz, jashtë 1000..384000 Hz: instrumenti nuk ruhet",
         "Error: Zone Bad Take.wav states a rate of 1 Hz, outside 1000..384000 Hz: the instrument is not saved"},
        {"a library folder that is a file",
         [](Page& p) {
             p.addZones(1);
             std::ofstream(p.fx.folder / "library") << "a file where the folder should be";
             p.state.saveToLibrary();
         },
         ": një pjesë e shtegut është skedar, jo dosje", ": a part of the path is a file, not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Page p;
        c.act(p);
        EXPECT_NE(p.state.statusText().find(c.albanian), std::string::npos) << p.state.statusText();
        // Nothing is done again after the switch: the line already made must come out in the new
        // language. A reason stored as finished text would stay in the first one.
        p.fx.translator.setLanguage("en");
        EXPECT_NE(p.state.statusText().find(c.english), std::string::npos) << p.state.statusText();
        EXPECT_EQ(p.state.statusText().find(c.albanian), std::string::npos) << p.state.statusText();
        p.fx.translator.setLanguage("sq");
        EXPECT_NE(p.state.statusText().find(c.albanian), std::string::npos) << p.state.statusText();
    }
}

// Two things are pending when the page closes: the preview wait started by addZones and the file
// still being read.
TEST(SamplerScreen, ClosingSilencesThePreviewAndDropsLateResults)
{
    bt::HeldTaskRunner held;
    auto p = std::make_unique<Page>(&held);
    p->addZones(1);
    writeWav(p->fx.folder / "Saz C3.wav", sineFrames(noteHz(48), 9600));
    p->state.addAudioFiles({p->fx.folder / "Saz C3.wav"});
    p->state.close();
    ASSERT_FALSE(p->loads.empty());
    // Closing loads null itself, so the synth does not keep playing the page's last source.
    EXPECT_EQ(p->loads.back(), nullptr);
    const std::size_t loads = p->loads.size();
    // Lets both late events happen. Neither the finished reading nor the preview wait may load
    // anything, and the file read must not become a zone, so the count stays at 1.
    held.runAll();
    p->fx.uiThread.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(p->loads.size(), loads);
    EXPECT_EQ(p->state.multisample().zones.size(), 1u);
}

} // namespace
} // namespace brovane::sampler
