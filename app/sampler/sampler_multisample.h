#pragma once
// The multisample the sampler page edits: zones of mono 16-bit samples with their ranges, root, tuning, loop, level
// and pan, and one envelope and filter for the whole instrument; the SF2 it saves as, and the sound source through
// which the synth plays it while it is being edited.
#include "app/shell/user_error.h"
#include "app/synth_engine/sound_source.h"
#include "app/synth_model/sound_font_bank.h"
#include "app/synth_model/sound_font_writer.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace brovane::sampler {

// Sample arrays are never changed in place: a tool that alters the audio puts a new array in the zone, so a preview
// source (and the voices playing it) keeps reading the array it was built on.
using SharedFrames = std::shared_ptr<const synth_engine::SampleFrames>;

// A zone whose sample no player can play: the reason as a source text with its values, naming the zone's file.
class SamplerZoneRefused : public shell::UserError {
  public:
    using shell::UserError::UserError;
};
inline constexpr const char* zoneRateRefusedText =
    "Zona {n} thotë frekuencë {r} Hz, jashtë 1000..384000 Hz: instrumenti nuk ruhet";
inline constexpr const char* zoneTooShortText =
    "Zona {n} ka vetëm {k} kampionë, më pak se {m} që duhen për t'u luajtur: instrumenti nuk ruhet";

struct SamplerZone {
    std::string name; // the source path, or a sample or multisample name followed by ".ksf" or ".kmp"
    SharedFrames samples = std::make_shared<const synth_engine::SampleFrames>();
    int sampleRate = 44100;
    int rootKey = 60;
    int tuneCents = 0;
    int lowKey = 0;
    int highKey = 127;
    int lowVelocity = 0;
    int highVelocity = 127;
    bool loop = false;
    int loopStart = 0;
    int loopEnd = 0;
    double gainDb = 0;
    double pan = 0;
    std::string rootSource; // "name", "pitch", "shift", "kmp", "auto" or empty (nothing found)

    int frameCount() const { return samples ? static_cast<int>(samples->size()) : 0; }
    const synth_engine::SampleFrames& frames() const;
    void setFrames(synth_engine::SampleFrames frames);
};

struct SamplerMultisample {
    std::string name;
    std::vector<SamplerZone> zones;
    double attackSeconds = 0.003;
    double decaySeconds = 0.001;
    double sustainLevel = 1.0;
    double releaseSeconds = 0.3;
    double cutoffHz = 20000.0;
    double resonance = 1.0;

    static SamplerMultisample create(std::string name);

    // One preset (bank 0, program 0, named after the multisample) with one zone per zone, in zone order; zones that
    // play one sample array at one rate share one sample of the file. Throws SamplerZoneRefused, naming the zone,
    // for a rate outside formats::minSampleRate..maxSampleRate or fewer than formats::minPlayableFrames frames, and
    // synth_model::SoundFontWriteError when the zones do not fit the format.
    std::vector<std::uint8_t> buildSoundFont() const;
    std::shared_ptr<const synth_model::SoundFontBank> toSoundFontBank() const;
};

// The SF2 zone a sampler zone is written as: reversed ranges become the range between their bounds, a negative
// level becomes attenuation in centibels, a cutoff of 19 kHz or more means no filter.
synth_model::SoundFontZoneSpec soundFontZoneOf(const SamplerMultisample& multisample, const SamplerZone& zone,
                                               int sampleIndex);

// What the synth plays while the page edits: a bank whose samples are 64 frames each, the zone's 1-based number in
// every frame, so that rebuilding after an edit never writes the audio. A note's zones come from the bank with the
// real samples put back. Never changed after construction; it keeps the zones (and through them the sample arrays)
// it was made from.
class MultisampleSoundSource final : public synth_engine::SoundSource {
  public:
    explicit MultisampleSoundSource(const SamplerMultisample& multisample);
    static std::shared_ptr<const MultisampleSoundSource> create(const SamplerMultisample& multisample);

    std::string name() const override { return m_name; }
    synth_engine::ZoneList zonesFor(int msb, int lsb, int program, int note, int velocity, bool isDrum) const override;
    const std::shared_ptr<const synth_model::SoundFontBank>& bank() const { return m_bank; }

  private:
    std::string m_name;
    std::shared_ptr<const synth_model::SoundFontBank> m_bank;
    std::vector<SamplerZone> m_zones;
};

} // namespace brovane::sampler
