#pragma once
// What the oscillator tab shows beside the sliders: the groups of three, the labels of the effect sliders by kind,
// the titles and help of the four dedicated oscillators, the value texts and stored forms that differ from the
// plain formats, and the small wave pictures, built once per distinct wave setting.
#include "app/synth_model/set_sound_source.h"
#include "app/synth_model/synth_patch.h"
#include "app/tone_generator/oscillator_actions.h"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::tone_generator {

struct OscEffectKind {
    std::string_view key;
    std::string_view label;
    std::string_view amountLabel; // empty for "none"
    std::string_view rateLabel;   // empty when the kind has no second slider
};
// The fourteen kinds in menu order, "none" first.
const std::array<OscEffectKind, 14>& oscEffectKinds();
// Untranslated labels; an unknown kind has none.
std::string fxAmountLabel(std::string_view fx);
std::string fxRateLabel(std::string_view fx);

inline constexpr std::array<std::string_view, 10> oscWaveNames = {"Sine",  "Triangle", "Saw", "Square",   "Pulse",
                                                                  "Organ", "Reed",     "Ney", "Clarinet", "Bell"};
inline constexpr std::array<std::string_view, 8> oscPdWaveNames = {"PD Saw",    "PD Square", "PD Pulse", "Double Sine",
                                                                   "Saw-Pulse", "Reso 1",    "Reso 2",   "Reso 3"};
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 6> oscArpModes = {
    {{"up", "Lart"},
     {"down", "Poshtë"},
     {"updown", "Lart-poshtë"},
     {"random", "Rastësor"},
     {"order", "Si i luan"},
     {"chord", "Akord (ritëm)"}}};
inline constexpr std::array<std::string_view, 6> oscArpRates = {"1/4", "1/8", "1/8T", "1/16", "1/16T", "1/32"};
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> oscTypes = {
    {{"wave", "Valë"}, {"analog", "Analog"}, {"phase", "Phase"}, {"sample", "Sample"}, {"noise", "Zhurmë"}}};

// Untranslated; empty for a key that is not one of the four.
std::string dedicatedOscTitle(std::string_view key);
std::string dedicatedOscHelp(std::string_view key);

// Groups of three for `count` oscillators, and the chip text "OSC {a}-{b}" of group g.
int oscillatorGroups(int count);
std::string oscillatorGroupLabel(int group, int count);
// "OSC {n} · {t}": "Sample", "PD", "Analog" by type, else the wave.
std::string oscillatorChipText(const synth_model::SynthOscillator& oscillator, int number);

// The values a row stores when moved, where they are not the slider's value itself.
double storedLowCut(double moved);  // 21 Hz or less switches the low cut off (0)
int storedWhole(double moved);      // octaves of the arpeggiator and the equaliser: halves away from zero
std::string lowCutText(double hz);  // "Off" for 0
std::string highCutText(double hz); // "Off" from 19000
std::string shapeText(double shape);
std::string atPitchText(double v);
std::string fxAmountText(std::string_view fx, double v);
std::string panText(double v);
// Whether "Zero" is offered: any of the three gains away from 0.
bool eqHasGain(const synth_model::SynthOscillator& oscillator);

// Where an edit of one card lands in the tone: an ordinary slot or a dedicated key.
struct OscillatorSlot {
    std::optional<int> index;
    std::string special;
    synth_model::SynthOscillator& in(synth_model::SynthPatch& tone) const;
    const synth_model::SynthOscillator& in(const synth_model::SynthPatch& tone) const;
    // The same oscillator for the editors' shared actions.
    OscillatorOf target() const;
};

// The key of an oscillator's wave picture: type, wave and pd, then pdAmount, shape, pulse and width to two decimals.
std::string wavePreviewKey(const synth_model::SynthOscillator& oscillator);

// The program's one table of wave pictures (UI thread only): at most 200 entries; the 201st distinct picture
// empties it and starts it anew.
class WavePreviewCache {
  public:
    static constexpr std::size_t limit = 200;
    using Points = std::shared_ptr<const std::vector<double>>;
    Points find(const std::string& key) const;
    void store(const std::string& key, Points points);
    std::size_t size() const;
    void clear();
};
WavePreviewCache& wavePreviewCache();

// 128 values -1..1 of the oscillator's single cycle on octave band 4, untransposed; shared by equal settings.
WavePreviewCache::Points wavePreviewPoints(const synth_model::SynthOscillator& oscillator);

} // namespace brovane::tone_generator
