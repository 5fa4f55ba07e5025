// The Audio / MIDI page's tests against a JACK server of the test's own: "Provo MIDI" into a JACK MIDI port of
// the test, and "Provo zërin" through wave output into a JACK listener.
#include "app/devices/audio_checks.h"
#include "app/devices/audio_midi_settings.h"
#include "app/devices/engine_binding.h"
#include "app/devices/midi_devices.h"
#include "app/devices/tests/jack/jack_fixture.h"
#include "testing/screens/page_context_fixture.h"

#include <jack/midiport.h>

#include <algorithm>
#include <mutex>

namespace brovane::devices {
namespace {

// A JACK client with one MIDI input that keeps every event with its frame time.
class MidiSink {
  public:
    struct Event {
        std::vector<std::uint8_t> bytes;
        jack_nframes_t frame;
    };
    MidiSink()
    {
        client_ = jack_client_open(("tone-sink-" + std::to_string(::getpid())).c_str(), JackNoStartServer, nullptr);
        if (client_ == nullptr)
            return;
        port_ = jack_port_register(client_, "sink", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &MidiSink::process, this);
        jack_activate(client_);
    }
    ~MidiSink()
    {
        if (client_ != nullptr)
            jack_client_close(client_);
    }
    bool ok() const { return client_ != nullptr; }
    std::string name() const { return std::string(jack_get_client_name(client_)) + ":sink"; }
    std::vector<Event> events()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

  private:
    static int process(jack_nframes_t frames, void* self)
    {
        auto* sink = static_cast<MidiSink*>(self);
        void* buffer = jack_port_get_buffer(sink->port_, frames);
        const jack_nframes_t start = jack_last_frame_time(sink->client_);
        for (std::uint32_t i = 0, n = jack_midi_get_event_count(buffer); i < n; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0)
                continue;
            std::lock_guard lock(sink->m_mutex);
            sink->m_events.push_back({{event.buffer, event.buffer + event.size}, start + event.time});
        }
        return 0;
    }
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::mutex m_mutex;
    std::vector<Event> m_events;
};

struct AudioMidiOnJack : ::testing::Test {
    // One server for the suite: the system's MIDI service stays bound to the server it first met.
    static inline std::unique_ptr<test::JackServer> server;
    static void SetUpTestSuite() { server = std::make_unique<test::JackServer>(); }
    static void TearDownTestSuite() { server.reset(); }
    std::unique_ptr<shell::QtUiThread> ui;
    std::unique_ptr<testing::PageContextFixture> page;
    std::unique_ptr<shell::PageContext> context;

    void SetUp() override
    {
        ASSERT_TRUE(server && server->running()) << "jackd did not start";
        ASSERT_FALSE(engineAvailable());
        ui = std::make_unique<shell::QtUiThread>();
        page = std::make_unique<testing::PageContextFixture>();
        // The fixture's context with a UI thread whose timers run in real time on Qt's loop.
        context = std::make_unique<shell::PageContext>(shell::PageContext{
            page->fileDialogs, page->interaction, page->tasks, *ui, page->settings, page->translator, {}, {}});
        setAudioEnvironment({ui.get(), &systemWaveOut(), nullptr, nullptr, nullptr});
        startMidiDevices(*ui);
    }
    void TearDown() override
    {
        stopMidiDevices();
        setAudioEnvironment({});
    }
    std::unique_ptr<AudioMidiSettingsState> openPage()
    {
        return std::make_unique<AudioMidiSettingsState>(*context, AudioMidiDevices{midiIn(), midiOutputs(), bleMidi()});
    }
};

TEST_F(AudioMidiOnJack, TestNoteReachesAJackMidiPortAndEndsHalfASecondLater)
{
    MidiSink sink;
    ASSERT_TRUE(sink.ok());
    auto state = openPage();
    const auto& names = state->midiOutputs();
    ASSERT_NE(std::find(names.begin(), names.end(), sink.name()), names.end()) << "the sink is an output";
    state->setMidiOut(sink.name());
    state->testMidi();
    ASSERT_TRUE(test::runUntil([&] { return state->status().has_value(); }, 10'000));
    EXPECT_EQ(showText(*state->status(), page->translator), "Nota C4 u dërgua te " + sink.name() + ".");
    ASSERT_TRUE(test::runUntil([&] { return sink.events().size() >= 2; }, 5'000));
    const auto events = sink.events();
    EXPECT_EQ(events[0].bytes, (std::vector<std::uint8_t>{0x90, 0x3C, 0x64}));
    EXPECT_EQ(events[1].bytes, (std::vector<std::uint8_t>{0x80, 0x3C, 0x00}));
    // What follows is the closing port's silence on the 16 channels, controllers only.
    for (std::size_t i = 2; i < events.size(); ++i)
        EXPECT_EQ(events[i].bytes.at(0) & 0xF0, 0xB0) << i;
    // Half a second apart; a wide bound, as a loaded machine may run the timer late.
    const double gapMs = (events[1].frame - events[0].frame) * 1000.0 / 48000.0;
    EXPECT_GE(gapMs, 450.0);
    EXPECT_LE(gapMs, 3000.0);
    EXPECT_FALSE(page->settings.contains("midiOut")) << "a test saves nothing";
}

TEST_F(AudioMidiOnJack, TestTonePlaysA440HzSineAndFillsTheTable)
{
    const std::string listenerName = "tone-listen-" + std::to_string(::getpid());
    test::JackListener listener(listenerName.c_str());
    ASSERT_TRUE(listener.ok());
    measuredLatencyTable().clear();
    auto state = openPage();
    state->setAudioOut(listenerName);
    state->setBufferFrames(1024);
    state->setSampleRate(48000);
    state->setExclusiveAudio(false);
    listener.startRecording(48000 / 2);
    state->testSound();
    EXPECT_TRUE(state->testingSound());
    ASSERT_TRUE(test::runUntil([&] { return !state->testingSound(); }, 20'000));
    ASSERT_TRUE(test::runUntil([&] { return listener.finished(); }, 5'000));

    const std::string status = showText(*state->status(), page->translator);
    EXPECT_EQ(status.rfind("Tingulli i provës u luajt në " + listenerName +
                               ": 48000 Hz, 16 bit, buffer 1024. "
                               "Vonesa reale e matur: ",
                           0),
              0u)
        << status;
    EXPECT_NE(status.find("mënyra e përbashkët."), std::string::npos) << status;
    // Dropouts are the server's xruns, which a loaded machine's dummy driver has of its own: told only as many as
    // the listener heard, and none of the short reads of the output's own queue.
    if (const auto at = status.find("Pati "); at != std::string::npos)
        EXPECT_LE(std::stoi(status.substr(at + 5)), listener.xruns()) << status;
    else
        EXPECT_EQ(status.find("ndërprerje"), std::string::npos) << status;
    ASSERT_EQ(measuredLatencyTable().size(), 1u);
    EXPECT_NEAR(measuredLatencyTable().at({1024, 48000, false}), bufferBlocksLatencyMs(1024, 48000), 0.01);

    // The part of the recording that sounds on both sides (the listener's two ports are connected one after the
    // other, so on a loaded machine the left may sound a few cycles before the right): its peak and its rising zero
    // crossings.
    const auto left = listener.left();
    const auto right = listener.right();
    std::size_t first = 0;
    while (first < left.size() && first < right.size() && (left[first] == 0.0f || right[first] == 0.0f))
        ++first;
    ASSERT_LT(first + 4800, left.size()) << "a tenth of a second sounded";
    float peak = 0.0f;
    int crossings = 0;
    for (std::size_t i = first + 1; i < first + 4800; ++i) {
        peak = std::max(peak, std::abs(left[i]));
        crossings += left[i - 1] < 0.0f && left[i] >= 0.0f ? 1 : 0;
        EXPECT_EQ(left[i], right[i]);
    }
    EXPECT_NEAR(peak * 32768.0f, 6000.0f, 40.0f);
    EXPECT_NEAR(crossings, 44, 1) << "440 Hz over 0.1 s";
}

} // namespace
} // namespace brovane::devices

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::setenv("BROVANE_TEST_MODE", "1", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
