/*
 * Synthesises a SoundFont in memory, with no recorded samples read here. A table pairs each
 * preset's bank, program and name with the factory tone that is rendered for it. The tones are
 * rendered first, all appending to one shared pool of sample frames, and the drum hits are
 * computed and added after them. Zones refer to samples by index in that pool, so its order must
 * not change once zones have been built. The presets and the pool then go together to the
 * SoundFont writer, whose bytes are returned.
 */
#include "app/synth_model/built_in_library.h"

#include "app/synth_model/factory_tones.h"
#include "app/synth_model/tone_sound_font.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>

namespace brovane::synth_model {

namespace {

constexpr int drumRate = 48000;

// A struck sound: a sine gliding from `fromHz` to `toHz`, `noise` of white noise (high-passed when `bright`),
// both dying away over `seconds`.
std::vector<std::int16_t> drumHit(double fromHz, double toHz, double noise, bool bright, double seconds, unsigned seed)
{
    // The fraction is cut off: 0.05 s gives 2400 samples, 0.45 s gives 21600.
    const int length = static_cast<int>(seconds * drumRate);
    std::vector<std::int16_t> out(static_cast<std::size_t>(length));
    // A fixed seed per drum makes repeated calls give the same noise.
    std::minstd_rand random(seed);
    std::uniform_real_distribution<double> white(-1.0, 1.0);
    double phase = 0;
    double previous = 0;
    for (int i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / drumRate;
        const double glide = std::exp(-t * 30.0);
        // The phase is summed sample by sample because the frequency changes; computing it from t
        // alone would bend the glide. With 160 to 50 Hz the pitch starts at 160 and is near 90 Hz
        // after 1/30 s.
        phase += 2 * std::numbers::pi * (toHz + (fromHz - toHz) * glide) / drumRate;
        const double tone = std::sin(phase) * std::exp(-t * 6.0 / seconds);
        const double n = white(random);
        // Subtracting the previous white value removes the lows but can reach 2 in size, hence the
        // factor 0.5 in the mix below. The decay is scaled by the length, so the noise ends at
        // about a thousandth whatever the duration.
        const double hiss = (bright ? n - previous : n) * std::exp(-t * 7.0 / seconds);
        previous = n;
        const double v = (1 - noise) * tone + noise * hiss * (bright ? 0.5 : 1.0);
        // A 2 ms fade in keeps the start from clicking.
        const double fade = std::min(1.0, t / 0.002);
        // The peak of 26000 stays below the 16-bit limit of 32767.
        out[static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>(std::lround(std::clamp(v * fade, -1.0, 1.0) * 26000));
    }
    return out;
}

// The key range is inclusive, and the sample counts within the drum list, not within the shared
// pool.
struct DrumKey {
    int low, high, sample, root;
};

} // namespace

// The table is built on the first call and lives until the program ends, so the reference stays
// valid. A row with an empty tone is rendered from no factory tone; it names the drum kit instead.
const std::vector<BuiltInLibrarySound>& builtInLibrarySounds()
{
    static const std::vector<BuiltInLibrarySound> table{
        {0, 0, "Grand Piano", "Bell Keys"},
        {0, 4, "Tine Electric Piano", "E-Piano Tremolo"},
        {0, 11, "Vibraphone", "Bell Keys"},
        {0, 15, "Dulcimer", "Qanun Synth"},
        {0, 16, "Tonewheel Organ", "Organ Drawbar"},
        {0, 21, "Accordion", "Accordion Musette"},
        {0, 23, "Bandoneon", "Accordion Bassoon"},
        {0, 24, "Nylon Guitar", "Baglama Pluck"},
        {0, 32, "Acoustic Bass", "Synth Bass 24"},
        {0, 40, "Violin", "Violinë Orientale"},
        {0, 48, "Fast Strings", "Super Saw"},
        {0, 49, "Slow Strings", "Warm Pad"},
        {0, 52, "Concert Choir", "Vokal Synth (A-O)"},
        {0, 56, "Trumpet", "CZ Brass"},
        {0, 61, "Brass Section", "Brass Synth"},
        {0, 65, "Alto Sax", "Saksofon Oriental"},
        {0, 66, "Tenor Sax", "Saksofon Oriental"},
        {0, 71, "Clarinet", "Clarinet Synth"},
        {0, 73, "Flute", "Fyell Malësor"},
        {0, 104, "Sitar", "Saz Elektrik"},
        {0, 109, "Bagpipes", "Gajde e Jugut"},
        {0, 111, "Shenai", "Zurna Dasme"},
        {128, 0, "Standard 1", ""},
    };
    return table;
}

// Throws std::logic_error when a table row names a tone that does not exist or yields no zones, so
// a mistyped name stops the build instead of leaving a preset out.
std::vector<std::uint8_t> buildBuiltInLibraryBytes()
{
    ToneFrames frames;
    std::vector<SoundFontVoicePresetSpec> presets;
    for (const BuiltInLibrarySound& sound : builtInLibrarySounds()) {
        if (sound.tone.empty()) {
            continue;
        }
        const std::optional<SynthPatch> tone = buildFactoryTone(sound.tone);
        if (!tone) {
            throw std::logic_error("no factory tone " + std::string(sound.tone));
        }
        std::vector<SoundFontZoneVoices> groups = appendToneZones(*tone, frames);
        if (groups.empty()) {
            throw std::logic_error("factory tone " + std::string(sound.tone) + " has no main sound");
        }
        presets.push_back({std::string(sound.name), sound.bank, sound.program, std::move(groups)});
    }

    // The kit: kick, snare, closed and open hi-hat, tom, cymbal, and a rim click on every other key.
    const std::vector<std::vector<std::int16_t>> drums{
        drumHit(160, 50, 0.05, false, 0.45, 1),  drumHit(330, 190, 0.6, false, 0.25, 2),
        drumHit(8000, 8000, 1.0, true, 0.08, 3), drumHit(8000, 8000, 1.0, true, 0.6, 4),
        drumHit(220, 110, 0.1, false, 0.5, 5),   drumHit(6000, 6000, 1.0, true, 1.8, 6),
        drumHit(1700, 900, 0.4, false, 0.05, 7),
    };
    // The ranges cover keys 0 to 127 without gap or overlap; keep that when splitting one. The
    // third number follows the order of the drum list above: key 46 takes 3, the open hi-hat.
    const std::vector<DrumKey> keys{
        {0, 34, 6, 60},  {35, 36, 0, 60}, {37, 37, 6, 60}, {38, 38, 1, 60}, {39, 39, 6, 60},  {40, 40, 1, 62},
        {41, 41, 4, 48}, {42, 42, 2, 60}, {43, 43, 4, 50}, {44, 44, 2, 58}, {45, 45, 4, 52},  {46, 46, 3, 60},
        {47, 48, 4, 54}, {49, 49, 5, 60}, {50, 50, 4, 57}, {51, 59, 5, 62}, {60, 127, 6, 60},
    };
    // Samples, rates and loops run in parallel, so each drum adds one entry to all three; the
    // empty loop marks a hit that plays once.
    for (const auto& drum : drums) {
        frames.samples.emplace_back(drum);
        frames.rates.push_back(drumRate);
        frames.loops.emplace_back(std::nullopt);
    }
    // Taken after the drums are in: with 40 tone samples before them the pool holds 47, so the
    // first drum is 40 and the closed hi-hat 42.
    const int first = static_cast<int>(frames.samples.size() - drums.size());
    SoundFontVoicePresetSpec kit;
    for (const BuiltInLibrarySound& sound : builtInLibrarySounds()) {
        if (sound.tone.empty()) {
            kit.name = std::string(sound.name);
            kit.bank = sound.bank;
            kit.program = sound.program;
        }
    }
    for (const DrumKey& key : keys) {
        SoundFontZoneSpec zone;
        zone.keyLow = key.low;
        zone.keyHigh = key.high;
        zone.sampleIndex = first + key.sample;
        zone.rootKey = key.root;
        zone.release = 0.3;
        kit.groups.push_back({zone, {SoundFontVoiceSpec{}}});
    }
    presets.push_back(std::move(kit));
    return buildSoundFontFromFrames("Brovane Sounds", frames.samples, frames.rates, frames.loops, presets);
}

} // namespace brovane::synth_model
