#pragma once
// The synth's master bus: a four-band equaliser, a compressor, an exciter, stereo width, output gain and a
// look-ahead limiter over the main mix of every block, with the gain-reduction meters of the last block. Samples
// are doubles on the 16-bit scale (full scale 32768).
#include "app/synth_engine/mixer_strip.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <vector>

namespace brovane::synth_engine {

// The stored settings, in the order of the map.
struct MasterBusParameters {
    bool eqOn = false;
    double lowF = 100, lowG = 0;
    double lmF = 400, lmG = 0;
    double hmF = 2500, hmG = 0;
    double highF = 8000, highG = 0;
    bool compOn = false;
    double thr = -18, ratio = 3, att = 10, rel = 150, make = 0;
    bool excOn = false;
    double excAmt = 0.3, excF = 3000;
    double width = 1.0;
    bool limOn = false;
    double ceiling = -1, limRel = 80;
    double out = 0;

    bool operator==(const MasterBusParameters&) const = default;
};

class MasterBusSettings : public MasterBusParameters {
  public:
    static constexpr std::size_t lookAheadLength = 4096;

    // Meters of the last block, in dB of gain reduction.
    double compReduction = 0;
    double limReduction = 0;

    nlohmann::ordered_json toJson() const;
    // Every parameter from the map: a missing key takes its default and numbers are clamped. The whole map is
    // read before anything changes: a value of the wrong JSON kind (or a map that is no object) throws
    // StoredRecordError naming the key and leaves the settings as they were. The running state stays.
    void applyJson(const nlohmann::ordered_json& map);
    static MasterBusParameters readJson(const nlohmann::ordered_json& map);
    void setParameters(const MasterBusParameters& next) { static_cast<MasterBusParameters&>(*this) = next; }
    const MasterBusParameters& parameters() const { return *this; }

    bool isActive() const;
    // The limiter's lines; made by the first block with the limiter on when nobody made them before.
    void prepareLimiter();
    // One block of the main mix in place.
    void process(double* left, double* right, std::size_t frames, double sampleRate);
    // The look-ahead of the limiter at a rate.
    static std::size_t lookAheadFrames(double sampleRate);

  private:
    std::array<BiquadState, 4> m_bands;
    std::array<double, 8> m_eqDesignKey{};
    bool m_eqDesigned = false;
    double m_compEnvelope = 0, m_compGain = 1;
    double m_limGain = 1;
    std::array<double, 4> m_exciter{}; // previous input and output, left then right
    std::vector<double> m_lookLeft, m_lookRight;
    std::size_t m_lookWrite = 0;
};

} // namespace brovane::synth_engine
