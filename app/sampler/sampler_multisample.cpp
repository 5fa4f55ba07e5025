/*
 * Turns a multisample into SF2 bytes, and into a sound source that previews it without putting the
 * real audio through a file. Saving checks the zones, gathers the arrays they share into samples,
 * then places each zone's window and loop on its sample. The preview sends the zones through that
 * same path with a few constant frames that hold the zone's number, so keys, velocities, envelope
 * and filter come from a parsed bank. For each note, the number read back leads to the real
 * frames.
 */
#include "app/sampler/sampler_multisample.h"

#include "app/formats/sample_limits.h"
#include "app/synth_engine/synth_zone.h"
#include "app/synth_model/sound_font_writer.h"
#include "platform/text.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <utility>

namespace brovane::sampler {

namespace {

// These frames pass through checkPlayable like real ones, so a count below
// formats::minPlayableFrames would make the preview of a playable zone throw.
constexpr int placeholderFrames = 64;

} // namespace

// A zone without samples gives one shared empty array, so callers need no null test. Otherwise the
// reference lasts only as long as something holds the zone's array.
const synth_engine::SampleFrames& SamplerZone::frames() const
{
    static const synth_engine::SampleFrames none;
    return samples ? *samples : none;
}

// Puts a new array in place and leaves the old one untouched: copies of the zone made earlier keep
// their sound. The new address also makes the zone a sample of its own in buildSoundFont.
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

// Envelope and filter belong to the multisample, so every zone gets the same values. The loop flag
// is taken as set; buildSoundFont replaces it once the loop's bounds are checked.
synth_model::SoundFontZoneSpec soundFontZoneOf(const SamplerMultisample& multisample, const SamplerZone& zone,
                                               int sampleIndex)
{
    synth_model::SoundFontZoneSpec spec;
    // Limits entered in reverse still give an ordered range: 72 and 60 become 60..72.
    spec.keyLow = std::min(zone.lowKey, zone.highKey);
    spec.keyHigh = std::max(zone.lowKey, zone.highKey);
    spec.velocityLow = std::min(zone.lowVelocity, zone.highVelocity);
    spec.velocityHigh = std::max(zone.lowVelocity, zone.highVelocity);
    spec.sampleIndex = sampleIndex;
    spec.rootKey = zone.rootKey;
    spec.tuneCents = zone.tuneCents;
    // Gain and attenuation run in opposite directions: a gain of -6 dB goes in as 6 dB.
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

namespace {

// The zone's loop as it can play: inside the frames and not empty; none when it does not loop.
std::optional<std::pair<int, int>> playedLoop(const SamplerZone& zone)
{
    if (!zone.loop) {
        return std::nullopt;
    }
    const int frames = zone.frameCount();
    const int start = std::clamp(zone.loopStart, 0, frames);
    // Starting from the clamped start keeps the bounds in order, as std::clamp requires. With 1000
    // frames, 900..1200 becomes 900..1000, while 1200..1500 and the reversed 500..200 come out
    // empty and count as no loop.
    const int end = std::clamp(zone.loopEnd, start, frames);
    return start < end ? std::optional(std::pair{start, end}) : std::nullopt;
}

void checkPlayable(const SamplerZone& zone)
{
    const std::string shown = platform::escapedName(std::filesystem::path(zone.name).filename().string());
    if (!formats::playableSampleRate(zone.sampleRate)) {
        throw SamplerZoneRefused(zoneRateRefusedText, {{"n", shown}, {"r", std::to_string(zone.sampleRate)}});
    }
    if (zone.frameCount() < formats::minPlayableFrames) {
        throw SamplerZoneRefused(zoneTooShortText, {{"n", shown},
                                                    {"k", std::to_string(zone.frameCount())},
                                                    {"m", std::to_string(formats::minPlayableFrames)}});
    }
}

} // namespace

std::vector<std::uint8_t> SamplerMultisample::buildSoundFont() const
{
    // Zones that play one array at one rate share one sample of the file, each with its own loop: a fixed-pitch
    // zone spread over 128 keys is one sample, not 128 copies of it.
    std::vector<std::span<const std::int16_t>> samples;
    std::vector<int> rates;
    std::vector<synth_model::SoundFontLoop> loops;
    // Keyed by the array's address, not its contents, and by the rate: one array used at two rates
    // becomes two samples.
    std::map<std::pair<const synth_engine::SampleFrames*, int>, int> sampleOf;
    std::vector<int> zoneSample;
    zoneSample.reserve(zones.size());
    for (const SamplerZone& zone : zones) {
        checkPlayable(zone);
        // The index offered is the next free one; a key already present keeps its old index and
        // nothing is added.
        const auto [at, added] =
            sampleOf.try_emplace({&zone.frames(), zone.sampleRate}, static_cast<int>(samples.size()));
        if (added) {
            samples.emplace_back(zone.frames());
            rates.push_back(zone.sampleRate);
            loops.emplace_back();
        }
        if (const auto loop = playedLoop(zone)) {
            synth_model::SoundFontLoop& header = loops[static_cast<std::size_t>(at->second)];
            // The sample's loop grows with each zone that shares it, so it is final only after
            // this pass. That is why windows are placed in a second one.
            header = synth_model::widenedHeaderLoop(header, *loop);
        }
        zoneSample.push_back(at->second);
    }
    synth_model::SoundFontVoicePresetSpec preset{name, 0, 0, {}};
    preset.groups.reserve(zones.size());
    for (std::size_t j = 0; j < zones.size(); ++j) {
        const SamplerZone& zone = zones[j];
        const auto sample = static_cast<std::size_t>(zoneSample[j]);
        const std::optional<std::pair<int, int>> loop = playedLoop(zone);
        synth_model::SoundFontZoneSpec spec = soundFontZoneOf(*this, zone, zoneSample[j]);
        // A loop that clamping left empty is switched off here, although the zone asks for one.
        spec.loopOn = loop.has_value();
        const long long frames = static_cast<long long>(samples[sample].size());
        synth_model::placeZoneWindow(spec, {0, frames, loop}, frames, loops[sample]);
        preset.groups.push_back({spec, {{spec.tuneCents, spec.pan}}});
    }
    return synth_model::buildSoundFontFromFrames(name, samples, rates, loops, {preset});
}

std::shared_ptr<const synth_model::SoundFontBank> SamplerMultisample::toSoundFontBank() const
{
    const std::vector<std::uint8_t> bytes = buildSoundFont();
    return synth_model::parseSoundFont(name, bytes);
}

// The zone copies share their frames with the multisample, so no audio is duplicated, and later
// edits there do not reach this source.
MultisampleSoundSource::MultisampleSoundSource(const SamplerMultisample& multisample)
    : m_name(multisample.name), m_zones(multisample.zones)
{
    SamplerMultisample stand = multisample;
    stand.zones.clear();
    for (std::size_t j = 0; j < multisample.zones.size(); ++j) {
        if (!formats::playableSampleRate(multisample.zones[j].sampleRate)) {
            continue; // saving names it; the preview leaves it silent
        }
        SamplerZone& zone = stand.zones.emplace_back(multisample.zones[j]);
        // Each zone gets its own array, or buildSoundFont would merge zones into one sample and
        // their numbers would be lost. The number is the place in the full list, counted from 1:
        // if the second of three zones is skipped, the others still carry 1 and 3.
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

// The parsed bank decides which zones answer the note; only sound and loop are then exchanged for
// the real ones.
synth_engine::ZoneList MultisampleSoundSource::zonesFor(int msb, int lsb, int program, int note, int velocity,
                                                        bool isDrum) const
{
    synth_engine::ZoneList result;
    for (const synth_engine::ZonePtr& placeholder : m_bank->zonesFor(msb, lsb, program, note, velocity, isDrum)) {
        if (!placeholder || !placeholder->sampleData || placeholder->start < 0 ||
            placeholder->start >= static_cast<int>(placeholder->sampleData.size())) {
            continue;
        }
        // The first frame of the window is the zone's number, 3 for m_zones[2]. Anything outside
        // the list is passed over.
        const int number = placeholder->sampleData[static_cast<std::size_t>(placeholder->start)];
        if (number < 1 || number > static_cast<int>(m_zones.size())) {
            continue;
        }
        const SamplerZone& zone = m_zones[static_cast<std::size_t>(number - 1)];
        // A copy, because the bank's own zone must keep its numbered frames for the next note.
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
