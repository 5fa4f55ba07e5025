// The ear comparison into a JACK MIDI port of the test through the shared output: Tab while A plays lands on the
// next bar, where the notes A left sounding end first and B's sound, volume and expression follow, in that order
// and never at an earlier server frame.
#include "app/devices/midi_outputs.h"
#include "app/players/ear_compare_state.h"
#include "app/players/tests/ear_compare_test_styles.h"
#include "app/players/tests/jack_midi_sink.h"
#include "app/shell/translator.h"
#include "app/shell/ui/qt_ui_thread.h"
#include "platform/midi/midi_system.h"
#include "testing/screens/inline_task_runner.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace brovane::players {
namespace {

using namespace std::chrono_literals;
using test::Bytes;

// Where each message stands in `received`, each found after the one before; the size for one not found.
std::vector<std::size_t> placesInOrder(const std::vector<Bytes>& received, const std::vector<Bytes>& messages)
{
    std::vector<std::size_t> places;
    auto from = received.begin();
    for (const Bytes& message : messages) {
        from = std::find(from, received.end(), message);
        places.push_back(static_cast<std::size_t>(from - received.begin()));
        if (from != received.end())
            ++from;
    }
    return places;
}

// Runs the event loop until the messages have arrived in this order, for at most five seconds.
bool waitFor(const test::MidiSink& sink, const std::vector<Bytes>& messages)
{
    for (int wait = 0; wait < 500; ++wait) {
        QEventLoop loop;
        QTimer::singleShot(10ms, &loop, &QEventLoop::quit);
        loop.exec();
        const std::vector<Bytes> received = sink.received();
        if (placesInOrder(received, messages).back() < received.size())
            return true;
    }
    return false;
}

TEST(EarCompareJack, TabLandsOnTheNextBarWithTheNoteOffsThenBsSound)
{
    test::MidiSink sink("earcomparesink");
    if (!sink.running())
        GTEST_SKIP() << "no JACK server (scripts/test.sh starts one)";
    shell::QtUiThread ui;
    testing::InlineTaskRunner tasks;
    shell::Translator translate;
    devices::MidiOutputs outputs({&platform::midi::systemMidi(), &ui, [&sink] { return sink.name(); }, 0ms});
    EarCompareDevices d;
    d.acquireOutput = [&outputs]() -> std::unique_ptr<devices::MidiOutPort> {
        return outputs.acquireSharedMidiOutput();
    };
    auto [a, b] = test::versions();
    StyleList listA{"SET A", "Pa4X", {}, nullptr};
    StyleList listB{"SET B", "Pa4X", {}, nullptr};
    for (auto& [list, style] : {std::pair{&listA, &a}, std::pair{&listB, &b}}) {
        StyleListEntry entry;
        entry.name = style->name;
        *entry.playable = *style;
        list->entries.push_back(std::move(entry));
    }
    EarCompareScreenState state(ui, tasks, translate, {listA, listB, std::nullopt, nullptr}, std::move(d));
    state.onOpen();
    state.changeTempo(EarCompareScreenState::kMaxTempo); // a bar in 800 ms
    state.startPlayback(std::nullopt);
    ASSERT_TRUE(state.playing()) << state.message().value_or("");
    ASSERT_TRUE(waitFor(sink, {{0x98, 48, 100}})) << "A's bass";
    const std::size_t before = sink.received().size();
    ASSERT_TRUE(state.onKey('\t', false, false));
    ASSERT_TRUE(state.player()->switchTick());
    EXPECT_EQ(*state.player()->switchTick() % state.player()->barLength(), 0);
    // The bass is the one note A leaves sounding at the bar line; B's set-up is on the bass's channel (9).
    const std::vector<Bytes> switched{{0x88, 48, 0}, {0xB8, 0, 121}, {0xB8, 32, 2},
                                      {0xC8, 34},    {0xB8, 7, 90},  {0xB8, 11, 127}};
    ASSERT_TRUE(waitFor(sink, switched)) << "the switch";
    EXPECT_EQ(state.player()->side(), AbSide::b);
    state.onClose();

    const std::vector<Bytes> received = sink.received();
    const std::vector<std::uint32_t> frames = sink.receivedFrames();
    ASSERT_EQ(received.size(), frames.size());
    const std::vector<Bytes> after(received.begin() + static_cast<std::ptrdiff_t>(before), received.end());
    std::vector<std::size_t> places = placesInOrder(after, switched);
    ASSERT_LT(places.back(), after.size());
    for (std::size_t& place : places)
        place += before;
    // Nothing of B's set-up before the note-off, and nothing arrives at an earlier frame than what it follows.
    EXPECT_EQ(std::find(received.begin() + static_cast<std::ptrdiff_t>(before),
                        received.begin() + static_cast<std::ptrdiff_t>(places.front()), switched[3]),
              received.begin() + static_cast<std::ptrdiff_t>(places.front()));
    EXPECT_TRUE(std::is_sorted(frames.begin(), frames.end()));
    EXPECT_LE(frames[before], frames[places.front()]);
}

} // namespace
} // namespace brovane::players
