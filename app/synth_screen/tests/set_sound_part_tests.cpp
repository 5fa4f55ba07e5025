// A Sound or Drum Kit of an opened Korg set on a part: the sound viewer it opens with where the set uses it, and the
// preview note of its pick, which waits until its samples are decoded and its zone records made.
#include "app/merge/resource_index.h"
#include "app/synth_engine/real_time_notes.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/set_synth_sounds.h"
#include "app/synth_screen/tests/synth_screen_fixture.h"
#include "testing/screens/held_task_runner.h"
#include "testing/sound_usage_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace brovane::synth_screen {
namespace {

using namespace fixture;
namespace fs = std::filesystem;

fs::path corpusSet(const char* folder)
{
    return fs::path(BROVANE_CORPUS_DIR) / "korg-pa" / folder;
}

// The synth's sound of the first USER Sound or Drum Kit of the set, as the library list makes it.
synth_engine::SynthSound firstSetSound(const std::string& label, const merge::ResourceIndexPtr& index, bool drumKit)
{
    for (const auto& [address, sound] : index->userSoundsByAddress())
        if (sound->isDrumKit() == drumKit)
            return synth_model::makeSetSynthSound(label, index, *sound, address);
    ADD_FAILURE() << "the set has no " << (drumKit ? "Drum Kit" : "Sound");
    return {};
}

struct SetSoundPart : SynthScreenTest {
    std::vector<SoundViewerRequest> viewed;
    SynthScreenState& withViewer()
    {
        services.runSoundViewer = [this](const SoundViewerRequest& request) { viewed.push_back(request); };
        return make();
    }
};

// Keyboard-written sets: a Drum Kit opens as a kit and a Sound as a Sound, each with the set's own resources; a set
// that calls neither names no place.
TEST_F(SetSoundPart, ASoundOfAKeyboardWrittenSetOpensInTheViewer)
{
    struct Case {
        const char* folder;
        bool drumKit;
        const char* name;
    };
    const Case cases[] = {{"sounds/pa600/dk_with9samples.SET", true, "New DrumKit"},
                          {"samples/pa600/allvaluesset.SET", false, "New Program"}};
    auto& s = withViewer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        viewed.clear();
        const auto index = merge::readResourceIndexOfFolder(corpusSet(c.folder));
        ASSERT_TRUE(index);
        s.soundList().addSetLibrary(c.folder, index);
        s.partActions().setPartSound(
            1, std::make_shared<synth_engine::SynthSound>(firstSetSound(c.folder, index, c.drumKit)));
        ASSERT_TRUE(s.partActions().partHasSetSoundDetails(1));
        const std::string status = s.statusLine();
        s.partStrips().openSetSoundEditor(1);
        fx.uiThread.runPending();
        ASSERT_EQ(viewed.size(), 1u);
        EXPECT_EQ(viewed[0].index, index);
        EXPECT_EQ(viewed[0].sound.name(), c.name);
        EXPECT_EQ(viewed[0].sound.isDrumKit(), c.drumKit);
        EXPECT_EQ(viewed[0].sound.data, s.partSound(1)->soundEntry->data);
        EXPECT_TRUE(viewed[0].usageLines.empty());
        EXPECT_FALSE(s.window().busy());
        EXPECT_EQ(s.statusLine(), status);
    }
}

// Where the set calls the Sound comes from the set's styles, Pads and Keyboard Sets on disk; a library sound and an
// empty part open nothing.
TEST_F(SetSoundPart, TheViewerListsWhereTheSetUsesTheSoundAndOnlySetSoundsOpenIt)
{
    testing::writeTree(fx.folder / "Usage.SET", testing::usageSetFiles());
    const auto index = merge::readResourceIndexOfFolder(fx.folder / "Usage.SET");
    ASSERT_TRUE(index);
    const auto* lead = index->userSoundsByAddress().at(testing::kUsageLead);
    auto& s = withViewer();
    s.partActions().setPartSound(0, std::make_shared<synth_engine::SynthSound>(
                                        synth_model::makeSetSynthSound("Usage", index, *lead, testing::kUsageLead)));
    s.partActions().showPartSoundDetails(0);
    fx.uiThread.runPending();
    ASSERT_EQ(viewed.size(), 1u);
    const auto& lines = viewed[0].usageLines;
    const auto names = [&](const std::string& word) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(word) != l.npos; });
    };
    EXPECT_TRUE(names("Beta")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(names("Live")) << ::testing::PrintToString(lines);
    EXPECT_FALSE(names("Alpha")) << ::testing::PrintToString(lines); // it plays Piano and the Kit, not Lead

    viewed.clear();
    s.partActions().setPartSound(2, std::make_shared<synth_engine::SynthSound>(librarySound("Piano", 0, 0)));
    for (const int part : {2, 3}) {
        EXPECT_FALSE(s.partActions().partHasSetSoundDetails(part)) << part;
        s.partActions().showPartSoundDetails(part);
    }
    fx.uiThread.runPending();
    EXPECT_TRUE(viewed.empty());
    EXPECT_FALSE(s.window().busy());
}

// The set's folder gone from the disk after it was opened: the Sound still opens for listening (its resources are
// held), and the status line says why no place is named.
TEST_F(SetSoundPart, ASetNoLongerOnTheDiskStillOpensTheSoundWithTheError)
{
    testing::writeTree(fx.folder / "Usage.SET", testing::usageSetFiles());
    const auto index = merge::readResourceIndexOfFolder(fx.folder / "Usage.SET");
    ASSERT_TRUE(index);
    fs::remove_all(fx.folder / "Usage.SET");
    auto& s = withViewer();
    const auto* lead = index->userSoundsByAddress().at(testing::kUsageLead);
    s.partActions().setPartSound(0, std::make_shared<synth_engine::SynthSound>(
                                        synth_model::makeSetSynthSound("Usage", index, *lead, testing::kUsageLead)));
    s.partActions().showPartSoundDetails(0);
    fx.uiThread.runPending();
    ASSERT_EQ(viewed.size(), 1u);
    EXPECT_EQ(viewed[0].sound.name(), "Lead");
    EXPECT_TRUE(s.statusLine().starts_with("Gabim: ")) << s.statusLine();
}

// The pick's work on held tasks: nothing runs until the test lets it.
struct SetSoundPreview : SynthScreenTest {
    testing::HeldTaskRunner held;
    shell::PageContext context{fx.fileDialogs, fx.interaction,   held,          fx.uiThread, fx.settings,
                               fx.translator,  fx.context.modes, fx.context.log};
    void drain()
    {
        for (int round = 0; round < 64 && held.held() > 0; ++round) {
            held.runAll();
            fx.uiThread.runPending();
        }
        fx.uiThread.runPending();
    }
    SynthScreenState& running()
    {
        state = std::make_unique<SynthScreenState>(context, services);
        state->initState();
        state->window().setEngineOn(true);
        drain();
        sent.clear();
        return *state;
    }
};

// What a note of the sound finds when the render thread starts it, against what the set holds for it, over every
// key: equal (and not empty) once its records are ready.
struct NoteLookup {
    std::size_t realTime = 0;
    std::size_t whole = 0;
};
NoteLookup lookUp(const synth_engine::SynthSound& sound, int velocity)
{
    NoteLookup found;
    for (int key = 0; key < 128; ++key) {
        found.whole += sound.zoneSource(key, velocity).size();
        synth_engine::ZoneList zones;
        const synth_engine::RealTimeNoteScope realTime(true);
        sound.zoneAppender(key, velocity, zones);
        found.realTime += zones.size();
    }
    return found;
}

TEST_F(SetSoundPreview, TheNoteWaitsUntilTheSamplesAreDecodedAndItsRecordsMade)
{
    struct Case {
        const char* folder;
        bool drumKit;
        int note; // on a part an octave up
    };
    const Case cases[] = {{"sounds/pa600/dk_with9samples.SET", true, 50},
                          {"samples/pa600/allvaluesset.SET", false, 72}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const auto index = merge::readResourceIndexOfFolder(corpusSet(c.folder));
        ASSERT_TRUE(index);
        const synth_engine::SynthSound sound = firstSetSound(c.folder, index, c.drumKit);
        std::optional<NoteLookup> atNote;
        services.sentToPort = [&](const std::vector<int>& m) {
            sent.push_back(m);
            if ((m[0] & 0xF0) == 0x90 && m[2] > 0)
                atNote = lookUp(sound, m[2]);
        };
        auto& s = running();
        s.partActions().stepPartOctave(0, 1);
        sent.clear();
        s.partActions().pickSoundForPart(sound);
        EXPECT_GT(held.held(), 0u); // the decoding waits on a worker
        EXPECT_FALSE(atNote);
        EXPECT_TRUE(s.window().play().parts[0].on);
        drain();
        ASSERT_TRUE(atNote);
        EXPECT_GT(atNote->whole, 0u);
        EXPECT_EQ(atNote->realTime, atNote->whole);
        EXPECT_EQ(synth_engine::SetSoundSource::pendingPreparations(), 0u);
        const auto noteOn = std::find_if(sent.begin(), sent.end(), [](const auto& m) { return (m[0] & 0xF0) == 0x90; });
        ASSERT_NE(noteOn, sent.end());
        EXPECT_EQ(*noteOn, (std::vector<int>{0x90, c.note, s.keyboard().mouseVelocity()}));
        state.reset();
    }
}

TEST_F(SetSoundPreview, ASoundTakenOffThePartBeforeItsSamplesAreReadIsNotPreviewed)
{
    const auto index = merge::readResourceIndexOfFolder(corpusSet("samples/pa600/allvaluesset.SET"));
    ASSERT_TRUE(index);
    auto& s = running();
    s.partActions().pickSoundForPart(firstSetSound("allvaluesset.SET", index, false));
    s.partActions().setPartSound(0, nullptr);
    drain();
    EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const auto& m) { return (m[0] & 0xF0) == 0x90; }));
}

TEST_F(SetSoundPreview, AKeyPlayedAtOnceAfterThePickSoundsAsSoonAsTheSoundIsReady)
{
    // The pick and a key at once, before any sample is decoded, into the engine the page's output plays (its part
    // slots, notes started as on the render thread): the note waits for the Sound's records and sounds the block
    // they are there, within 100 ms of the key in rendered frames.
    const auto index = merge::readResourceIndexOfFolder(corpusSet("samples/pa600/allvaluesset.SET"));
    ASSERT_TRUE(index);
    auto& s = running();
    s.partActions().pickSoundForPart(firstSetSound("allvaluesset.SET", index, false));
    const auto slots = std::make_shared<synth_engine::PartSoundSlots>();
    slots->sounds[0] = s.partSound(0);
    ASSERT_TRUE(slots->sounds[0]);
    synth_engine::SynthEngine engine(synth_engine::SoundSourceList{slots}, 48000);
    engine.retireZonesTo(std::make_shared<synth_engine::ZoneRetireRing>());
    s.keyboard().keyDown(72);
    // The part's program and the key reach the engine as the page sent them; the pick's own preview, sent once its
    // samples are decoded, is left out.
    ASSERT_TRUE(std::any_of(sent.begin(), sent.end(), [](const auto& m) { return (m[0] & 0xF0) == 0x90; }));
    for (const auto& m : sent)
        engine.handleMidi(std::vector<std::uint8_t>(m.begin(), m.end()));
    constexpr std::size_t block = 512;
    std::vector<std::int16_t> out(2 * block);
    std::size_t rendered = 0;
    std::optional<std::size_t> sounded;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!sounded && std::chrono::steady_clock::now() < deadline) {
        engine.render(out.data(), out.size());
        for (std::size_t j = 0; j < block && !sounded; ++j)
            if (out[2 * j] != 0 || out[2 * j + 1] != 0)
                sounded = rendered + j;
        rendered += block;
        // The page's and the note path's workers go on meanwhile; between blocks the test lets them.
        drain();
        if (synth_engine::SetSoundSource::pendingPreparations() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(sounded) << "no sound in " << rendered << " frames";
    EXPECT_LE(*sounded, 4800u);
    EXPECT_EQ(engine.silentNotes, 0);
}

} // namespace
} // namespace brovane::synth_screen
