#include "app/players/two_deck_player.h"

#include "app/devices/engine_binding.h"
#include "app/shell/app_settings.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>

namespace brovane::players {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCardRefused = "Karta e zërit nuk e pranoi: {@e}";

std::shared_ptr<devices::AudioOutput> openProgramOutput(int& rate)
{
    const devices::AudioOutputChoice choice = devices::audioOutputChoice(shell::AppSettings::shared());
    rate = choice.rate;
    return devices::openAudioOutput(choice.bits, choice.device, choice.frames, choice.rate);
}

} // namespace

std::string DjDeck::errorFor(const shell::Translator& translate) const
{
    return error ? translate(error->source, error->params) : std::string();
}

double DjDeck::frameAt(double seconds) const
{
    return std::clamp(seconds * sampleRate, 0.0, static_cast<double>(frames()));
}

DeckAudio stereoDeckAudio(const platform::DecodedAudio& audio)
{
    if (audio.channels < 1 || audio.sampleRate < 1)
        throw std::runtime_error("Skedari s'ka zë që mund të luhet.");
    DeckAudio out;
    out.sampleRate = audio.sampleRate;
    const std::size_t channels = static_cast<std::size_t>(audio.channels);
    const std::size_t frames = audio.samples.size() / channels;
    out.stereo.resize(frames * 2);
    for (std::size_t f = 0; f < frames; ++f) {
        const float left = audio.samples[f * channels];
        out.stereo[2 * f] = left;
        out.stereo[2 * f + 1] = channels == 1 ? left : audio.samples[f * channels + 1];
    }
    return out;
}

DeckAudio decodeDeckAudio(const fs::path& path)
{
    if (std::optional<platform::DecodedAudio> audio = devices::engineDecodeAudio(path))
        return stereoDeckAudio(*audio);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("Skedari nuk u hap.");
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::optional<platform::DecodedAudio> audio = platform::decodeAudioBytes(bytes.data(), bytes.size());
    if (!audio)
        throw std::runtime_error("Formati audio nuk lexohet pa brovane_vst.dll");
    return stereoDeckAudio(*audio);
}

std::string formatMinutesSeconds(double seconds)
{
    const auto whole = static_cast<long long>(std::max(0.0, seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

TwoDeckPlayer::TwoDeckPlayer(shell::UiThread& ui, shell::TaskRunner& tasks, Decoder decode, OutputOpener open)
    : m_ui(ui), m_tasks(tasks), m_decode(decode ? std::move(decode) : Decoder(decodeDeckAudio)),
      m_open(open ? std::move(open) : OutputOpener(openProgramOutput))
{
}

TwoDeckPlayer::~TwoDeckPlayer()
{
    // The program's own player outlives its UI thread; the audio environment lets go of that thread first, so a
    // timer is cancelled only while the UI thread is still the one the audio runs with.
    if (m_endWatch != 0 && devices::audioEnvironment().ui == &m_ui)
        m_ui.cancel(m_endWatch);
    // Once closed nothing renders: the songs the render side may hold go with the player.
    if (std::shared_ptr<devices::AudioOutput> output = std::move(m_output))
        output->close();
}

TwoDeckPlayer& TwoDeckPlayer::shared(shell::UiThread& ui, shell::TaskRunner& tasks)
{
    static TwoDeckPlayer player(ui, tasks);
    return player;
}

bool TwoDeckPlayer::CommandRing::push(const DeckCommand& command)
{
    const std::size_t head = m_head.load(std::memory_order_relaxed);
    if (head - m_tail.load(std::memory_order_acquire) >= capacity)
        return false;
    m_records[head % capacity] = command;
    m_head.store(head + 1, std::memory_order_release);
    return true;
}

template <typename Take> std::size_t TwoDeckPlayer::CommandRing::drain(Take&& take)
{
    const std::size_t head = m_head.load(std::memory_order_acquire);
    std::size_t tail = m_tail.load(std::memory_order_relaxed);
    const std::size_t count = head - tail;
    for (; tail != head; ++tail) {
        take(m_records[tail % capacity]);
        m_tail.store(tail + 1, std::memory_order_release);
    }
    return count;
}

void TwoDeckPlayer::send(Deck d, bool seek)
{
    const DjDeck& deck = own(d);
    const DeckCommand command{
        static_cast<int>(index(d)), deck.samples.get(), deck.sampleRate, deck.playing, seek, deck.position};
    // Nothing renders while the output is closed or rides the UI's own timers: the UI takes its records itself.
    if (!m_output || !m_output->onRenderThread()) {
        while (!m_commands.push(command))
            takeCommands();
        ++m_sent;
        takeCommands();
        return;
    }
    // The render side takes the ring before each block, and renders only under the gate. Between two blocks, or
    // while a card has stopped asking for them, the UI takes the records itself under that gate, so a song it
    // replaced is let go of at once and a full ring never waits for a block that does not come; a block under
    // way keeps the gate for that block at most.
    while (!m_commands.push(command)) {
        const std::lock_guard lock(*m_gate);
        takeCommands();
    }
    ++m_sent;
    if (const std::unique_lock lock(*m_gate, std::try_to_lock); lock)
        takeCommands();
}

void TwoDeckPlayer::takeCommands()
{
    const std::size_t taken = m_commands.drain([this](const DeckCommand& command) {
        Voice& voice = m_voices[static_cast<std::size_t>(command.deck)];
        voice.samples = command.samples;
        voice.sampleRate = command.sampleRate;
        voice.playing = command.playing && command.samples != nullptr;
        if (command.seek)
            voice.position = command.position;
        Report& report = m_reports[static_cast<std::size_t>(command.deck)];
        report.position.store(voice.position, std::memory_order_relaxed);
        report.playing.store(voice.playing, std::memory_order_relaxed);
    });
    if (taken > 0)
        m_applied.fetch_add(taken, std::memory_order_release);
}

void TwoDeckPlayer::refresh()
{
    const std::uint64_t applied = m_applied.load(std::memory_order_acquire);
    std::erase_if(m_retired, [applied](const auto& retired) { return retired.first <= applied; });
    if (applied != m_sent)
        return; // the render side has not yet taken what the UI asked for: the UI's own view stands
    for (Deck d : {Deck::A, Deck::B}) {
        DjDeck& deck = own(d);
        const Report& report = m_reports[index(d)];
        deck.position = report.position.load(std::memory_order_relaxed);
        deck.playing = report.playing.load(std::memory_order_relaxed);
    }
}

const DjDeck& TwoDeckPlayer::deck(Deck d)
{
    refresh();
    return own(d);
}

void TwoDeckPlayer::togglePlay(Deck d)
{
    refresh();
    DjDeck& deck = own(d);
    if (!deck.samples)
        return;
    const bool fromStart = deck.position >= static_cast<double>(deck.frames());
    if (fromStart)
        deck.position = 0;
    deck.playing = !deck.playing;
    if (deck.playing)
        deck.error.reset();
    send(d, fromStart);
    syncOutput();
    notify();
}

void TwoDeckPlayer::stopDeck(Deck d)
{
    refresh();
    DjDeck& deck = own(d);
    deck.playing = false;
    deck.position = 0;
    send(d, true);
    syncOutput();
    notify();
}

void TwoDeckPlayer::seek(Deck d, double seconds)
{
    refresh();
    DjDeck& deck = own(d);
    deck.position = deck.frameAt(seconds);
    send(d, true);
    notify();
}

void TwoDeckPlayer::syncOutput()
{
    refresh();
    const bool anyPlaying = m_a.playing || m_b.playing;
    if (anyPlaying && !m_output) {
        try {
            int rate = m_outputRate;
            std::shared_ptr<devices::AudioOutput> output = m_open(rate);
            m_outputRate = rate;
            // Whatever the UI sent is the voices' before the first block; from here on the renderer takes it.
            takeCommands();
            m_ended = false;
            m_output = output;
            output->start([this](std::int16_t* samples, std::size_t count) { render(samples, count); }, m_gate);
            watchForEnd();
        }
        catch (const std::exception& e) {
            if (m_output) {
                m_output->close();
                m_output.reset();
            }
            // The decks keep playing, silent, until stopped; the next start tries the card again. The panel
            // shows the card's words on the decks that play.
            for (DjDeck* deck : {&m_a, &m_b})
                if (deck->playing) {
                    deck->error = shell::FailureText{kCardRefused, shell::nestedText("e", shell::userErrorSource(e))};
                }
        }
    }
    else if (!anyPlaying && m_output) {
        std::shared_ptr<devices::AudioOutput> output = std::move(m_output);
        // After close() no block runs: the UI is the renderer again and takes what is still in the ring.
        output->close();
        takeCommands();
        if (m_endWatch != 0)
            m_ui.cancel(m_endWatch);
        m_endWatch = 0;
        refresh();
    }
    // A refusal is news only while its deck plays without a card.
    for (DjDeck* deck : {&m_a, &m_b})
        if (deck->error && deck->error->source == kCardRefused && (m_output || !deck->playing))
            deck->error.reset();
}

void TwoDeckPlayer::watchForEnd()
{
    if (m_endWatch != 0)
        return;
    // The render side only raises a flag when the last playing song runs out; closing the output is the UI's.
    m_endWatch = m_ui.startRepeating(endWatchPeriod, [this, alive = std::weak_ptr<int>(m_alive)] {
        // A record still on its way may start a deck again: the end is looked at once the render side has it.
        if (alive.expired())
            return;
        if (!m_ended.load() || m_applied.load(std::memory_order_acquire) != m_sent) {
            // While a deck plays, the views follow its time and position a few times a second.
            if (++m_positionTicks % positionTicksPerView == 0 && (m_a.playing || m_b.playing))
                notify();
            return;
        }
        m_ended = false;
        refresh();
        syncOutput();
        notify();
    });
}

void TwoDeckPlayer::setDeckVolume(Deck d, double volume)
{
    own(d).volume = std::clamp(volume, 0.0, 1.0);
    m_volume[index(d)].store(own(d).volume, std::memory_order_relaxed);
    notify();
}

void TwoDeckPlayer::setCrossfade(double x)
{
    m_crossfade = std::clamp(x, 0.0, 1.0);
    m_crossfadeNow.store(m_crossfade, std::memory_order_relaxed);
    notify();
}

void TwoDeckPlayer::setVisible(bool visible)
{
    m_visible = visible;
    notify();
}

void TwoDeckPlayer::loadDeck(Deck d, const fs::path& path)
{
    refresh();
    DjDeck& deck = own(d);
    deck.playing = false;
    send(d, false);
    syncOutput();
    notify();
    deck.loading = true;
    deck.error.reset();
    notify();
    const auto alive = std::weak_ptr<int>(m_alive);
    shell::runTask<DeckAudio>(
        m_tasks, [decode = m_decode, path](const shell::ProgressReport&) { return decode(path); }, {},
        [this, alive, d, path](shell::TaskResult<DeckAudio> result) {
            if (alive.expired())
                return;
            refresh();
            DjDeck& target = own(d);
            try {
                DeckAudio audio = std::move(result.get());
                // The song before stays alive until the render side has taken the record that replaces it.
                if (target.samples)
                    m_retired.emplace_back(m_sent + 1, std::move(target.samples));
                target.samples = std::make_shared<const std::vector<float>>(std::move(audio.stereo));
                target.sampleRate = audio.sampleRate;
                target.title = path.filename().string();
                target.position = 0;
                target.playing = false;
                send(d, true);
            }
            catch (const std::exception& e) {
                // The song before stays.
                target.error = shell::userErrorSource(e);
            }
            target.loading = false;
            syncOutput();
            notify();
        });
}

void TwoDeckPlayer::render(std::int16_t* samples, std::size_t count, std::optional<int> rate)
{
    takeCommands();
    const double r = rate.value_or(m_outputRate.load(std::memory_order_relaxed));
    const double angle = m_crossfadeNow.load(std::memory_order_relaxed) * std::numbers::pi / 2;
    const std::array<double, 2> gains = {m_volume[0].load(std::memory_order_relaxed) * std::cos(angle),
                                         m_volume[1].load(std::memory_order_relaxed) * std::sin(angle)};
    std::array<double, 2> peaks{0.0, 0.0};
    bool ended = false;
    // The block is mixed a piece at a time in a fixed array: nothing here allocates, whatever the block's size.
    constexpr std::size_t pieceFrames = 256;
    std::array<double, 2 * pieceFrames> mix{};
    const std::size_t frames = count / 2;
    for (std::size_t first = 0; first < frames; first += pieceFrames) {
        const std::size_t n = std::min(pieceFrames, frames - first);
        std::fill_n(mix.begin(), 2 * n, 0.0);
        for (std::size_t v = 0; v < m_voices.size(); ++v) {
            Voice& voice = m_voices[v];
            if (!voice.playing || voice.samples == nullptr)
                continue;
            const std::vector<float>& s = *voice.samples;
            const auto last = static_cast<std::int64_t>(s.size() / 2);
            const double step = voice.sampleRate / r;
            const double gain = gains[v];
            double p = voice.position;
            for (std::size_t k = 0; k < n; ++k) {
                const auto i = static_cast<std::int64_t>(std::floor(p));
                if (i + 1 >= last) {
                    voice.playing = false;
                    p = static_cast<double>(last);
                    ended = true;
                    break;
                }
                const double t = p - static_cast<double>(i);
                const auto at = static_cast<std::size_t>(2 * i);
                const double left = s[at] + (s[at + 2] - s[at]) * t;
                const double right = s[at + 1] + (s[at + 3] - s[at + 1]) * t;
                mix[2 * k] += left * gain;
                mix[2 * k + 1] += right * gain;
                peaks[v] = std::max(peaks[v], std::max(std::abs(left), std::abs(right)) * gain);
                p += step;
            }
            voice.position = p;
        }
        std::int16_t* out = samples + 2 * first;
        for (std::size_t i = 0; i < 2 * n; ++i)
            out[i] = static_cast<std::int16_t>(std::clamp(std::round(mix[i] * 32767.0), -32768.0, 32767.0));
    }
    if (count % 2 == 1)
        samples[count - 1] = 0;
    for (std::size_t v = 0; v < m_voices.size(); ++v) {
        m_reports[v].position.store(m_voices[v].position, std::memory_order_relaxed);
        m_reports[v].playing.store(m_voices[v].playing, std::memory_order_relaxed);
        m_reports[v].peak.store(peaks[v], std::memory_order_relaxed);
    }
    if (ended && !m_voices[0].playing && !m_voices[1].playing)
        m_ended = true;
}

} // namespace brovane::players
