// SF2 (SoundFont 2.01) files built in memory from 16-bit mono samples and presets whose zones point at them: one
// instrument per preset, one sample per instrument zone, no modulators.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace brovane::synth_model {

// The initial-attenuation generator sounds at 0.4 of its centibels, as on the hardware the format was made for (and
// in FluidSynth), and banks are voiced that way; readers scale it so. The generator value that makes a zone
// `decibels` quieter, held to the generator's range (so at most 57.6 dB down).
int attenuationGeneratorCb(double decibels);

struct SoundFontZoneSpec {
    int keyLow = 0;
    int keyHigh = 127;
    int velocityLow = 0;
    int velocityHigh = 127;
    int sampleIndex = 0;
    int rootKey = 60;
    int tuneCents = 0;
    int attenuationCb = 0; // the generator's value: see attenuationGeneratorCb
    double pan = 0.0;      // -1..+1
    double release = 0.2;
    bool loopOn = false;
    bool loopUntilRelease = false; // with loopOn: the loop plays while the key is held, the release plays the tail
    std::optional<double> attack;
    std::optional<double> hold;
    std::optional<double> decay;
    std::optional<double> sustain; // level 0..1
    double cutoffHz = 0.0;         // 0 or less: no filter
    double resonance = 0.707;
    double filterEnvAmount = 0.0; // octaves
    // Frames added to the sample header's start, end, loop start and loop end for this zone alone, so zones that
    // play windows of one sample share its data (written as the fine and coarse address offset generators).
    int startOffset = 0;
    int endOffset = 0;
    int loopStartOffset = 0;
    int loopEndOffset = 0;
};

struct SoundFontPresetSpec {
    std::string name;
    int bank = 0;
    int program = 0;
    std::vector<SoundFontZoneSpec> zones;
};

// The zones of a preset that share everything but their tuning and pan, such as the unison voices of one
// oscillator: one zone per voice, in order, each `zone` with the voice's tuneCents and pan.
struct SoundFontVoiceSpec {
    int tuneCents = 0;
    double pan = 0.0;
};
struct SoundFontZoneVoices {
    SoundFontZoneSpec zone;
    std::vector<SoundFontVoiceSpec> voices;
};
// A preset held as such groups: written as the SoundFontPresetSpec of the same zones, with less memory.
struct SoundFontVoicePresetSpec {
    std::string name;
    int bank = 0;
    int program = 0;
    std::vector<SoundFontZoneVoices> groups;
};

using SoundFontLoop = std::optional<std::pair<int, int>>;

// Input that does not fit the format: what() is the untranslated text, userText() the user's language.
class SoundFontWriteError : public std::runtime_error {
  public:
    SoundFontWriteError(const char* source, std::string what);
    const char* source() const { return m_source; }
    const std::string& subject() const { return m_subject; }
    std::string userText() const;

  private:
    const char* m_source;
    std::string m_subject;
};

inline constexpr const char* tooManyPresetsText = "Më shumë se 65535 tinguj për një SoundFont";
inline constexpr const char* tooManyZonesText = "Më shumë se 65535 zona për një SoundFont";
inline constexpr const char* tooManyGeneratorsText = "Më shumë se 65535 gjeneratorë për një SoundFont";
inline constexpr const char* samplesPast32BitText = "Samples e SoundFont-it kalojnë 4 GB";
inline constexpr const char* missingSampleText = "Tingulli {what} i referohet një sample-i që nuk ekziston";
inline constexpr const char* missingRateText = "Sample-i {what} s'ka frekuencë";
inline constexpr const char* keyOutsideText = "Tingulli {what}: tast ose forcë jashtë 0..127";
inline constexpr const char* addressOutsideText = "Tingulli {what}: bank ose program jashtë 0..65535";
inline constexpr const char* offsetOutsideText = "Tingulli {what}: zhvendosje sample-i përtej 32767 × 32768 kampionëve";

// One zone's part of a sample that several zones share: frames start..end of the sample, and the zone's loop in the
// same frames when it loops.
struct SharedSampleWindow {
    long long start = 0;
    long long end = 0;
    std::optional<std::pair<long long, long long>> loop;
};
// The header loop of a sample after one more zone loops over `zoneLoop` on it: the smallest start and the smallest
// end of the loops so far, so that every zone's loop lies at or after the header's (some readers take the coarse
// loop offsets as unsigned and refuse a file with one below 0). Start below end holds whenever it holds for each.
SoundFontLoop widenedHeaderLoop(const SoundFontLoop& header, std::pair<long long, long long> zoneLoop);
// The four address offsets that make `zone` play `window` of a sample of `frames` frames whose header loop is
// `header` (none: the whole sample). A zone that does not loop gets no loop offsets.
void placeZoneWindow(SoundFontZoneSpec& zone, const SharedSampleWindow& window, long long frames,
                     const SoundFontLoop& header);

// The whole file image; input past the format's limits throws SoundFontWriteError before anything is written, so
// no number in a file ever wraps around. `loops` may be shorter than `samples`; a sample without an entry loops over
// all of it.
std::vector<std::uint8_t> buildSoundFontBytes(const std::string& name,
                                              const std::vector<std::vector<std::int16_t>>& samples,
                                              const std::vector<int>& sampleRates,
                                              const std::vector<SoundFontLoop>& loops,
                                              const std::vector<SoundFontPresetSpec>& presets);
// The same file from frames held elsewhere (they must stay alive and unchanged during the call) and presets held
// as groups of voices.
std::vector<std::uint8_t> buildSoundFontFromFrames(const std::string& name,
                                                   const std::vector<std::span<const std::int16_t>>& samples,
                                                   const std::vector<int>& sampleRates,
                                                   const std::vector<SoundFontLoop>& loops,
                                                   const std::vector<SoundFontVoicePresetSpec>& presets);

} // namespace brovane::synth_model
