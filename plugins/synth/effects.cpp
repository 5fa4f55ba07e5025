#include "plugins/synth/effects.h"

#include <algorithm>
#include <cmath>

namespace brovane::plugins::synth {

namespace {

constexpr double combMs[8] = {25.3, 26.9, 28.9, 30.7, 32.2, 33.8, 35.3, 36.7};
constexpr double allpassMs[4] = {12.6, 10.0, 7.7, 5.1};
constexpr double stereoSpreadMs = 0.53;

void resizeLine(std::vector<float>& buffer, std::uint64_t& index, double ms, double rate)
{
    const auto length = std::max<std::size_t>(8, static_cast<std::size_t>(ms * rate / 1000.0));
    buffer.assign(length, 0.0f);
    if (index >= length)
        index = 0;
}

void advance(std::uint64_t& index, std::size_t length)
{
    if (++index >= length)
        index = 0;
}

} // namespace

void EffectRack::prepare(double rate)
{
    sampleRate = rate;
    for (int c = 0; c < 2; ++c) {
        const double offset = stereoSpreadMs * c;
        for (int k = 0; k < 8; ++k)
            resizeLine(combs[c][k].buffer, combs[c][k].index, combMs[k] + offset, rate);
        for (int k = 0; k < 4; ++k)
            resizeLine(allpasses[c][k].buffer, allpasses[c][k].index, allpassMs[k] + offset, rate);
    }
    const auto delayLength = static_cast<std::size_t>(2 * rate) + 4;
    delayA.assign(delayLength, 0.0f);
    delayB.assign(delayLength, 0.0f);
    chorusLine.assign(static_cast<std::size_t>(0.05 * rate) + 4, 0.0f);
    delayWrite = 0;
    chorusWrite = 0;
}

void EffectRack::clearReverb()
{
    for (auto& channel : combs) {
        for (CombFilter& comb : channel) {
            std::fill(comb.buffer.begin(), comb.buffer.end(), 0.0f);
            comb.filterStore = 0;
        }
    }
    for (auto& channel : allpasses) {
        for (AllpassFilter& allpass : channel)
            std::fill(allpass.buffer.begin(), allpass.buffer.end(), 0.0f);
    }
}

void EffectRack::clearDelay()
{
    std::fill(delayA.begin(), delayA.end(), 0.0f);
    std::fill(delayB.begin(), delayB.end(), 0.0f);
}

void EffectRack::clearChorus()
{
    std::fill(chorusLine.begin(), chorusLine.end(), 0.0f);
}

void EffectRack::processReverb(const float* bus, float* left, float* right, int frames, float level, float size)
{
    if (combs[0][0].buffer.empty())
        return;
    const float feedback = size * 0.28f + 0.7f;
    for (int n = 0; n < frames; ++n) {
        const float x = bus[n];
        float result[2];
        for (int c = 0; c < 2; ++c) {
            float acc = 0;
            for (CombFilter& comb : combs[c]) {
                const float out = comb.buffer[comb.index];
                comb.filterStore = out * 0.75f + comb.filterStore * 0.25f;
                comb.buffer[comb.index] = comb.filterStore * feedback + x * 0.03f;
                advance(comb.index, comb.buffer.size());
                acc += out;
            }
            for (AllpassFilter& allpass : allpasses[c]) {
                const float b = allpass.buffer[allpass.index];
                allpass.buffer[allpass.index] = b * 0.5f + acc;
                advance(allpass.index, allpass.buffer.size());
                acc = b - acc;
            }
            result[c] = acc;
        }
        left[n] += level * 1.2f * result[0];
        right[n] += level * 1.2f * result[1];
    }
}

void EffectRack::processDelay(const float* bus, float* left, float* right, int frames, float time, float feedback,
                              float level)
{
    if (delayA.empty())
        return;
    const std::uint64_t length = delayA.size();
    auto d = static_cast<std::uint64_t>((time * 1480.0 + 20.0) * sampleRate / 1000.0);
    if (d > length - 1)
        d = length - 1;
    if (d == 0)
        d = 1;
    const float g = feedback * 0.9f;
    for (int n = 0; n < frames; ++n) {
        const std::uint64_t w = delayWrite;
        const std::uint64_t k = (w + length - d) % length;
        const float a = delayA[k];
        const float b = delayB[k];
        delayA[w] = b * g + bus[n];
        delayB[w] = a * g;
        delayWrite = w + 1 >= length ? 0 : w + 1;
        left[n] += a * level;
        right[n] += b * level;
    }
}

void EffectRack::processChorus(const float* bus, float* left, float* right, int frames, float level)
{
    if (chorusLine.empty())
        return;
    const std::uint64_t length = chorusLine.size();
    const double increment = 3.7699111843077477 / sampleRate;
    for (int n = 0; n < frames; ++n) {
        const std::uint64_t w = chorusWrite;
        chorusLine[w] = bus[n];
        float taps[2];
        for (int j = 0; j < 2; ++j) {
            const double delayMs = std::sin(chorusPhase + j * 1.5707963) * 3.0 + 12.0;
            double position = static_cast<double>(w) - delayMs * sampleRate / 1000.0;
            while (position < 0)
                position += static_cast<double>(length);
            const std::uint64_t i = static_cast<std::uint64_t>(position) % length;
            const auto f = static_cast<float>(position - std::floor(position));
            const float here = chorusLine[i];
            taps[j] = here + (chorusLine[(i + 1) % length] - here) * f;
        }
        chorusWrite = w + 1 >= length ? 0 : w + 1;
        chorusPhase += increment;
        if (chorusPhase > 6.283185307)
            chorusPhase -= 6.283185307;
        left[n] += taps[0] * level;
        right[n] += taps[1] * level;
    }
}

} // namespace brovane::plugins::synth
