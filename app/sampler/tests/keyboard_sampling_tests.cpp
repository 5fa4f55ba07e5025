#include "app/sampler/note_recorder.h"
#include "app/sampler/sampler_screen_state.h"
#include "testing/screens/page_context_fixture.h"
#include "testing/scripted_keyboard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace brovane::sampler {
namespace {

namespace bt = brovane::testing;
using Voice = bt::ScriptedKeyboard::Voice;
using namespace std::chrono_literals;

// The recorder alone over the scripted keyboard, its waits on the hand clock.
struct Bench {
    explicit Bench(Voice voice) : keyboard(fx.uiThread, voice)
    {
        capture = devices::openCaptureStream(std::nullopt, keyboard.library());
        port = keyboard.openPort();
        recorder = std::make_unique<NoteRecorder>([this](const devices::MidiMessage& m) { port->send(m); }, *capture, 0,
                                                  [this](std::chrono::milliseconds wait, std::function<void()> step) {
                                                      fx.uiThread.startOneShot(wait, std::move(step));
                                                  });
    }
    // Runs the clock until `finished` holds, 10 ms at a time, for at most `limit`.
    void runUntil(const std::function<bool()>& finished, std::chrono::milliseconds limit = 20s)
    {
        for (auto spent = 0ms; !finished() && spent < limit; spent += 10ms) {
            fx.uiThread.advance(10ms);
        }
    }
    int noteOffs(int note) const
    {
        return static_cast<int>(std::count(keyboard.received.begin(), keyboard.received.end(),
                                           devices::MidiMessage{0x80, static_cast<std::uint8_t>(note), 0}));
    }

    bt::PageContextFixture fx;
    bt::ScriptedKeyboard keyboard;
    std::unique_ptr<devices::CaptureStream> capture;
    std::unique_ptr<devices::MidiOutPort> port;
    std::unique_ptr<NoteRecorder> recorder;
};

TEST(NoteRecorder, ATakeIsCutFromItsOnsetAndFaded)
{
    const int rate = 48000;
    {
        std::vector<float> captured(2 * 2000, 0.0f);
        for (std::size_t i = 50; i < 1500; ++i) {
            captured[2 * i] = captured[2 * i + 1] = 0.5f;
        }
        const auto take = cutTake(captured, rate, 1800, 0.0f);
        ASSERT_TRUE(take);
        EXPECT_EQ(take->size(), 2u * 1800); // start 0: 2 ms before frame 50 lies before the capture
        EXPECT_FLOAT_EQ((*take)[2 * 50], 0.5f);
        EXPECT_GT((*take)[2 * 1499], 0.0f);
    }
    {
        // Loud from the first frame, then a tail below the threshold that the fade-out takes down to nothing.
        std::vector<float> captured(2 * 3000, 0.002f);
        for (std::size_t i = 0; i < 2000; ++i) {
            captured[2 * i] = captured[2 * i + 1] = 0.5f;
        }
        const auto take = cutTake(captured, rate, 2990, 0.0f);
        ASSERT_TRUE(take);
        EXPECT_FLOAT_EQ((*take)[0], 0.0f);
        EXPECT_FLOAT_EQ((*take)[2 * 24], 0.25f); // half way through the 48-frame fade-in
        EXPECT_FLOAT_EQ((*take)[2 * 1000 + 1], 0.5f);
        const int width = 1999 + 960; // 20 ms past the last loud frame
        EXPECT_FLOAT_EQ((*take)[2 * 2600], 0.002f * static_cast<float>(width - 2600) / 480.0f);
        EXPECT_EQ((*take)[2 * width], 0.0f);
        EXPECT_EQ(take->back(), 0.0f);
    }
    {
        std::vector<float> captured(2 * 3000, 0.25f);
        const auto take = cutTake(captured, rate, 2000, 0.0f);
        ASSERT_TRUE(take);
        EXPECT_EQ(take->size(), 2u * 2000);
        EXPECT_FLOAT_EQ(take->back(), 0.25f); // loud to its end: cut, not faded
        EXPECT_FLOAT_EQ((*take)[2 * 47], 0.25f * 47 / 48);
    }
    EXPECT_FALSE(cutTake(std::vector<float>(2 * 63, 0.5f), rate, 63, 0.0f));
    EXPECT_TRUE(cutTake(std::vector<float>(2 * 64, 0.5f), rate, 64, 0.0f));
    EXPECT_FALSE(cutTake(std::vector<float>(2 * 500, 0.01f), rate, 500, 0.004f)); // below four times the noise
}

TEST(NoteRecorder, RecordsPlaysAndReleasesOnce)
{
    Bench b(Voice::organ);
    std::optional<std::optional<std::vector<float>>> result;
    b.recorder->recordNote(60, 200, 4800, 9600, {}, 0.0f, [&](auto take) { result = std::move(take); });
    b.runUntil([&] { return result.has_value(); });
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->size(), 2u * 9600);
    ASSERT_GE(b.keyboard.received.size(), 2u);
    EXPECT_EQ(b.keyboard.received[0], (devices::MidiMessage{0x90, 60, 127}));
    EXPECT_EQ(b.noteOffs(60), 1);
}

TEST(NoteRecorder, CancelAndAStalledInputEndTheTake)
{
    {
        Bench b(Voice::organ);
        bool cancel = false;
        std::optional<std::optional<std::vector<float>>> result;
        b.recorder->recordNote(
            60, 100, 24000, 48000, [&] { return cancel; }, 0.0f, [&](auto take) { result = std::move(take); });
        b.fx.uiThread.advance(200ms);
        cancel = true;
        b.runUntil([&] { return result.has_value(); });
        ASSERT_TRUE(result);
        EXPECT_FALSE(*result);
        EXPECT_EQ(b.noteOffs(60), 1);
    }
    {
        Bench b(Voice::organ);
        b.keyboard.delivering = false;
        std::optional<std::optional<std::vector<float>>> result;
        b.recorder->recordNote(60, 100, 4800, 9600, {}, 0.0f, [&](auto take) { result = std::move(take); });
        b.fx.uiThread.advance(2900ms);
        EXPECT_FALSE(result); // 300 empty reads 10 ms apart are still waited for
        b.runUntil([&] { return result.has_value(); });
        ASSERT_TRUE(result);
        EXPECT_FALSE(*result);
        EXPECT_EQ(b.noteOffs(60), 1);
    }
}

TEST(NoteRecorder, NoiseAndSilenceHaveTheirBounds)
{
    Bench b(Voice::organ);
    b.keyboard.leadIn = {std::numeric_limits<float>::quiet_NaN(), 0.002f, std::numeric_limits<float>::infinity(),
                         -0.004f};
    std::optional<float> noise;
    b.recorder->measureNoise([&](float n) { noise = n; });
    // Flushed first: the lead-in stays, the silence after it is read for 0.4 s.
    b.runUntil([&] { return noise.has_value(); });
    ASSERT_TRUE(noise);
    EXPECT_FLOAT_EQ(*noise, 0.004f);

    bool quiet = false;
    const auto start = b.fx.uiThread.now();
    b.recorder->waitForSilence(0.0f, [&] { quiet = true; });
    b.runUntil([&] { return quiet; });
    EXPECT_TRUE(quiet);
    EXPECT_LT(b.fx.uiThread.now() - start, 300ms);

    b.port->send({0x90, 60, 100}); // a note that never stops
    quiet = false;
    const auto held = b.fx.uiThread.now();
    b.recorder->waitForSilence(0.0f, [&] { quiet = true; });
    b.runUntil([&] { return quiet; });
    EXPECT_TRUE(quiet);
    EXPECT_GE(b.fx.uiThread.now() - held, 3000ms);
    EXPECT_LT(b.fx.uiThread.now() - held, 3200ms);
}

TEST(NoteRecorder, TheSoundSelectionSendsOnlyWhatIsGiven)
{
    Bench b(Voice::silent);
    b.recorder = std::make_unique<NoteRecorder>([&](const devices::MidiMessage& m) { b.port->send(m); }, *b.capture, 3,
                                                [](std::chrono::milliseconds, std::function<void()>) {});
    b.recorder->sendSoundSelection(5, std::nullopt, std::nullopt);
    b.recorder->sendSoundSelection(std::nullopt, std::nullopt, std::nullopt);
    b.recorder->sendSoundSelection(1, 2, 130);
    EXPECT_EQ(b.keyboard.received,
              (std::vector<devices::MidiMessage>{{0xB3, 0, 5}, {0xB3, 0, 1}, {0xB3, 32, 2}, {0xC3, 127}}));
}

// The sampler page over the scripted keyboard, the dialog answered by `settings`.
struct KeyboardPage {
    explicit KeyboardPage(Voice voice, bool withCapture = true)
        : keyboard(fx.uiThread, voice), state(fx.context, inputs(withCapture))
    {
    }
    SamplerDialogInputs inputs(bool withCapture)
    {
        SamplerDialogInputs in;
        in.preview.isRunning = [] { return false; };
        in.libraryFolder = fx.folder / "library";
        KeyboardRig rig;
        rig.midiOutputs = [] { return std::vector<std::string>{"Organ MIDI"}; };
        rig.openMidiOutput = [this](std::size_t) { return keyboard.openPort(); };
        rig.capture = [this, withCapture] { return withCapture ? keyboard.library() : nullptr; };
        in.keyboardRig = rig;
        in.organSamplingDialog = [this](const KeyboardRig&) {
            asked = true;
            return settings;
        };
        return in;
    }
    void run(std::chrono::milliseconds limit = 120s)
    {
        state.sampleKeyboard();
        for (auto spent = 0ms; state.busy() && spent < limit; spent += 50ms) {
            fx.uiThread.advance(50ms);
        }
        EXPECT_FALSE(state.busy());
    }
    std::vector<std::string> statusSources() const
    {
        std::vector<std::string> out;
        for (const StatusPart& part : state.status()) {
            out.push_back(part.text);
        }
        return out;
    }
    bool sawAllNotesOff() const
    {
        const devices::MidiMessage off{0xB0, 123, 0};
        return std::find(keyboard.received.begin(), keyboard.received.end(), off) != keyboard.received.end();
    }

    bt::PageContextFixture fx;
    bt::ScriptedKeyboard keyboard;
    std::optional<OrganSamplingSettings> settings;
    bool asked = false;
    SamplerScreenState state;
};

OrganSamplingSettings threeNotes()
{
    OrganSamplingSettings s;
    s.lowNote = 48;
    s.highNote = 60;
    s.step = 6;
    s.velocities = {50, 100};
    s.holdSeconds = 1.0;
    s.tailSeconds = 0.2;
    s.name = "Organo";
    return s;
}

TEST(KeyboardSamplingRun, AnOrganBecomesLoopedLayersAndAPianoStaysUnlooped)
{
    for (const Voice voice : {Voice::organ, Voice::piano}) {
        KeyboardPage p(voice);
        p.settings = threeNotes();
        p.run();
        const auto& zones = p.state.multisample().zones;
        ASSERT_EQ(zones.size(), 6u);
        std::map<int, std::vector<std::pair<int, int>>> layers;
        for (const SamplerZone& z : zones) {
            layers[z.rootKey].emplace_back(z.lowVelocity, z.highVelocity);
            EXPECT_EQ(z.loop, voice == Voice::organ) << z.name;
        }
        ASSERT_EQ(layers.size(), 3u);
        EXPECT_EQ(layers.begin()->first, 48);
        EXPECT_EQ(layers.rbegin()->first, 60);
        for (auto& [root, ranges] : layers) {
            std::sort(ranges.begin(), ranges.end());
            EXPECT_EQ(ranges, (std::vector<std::pair<int, int>>{{0, 50}, {51, 127}})) << root;
        }
        ASSERT_FALSE(p.state.status().empty());
        EXPECT_EQ(p.statusSources()[0], "U kampionuan {n} nota nga \"{p}\". Dëgjoji, pastaj ruaje te biblioteka.");
        EXPECT_EQ(p.state.nameField(), "Organo");
        EXPECT_TRUE(p.sawAllNotesOff());
        EXPECT_EQ(p.keyboard.portCloses, 1);
        EXPECT_EQ(p.keyboard.captureCloses(), 1);
    }
}

// A second run into a page that has zones asks first: replacing leaves only the new takes, adding keeps both and
// says that the new ranges cover old ones, cancelling samples nothing.
TEST(KeyboardSamplingRun, ASecondRunAsksToReplaceOrAddAndAnnouncesOverlaps)
{
    const struct {
        const char* answer;
        std::size_t zones;
        bool overlapsAnnounced;
        bool sampled;
    } cases[] = {{"replace", 6, false, true}, {"add", 12, true, true}, {"cancel", 6, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        KeyboardPage p(Voice::organ);
        p.settings = threeNotes();
        p.run();
        ASSERT_EQ(p.state.multisample().zones.size(), 6u);
        EXPECT_TRUE(p.fx.interaction.asked().empty()); // the first run has nothing to replace
        p.asked = false;
        p.fx.interaction.answerNext(c.answer);
        p.run();
        EXPECT_EQ(p.fx.interaction.askedKeys(), (std::vector<std::string>{"samplerReplaceOrAdd"}));
        EXPECT_EQ(p.asked, c.sampled); // the settings dialog comes only after an answer that samples
        EXPECT_EQ(p.state.multisample().zones.size(), c.zones);
        const auto sources = p.statusSources();
        const bool announced = std::any_of(sources.begin(), sources.end(), [](const std::string& text) {
            return text.starts_with("Kujdes: {o} zona të reja mbulojnë");
        });
        EXPECT_EQ(announced, c.overlapsAnnounced);
    }
}

TEST(KeyboardSamplingRun, ClippingIsCountedAndSilenceGivesNoZone)
{
    KeyboardPage loud(Voice::clipping);
    loud.settings = threeNotes();
    loud.settings->autoLoop = false;
    loud.run();
    EXPECT_EQ(loud.state.multisample().zones.size(), 6u);
    ASSERT_EQ(loud.state.status().size(), 2u);
    EXPECT_EQ(loud.state.status()[1].params.at(0).second, "6");

    KeyboardPage silent(Voice::silent);
    silent.settings = threeNotes();
    silent.run();
    EXPECT_TRUE(silent.state.multisample().zones.empty());
    EXPECT_EQ(silent.statusSources(),
              std::vector<std::string>{"Nuk erdhi zë nga organoja. Kontrollo kabllon e audios, hyrjen e zgjedhur, "
                                       "daljen MIDI dhe kanalin."});
    EXPECT_EQ(silent.keyboard.captureCloses(), 1);
    EXPECT_EQ(silent.keyboard.portCloses, 1);
}

TEST(KeyboardSamplingRun, StopDuringTheThirdTakeKeepsTwo)
{
    KeyboardPage p(Voice::organ);
    OrganSamplingSettings s = threeNotes();
    s.lowNote = 48;
    s.highNote = 57;
    s.step = 1;
    s.velocities = {100};
    p.settings = s;
    p.state.sampleKeyboard();
    const auto done = [&p] {
        return p.state.status().empty() || p.state.status()[0].params.size() < 2 ? std::string()
                                                                                 : p.state.status()[0].params[1].second;
    };
    for (auto spent = 0ms; done() != "2" && spent < 60s; spent += 10ms) {
        p.fx.uiThread.advance(10ms);
    }
    ASSERT_EQ(done(), "2");
    p.fx.uiThread.advance(400ms); // inside the third take
    p.state.requestStop();
    for (auto spent = 0ms; p.state.busy() && spent < 60s; spent += 50ms) {
        p.fx.uiThread.advance(50ms);
    }
    EXPECT_EQ(p.state.multisample().zones.size(), 2u);
    EXPECT_EQ(p.statusSources().back(), "Kampionimi u ndal para fundit.");
    EXPECT_TRUE(p.sawAllNotesOff());
    const devices::MidiMessage thirdOff{0x80, 50, 0};
    EXPECT_EQ(std::count(p.keyboard.received.begin(), p.keyboard.received.end(), thirdOff), 1);
    EXPECT_EQ(std::count_if(p.keyboard.received.begin(), p.keyboard.received.end(),
                            [](const devices::MidiMessage& m) { return m[0] == 0x90; }),
              3);
}

TEST(KeyboardSamplingRun, NoCaptureOrAnInputThatNeverStartsLeavesNothingOpen)
{
    KeyboardPage none(Voice::organ, false);
    none.settings = threeNotes();
    none.state.sampleKeyboard();
    EXPECT_FALSE(none.asked);
    EXPECT_EQ(none.statusSources(),
              std::vector<std::string>{"Kampionimi i organos kërkon hyrjen e audios së Windows-it (brovane_ble.dll)."});

    KeyboardPage stuck(Voice::organ);
    stuck.settings = threeNotes();
    stuck.keyboard.runningState = 0;
    stuck.state.sampleKeyboard();
    EXPECT_TRUE(stuck.state.busy());
    stuck.fx.uiThread.advance(2900ms);
    EXPECT_TRUE(stuck.state.busy()); // 150 checks 20 ms apart
    stuck.fx.uiThread.advance(200ms);
    EXPECT_FALSE(stuck.state.busy());
    EXPECT_EQ(stuck.statusSources(), std::vector<std::string>{"Hyrja e audios nuk u hap. Kontrollo që është e ndezur "
                                                              "te Windows-i (Sound > Recording)."});
    EXPECT_EQ(stuck.keyboard.captureCloses(), 1);
    EXPECT_EQ(stuck.keyboard.portCloses, 1);
    EXPECT_EQ(stuck.keyboard.received, (std::vector<devices::MidiMessage>{{0xB0, 123, 0}}));

    KeyboardPage refused(Voice::organ);
    refused.settings = threeNotes();
    refused.keyboard.refuseOpen = true;
    refused.state.sampleKeyboard();
    EXPECT_FALSE(refused.state.busy());
    EXPECT_EQ(refused.statusSources().size(), 1u);
    EXPECT_EQ(refused.keyboard.portCloses, 1);
}

} // namespace
} // namespace brovane::sampler
