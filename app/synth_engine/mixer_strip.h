#pragma once
// The end of every synth part: a three-band equaliser with a low cut, three insert slots, and mute and solo; and
// the second-order filter that the strips, the master bus and the zone equalisers are made of. A strip is stored
// as the "strip" map of a part in the form of toJson.
#include "app/synth_engine/insert_effect.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::synth_engine {

// One second-order filter, direct form I, coefficients already divided by a0. A new one passes the signal
// unchanged; each channel has its own history.
struct BiquadState {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    struct History {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };
    History left, right;

    // kind "low" (low shelf), "high" (high shelf), "hp" (high-pass, gain unused); any other text a peaking band.
    // The histories stay, so a redesign adds no click.
    void design(std::string_view kind, double sampleRate, double frequency, double gainDb, double q);
    // Filters the two arrays in place, each with its channel's history.
    void process(double* leftSamples, double* rightSamples, std::size_t count);
    // One value through the left history (for mono voices).
    double processSample(double x);
};

struct MixerStrip {
    double low = 0;     // dB, low shelf at 200 Hz
    double mid = 0;     // dB, peak at midF
    double high = 0;    // dB, high shelf at 5000 Hz
    double midF = 1000; // Hz
    double cut = 0;     // Hz, low cut; 0 = off
    std::array<InsertEffect, 3> inserts;
    bool mute = false;
    bool solo = false;

    // Processing state, never stored.
    std::array<BiquadState, 4> bands; // low shelf, mid peak, high shelf, low cut
    // "low", "mid", "high", "midF" and "cut" as the bands were last designed; none before the first design.
    std::array<double, 5> eqDesignKey{};
    bool eqDesigned = false;
    long long insertTailFrames = 0;

    bool isNeutral() const;
    bool hasInsert() const;
    void resetInserts();
    // The three inserts in order, then the equaliser and the low cut, on one stereo block in place.
    void process(double* left, double* right, std::size_t frames, double sampleRate);

    nlohmann::ordered_json toJson() const;
    // Reads the whole map into a copy and takes it only when every key read: a value of the wrong JSON kind (or a
    // map that is no object) throws StoredRecordError naming the key and leaves the strip as it was. Missing
    // keys take their defaults, numbers are clamped, unknown kinds read as "none".
    void applyJson(const nlohmann::ordered_json& map);
    // The settings of another strip; this strip's processing state stays.
    void copyFrom(const MixerStrip& other);
};

} // namespace brovane::synth_engine
