#include "app/players/player_lease.h"

#include "testing/list_midi_port.h"
#include "testing/manual_ui_thread.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace brovane::players {
namespace {

formats::MidiFile oneNote()
{
    formats::MidiFile file;
    file.division = 96;
    formats::MidiTrack track;
    track.events.push_back({0, 0x90, {60, 100}});
    track.events.push_back({48, 0x80, {60, 0}});
    file.tracks.push_back(track);
    return file;
}

TEST(PlayerLease, TakesTheOutputOnceAndGivesItBackSilencedOnRelease)
{
    testing::ManualUiThread ui;
    std::vector<devices::MidiMessage> sent;
    std::vector<bool> held;
    int opened = 0;
    PlayerLease lease([&] {
        ++opened;
        return std::make_unique<testing::LeaseListMidiPort>(sent, held);
    });
    EXPECT_FALSE(lease.leased());
    for (int round = 0; round < 2; ++round) {
        lease.stopPlayer();
        lease.hold(std::make_unique<MidiPlayer>(ui, lease.output(), oneNote(), 120.0)).play();
        EXPECT_TRUE(lease.playing());
    }
    EXPECT_EQ(opened, 1) << "a second player plays through the lease already held";
    EXPECT_EQ(held, std::vector<bool>{true});

    EXPECT_EQ(lease.release(), std::nullopt);
    EXPECT_FALSE(lease.leased());
    EXPECT_EQ(lease.player(), nullptr);
    EXPECT_EQ(held, std::vector<bool>{false});
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back()[0] & 0xF0, 0xB0) << "the panic of the stopped player ends what was sent";
}

TEST(PlayerLease, AnOutputThatCannotBeTakenLeavesNothingHeld)
{
    PlayerLease refused([]() -> std::unique_ptr<devices::MidiOutPort> { throw std::runtime_error("zënë"); });
    EXPECT_THROW(refused.output(), std::runtime_error);
    EXPECT_FALSE(refused.leased());
    PlayerLease empty([] { return std::unique_ptr<devices::MidiOutPort>(); });
    EXPECT_THROW(empty.output(), std::runtime_error);
    EXPECT_FALSE(empty.leased());
    EXPECT_EQ(empty.release(), std::nullopt);
}

} // namespace
} // namespace brovane::players
