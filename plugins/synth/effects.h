#pragma once
// The synth's three global effects: a reverb of eight damped combs and four allpasses per channel, a ping-pong
// delay and a chorus. Each reads its mono send bus and adds a stereo result to the output; buffers are sized only
// by prepare, so processing allocates nothing.

#include <cstdint>
#include <vector>

namespace brovane::plugins::synth {

struct CombFilter {
    std::vector<float> buffer;
    std::uint64_t index = 0;
    float filterStore = 0;
};

struct AllpassFilter {
    std::vector<float> buffer;
    std::uint64_t index = 0;
};

class EffectRack {
  public:
    // Sizes and clears every buffer for the rate.
    void prepare(double rate);

    void processReverb(const float* bus, float* left, float* right, int frames, float level, float size);
    void processDelay(const float* bus, float* left, float* right, int frames, float time, float feedback, float level);
    void processChorus(const float* bus, float* left, float* right, int frames, float level);

    // Silence the memory of an effect that is switched on again; positions stay where they are.
    void clearReverb();
    void clearDelay();
    void clearChorus();

    double sampleRate = 48000;
    double chorusPhase = 0;
    CombFilter combs[2][8];
    AllpassFilter allpasses[2][4];
    std::vector<float> delayA; // heard on the left
    std::vector<float> delayB; // heard on the right
    std::vector<float> chorusLine;
    std::uint64_t delayWrite = 0;
    std::uint64_t chorusWrite = 0;
};

} // namespace brovane::plugins::synth
