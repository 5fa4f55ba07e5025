#pragma once
// The synth's global effects: one reverb, one tempo-syncable stereo delay and one chorus on the three send buses,
// with the master bus under "bus". Only a record made with running state (the engine's own) keeps lines and
// buffers; the copies that carry parameters (the window's, performances, presets) hold none. Samples are doubles
// on the 16-bit scale (full scale 32768).
#include "app/synth_engine/master_bus.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::synth_engine {

struct SynthEffectsParameters {
    double room = 0.84;
    double damp = 0.3;
    double pre = 0; // ms
    std::string rtype = "hall";
    double delay = 375; // ms
    double fb = 0.35;
    double dlow = 120;   // Hz
    double dhigh = 7000; // Hz
    bool ping = true;
    std::string sync = "off";
    double bpm = 120;
    double rate = 0.7;  // Hz
    double depth = 3.2; // ms

    bool operator==(const SynthEffectsParameters&) const = default;
};

// The reverb types, and the delay's note values with their length in quarter notes, in the panel's order.
const std::vector<std::string_view>& reverbTypes();
const std::vector<std::pair<std::string_view, double>>& delaySyncTable();

class SynthEffects : public SynthEffectsParameters {
  public:
    // `running` makes the lines and buffers for the rate at once; a record without them makes them on its first
    // processed block.
    explicit SynthEffects(int sampleRate = 8000, bool running = false);
    ~SynthEffects();
    // Copies carry the parameters only; an assignment keeps the target's running state, as copyFrom does.
    SynthEffects(const SynthEffects& other);
    SynthEffects& operator=(const SynthEffects& other);

    MasterBusSettings bus;

    int sampleRate() const { return m_rate; }
    bool hasRunningState() const { return state_ != nullptr; }

    nlohmann::ordered_json toJson() const;
    // Every parameter from the map (missing keys take their defaults, numbers are clamped, unknown texts fall
    // back), "bus" through the master bus's reader, an absent "bus" giving all its defaults. The whole map is read
    // before anything changes: a value of the wrong JSON kind throws StoredRecordError naming the key and
    // leaves the record as it was. The running state stays.
    void applyJson(const nlohmann::ordered_json& map);
    // The other record's parameters and master bus; this record's tails go on.
    void copyFrom(const SynthEffects& other);

    // The delay time in effect: the synced note value at the tempo, else "delay".
    double delayTimeMs() const;

    // Each reads one block of its send bus and adds its wet signal into the mix; the bus is only read.
    void processChorus(const double* busLeft, const double* busRight, double* mixLeft, double* mixRight,
                       std::size_t frames);
    void processDelay(const double* busLeft, const double* busRight, double* mixLeft, double* mixRight,
                      std::size_t frames);
    void processReverb(const double* busLeft, const double* busRight, double* mixLeft, double* mixRight,
                       std::size_t frames);

    struct RunningState;
    // For tests and the outside engine's packing: the running state, made when absent.
    RunningState& runningState();

  private:
    int m_rate;
    std::unique_ptr<RunningState> state_;
};

// The running state of the three send effects; sized once for a rate.
struct SynthEffects::RunningState {
    explicit RunningState(int sampleRate);

    std::array<std::vector<double>, 8> combLeft, combRight;
    std::array<std::vector<double>, 4> allPassLeft, allPassRight;
    std::array<double, 8> combMemoryLeft{}, combMemoryRight{};
    std::array<long long, 8> combCounter{};
    std::array<long long, 4> allPassCounter{};
    std::vector<double> preDelay;
    std::size_t preWrite = 0;
    std::vector<double> delayLeft, delayRight;
    std::size_t delayWrite = 0;
    double lowLeft = 0, lowRight = 0;
    double highInLeft = 0, highOutLeft = 0, highInRight = 0, highOutRight = 0;
    std::vector<double> chorusLeft, chorusRight;
    std::size_t chorusWrite = 0;
    double chorusPhase = 0;
    // How many of the last frames wrote nothing but zeros into each line (up to its length): a line written with
    // zeros for its whole length is silent, and a silent block into it is passed over.
    std::size_t delayQuietFrames = 0, chorusQuietFrames = 0;
};

} // namespace brovane::synth_engine
