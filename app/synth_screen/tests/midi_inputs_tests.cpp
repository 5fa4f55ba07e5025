// The window's MIDI inputs alone, over ports of the test's own.
#include "app/synth_screen/midi_inputs.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace brovane::synth_screen {
namespace {

using Message = std::vector<int>;

// Backing state for the fake MIDI ports, keyed by port name. A port has an entry in listeners from
// its open until its link is closed, so a test delivers a message by calling that entry.
struct Ports {
    std::vector<std::string> names;
    std::set<std::string> failing;
    // Looked up on each portShared() call, so a test may change it while links are open.
    std::set<std::string> shared;
    std::map<std::string, synth_window::MidiMessageListener> listeners;
    // Adds up over the whole test and is not reset by a reopen.
    std::map<std::string, int> closes;
};

// Keeps a reference to Ports, so the links must go before the fixture does. The destructor does
// not close: a count in closes comes from an explicit close(), and a second call would count
// again.
class FakeLink final : public synth_window::MidiInputLink {
  public:
    FakeLink(Ports& ports, std::string name) : m_ports(ports), m_name(std::move(name)) {}
    void close() override
    {
        ++m_ports.closes[m_name];
        m_ports.listeners.erase(m_name);
    }
    bool portShared() const override { return m_ports.shared.contains(m_name); }

  private:
    Ports& m_ports;
    std::string m_name;
};

struct MidiInputsTest : ::testing::Test {
    testing::PageContextFixture fx;
    Ports ports;
    std::vector<Message> played;
    std::vector<Message> breath;

    std::unique_ptr<MidiInputs> make()
    {
        MidiInputs::Links links;
        links.names = [this] { return ports.names; };
        links.open = [this](int position,
                            synth_window::MidiMessageListener listener) -> synth_window::MidiInputLinkPtr {
            // The position indexes names as it stands at the moment of opening. Names must differ,
            // as a repeated one would overwrite the earlier listener.
            const std::string name = ports.names.at(static_cast<std::size_t>(position));
            // Thrown before the listener is stored, so a port that fails leaves neither a listener
            // nor a link behind.
            if (ports.failing.contains(name))
                throw std::runtime_error("busy");
            ports.listeners[name] = std::move(listener);
            return std::make_unique<FakeLink>(ports, name);
        };
        links.played = [this](const Message& m) { played.push_back(m); };
        links.breath = [this](const Message& m) { breath.push_back(m); };
        return std::make_unique<MidiInputs>(fx.context, std::move(links));
    }
};

TEST_F(MidiInputsTest, TheChosenInputOrEveryInputThatOpens)
{
    ports.names = {"A", "B", "C"};
    ports.failing = {"B"};
    auto inputs = make();
    struct Case {
        const char* chosen;
        std::optional<std::string> name;
        std::size_t open;
    };
    // An empty, "*" or unknown choice opens every port that can be opened: B throws and is passed
    // over, which leaves A and C, hence the count of 2 in the shown name. Choosing B itself gives
    // no name and does not fall back to the others.
    for (const Case& c : {Case{"", "2 hyrje (A, C)", 2}, Case{"*", "2 hyrje (A, C)", 2},
                          Case{"gone", "2 hyrje (A, C)", 2}, Case{"C", "C", 1}, Case{"B", std::nullopt, 0}}) {
        fx.settings.set("midiIn", c.chosen);
        inputs->reopen();
        EXPECT_EQ(inputs->openCount(), c.open) << c.chosen;
        EXPECT_EQ(inputs->shownName(), c.name) << c.chosen;
        inputs->drop();
        EXPECT_EQ(inputs->openCount(), 0u);
        EXPECT_FALSE(inputs->name());
        // Listeners are erased in FakeLink::close() alone, so an empty map shows that drop()
        // closed each link.
        EXPECT_TRUE(ports.listeners.empty()) << c.chosen;
    }
    // No inputs at all, or no way to open one: nothing opens and nothing fails.
    ports.names.clear();
    fx.settings.set("midiIn", "*");
    inputs->reopen();
    EXPECT_EQ(inputs->openCount(), 0u);
    // None of the link functions is set here, so reopen() has to cope without calling them.
    MidiInputs without(fx.context, {});
    without.reopen();
    EXPECT_EQ(without.openCount(), 0u);
}

TEST_F(MidiInputsTest, ABreathControllerListensOnTheOtherInputsAlone)
{
    ports.names = {"Keys", "Wind", "Pad"};
    fx.settings.set("midiIn", "Keys");
    fx.settings.set("synthControllers", shell::Json::parse(R"({"source":"cc2","breath":{"volume":80}})"));
    auto inputs = make();
    inputs->reopen();
    // One played input, Keys, plus Wind and Pad opened for breath.
    ASSERT_EQ(inputs->openCount(), 3u);
    ports.listeners["Keys"]({0x90, 60, 100});
    ports.listeners["Wind"]({0xB0, 2, 90});
    EXPECT_EQ(played, (std::vector<Message>{{0x90, 60, 100}}));
    EXPECT_EQ(breath, (std::vector<Message>{{0xB0, 2, 90}}));

    // Opened once: a second call while they are open adds none.
    inputs->openBreathController();
    EXPECT_EQ(inputs->openCount(), 3u);
    EXPECT_FALSE(inputs->anyShared());
    ports.shared = {"Pad"};
    EXPECT_TRUE(inputs->anyShared());

    inputs.reset();
    // Destroying the inputs closes each link exactly once, the played one as well as the breath
    // ones.
    EXPECT_EQ(ports.closes, (std::map<std::string, int>{{"Keys", 1}, {"Pad", 1}, {"Wind", 1}}));

    // Without a breath response, or with every input open as played ones, no breath input opens.
    fx.settings.set("synthControllers", shell::Json::parse(R"({"source":"off"})"));
    auto plain = make();
    plain->reopen();
    // The chosen input is still Keys, and with the source off Wind and Pad stay closed.
    EXPECT_EQ(plain->openCount(), 1u);
    fx.settings.set("synthControllers", shell::Json::parse(R"({"source":"cc2","breath":{"volume":80}})"));
    fx.settings.set("midiIn", "*");
    plain->close();
    plain->reopen();
    EXPECT_EQ(plain->openCount(), 3u);
    // Still holds the message from Wind above, which would spoil the emptiness check below.
    breath.clear();
    for (const auto& [name, listener] : ports.listeners)
        listener({0xB0, 2, 1});
    EXPECT_TRUE(breath.empty());
}

} // namespace
} // namespace brovane::synth_screen
