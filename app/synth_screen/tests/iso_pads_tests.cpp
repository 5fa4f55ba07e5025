// The iso pads alone, over a hand-clocked UI thread and links that record what the pads ask of the window.
#include "app/synth_screen/iso_pads.h"
#include "testing/manual_ui_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <vector>

namespace brovane::synth_screen {
namespace {

using Message = std::vector<int>;

struct IsoPadsTest : ::testing::Test {
    testing::ManualUiThread uiThread;
    std::shared_ptr<bool> mounted = std::make_shared<bool>(true);
    std::vector<Message> emitted;
    std::vector<int> prepared; // the part of each channel preparation
    std::set<int> playable{0};
    int current = 0;
    int changes = 0;
    std::vector<double> levels;

    std::unique_ptr<IsoPads> make()
    {
        IsoPads::Links links;
        links.emit = [this](const Message& m) { emitted.push_back(m); };
        links.change = [this](const std::function<void()>& change) {
            ++changes;
            change();
        };
        links.prepareChannel = [this](int part) { prepared.push_back(part); };
        links.partPlayable = [this](int part) { return playable.contains(part); };
        links.currentPart = [this] { return current; };
        links.levelChanged = [this](double level) { levels.push_back(level); };
        return std::make_unique<IsoPads>(uiThread, mounted, std::move(links));
    }
};

Message on(int note, int pc)
{
    return {0x9E, note, 100, pc + 10};
}
Message off(int note, int pc)
{
    return {0x8E, note, 0, pc + 10};
}

TEST_F(IsoPadsTest, PadsSoundOnTheIsoChannelAndPrepareItOnlyForTheFirstPad)
{
    auto pads = make();
    // The Lower (the pads' part) has no sound: the current part lends its own.
    current = 4;
    pads->toggle(2);
    EXPECT_EQ(prepared, (std::vector<int>{4}));
    pads->toggle(7);
    EXPECT_EQ(pads->preparations(), 1);
    EXPECT_EQ(emitted, (std::vector<Message>{on(50, 2), on(55, 7)}));
    EXPECT_EQ(pads->held(), (std::set<int>{2, 7}));

    pads->toggle(2);
    EXPECT_EQ(emitted.back(), off(50, 2));
    EXPECT_EQ(changes, 3);

    // Outside a pitch class nothing happens at all.
    for (const int outside : {-1, 12, 99}) {
        pads->toggle(outside);
        pads->pointer(outside, true);
    }
    EXPECT_EQ(emitted.size(), 3u);
    EXPECT_EQ(changes, 3);

    // A playable own part is the source; the octave is clamped and the held pad moves to it.
    playable.insert(12);
    emitted.clear();
    pads->setSource(std::nullopt, 9);
    EXPECT_EQ(pads->octave(), 7);
    EXPECT_EQ(prepared.back(), 12);
    EXPECT_EQ(emitted, (std::vector<Message>{off(55, 7), on(103, 7)}));
    pads->setSource(13, -4); // no such part: the part stays
    EXPECT_EQ(pads->part(), 12);
    EXPECT_EQ(pads->octave(), 0);
    EXPECT_EQ(pads->noteFor(11), 23);
}

TEST_F(IsoPadsTest, WithoutHoldAPadSoundsOnlyWhilePressed)
{
    auto pads = make();
    pads->pointer(4, true); // hold is on: the pointer alone does nothing
    EXPECT_TRUE(emitted.empty());

    pads->toggle(1);
    pads->toggle(9);
    emitted.clear();
    pads->setOptions(false, std::nullopt, std::nullopt);
    EXPECT_FALSE(pads->hold());
    EXPECT_FALSE(pads->anyHeld());
    EXPECT_EQ(emitted, (std::vector<Message>{off(49, 1), off(57, 9)}));

    emitted.clear();
    pads->pointer(4, true);
    pads->pointer(4, true);
    EXPECT_EQ(pads->held(), (std::set<int>{4}));
    pads->pointer(4, false);
    pads->pointer(4, false);
    EXPECT_FALSE(pads->anyHeld());
    EXPECT_EQ(emitted, (std::vector<Message>{on(52, 4), off(52, 4)}));
}

TEST_F(IsoPadsTest, TheLoopReplaysHeldPadsUntilStoppedOrTheWindowIsGone)
{
    auto pads = make();
    pads->setOptions(std::nullopt, true, 0.1);
    EXPECT_DOUBLE_EQ(pads->loopSeconds(), 0.5);
    uiThread.advance(std::chrono::seconds(1)); // nothing held: nothing to replay
    EXPECT_EQ(pads->loopCount(), 0);

    pads->toggle(0);
    emitted.clear();
    uiThread.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(pads->loopCount(), 1);
    EXPECT_EQ(emitted, (std::vector<Message>{off(48, 0), on(48, 0)}));
    EXPECT_EQ(pads->preparations(), 2); // a replay prepares the channel again

    *mounted = false;
    uiThread.advance(std::chrono::seconds(2));
    EXPECT_EQ(pads->loopCount(), 1);
    *mounted = true;

    pads->setOptions(std::nullopt, false, std::nullopt);
    EXPECT_EQ(uiThread.activeTimers(), 0u);
    pads->setOptions(std::nullopt, true, 120.0);
    EXPECT_DOUBLE_EQ(pads->loopSeconds(), 60.0);
    EXPECT_EQ(uiThread.activeTimers(), 1u);
    pads.reset();
    EXPECT_EQ(uiThread.activeTimers(), 0u);
}

TEST_F(IsoPadsTest, TheLevelIsClampedAndHandedOn)
{
    auto pads = make();
    for (const auto& [given, kept] : std::vector<std::pair<double, double>>{{0.3, 0.3}, {-1.0, 0.0}, {2.0, 1.0}}) {
        pads->setVolume(given);
        EXPECT_DOUBLE_EQ(pads->volume(), kept);
        EXPECT_DOUBLE_EQ(levels.back(), kept);
    }
}

TEST_F(IsoPadsTest, APerformanceMapRoundTripsAndReadsLeniently)
{
    auto pads = make();
    playable.insert(3);
    pads->setSource(3, 5);
    pads->setVolume(0.25);
    pads->setOptions(false, true, 2.5);
    pads->pointer(6, true);
    nlohmann::ordered_json written = nlohmann::ordered_json::object();
    pads->writeTo(written);

    auto other = make();
    emitted.clear();
    other->readFrom(written);
    EXPECT_TRUE(emitted.empty()); // reading sounds nothing
    EXPECT_EQ(other->held(), (std::set<int>{6}));
    EXPECT_EQ(other->part(), 3);
    EXPECT_EQ(other->octave(), 5);
    EXPECT_DOUBLE_EQ(other->volume(), 0.25);
    EXPECT_FALSE(other->hold());
    EXPECT_TRUE(other->loop());
    EXPECT_DOUBLE_EQ(other->loopSeconds(), 2.5);
    EXPECT_EQ(uiThread.activeTimers(), 2u); // both loops run
    nlohmann::ordered_json again = nlohmann::ordered_json::object();
    other->writeTo(again);
    EXPECT_EQ(again, written);

    // Values of the wrong kind or out of range: the defaults or the nearest bound.
    const auto odd = nlohmann::ordered_json::parse(R"({"isoPads":[3,-1,12,"4",2.5,11],"isoPart":40,"isoOct":-2.7,
        "isoVol":"loud","isoHold":0,"isoLoop":"yes","isoLoopSec":0.01})");
    other->readFrom(odd);
    EXPECT_EQ(other->held(), (std::set<int>{3, 11}));
    EXPECT_EQ(other->part(), 12);
    EXPECT_EQ(other->octave(), 0);
    EXPECT_DOUBLE_EQ(other->volume(), 0.8);
    EXPECT_TRUE(other->hold());
    EXPECT_FALSE(other->loop());
    EXPECT_DOUBLE_EQ(other->loopSeconds(), 0.5);
    EXPECT_EQ(uiThread.activeTimers(), 1u); // its loop stopped
}

} // namespace
} // namespace brovane::synth_screen
