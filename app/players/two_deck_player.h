#pragma once
// The DJ decks: two songs decoded into memory and mixed through the sound card with a deck fader each and an
// equal-power crossfader (at the middle each deck plays at 0.7071 of its fader). Each song is resampled on the fly to
// the output's rate, so a 44.1 kHz song keeps its pitch at 48 kHz. The output opens when the first deck starts and
// closes when the last one stops or ends; one player for the whole program. Every call is the UI thread's except
// render(), which runs wherever the output renders (the render thread in the program): the decks' transport reaches
// it through a fixed ring of records, volumes and the crossfader through atomics, and what it plays comes back
// through atomics. The render side never waits and allocates nothing; the UI waits for one block at most, and only
// when the ring is full.
#include "app/devices/audio_output.h"
#include "app/shell/failure_text.h"
#include "app/shell/listeners.h"
#include "app/shell/task_runner.h"
#include "app/shell/text_params.h"
#include "app/shell/ui_thread.h"
#include "app/synth_model/synth_controls.h"
#include "platform/media.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brovane::players {

// A deck as the UI sees it. Position and playing follow what the render side has played once it has taken every
// command the UI sent; until then they are what the UI last asked for.
struct DjDeck {
    std::shared_ptr<const std::vector<float>> samples; // interleaved stereo
    int sampleRate = 48000;
    double position = 0.0; // frames, fractional
    bool playing = false;
    double volume = 0.8;
    bool loading = false;
    std::optional<std::string> title;
    // Why the deck's song did not load or the card refused it: a source text with its values.
    std::optional<shell::FailureText> error;
    // The error as the user reads it.
    std::string errorFor(const shell::Translator& translate) const;

    std::int64_t frames() const { return samples ? static_cast<std::int64_t>(samples->size() / 2) : 0; }
    double duration() const { return samples && sampleRate > 0 ? static_cast<double>(frames()) / sampleRate : 0.0; }
    // The frame `seconds` falls on, kept inside the song.
    double frameAt(double seconds) const;
};

// A decoded song made stereo: two channels as they are, one copied to both sides, more than two cut to the first two.
struct DeckAudio {
    int sampleRate = 0;
    std::vector<float> stereo;
};
DeckAudio stereoDeckAudio(const platform::DecodedAudio& audio);
// The file decoded (through the engine library when it has a decoder, else the program's own codecs) and made
// stereo. Throws with the decoder's text.
DeckAudio decodeDeckAudio(const std::filesystem::path& path);

// "2:05" for 125.7 seconds.
std::string formatMinutesSeconds(double seconds);

class TwoDeckPlayer : public synth_model::DjDeckLink {
  public:
    enum class Deck { A, B };
    using Decoder = std::function<DeckAudio(const std::filesystem::path&)>;
    // Opens the sound card at a rate; the program's audio output by default.
    using OutputOpener = std::function<std::shared_ptr<devices::AudioOutput>(int& rate)>;

    TwoDeckPlayer(shell::UiThread& ui, shell::TaskRunner& tasks, Decoder decode = {}, OutputOpener open = {});
    ~TwoDeckPlayer() override;
    TwoDeckPlayer(const TwoDeckPlayer&) = delete;
    TwoDeckPlayer& operator=(const TwoDeckPlayer&) = delete;

    // The program's one player, made on first use with the program's UI thread and tasks.
    static TwoDeckPlayer& shared(shell::UiThread& ui, shell::TaskRunner& tasks);

    // The deck as the render side last reported it (see DjDeck).
    const DjDeck& deck(Deck d);
    double crossfade() const { return m_crossfade; }
    bool visible() const { return m_visible; }
    int outputRate() const { return m_outputRate.load(std::memory_order_relaxed); }
    // The loudest sample of the deck in the last block rendered, after its gain.
    double peak(Deck d) const { return m_reports[index(d)].peak.load(std::memory_order_relaxed); }
    bool outputOpen() const { return m_output != nullptr; }
    const devices::AudioOutput* output() const { return m_output.get(); }

    void togglePlay(Deck d);
    void stopDeck(Deck d);
    void seek(Deck d, double seconds);
    // Opens the output while a deck plays, closes it when none does; an open output stays as it is while a deck
    // plays, whatever the settings say now. A card that refuses leaves the decks playing without sound, with the
    // card's words on them, until they stop; the next start tries the card again.
    void syncOutput();
    void setDeckVolume(Deck d, double volume);
    void setCrossfade(double x) override;
    void loadDeck(Deck d, const std::filesystem::path& path);
    void setVisible(bool visible);
    // Interleaved 16-bit stereo at `rate` (the output's rate by default). Called by one thread at a time: the
    // output's, or the UI's while the output renders on its timers or is closed.
    void render(std::int16_t* samples, std::size_t count, std::optional<int> rate = std::nullopt);
    // The synth's learned controls (synth_model::applySynthControl) reach the decks through these.
    void setDeckVolume(int deck, double volume) override { setDeckVolume(deck == 0 ? Deck::A : Deck::B, volume); }
    void toggleDeck(int deck) override { togglePlay(deck == 0 ? Deck::A : Deck::B); }

    [[nodiscard]] shell::Subscription subscribe(std::function<void()> listener)
    {
        return m_changes.subscribe(std::move(listener));
    }

    // How often the UI looks for a song that has ended on the render side.
    static constexpr std::chrono::milliseconds endWatchPeriod{50};
    // Every so many of those looks, a playing deck's listeners hear of its new position.
    static constexpr int positionTicksPerView = 4;

  private:
    // A deck's transport as the render side takes it: the song (kept alive by the UI until the render side has
    // moved past this record), whether it plays, and a new position when `seek` is set.
    struct DeckCommand {
        int deck = 0;
        const std::vector<float>* samples = nullptr;
        int sampleRate = 48000;
        bool playing = false;
        bool seek = false;
        double position = 0.0;
    };
    // One producer (the UI), one consumer (whoever renders); a fixed number of records.
    class CommandRing {
      public:
        static constexpr std::size_t capacity = 64;
        bool push(const DeckCommand& command);
        template <typename Take> std::size_t drain(Take&& take);
        bool empty() const { return m_head.load(std::memory_order_acquire) == m_tail.load(std::memory_order_acquire); }

      private:
        std::array<DeckCommand, capacity> m_records{};
        std::atomic<std::size_t> m_head{0};
        std::atomic<std::size_t> m_tail{0};
    };
    // The render side's own copy of a deck.
    struct Voice {
        const std::vector<float>* samples = nullptr;
        int sampleRate = 48000;
        double position = 0.0;
        bool playing = false;
    };
    // What the render side played, for the UI.
    struct Report {
        std::atomic<double> position{0.0};
        std::atomic<bool> playing{false};
        std::atomic<double> peak{0.0};
    };

    static std::size_t index(Deck d) { return d == Deck::A ? 0 : 1; }
    DjDeck& own(Deck d) { return d == Deck::A ? m_a : m_b; }
    void notify() { m_changes.notify(); }
    // Sends the deck's transport as the UI holds it now; `seek` sends its position too.
    void send(Deck d, bool seek);
    // Takes the UI's records into the voices; the renderer's side.
    void takeCommands();
    // The UI's view from the render side's reports, once it has taken all the UI sent; frees retired songs.
    void refresh();
    void watchForEnd();

    shell::UiThread& m_ui;
    shell::TaskRunner& m_tasks;
    Decoder m_decode;
    OutputOpener m_open;
    DjDeck m_a;
    DjDeck m_b;
    double m_crossfade = 0.5;
    bool m_visible = false;
    std::atomic<int> m_outputRate{48000};
    std::shared_ptr<devices::AudioOutput> m_output;
    // The output renders under it (on the render thread, trying it); the UI takes it to hand its records over
    // itself when no block is under way.
    devices::RenderGate m_gate = std::make_shared<std::recursive_mutex>();
    shell::UiThread::TimerId m_endWatch = 0;

    CommandRing m_commands;
    std::uint64_t m_sent = 0;                // UI side: records pushed
    int m_positionTicks = 0;                 // UI side: looks of the end watch since it started
    std::atomic<std::uint64_t> m_applied{0}; // render side: records taken, stored after the reports of their block
    // Songs the UI let go of, kept until the render side has taken the record that replaced them.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<const std::vector<float>>>> m_retired;
    std::array<std::atomic<double>, 2> m_volume{0.8, 0.8};
    std::atomic<double> m_crossfadeNow{0.5};
    std::array<Voice, 2> m_voices{};
    std::array<Report, 2> m_reports{};
    std::atomic<bool> m_ended{false}; // a song ran out and no deck plays
    shell::Listeners<> m_changes;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace brovane::players
