#pragma once
// A designed synth sound: up to twelve oscillators, a noise layer, one low-pass filter with its envelope, the
// amplitude envelope, unison, the part's voice settings and four dedicated oscillators (joystick bend up and down,
// note attack, note release). Both records are immutable values kept as JSON under the patch's name; reading
// clamps numbers and replaces unknown texts, and only a value of the wrong JSON kind is an error
// (synth_engine::StoredRecordError).
#include "app/synth_engine/voice_glide_settings.h"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brovane::synth_model {

struct SynthOscillator {
    bool on = true;
    std::string type = "wave"; // "wave", "analog", "phase", "sample", "noise"
    std::string wave = "Saw";
    std::string pd = "PD Saw";
    double pdAmount = 0.5;
    double shape = 0; // analog morph: 0 saw, 1 triangle, 2 sine
    double pulse = 0;
    std::optional<std::string> sample; // library key of the sound a "sample" oscillator plays
    std::optional<std::string> sampleName;
    int oct = 0;
    int semi = 0;
    double detune = 0; // cents
    double level = 1.0;
    double width = 0.5; // pulse width; noise colour for "noise"
    double pan = 0;
    double lowCut = 0;      // Hz, 0 = off
    double highCut = 20000; // Hz, 19000 and above = off
    bool ownEnv = false;
    double a = 0.005;
    double d = 0.4;
    double s = 0.8;
    double r = 0.3;
    std::string fx = "none";
    double fxAmt = 0.5;
    double fxRate = 0.4;
    double sRev = 0;
    double sCho = 0;
    double sDly = 0;
    double eqL = 0;
    double eqM = 0;
    double eqF = 1000;
    double eqH = 0;
    double vel = 1.0;
    double atL = 0;
    double atC = 0;
    double atV = 0;
    double atP = 0;
    double velC = 0;
    double velA = 0;
    std::string arp = "off";
    std::string arpR = "1/16";
    int arpO = 1;
    double arpG = 0.6;

    static SynthOscillator fromJson(const nlohmann::ordered_json& map);
    nlohmann::ordered_json toJson() const;
    // On, above level 0, and for a "sample" oscillator with a sound to play.
    bool isAudible() const;

    bool operator==(const SynthOscillator&) const = default;
};

// The keys of the dedicated oscillators, in their order.
inline constexpr std::array<const char*, 4> specialOscillatorKeys = {"bendUp", "bendDown", "attack", "release"};
SynthOscillator defaultSpecialOscillator(const std::string& key);

// Unison, noise layer, filter with its envelope, and the amplitude envelope but its release.
struct SynthPatchSettings {
    int unison = 1;
    double spread = 12;
    double stereo = 0.7;
    double noise = 0;
    double noiseColour = 0.5;
    bool filterOn = true;
    double cutoff = 6000;
    double reso = 1.0;
    double fenv = 0;
    double keyTrack = 0;
    int slope = 12;
    double fa = 0.005;
    double fd = 0.4;
    double fs = 0.6;
    double fr = 0.3;
    bool fown = false;
    double a = 0.005;
    double d = 0.4;
    double s = 0.8;
};

// The constructor's named arguments beyond the name, the first oscillator and the release.
struct SynthPatchOptions : SynthPatchSettings {
    std::string cat;
    std::optional<SynthOscillator> second;
    std::optional<SynthOscillator> third;
    std::vector<SynthOscillator> more;
    std::optional<int> count;
    std::optional<synth_engine::VoiceGlideSettings> voice;
    std::vector<std::pair<std::string, SynthOscillator>> special; // any of the four keys
};

struct SynthPatch : SynthPatchSettings {
    static constexpr int oscillatorSlots = 12;
    using Special = std::array<std::pair<std::string, SynthOscillator>, 4>;

    using Options = SynthPatchOptions;

    SynthPatch(std::string name, SynthOscillator first, double r, Options options = {});

    std::string name;
    std::string cat;
    std::array<SynthOscillator, oscillatorSlots> oscillators;
    int count = 3; // 1..12: only the first count oscillators sound
    double r = 0.3;
    synth_engine::VoiceGlideSettings voice;
    Special special;

    static SynthPatch fromJson(const nlohmann::ordered_json& map);
    nlohmann::ordered_json toJson() const;
    // Through the JSON form, so a copy is normalised and clamped exactly like a patch read from storage.
    SynthPatch copy() const { return fromJson(toJson()); }
    std::vector<SynthOscillator> activeOscillators() const;
};

} // namespace brovane::synth_model
