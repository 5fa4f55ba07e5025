// The decks on the render thread allocate and free nothing: while the UI starts, seeks, fades, turns the volumes
// and loads a new song over a playing one, every block is mixed and the songs the render side lets go of are freed
// by the UI. This program counts every allocation and free made off the test's own thread, so it runs on its own.
#include "app/devices/audio_output.h"
#include "app/devices/render_thread.h"
#include "app/devices/tests/audio_fakes.h"
#include "app/players/two_deck_player.h"

#include "testing/manual_ui_thread.h"
#include "testing/screens/inline_task_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "testing/allocation_hooks.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> frees{0};
thread_local bool onTestThread = false;
} // namespace

void brovaneNoteAllocation()
{
    if (counting.load(std::memory_order_relaxed) && !onTestThread)
        allocations.fetch_add(1, std::memory_order_relaxed);
}

void brovaneNoteFree()
{
    if (counting.load(std::memory_order_relaxed) && !onTestThread)
        frees.fetch_add(1, std::memory_order_relaxed);
}

namespace brovane::players {
namespace {

using namespace std::chrono_literals;
using Deck = TwoDeckPlayer::Deck;

TEST(DeckRenderAllocation, TheDecksRenderAndTakeTheUisCommandsWithoutAllocatingOrFreeing)
{
    onTestThread = true;
    testing::ManualUiThread ui;
    testing::InlineTaskRunner tasks;
    devices::test::PlayingWaveOut wave;
    devices::AudioEnvironment environment{&ui, &wave, nullptr, {}, {}};
    environment.renderThread = true;
    devices::setAudioEnvironment(std::move(environment));
    {
        TwoDeckPlayer player(
            ui, tasks,
            [](const std::filesystem::path& path) {
                DeckAudio audio;
                audio.sampleRate = 44100;
                audio.stereo.assign(2 * 44100 * 30, path.filename() == "a.wav" ? 0.25f : 0.5f);
                return audio;
            },
            [](int& rate) {
                rate = 48000;
                return devices::openAudioOutput(16, platform::kWaveMapper, 256, 48000);
            });
        player.loadDeck(Deck::A, "/songs/a.wav");
        player.loadDeck(Deck::B, "/songs/b.wav");
        player.togglePlay(Deck::A);
        player.togglePlay(Deck::B);
        ASSERT_TRUE(player.output()->onRenderThread());
        devices::RenderThread& thread = devices::RenderThread::shared();
        const auto passes = [&thread](std::uint64_t more) {
            const std::uint64_t until = thread.passes() + more;
            while (thread.passes() < until)
                std::this_thread::sleep_for(200us);
        };
        passes(5); // the thread's own start is behind it

        // The counters see what they must: an allocation and a free on another thread.
        counting = true;
        std::thread([] {
            void* volatile p = std::malloc(16);
            std::free(p);
        }).join();
        counting = false;
        ASSERT_GE(allocations.load(), 1);
        ASSERT_GE(frees.load(), 1);
        allocations = 0;
        frees = 0;

        const int writesBefore = wave.writes.load();
        counting = true;
        const auto end = std::chrono::steady_clock::now() + 300ms;
        int step = 0;
        while (std::chrono::steady_clock::now() < end) {
            player.seek(Deck::A, (step % 20) * 0.5);
            player.setCrossfade((step % 11) / 10.0);
            player.setDeckVolume(Deck::B, (step % 7) / 6.0);
            if (step % 25 == 12) {
                // Deck B paused and played again; the song under deck A replaced while deck B keeps playing.
                player.togglePlay(Deck::B);
                player.togglePlay(Deck::B);
                player.loadDeck(Deck::A, step % 50 == 12 ? "/songs/b.wav" : "/songs/a.wav");
                player.togglePlay(Deck::A);
            }
            ++step;
            std::this_thread::sleep_for(1ms);
        }
        passes(3);
        counting = false;
        EXPECT_EQ(allocations.load(), 0);
        EXPECT_EQ(frees.load(), 0);
        // 300 ms of 256-frame buffers: the decks played all along, and the songs went through the records.
        EXPECT_GT(wave.writes.load() - writesBefore, 40);
        EXPECT_GT(step, 50);
        EXPECT_TRUE(player.deck(Deck::A).playing);
        EXPECT_TRUE(player.deck(Deck::B).playing);
        player.stopDeck(Deck::A);
        player.stopDeck(Deck::B);
        EXPECT_FALSE(player.outputOpen());
    }
    devices::setAudioEnvironment({});
}

} // namespace
} // namespace brovane::players
