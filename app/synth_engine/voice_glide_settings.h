#pragma once
// How one synth part plays its notes: poly or mono, legato, which held note wins, the two portamentos with their
// depth, curve, timing and velocity range, and the scoop every note slides in from. Stored as the "voice" object of
// patches, performances and glide presets in the 26-key form of toJson, which also writes "vSplit", "depth" and
// "depth2" for readers of older versions.
#include "app/synth_engine/engine_kinds.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace brovane::synth_engine {

struct VoiceGlideSettings {
    bool mono = false;
    bool legato = false;
    std::string priority = "last"; // "last", "low", "high"
    int glide = 0;                 // 0..127, 0 = off
    std::string curve = "exp";     // one of glideCurves()
    bool constRate = false;
    bool byVel = false;
    bool always = false;
    int tension = 0; // percent, -100..100
    int gDelay = 0;  // percent of the glide time, 0..80
    int over = 0;    // percent, 0..100
    int step = 0;    // cents: 0, 50, 100 or 200
    int scoop = 0;   // cents, 0..300
    int scoopT = 80; // ms, 10..600
    int glide2 = 10; // 0..127
    int dp = 50;     // percent, 0..100
    int dp2 = 50;    // percent, 0..100
    int atGlide = 0; // percent, 0..100
    int v2lo = 0;    // velocity, 0..127
    int v2hi = 0;    // velocity, 0..127; 0 switches portamento 2 off
    int cover = 0;   // semitones, 0..24; 0 = any distance
    bool smart = false;
    bool vMorph = false;

    // Settings of older versions held one velocity split instead of the range: with no upper bound set, a split
    // above 0 becomes the range split..127.
    void takeLegacySplit(int vSplit);

    // Missing keys and nulls take the defaults, numbers are clamped, unknown names fall back; a value of the wrong
    // JSON kind throws StoredRecordError naming the key.
    static VoiceGlideSettings fromJson(const nlohmann::ordered_json& map);
    nlohmann::ordered_json toJson() const;
    VoiceGlideSettings copy() const { return fromJson(toJson()); }

    // True when the glide needs the shaped curve rather than the engine's plain exponential or linear glide.
    bool hasShapedGlide() const;

    friend bool operator==(const VoiceGlideSettings&, const VoiceGlideSettings&) = default;
};

// The glide shapes in the order the editors list them.
const std::vector<std::string_view>& glideCurves();

// The fraction of the interval a shaped glide has covered at the elapsed fraction `t` of its time: 0 at the start,
// 1 at the target, above 1 while overshooting. `delay` holds the pitch first (at most 0.9 of the time).
double glideCurveValue(std::string_view curve, double t, double delay, double overshoot, double tension);
// The same for a curve already read, as the voices carry it.
double glideCurveValue(GlideCurve curve, double t, double delay, double overshoot, double tension);

// n + 1 samples of the curve the settings screens draw, steps included.
std::vector<double> glideCurvePoints(const VoiceGlideSettings& settings, int n);

// The curve preview redraws only when the stored form of the settings changed.
bool glidePreviewChanged(const VoiceGlideSettings& shown, const VoiceGlideSettings& next);

} // namespace brovane::synth_engine
