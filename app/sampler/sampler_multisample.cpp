#include "app/sampler/sampler_multisample.h"

#include "app/synth_model/sound_font_writer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace brovane::sampler {

namespace {

constexpr int placeholderFrames = 64;

} // namespace

const synth_engine::SampleFrames& SamplerZone::frames() const
{
    static const synth_engine::SampleFrames none;
    return samples ? *samples : none;
}

void SamplerZone::setFrames(synth_engine::SampleFrames frames)
{
    samples = std::make_shared<const synth_engine::SampleFrames>(std::move(frames));
}

SamplerMultisample SamplerMultisample::create(std::string name)
{
    SamplerMultisample multisample;
    multisample.name = std::move(name);
    return multisample;
}

synth_model::SoundFontZoneSpec soundFontZoneOf(const SamplerMultisample& multisample, const SamplerZone& zone,
                                               int sampleIndex)
{
    synth_model::SoundFontZoneSpec spec;
    spec.keyLow = std::min(zone.lowKey, zone.highKey);
    spec.keyHigh = std::max(zone.lowKey, zone.highKey);
    spec.velocityLow = std::min(zone.lowVelocity, zone.highVelocity);
    spec.velocityHigh = std::max(zone.lowVelocity, zone.highVelocity);
    spec.sampleIndex = sampleIndex;
    spec.rootKey = zone.rootKey;
    spec.tuneCents = zone.tuneCents;
    spec.attenuationCb = synth_model::attenuationGeneratorCb(-zone.gainDb);
    spec.pan = zone.pan;
    spec.loopOn = zone.loop;
    spec.attack = multisample.attackSeconds;
    spec.decay = multisample.decaySeconds;
    spec.sustain = multisample.sustainLevel;
    spec.release = multisample.releaseSeconds;
    spec.cutoffHz = multisample.cutoffHz >= 19000.0 ? 0.0 : multisample.cutoffHz;
    spec.resonance = multisample.resonance * 0.707;
    spec.filterEnvAmount = 0.0;
    return spec;
}

std::vector<std::uint8_t> SamplerMultisample::buildSoundFont() const
{
    std::vector<std::vector<std::int16_t>> samples;
    std::vector<int> rates;
    std::vector<synth_model::SoundFontLoop> loops;
    synth_model::SoundFontPresetSpec preset{name, 0, 0, {}};
    for (std::size_t j = 0; j < zones.size(); ++j) {
        const SamplerZone& zone = zones[j];
        samples.push_back(zone.frames());
        rates.push_back(zone.sampleRate);
        loops.push_back(zone.loop ? synth_model::SoundFontLoop{{zone.loopStart, zone.loopEnd}} : std::nullopt);
        preset.zones.push_back(soundFontZoneOf(*this, zone, static_cast<int>(j)));
    }
    return synth_model::buildSoundFontBytes(name, samples, rates, loops, {preset});
}

std::shared_ptr<const synth_model::SoundFontBank> SamplerMultisample::toSoundFontBank() const
{
    const std::vector<std::uint8_t> bytes = buildSoundFont();
    return synth_model::parseSoundFont(name, bytes);
}

MultisampleSoundSource::MultisampleSoundSource(const SamplerMultisample& multisample)
    : m_name(multisample.name), m_zones(multisample.zones)
{
    SamplerMultisample stand = multisample;
    for (std::size_t j = 0; j < stand.zones.size(); ++j) {
        SamplerZone& zone = stand.zones[j];
        zone.setFrames(synth_engine::SampleFrames(placeholderFrames, static_cast<std::int16_t>(j + 1)));
        zone.loopStart = 0;
        zone.loopEnd = placeholderFrames;
    }
    m_bank = stand.toSoundFontBank();
}

std::shared_ptr<const MultisampleSoundSource> MultisampleSoundSource::create(const SamplerMultisample& multisample)
{
    return std::make_shared<const MultisampleSoundSource>(multisample);
}

synth_engine::ZoneList MultisampleSoundSource::zonesFor(int msb, int lsb, int program, int note, int velocity,
                                                        bool isDrum) const
{
    synth_engine::ZoneList result;
    for (const synth_engine::ZonePtr& placeholder : m_bank->zonesFor(msb, lsb, program, note, velocity, isDrum)) {
        if (!placeholder || !placeholder->sampleData || placeholder->start < 0 ||
            placeholder->start >= static_cast<int>(placeholder->sampleData.size())) {
            continue;
        }
        const int number = placeholder->sampleData[static_cast<std::size_t>(placeholder->start)];
        if (number < 1 || number > static_cast<int>(m_zones.size())) {
            continue;
        }
        const SamplerZone& zone = m_zones[static_cast<std::size_t>(number - 1)];
        auto real = std::make_shared<synth_engine::SynthZone>(*placeholder);
        const int frames = zone.frameCount();
        real->sampleData = zone.samples;
        real->start = 0;
        real->end = frames;
        real->loopOn = zone.loop;
        real->loopStart = zone.loop ? std::clamp(zone.loopStart, 0, frames) : 0;
        real->loopEnd = zone.loop ? std::clamp(zone.loopEnd, 0, frames) : frames;
        result.push_back(std::move(real));
    }
    return result;
}

} // namespace brovane::sampler
