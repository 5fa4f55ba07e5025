// The DJ decks: the equal-power crossfader, resampling to the output's rate, a song's end closing the output, mono and
// six-channel songs, clipping, the learned controls, a song that does not decode, a card that refuses; and a peer
// that measures what the decks render.
#include "app/devices/render_thread.h"
#include "app/devices/tests/audio_fakes.h"
#include "app/players/audio_click.h"
#include "app/players/two_deck_player.h"
#include "app/shell/app_settings.h"
#include "app/shell/translator.h"

#include "testing/manual_ui_thread.h"
#include "testing/scratch_folder.h"
#include "testing/screens/inline_task_runner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <future>
#include <numbers>
#include <thread>

namespace brovane::players {
namespace {

using Deck = TwoDeckPlayer::Deck;

DeckAudio constant(float left, float right, std::size_t frames, int rate = 48000)
{
    DeckAudio audio;
    audio.sampleRate = rate;
    for (std::size_t f = 0; f < frames; ++f) {
        audio.stereo.push_back(left);
        audio.stereo.push_back(right);
    }
    return audio;
}

// Decks over a wave output that records, on a hand clock; songs "come" from a table by file name.
struct Decks {
    testing::ManualUiThread ui;
    testing::InlineTaskRunner tasks;
    devices::test::FakeWaveOut wave;
    devices::test::HandClock clock{ui};
    std::map<std::string, DeckAudio> songs;
    int opened = 0;
    std::unique_ptr<TwoDeckPlayer> player;

    Decks()
    {
        devices::setAudioEnvironment({&ui, &wave, &clock, {}, {}});
        player = std::make_unique<TwoDeckPlayer>(
            ui, tasks,
            [this](const std::filesystem::path& path) {
                const auto at = songs.find(path.filename().string());
                if (at == songs.end())
                    throw std::runtime_error("Formati audio nuk lexohet pa brovane_vst.dll");
                return at->second;
            },
            [this](int& rate) {
                ++opened;
                rate = 48000;
                return devices::openAudioOutput(16, platform::kWaveMapper, 512, 48000);
            });
    }
    ~Decks()
    {
        player.reset();
        devices::setAudioEnvironment({});
    }
    std::vector<std::int16_t> render(std::size_t frames, std::optional<int> rate = std::nullopt)
    {
        std::vector<std::int16_t> out(frames * 2);
        player->render(out.data(), out.size(), rate);
        return out;
    }
    // Loaded and playing; the output has pulled its first buffers on its own, so the deck starts over for the test.
    void loadAndPlay(Deck d, const std::string& name)
    {
        player->loadDeck(d, "/songs/" + name);
        player->togglePlay(d);
        player->seek(d, 0);
    }
};

TEST(TwoDeckPlayer, TheCrossfaderMixesWithEqualPowerAndLoudDecksClip)
{
    struct Case {
        double crossfade;
        bool a, b;
        int left;
    };
    // Deck A plays 0.5, deck B 0.25, both at full volume.
    const std::vector<Case> cases = {
        {0.0, false, true, 0},
        {1.0, true, false, 0},
        {0.0, true, true, static_cast<int>(std::lround(0.5 * 32767))},
        {0.5, true, false, static_cast<int>(std::lround(0.5 * std::cos(std::numbers::pi / 4) * 32767))},
        {0.5, true, true, static_cast<int>(std::lround(0.75 * std::cos(std::numbers::pi / 4) * 32767))},
    };
    for (const Case& c : cases) {
        Decks d;
        d.songs["a.wav"] = constant(0.5f, -0.5f, 10000);
        d.songs["b.wav"] = constant(0.25f, -0.25f, 10000);
        d.player->setCrossfade(c.crossfade);
        d.player->setDeckVolume(Deck::A, 1.0);
        d.player->setDeckVolume(Deck::B, 1.0);
        if (c.a)
            d.loadAndPlay(Deck::A, "a.wav");
        if (c.b)
            d.loadAndPlay(Deck::B, "b.wav");
        const auto out = d.render(256);
        EXPECT_EQ(out[0], c.left) << c.crossfade;
        EXPECT_EQ(out[1], -c.left) << c.crossfade;
    }
    Decks loud;
    loud.songs["full.wav"] = constant(1.0f, -1.0f, 100000);
    loud.player->setDeckVolume(Deck::A, 1.0);
    loud.player->setDeckVolume(Deck::B, 1.0);
    loud.loadAndPlay(Deck::A, "full.wav");
    loud.loadAndPlay(Deck::B, "full.wav");
    const auto out = loud.render(8);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32768);
    EXPECT_NEAR(loud.player->peak(Deck::A), std::cos(std::numbers::pi / 4), 1e-9);
}

TEST(TwoDeckPlayer, ASongAtAnotherRateIsResampledAndItsEndClosesTheOutput)
{
    Decks d;
    d.songs["cd.wav"] = constant(0.1f, 0.1f, 10000, 44100);
    d.loadAndPlay(Deck::A, "cd.wav");
    ASSERT_TRUE(d.player->outputOpen());
    d.render(512);
    EXPECT_NEAR(d.player->deck(Deck::A).position, 512 * 0.91875, 1e-9);

    d.player->seek(Deck::A, 9500 / 44100.0);
    d.render(1024); // past the last frame
    const DjDeck& deck = d.player->deck(Deck::A);
    EXPECT_FALSE(deck.playing);
    EXPECT_EQ(deck.position, 10000);
    EXPECT_TRUE(d.player->outputOpen()); // closed on a later turn, not inside the render
    d.ui.advance(TwoDeckPlayer::endWatchPeriod);
    EXPECT_FALSE(d.player->outputOpen());
    d.player->togglePlay(Deck::A); // from the start again (less what the new output pulled at once)
    EXPECT_TRUE(deck.playing);
    EXPECT_LT(deck.position, 4096 * 0.91875);
    EXPECT_EQ(d.opened, 2);
    d.player->stopDeck(Deck::A);
    EXPECT_FALSE(d.player->outputOpen());
    EXPECT_EQ(d.player->deck(Deck::A).duration(), 10000 / 44100.0);
}

TEST(TwoDeckPlayer, WhileADeckPlaysItsListenersHearOfItsPositionAndNotOnceItStops)
{
    Decks d;
    d.songs["long.wav"] = constant(0.1f, 0.1f, 48000 * 60, 48000);
    d.loadAndPlay(Deck::A, "long.wav");
    ASSERT_TRUE(d.player->deck(Deck::A).playing);
    std::vector<double> heard;
    const auto listening = d.player->subscribe([&] { heard.push_back(d.player->deck(Deck::A).position); });
    const auto view = TwoDeckPlayer::endWatchPeriod * TwoDeckPlayer::positionTicksPerView;
    for (int turn = 0; turn < 3; ++turn) {
        d.render(4800);
        d.ui.advance(view);
    }
    ASSERT_GE(heard.size(), 3u) << "a playing deck told its listeners nothing";
    EXPECT_GT(heard.back(), heard.front()) << "the position heard did not move";
    d.player->togglePlay(Deck::A);
    ASSERT_FALSE(d.player->deck(Deck::A).playing);
    heard.clear();
    d.ui.advance(view * 3);
    EXPECT_TRUE(heard.empty()) << "a paused deck still ticks";
}

TEST(TwoDeckPlayer, MonoAndSixChannelSongsBecomeStereo)
{
    const DeckAudio mono = stereoDeckAudio({22050, 1, {0.1f, 0.2f, 0.3f}});
    EXPECT_EQ(mono.stereo, (std::vector<float>{0.1f, 0.1f, 0.2f, 0.2f, 0.3f, 0.3f}));
    EXPECT_EQ(mono.sampleRate, 22050);
    const DeckAudio six = stereoDeckAudio({48000, 6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}});
    EXPECT_EQ(six.stereo, (std::vector<float>{1, 2, 7, 8}));
    EXPECT_THROW(stereoDeckAudio({48000, 0, {}}), std::runtime_error);
    EXPECT_EQ(formatMinutesSeconds(125.7), "2:05");
    EXPECT_EQ(formatMinutesSeconds(0), "0:00");
    EXPECT_EQ(formatMinutesSeconds(3600), "60:00");
}

TEST(TwoDeckPlayer, LearnedControlsBadSongsAndARefusingCard)
{
    Decks d;
    d.songs["one.wav"] = constant(0.1f, 0.1f, 48000);
    d.player->loadDeck(Deck::A, "/songs/one.wav");
    EXPECT_EQ(d.player->deck(Deck::A).title, "one.wav");
    EXPECT_TRUE(synth_model::applySynthControl("djPlayA", 127, d.player.get()));
    EXPECT_TRUE(d.player->deck(Deck::A).playing);
    synth_model::applySynthControl("djPlayA", 0, d.player.get()); // the button's release
    EXPECT_TRUE(d.player->deck(Deck::A).playing);
    synth_model::applySynthControl("djA", 127, d.player.get());
    EXPECT_EQ(d.player->deck(Deck::A).volume, 1.0);
    synth_model::applySynthControl("djCross", 0, d.player.get());
    EXPECT_EQ(d.player->crossfade(), 0.0);
    EXPECT_FALSE(synth_model::applySynthControl("volume", 3, d.player.get()));
    EXPECT_FALSE(synth_model::applySynthControl("djA", 3, nullptr));

    // A song that does not decode: its text, the song before kept (paused by the load).
    d.player->loadDeck(Deck::A, "/songs/broken.mp3");
    const DjDeck& a = d.player->deck(Deck::A);
    EXPECT_EQ(shell::filledText(a.error), "Formati audio nuk lexohet pa brovane_vst.dll");
    EXPECT_EQ(a.title, "one.wav");
    EXPECT_EQ(a.frames(), 48000);
    EXPECT_FALSE(a.playing);
    EXPECT_FALSE(d.player->outputOpen());

    // A card that refuses: the deck still plays, silent, and says why; the next start tries the card again.
    d.wave.refuseCode = 32;
    d.player->togglePlay(Deck::A);
    EXPECT_TRUE(a.playing);
    EXPECT_FALSE(d.player->outputOpen());
    const shell::Translator sq;
    const std::string shown = a.errorFor(sq);
    EXPECT_EQ(shown.rfind("Karta e zërit nuk e pranoi: ", 0), 0u) << shown;
    EXPECT_GT(shown.size(), std::string("Karta e zërit nuk e pranoi: ").size());
    d.wave.refuseCode = 0;
    d.songs["two.wav"] = constant(0.1f, 0.1f, 48000);
    d.player->loadDeck(Deck::B, "/songs/two.wav");
    d.player->togglePlay(Deck::B);
    EXPECT_TRUE(d.player->outputOpen());
    EXPECT_FALSE(a.error);
    d.player->stopDeck(Deck::A);
    d.player->stopDeck(Deck::B);
    EXPECT_FALSE(d.player->outputOpen());
}

TEST(TwoDeckPlayer, TheDecksShareOneOutputThatTheSettingsChooseWhenItOpens)
{
    testing::ScratchFolder folder;
    shell::AppSettings::resetShared(folder / "cilesimet.json");
    shell::AppSettings& settings = shell::AppSettings::shared();
    testing::ManualUiThread ui;
    testing::InlineTaskRunner tasks;
    devices::test::FakeWaveOut wave;
    wave.list = {std::string("Speakers"), std::string("USB Audio")};
    devices::test::HandClock clock{ui};
    devices::setAudioEnvironment({&ui, &wave, &clock, {}, {}});
    {
        TwoDeckPlayer player(ui, tasks, [](const std::filesystem::path&) { return constant(0.1f, 0.1f, 480000); });
        player.loadDeck(Deck::A, "/songs/a.wav");
        player.loadDeck(Deck::B, "/songs/b.wav");

        settings.set("audioOut", "USB Audio");
        settings.set("sampleRate", 44100);
        settings.set("bufferFrames", 1024);
        player.togglePlay(Deck::A);
        ASSERT_TRUE(player.outputOpen());
        const devices::AudioOutput* first = player.output();
        EXPECT_EQ(first->bufferFrames(), 1024);
        EXPECT_EQ(player.outputRate(), 44100);
        // Settings changed while a deck plays wait for the next opening.
        settings.set("bufferFrames", 2048);
        player.togglePlay(Deck::B);
        player.togglePlay(Deck::A);
        EXPECT_EQ(player.output(), first);
        EXPECT_EQ(first->bufferFrames(), 1024);
        player.togglePlay(Deck::B);
        EXPECT_FALSE(player.outputOpen());
        EXPECT_EQ(wave.openedIds, (std::vector<std::uint32_t>{1}));
        EXPECT_EQ(wave.closes, 1);

        // A device that is gone: the system's default.
        settings.set("audioOut", "Bluetooth");
        player.togglePlay(Deck::B);
        ASSERT_TRUE(player.outputOpen());
        EXPECT_EQ(player.output()->bufferFrames(), 2048);
        EXPECT_EQ(wave.openedIds.back(), platform::kWaveMapper);
        player.stopDeck(Deck::B);
        EXPECT_FALSE(player.outputOpen());
    }
    devices::setAudioEnvironment({});
}

// The decks on the program's render thread, over a device that plays in real time, with a UI thread that turns
// only when the test says so.
struct RenderedDecks {
    testing::ManualUiThread ui;
    testing::InlineTaskRunner tasks;
    devices::test::RealTimeWaveOut wave;
    std::map<std::string, DeckAudio> songs;
    std::unique_ptr<TwoDeckPlayer> player;

    RenderedDecks()
    {
        devices::AudioEnvironment environment{&ui, &wave, nullptr, {}, {}};
        environment.renderThread = true;
        devices::setAudioEnvironment(std::move(environment));
        player = std::make_unique<TwoDeckPlayer>(
            ui, tasks, [this](const std::filesystem::path& path) { return songs.at(path.filename().string()); },
            [](int& rate) {
                rate = 48000;
                return devices::openAudioOutput(16, platform::kWaveMapper, 512, 48000);
            });
    }
    ~RenderedDecks()
    {
        player.reset();
        devices::setAudioEnvironment({});
    }
    // Waits (on the wall clock, at most 10 s) until `done` holds.
    static bool waitFor(const std::function<bool()>& done)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

TEST(TwoDeckPlayerRendering, TheDecksPlayOnWhileTheUiThreadIsBusy)
{
    RenderedDecks d;
    d.songs["long.wav"] = constant(0.5f, -0.5f, 48000 * 20);
    d.player->loadDeck(Deck::A, "/songs/long.wav");
    d.player->togglePlay(Deck::A);
    ASSERT_TRUE(d.player->outputOpen());
    ASSERT_TRUE(d.player->output()->onRenderThread());
    ASSERT_TRUE(RenderedDecks::waitFor([&] { return d.wave.played.load() >= 4; }));

    // A screen that takes 200 ms to build, in a slot of the UI thread.
    const int playedBefore = d.wave.played.load();
    d.ui.post([] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
    EXPECT_EQ(d.ui.runPending(), 1);
    const int playedDuring = d.wave.played.load() - playedBefore;
    // 200 ms of 512-frame buffers at 48 kHz is 18.75 of them, more than the four queued when the sleep began: the
    // device played on from the render thread.
    EXPECT_GE(playedDuring, 10);
    EXPECT_EQ(d.wave.underruns.load(), 0);
    EXPECT_EQ(d.wave.silentBlocks.load(), 0);
    EXPECT_EQ(d.player->output()->underruns(), 0);
    EXPECT_GT(d.player->deck(Deck::A).position, 0.2 * 48000);
    EXPECT_GT(d.player->peak(Deck::A), 0.2);

    d.player->stopDeck(Deck::A);
    EXPECT_FALSE(d.player->outputOpen());
    EXPECT_EQ(d.player->deck(Deck::A).position, 0);
}

TEST(TwoDeckPlayerRendering, TheUisCommandsReachTheRenderThreadAndASongsEndClosesTheOutput)
{
    RenderedDecks d;
    d.songs["long.wav"] = constant(0.5f, 0.5f, 48000 * 20);
    d.songs["short.wav"] = constant(0.25f, 0.25f, 48000 / 4);
    d.songs["next.wav"] = constant(0.1f, 0.1f, 48000 * 20);
    d.player->loadDeck(Deck::A, "/songs/long.wav");
    d.player->togglePlay(Deck::A);
    ASSERT_TRUE(d.player->output()->onRenderThread());

    // A seek while it plays: the render side goes on from there.
    d.player->seek(Deck::A, 10.0);
    ASSERT_TRUE(RenderedDecks::waitFor([&] { return d.player->deck(Deck::A).position > 10.0 * 48000; }));
    EXPECT_LT(d.player->deck(Deck::A).position, 15.0 * 48000);
    // The crossfader all the way to B, where nothing plays: the device is given silence.
    d.player->setCrossfade(1.0);
    const int silentBefore = d.wave.silentBlocks.load();
    ASSERT_TRUE(RenderedDecks::waitFor([&] { return d.wave.silentBlocks.load() > silentBefore + 3; }));
    EXPECT_TRUE(d.player->deck(Deck::A).playing);
    d.player->setCrossfade(0.0);

    // A song loaded over the playing one: the old samples are let go of only once the render side has the new
    // song, and then by the UI.
    const std::weak_ptr<const std::vector<float>> old = d.player->deck(Deck::A).samples;
    d.player->loadDeck(Deck::A, "/songs/next.wav");
    EXPECT_FALSE(d.player->deck(Deck::A).playing);
    EXPECT_FALSE(d.player->outputOpen());
    EXPECT_TRUE(old.expired()); // the output closed, so nothing held it
    d.player->togglePlay(Deck::A);
    const std::weak_ptr<const std::vector<float>> playing = d.player->deck(Deck::A).samples;
    d.player->loadDeck(Deck::B, "/songs/short.wav");
    d.player->togglePlay(Deck::B);
    d.player->loadDeck(Deck::A, "/songs/long.wav"); // deck A is replaced while deck B keeps the output open
    ASSERT_TRUE(d.player->outputOpen());
    ASSERT_TRUE(RenderedDecks::waitFor([&] {
        d.player->deck(Deck::A);
        return playing.expired();
    }));

    // Deck B's quarter second runs out on the render thread; the UI's next look closes the output.
    ASSERT_TRUE(RenderedDecks::waitFor([&] { return !d.player->deck(Deck::B).playing; }));
    EXPECT_EQ(d.player->deck(Deck::B).position, 48000 / 4);
    EXPECT_TRUE(d.player->outputOpen());
    int changes = 0;
    const shell::Subscription watch = d.player->subscribe([&] { ++changes; });
    d.ui.advance(TwoDeckPlayer::endWatchPeriod);
    EXPECT_FALSE(d.player->outputOpen());
    EXPECT_GE(changes, 1);
    EXPECT_EQ(d.ui.activeTimers(), 0u);
}

// A card that stops asking for blocks: the UI's commands go on past what the ring holds, and the UI hands them over
// itself rather than wait for a block that never comes; a song it replaces meanwhile is let go of at once, not when
// the card plays again; once it does, the decks go on from what the UI asked last.
TEST(TwoDeckPlayerRendering, ACardThatHangsNeverHoldsUpTheUiNorTheSongsItReplaced)
{
    RenderedDecks d;
    d.songs["long.wav"] = constant(0.5f, 0.5f, 48000 * 20);
    d.songs["other.wav"] = constant(0.25f, 0.25f, 48000 * 20);
    d.player->loadDeck(Deck::A, "/songs/long.wav");
    d.player->loadDeck(Deck::B, "/songs/other.wav");
    d.player->togglePlay(Deck::A);
    d.player->togglePlay(Deck::B);
    ASSERT_TRUE(d.player->output()->onRenderThread());
    ASSERT_TRUE(RenderedDecks::waitFor([&] { return d.wave.played.load() >= 2; }));
    d.wave.stalled = true;
    // A few passes of the render thread fill the buffers that were free; after them no block is asked for.
    devices::RenderThread& thread = devices::RenderThread::shared();
    const std::uint64_t until = thread.passes() + 5;
    ASSERT_TRUE(RenderedDecks::waitFor([&] { return thread.passes() >= until; }));

    // Seeks as a dragged position slider makes them, three times what the ring holds, from a thread standing in
    // for the UI's.
    constexpr int seeks = 200;
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread ui([&] {
        for (int i = 1; i <= seeks; ++i)
            d.player->seek(Deck::A, i * 0.05);
        done.set_value();
    });
    const bool returned = finished.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the UI waited for the card";
    if (!returned)
        d.wave.stalled = false; // the card plays again, so that the waiting UI goes on and the test ends
    ui.join();
    const double last = seeks * 0.05 * 48000;
    EXPECT_DOUBLE_EQ(d.player->deck(Deck::A).position, last);
    EXPECT_TRUE(d.player->deck(Deck::A).playing);

    // Deck B's song loaded anew while deck A keeps the output open: the one it replaced is gone at once.
    const std::weak_ptr<const std::vector<float>> replaced = d.player->deck(Deck::B).samples;
    d.player->loadDeck(Deck::B, "/songs/other.wav");
    EXPECT_TRUE(d.player->outputOpen());
    EXPECT_TRUE(replaced.expired());
    EXPECT_FALSE(d.player->deck(Deck::B).playing);

    d.wave.stalled = false;
    ASSERT_TRUE(RenderedDecks::waitFor([&] { return d.player->deck(Deck::A).position > last; }));
    EXPECT_LT(d.player->deck(Deck::A).position, last + 5 * 48000);
    EXPECT_EQ(d.player->deck(Deck::B).position, 0);
    d.player->stopDeck(Deck::A);
    EXPECT_FALSE(d.player->outputOpen());
}

// A 16-bit WAV of interleaved samples.
void writeWav(const std::filesystem::path& file, const std::vector<std::int16_t>& samples, int rate, int channels)
{
    std::ofstream out(file, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(static_cast<std::uint16_t>(channels));
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate * channels * 2));
    u16(static_cast<std::uint16_t>(channels * 2));
    u16(16);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

std::string soxStat(const std::filesystem::path& file)
{
    const std::string command = "sox '" + file.string() + "' -n stat 2>&1";
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            text += buffer;
        pclose(pipe);
    }
    return text;
}

double statValue(const std::string& stat, const std::string& name)
{
    const auto at = stat.find(name);
    if (at == std::string::npos)
        return -1;
    return std::stod(stat.substr(stat.find(':', at) + 1));
}

TEST(TwoDeckPlayerPeer, AFileAt44kHzKeepsItsPitchThroughTheDecksAt48kHz)
{
    if (std::system("command -v sox > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox is not installed (scripts/install-deps.sh)";
    testing::ScratchFolder folder;
    // One second of a mono 1 kHz sine at 44.1 kHz, read by the program's own decoder.
    std::vector<std::int16_t> sine(44100);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<std::int16_t>(std::lround(16000 * std::sin(2 * std::numbers::pi * 1000.0 * i / 44100)));
    writeWav(folder / "sine.wav", sine, 44100, 1);
    const DeckAudio decoded = decodeDeckAudio(folder / "sine.wav");
    ASSERT_EQ(decoded.sampleRate, 44100);
    ASSERT_EQ(decoded.stereo.size(), 2 * 44100u);

    Decks d;
    d.songs["sine.wav"] = decoded;
    d.player->setDeckVolume(Deck::A, 1.0);
    d.player->setCrossfade(0.0);
    d.loadAndPlay(Deck::A, "sine.wav");
    // The left side alone: sox reads the frames of a stereo file as one stream.
    std::vector<std::int16_t> rendered;
    while (d.player->deck(Deck::A).playing) {
        const auto block = d.render(512, 48000);
        for (std::size_t i = 0; i < block.size(); i += 2)
            rendered.push_back(block[i]);
    }
    writeWav(folder / "decks.wav", rendered, 48000, 1);
    const std::string stat = soxStat(folder / "decks.wav");
    const double frequency = statValue(stat, "Rough   frequency");
    EXPECT_NEAR(frequency, 1000.0, 10.0) << stat;
    EXPECT_NEAR(statValue(stat, "Length (seconds)"), 1.0, 0.02) << stat;
}

TEST(TwoDeckPlayerPeer, TheClickSoundsPeakAtNineTenths)
{
    if (std::system("command -v sox > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox is not installed (scripts/install-deps.sh)";
    testing::ScratchFolder folder;
    for (int sound : {0, 1, 2}) {
        const ClickSounds sounds = renderClickSounds(48000, sound);
        std::vector<std::int16_t> samples;
        for (double v : sounds.accent)
            samples.push_back(static_cast<std::int16_t>(std::lround(v * 32767)));
        writeWav(folder / "click.wav", samples, 48000, 1);
        const std::string stat = soxStat(folder / "click.wav");
        // The peak may be the lowest sample as well as the highest.
        const double peak = std::max(statValue(stat, "Maximum amplitude"), -statValue(stat, "Minimum amplitude"));
        EXPECT_NEAR(peak, 0.9, 0.001) << sound << "\n" << stat;
    }
}

} // namespace
} // namespace brovane::players
