#include "app/players/audio_click.h"

#include "app/devices/audio_output.h"
#include "app/shell/app_modes.h"
#include "app/shell/app_settings.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <random>

namespace brovane::players {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr std::chrono::milliseconds kIdleClose{20000};

struct ActiveClick {
    const ClickSound* sound;
    std::size_t index;
};

struct ClickModule {
    std::optional<double> volume;
    std::optional<int> sound;
    std::shared_ptr<devices::AudioOutput> output;
    int rate = 0;
    ClickSounds sounds;
    std::vector<ActiveClick> active;
    shell::UiThread::TimerId idleTimer = 0;
    // The output may mix on the render thread: the volume, the sounds and the clicks under way change while this
    // is held, and the mix only tries it.
    std::shared_ptr<std::recursive_mutex> gate = std::make_shared<std::recursive_mutex>();
};

ClickModule& module()
{
    static ClickModule state;
    return state;
}

std::size_t sampleCount(int rate, double lengthMs)
{
    return static_cast<std::size_t>(std::max(0.0, std::round(lengthMs * rate / 1000.0)));
}

// u in [-1, 1) from the generator's top 53 bits: the same sequence with every standard library.
double uniformNoise(std::mt19937_64& generator)
{
    const double x = static_cast<double>(generator() >> 11) * 0x1.0p-53;
    return 2.0 * x - 1.0;
}

void cancelIdleTimer()
{
    ClickModule& state = module();
    if (state.idleTimer != 0) {
        if (shell::UiThread* ui = devices::audioEnvironment().ui)
            ui->cancel(state.idleTimer);
        state.idleTimer = 0;
    }
}

} // namespace

ClickSound renderWoodClick(int rate, double frequency, double lengthMs)
{
    ClickSound out(sampleCount(rate, lengthMs));
    std::mt19937_64 generator(7);
    double lowPass = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        double tone = std::exp(-70.0 * t) * std::sin(kTwoPi * frequency * t) +
                      0.45 * std::exp(-110.0 * t) * std::sin(kTwoPi * 2.57 * frequency * t) +
                      0.2 * std::exp(-160.0 * t) * std::sin(kTwoPi * 4.1 * frequency * t);
        const double u = uniformNoise(generator);
        lowPass += (u - lowPass) * 0.35;
        tone += (u - lowPass) * std::exp(-900.0 * t) * 0.6;
        const double attack = std::min(1.0, static_cast<double>(i) / (0.0004 * rate));
        out[i] = tone * attack * 0.62;
    }
    return out;
}

ClickSound renderMetronomeClick(int rate, double frequency, double lengthMs)
{
    ClickSound out(sampleCount(rate, lengthMs));
    std::mt19937_64 generator(11);
    double previous = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double u = uniformNoise(generator);
        const double value = (u - previous) * std::exp(-1400.0 * t) * 0.7 +
                             std::sin(kTwoPi * frequency * t) * std::exp(-140.0 * t) * 0.75;
        const double attack = std::min(1.0, static_cast<double>(i) / (0.0002 * rate));
        out[i] = value * attack;
        previous = u;
    }
    return out;
}

ClickSound renderBeep(int rate, double frequency, double lengthMs)
{
    ClickSound out(sampleCount(rate, lengthMs));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double attack = std::min(1.0, static_cast<double>(i) / (0.0008 * rate));
        out[i] = attack * std::exp(-90.0 * t) *
                 (0.8 * std::sin(kTwoPi * frequency * t) + 0.2 * std::sin(kTwoPi * 2.01 * frequency * t));
    }
    return out;
}

void normalizeClick(ClickSound& sound)
{
    double peak = 0.0;
    for (double v : sound)
        peak = std::max(peak, std::abs(v));
    if (peak == 0.0)
        return;
    for (double& v : sound)
        v = v / peak * 0.9;
}

ClickSounds renderClickSounds(int rate, int sound)
{
    ClickSounds out;
    if (sound == 0) {
        out.accent = renderWoodClick(rate, 1250.0, 70.0);
        out.normal = renderWoodClick(rate, 880.0, 60.0);
    }
    else if (sound == 1) {
        out.accent = renderMetronomeClick(rate, 3200.0, 35.0);
        out.normal = renderMetronomeClick(rate, 2300.0, 30.0);
    }
    else {
        out.accent = renderBeep(rate, 1760.0, 60.0);
        out.normal = renderBeep(rate, 1320.0, 45.0);
    }
    normalizeClick(out.accent);
    normalizeClick(out.normal);
    return out;
}

double metronomeVolume()
{
    ClickModule& state = module();
    if (!state.volume)
        state.volume = std::clamp(shell::AppSettings::shared().getReal("metronomeVolume"), 0.0, 1.0);
    return *state.volume;
}

void setMetronomeVolume(double volume)
{
    ClickModule& state = module();
    const std::lock_guard held(*state.gate);
    state.volume = std::clamp(volume, 0.0, 1.0);
}

int metronomeSound()
{
    ClickModule& state = module();
    if (!state.sound)
        state.sound =
            static_cast<int>(std::clamp<std::int64_t>(shell::AppSettings::shared().getInt("metronomeSound"), 0, 2));
    return *state.sound;
}

void setMetronomeSound(int sound)
{
    ClickModule& state = module();
    const std::lock_guard held(*state.gate);
    state.sound = std::clamp(sound, 0, 2);
    if (state.output) {
        // The clicks under way point into the sounds they started with.
        state.active.clear();
        state.sounds = renderClickSounds(state.rate, *state.sound);
    }
}

bool clickAudioEnabled()
{
    if (!shell::testModeEnabled())
        return true;
    return std::getenv("BROVANE_CLICK_AUDIO") != nullptr;
}

void ensureClickOutput()
{
    ClickModule& state = module();
    if (state.output)
        return;
    const devices::AudioOutputChoice choice = devices::audioOutputChoice(shell::AppSettings::shared());
    state.rate = choice.rate;
    state.sounds = renderClickSounds(choice.rate, metronomeSound());
    // The volume is read from the settings here, so the render callback only ever reads the value kept.
    metronomeVolume();
    std::shared_ptr<devices::AudioOutput> output =
        devices::openAudioOutput(choice.bits, choice.device, choice.frames, choice.rate);
    output->start(mixClicks, state.gate);
    state.output = std::move(output);
}

bool playAudioClick(bool accent)
{
    if (!clickAudioEnabled())
        return false;
    try {
        ensureClickOutput();
    }
    catch (const std::exception&) {
        // The caller clicks through MIDI this time; the next click tries the card again.
        return false;
    }
    ClickModule& state = module();
    {
        const std::lock_guard held(*state.gate);
        state.active.push_back({accent ? &state.sounds.accent : &state.sounds.normal, 0});
    }
    cancelIdleTimer();
    if (shell::UiThread* ui = devices::audioEnvironment().ui)
        state.idleTimer = ui->startOneShot(kIdleClose, [] {
            module().idleTimer = 0;
            closeClickOutput();
        });
    return true;
}

void closeClickOutput()
{
    ClickModule& state = module();
    cancelIdleTimer();
    if (std::shared_ptr<devices::AudioOutput> output = std::move(state.output))
        output->close();
    state.active.clear();
}

bool clickOutputOpen()
{
    return module().output != nullptr;
}

void mixClicks(std::int16_t* samples, std::size_t count)
{
    ClickModule& state = module();
    std::fill(samples, samples + count, std::int16_t{0});
    const std::size_t frames = count / 2;
    const double volume = metronomeVolume();
    for (std::size_t c = state.active.size(); c-- > 0;) {
        ActiveClick& click = state.active[c];
        const ClickSound& sound = *click.sound;
        const double scale = (click.sound == &state.sounds.accent ? 1.0 : 0.7) * volume * 32767.0;
        const std::size_t n = std::min(frames, sound.size() - click.index);
        for (std::size_t k = 0; k < n; ++k) {
            const double v = std::round(samples[2 * k] + sound[click.index + k] * scale);
            const auto clamped = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
            samples[2 * k] = clamped;
            samples[2 * k + 1] = clamped;
        }
        click.index += n;
        if (click.index >= sound.size())
            state.active.erase(state.active.begin() + static_cast<std::ptrdiff_t>(c));
    }
}

} // namespace brovane::players
