#pragma once
// The DJ decks: two songs decoded into memory and mixed through the sound card with a deck fader each and an
// equal-power crossfader (at the middle each deck plays at 0.7071 of its fader). Each song is resampled on the fly to
// the output's rate, so a 44.1 kHz song keeps its pitch at 48 kHz. The output opens when the first deck starts and
// closes when the last one stops or ends; one player for the whole program. UI thread only, the render callback
// included (the output's refill runs there).
#include "app/devices/audio_output.h"
#include "app/shell/listeners.h"
#include "app/shell/task_runner.h"
#include "app/shell/translate.h"
#include "app/shell/ui_thread.h"
#include "app/synth_model/synth_controls.h"
#include "platform/media.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brovane::players {

struct DjDeck {
    std::shared_ptr<const std::vector<float>> samples; // interleaved stereo
    int sampleRate = 48000;
    double position = 0.0; // frames, fractional
    bool playing = false;
    double volume = 0.8;
    bool loading = false;
    std::optional<std::string> title;
    std::optional<std::string> errorText; // Albanian, for the panel to translate with {e} = errorDetail
    std::string errorDetail;
    // The error as the user reads it.
    std::string errorFor(const shell::Translator& translate) const;

    std::int64_t frames() const { return samples ? static_cast<std::int64_t>(samples->size() / 2) : 0; }
    double duration() const { return samples && sampleRate > 0 ? static_cast<double>(frames()) / sampleRate : 0.0; }
    void seek(double seconds);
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

    DjDeck& deck(Deck d) { return d == Deck::A ? m_a : m_b; }
    const DjDeck& deck(Deck d) const { return d == Deck::A ? m_a : m_b; }
    double crossfade() const { return m_crossfade; }
    bool visible() const { return m_visible; }
    int outputRate() const { return m_outputRate; }
    double peak(Deck d) const { return d == Deck::A ? m_peakA : m_peakB; }
    bool outputOpen() const { return m_output != nullptr; }
    const devices::AudioOutput* output() const { return m_output.get(); }

    void togglePlay(Deck d);
    void stopDeck(Deck d);
    // Opens the output while a deck plays, closes it when none does; an open output stays as it is while a deck
    // plays, whatever the settings say now. A card that refuses leaves the decks playing without sound, with the
    // card's words on them, until they stop; the next start tries the card again.
    void syncOutput();
    void setDeckVolume(Deck d, double volume);
    void setCrossfade(double x) override;
    void loadDeck(Deck d, const std::filesystem::path& path);
    void setVisible(bool visible);
    // Interleaved 16-bit stereo at `rate` (the output's rate by default).
    void render(std::int16_t* samples, std::size_t count, std::optional<int> rate = std::nullopt);
    // The synth's learned controls (synth_model::applySynthControl) reach the decks through these.
    void setDeckVolume(int deck, double volume) override { setDeckVolume(deck == 0 ? Deck::A : Deck::B, volume); }
    void toggleDeck(int deck) override { togglePlay(deck == 0 ? Deck::A : Deck::B); }

    [[nodiscard]] shell::Subscription subscribe(std::function<void()> listener)
    {
        return m_changes.subscribe(std::move(listener));
    }

  private:
    void notify() { m_changes.notify(); }

    shell::UiThread& m_ui;
    shell::TaskRunner& m_tasks;
    Decoder m_decode;
    OutputOpener m_open;
    DjDeck m_a;
    DjDeck m_b;
    double m_crossfade = 0.5;
    bool m_visible = false;
    int m_outputRate = 48000;
    double m_peakA = 0.0;
    double m_peakB = 0.0;
    std::shared_ptr<devices::AudioOutput> m_output;
    std::vector<double> m_mix;
    bool m_endScheduled = false;
    shell::Listeners<> m_changes;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace brovane::players
