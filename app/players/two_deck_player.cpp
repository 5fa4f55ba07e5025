#include "app/players/two_deck_player.h"

#include "app/devices/engine_binding.h"
#include "app/shell/app_settings.h"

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

constexpr const char* kCardRefused = "Karta e zërit nuk e pranoi: {e}";

std::shared_ptr<devices::AudioOutput> openProgramOutput(int& rate)
{
    const devices::AudioOutputChoice choice = devices::audioOutputChoice(shell::AppSettings::shared());
    rate = choice.rate;
    return devices::openAudioOutput(choice.bits, choice.device, choice.frames, choice.rate);
}

} // namespace

std::string DjDeck::errorFor(const shell::Translator& translate) const
{
    return errorText ? translate(*errorText, {{"e", errorDetail}}) : std::string();
}

void DjDeck::seek(double seconds)
{
    position = std::clamp(seconds * sampleRate, 0.0, static_cast<double>(frames()));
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
    if (std::shared_ptr<devices::AudioOutput> output = std::move(m_output))
        output->close();
}

TwoDeckPlayer& TwoDeckPlayer::shared(shell::UiThread& ui, shell::TaskRunner& tasks)
{
    static TwoDeckPlayer player(ui, tasks);
    return player;
}

void TwoDeckPlayer::togglePlay(Deck d)
{
    DjDeck& deck = this->deck(d);
    if (!deck.samples)
        return;
    if (deck.position >= static_cast<double>(deck.frames()))
        deck.position = 0;
    deck.playing = !deck.playing;
    if (deck.playing)
        deck.errorText.reset();
    syncOutput();
    notify();
}

void TwoDeckPlayer::stopDeck(Deck d)
{
    DjDeck& deck = this->deck(d);
    deck.playing = false;
    deck.position = 0;
    syncOutput();
    notify();
}

void TwoDeckPlayer::syncOutput()
{
    const bool anyPlaying = m_a.playing || m_b.playing;
    if (anyPlaying && !m_output) {
        try {
            int rate = m_outputRate;
            std::shared_ptr<devices::AudioOutput> output = m_open(rate);
            m_outputRate = rate;
            output->start([this](std::int16_t* samples, std::size_t count) { render(samples, count); });
            m_output = std::move(output);
        }
        catch (const std::exception& e) {
            // The decks keep playing, silent, until stopped; the next start tries the card again. The panel
            // shows the card's words on the decks that play.
            for (DjDeck* deck : {&m_a, &m_b})
                if (deck->playing) {
                    deck->errorText = kCardRefused;
                    deck->errorDetail = e.what();
                }
        }
    }
    else if (!anyPlaying && m_output) {
        std::shared_ptr<devices::AudioOutput> output = std::move(m_output);
        output->close();
    }
    // A refusal is news only while its deck plays without a card.
    for (DjDeck* deck : {&m_a, &m_b})
        if (deck->errorText == kCardRefused && (m_output || !deck->playing))
            deck->errorText.reset();
}

void TwoDeckPlayer::setDeckVolume(Deck d, double volume)
{
    deck(d).volume = std::clamp(volume, 0.0, 1.0);
    notify();
}

void TwoDeckPlayer::setCrossfade(double x)
{
    m_crossfade = std::clamp(x, 0.0, 1.0);
    notify();
}

void TwoDeckPlayer::setVisible(bool visible)
{
    m_visible = visible;
    notify();
}

void TwoDeckPlayer::loadDeck(Deck d, const fs::path& path)
{
    DjDeck& deck = this->deck(d);
    deck.playing = false;
    syncOutput();
    notify();
    deck.loading = true;
    deck.errorText.reset();
    notify();
    const auto alive = std::weak_ptr<int>(m_alive);
    shell::runTask<DeckAudio>(
        m_tasks, [decode = m_decode, path](const shell::ProgressReport&) { return decode(path); }, {},
        [this, alive, d, path](shell::TaskResult<DeckAudio> result) {
            if (alive.expired())
                return;
            DjDeck& target = this->deck(d);
            try {
                DeckAudio audio = std::move(result.get());
                target.samples = std::make_shared<const std::vector<float>>(std::move(audio.stereo));
                target.sampleRate = audio.sampleRate;
                target.title = path.filename().string();
                target.position = 0;
                target.playing = false;
            }
            catch (const std::exception& e) {
                // The song before stays.
                target.errorText = e.what();
                target.errorDetail.clear();
            }
            target.loading = false;
            syncOutput();
            notify();
        });
}

void TwoDeckPlayer::render(std::int16_t* samples, std::size_t count, std::optional<int> rate)
{
    const double r = rate.value_or(m_outputRate);
    m_mix.assign(count, 0.0);
    const std::size_t frames = count / 2;
    bool ended = false;
    const auto play = [&](DjDeck& deck, double gain, double& peak) {
        peak = 0.0;
        if (!deck.playing || !deck.samples)
            return;
        const std::vector<float>& s = *deck.samples;
        const std::int64_t last = deck.frames();
        const double step = deck.sampleRate / r;
        double p = deck.position;
        for (std::size_t k = 0; k < frames; ++k) {
            const auto i = static_cast<std::int64_t>(std::floor(p));
            if (i + 1 >= last) {
                deck.playing = false;
                p = static_cast<double>(last);
                ended = true;
                break;
            }
            const double t = p - static_cast<double>(i);
            const auto at = static_cast<std::size_t>(2 * i);
            const double left = s[at] + (s[at + 2] - s[at]) * t;
            const double right = s[at + 1] + (s[at + 3] - s[at + 1]) * t;
            m_mix[2 * k] += left * gain;
            m_mix[2 * k + 1] += right * gain;
            peak = std::max(peak, std::max(std::abs(left), std::abs(right)) * gain);
            p += step;
        }
        deck.position = p;
    };
    const double angle = m_crossfade * std::numbers::pi / 2;
    play(m_a, m_a.volume * std::cos(angle), m_peakA);
    play(m_b, m_b.volume * std::sin(angle), m_peakB);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::int16_t>(std::clamp(std::round(m_mix[i] * 32767.0), -32768.0, 32767.0));
    if (ended && !m_a.playing && !m_b.playing && !m_endScheduled) {
        // Not from inside the output's own callback: its close waits for a later turn.
        m_endScheduled = true;
        m_ui.post([this, alive = std::weak_ptr<int>(m_alive)] {
            if (alive.expired())
                return;
            m_endScheduled = false;
            syncOutput();
            notify();
        });
    }
}

} // namespace brovane::players
