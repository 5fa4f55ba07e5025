/*
 * Computes the synth's own sounds into one shared 16-bit sample buffer: harmonic sums stored as
 * single looped cycles, and drum hits rendered from decaying tones and noise. addBuiltInSounds
 * drives it all: addOscillatorSound makes each cycle with its zone, while synthesizeDrum returns
 * floats that addDrumZones normalises and maps to keys. Until the buffer stops growing the zones
 * hold only offsets into it. A last pass sets their sample pointers, and the library then takes
 * the buffer, which keeps those pointers valid.
 */
#include "plugins/synth/built_in_sounds.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brovane::plugins::synth {

namespace {

constexpr int cycleLength = 2048;
constexpr std::int32_t oscillatorRate = 535809; // 2048 frames at this rate are one cycle of middle C
constexpr float drumRate = 48000;

// Odd harmonics only, each at 1/k of the fundamental's strength; a higher limit gives steeper
// edges. The result is not scaled.
double squareSum(double a, int highest)
{
    double w = 0;
    for (int k = 1; k <= highest; k += 2)
        w += std::sin(k * a) / k;
    return w;
}

// Returns the unscaled sum at angle `a` in radians. The cases may differ in level because
// addOscillatorSound divides by the cycle's peak. Each series stops at a fixed harmonic: the
// highest, 48, still has about 42 of the cycle's 2048 samples to a period.
double waveformPoint(int waveform, double a)
{
    double w = 0;
    switch (waveform) {
    case 0:
        for (int k = 1; k <= 48; ++k)
            w += (k % 2 == 1 ? 1.0 : -1.0) * std::sin(k * a) / k;
        return w;
    case 1:
        return squareSum(a, 47);
    case 2:
        return std::sin(a);
    case 3:
        // Signs alternate along the odd harmonics (1 plus, 3 minus, 5 plus) and strength falls
        // with the square of k, so harmonic 3 enters at -1/9.
        for (int k = 1; k <= 31; k += 2)
            w += (k % 4 == 1 ? 1.0 : -1.0) * std::sin(k * a) / (static_cast<double>(k) * k);
        return w;
    case 4:
        // Odd harmonics keep the full 1/k; even ones are held to 0.6 of it.
        for (int k = 1; k <= 16; ++k)
            w += (k % 2 == 1 ? 1.0 : 0.6) * std::sin(k * a) / k;
        return w;
    case 5:
        return 0.5 * std::sin(a) + 0.7 * squareSum(a, 23);
    default:
        for (int k = 1; k <= 32; ++k)
            w += std::sin(k * a) / k * std::exp(-0.06 * k);
        return w;
    }
}

// Does not clamp, so the caller must pass a value within 16 bits; scaling to a peak of 30000 stays
// below the limit of 32767.
std::int16_t roundedSample(double value)
{
    return static_cast<std::int16_t>(std::round(value));
}

// One rendered drum and the keys that share it. Kinds 4, 9 and 10 read `parameter`; rows of other
// kinds carry 0.
struct DrumRow {
    std::vector<int> keys;
    int kind;
    float parameter;
};

} // namespace

void addOscillatorSound(Library& library, SampleBuffer& buffer, const std::string& name, int program, int waveform,
                        float attack, float decay, float sustain, float release)
{
    std::vector<double> cycle(cycleLength);
    double peak = 0;
    for (int g = 0; g < cycleLength; ++g) {
        cycle[static_cast<std::size_t>(g)] = waveformPoint(waveform, 2 * std::numbers::pi * g / cycleLength);
        peak = std::max(peak, std::abs(cycle[static_cast<std::size_t>(g)]));
    }
    // An all-zero cycle would otherwise divide by zero; with 1 it stays silent.
    const double divisor = peak > 0 ? peak : 1;
    const auto base = static_cast<std::int32_t>(buffer.size());
    // Runs one step past the cycle, and the modulo makes sample 2048 a copy of sample 0. The value
    // at loopEnd thus equals the one at loopStart, and `end` counts that extra sample while the
    // loop does not.
    for (int i = 0; i <= cycleLength; ++i)
        buffer.push_back(roundedSample(30000 * cycle[static_cast<std::size_t>(i % cycleLength)] / divisor));

    SoundZone zone;
    zone.start = base;
    zone.end = base + cycleLength + 1;
    zone.loopStart = base;
    zone.loopEnd = base + cycleLength;
    zone.loop = true;
    zone.sampleRate = oscillatorRate;
    zone.rootKey = 60;
    zone.gain = 0.45f;
    zone.attack = attack;
    zone.hold = 0;
    zone.decay = decay;
    zone.sustain = sustain;
    zone.release = release;
    library.sounds.push_back(LibrarySound{name, oscillatorBank, program, {zone}, oscillatorSource});
}

void addDrumZones(SampleBuffer& buffer, LibrarySound& drum, const std::vector<int>& keys,
                  const std::vector<float>& samples)
{
    float peak = 0;
    for (float s : samples)
        peak = std::max(peak, std::abs(s));
    // Each drum is scaled by its own peak, so relative loudness between kinds is lost here and the
    // common zone gain applies to them all. Empty or silent input uses 1.
    const float divisor = peak > 0 ? peak : 1;
    const auto start = static_cast<std::int32_t>(buffer.size());
    for (float s : samples)
        buffer.push_back(static_cast<std::int16_t>(std::round(s / divisor * 30000.0f)));
    buffer.push_back(0);
    const auto end = static_cast<std::int32_t>(buffer.size());
    // The keys share one stretch of samples. Each is its own root key, so the distance from key to
    // root is zero for all of them.
    for (int key : keys) {
        SoundZone zone;
        zone.keyLo = zone.keyHi = key;
        zone.start = start;
        zone.end = end;
        zone.sampleRate = static_cast<std::int32_t>(drumRate);
        zone.rootKey = key;
        zone.gain = 0.8f;
        zone.attack = 0.0005f;
        zone.hold = 0;
        zone.decay = 0;
        zone.sustain = 1;
        zone.release = 1.5f;
        drum.zones.push_back(zone);
    }
}

// Renders the hit sample by sample; an unknown kind is clamped to the nearest valid one. The noise
// starts from a fixed seed and advances on each sample even for kinds that ignore it, so equal
// arguments give the same drum again.
std::vector<float> synthesizeDrum(int kind, float p)
{
    static constexpr float lengths[11] = {0.45f, 0.3f, 0.08f, 0.4f, 0.5f, 1.4f, 0.3f, 0.06f, 0.3f, 0.14f, 0.12f};
    const int safeKind = std::clamp(kind, 0, 10);
    const auto length = static_cast<std::size_t>(lengths[safeKind] * drumRate);
    std::vector<float> out(length);
    constexpr float twoPi = 6.28318530717958647692f;
    std::uint32_t state = 22222;
    float previousNoise = 0;
    float low = 0;
    float phase = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const float t = static_cast<float>(i) / drumRate;
        // Unsigned arithmetic wraps at 32 bits by definition. The same bits read as signed and
        // divided by 2^31 give noise from -1 up to just below 1.
        state = state * 1664525u + 1013904223u;
        const float noise = static_cast<float>(static_cast<std::int32_t>(state)) * (1.0f / 2147483648.0f);
        const float diff = noise - previousNoise;
        previousNoise = noise;
        // Moves a fifth of the way towards the new noise value, so `low` holds the slow part and
        // `noise - low` the bright part. `diff`, the step between neighbouring samples, is
        // brighter still.
        low = low + (noise - low) * 0.2f;
        float v = 0;
        switch (safeKind) {
        case 0:
            // The phase is accumulated because the pitch changes: it starts at 155 Hz and falls
            // towards 45 Hz. The second term of `v` is a click that dies within a few
            // milliseconds.
            phase += (110 * std::exp(-28 * t) + 45) * twoPi / drumRate;
            v = std::exp(-7 * t) * std::sin(phase) + 0.25f * std::exp(-400 * t) * noise;
            break;
        case 1:
            // A fixed step in radians per sample: 0.02487 * 48000 / 2π is 190 Hz. Kinds 6 and 7
            // step the same way, at 3200 and 1700 Hz.
            phase += 0.024870943f;
            v = 0.6f * std::exp(-25 * t) * std::sin(phase) + 0.9f * std::exp(-14 * t) * (noise - low);
            break;
        case 2:
            v = std::exp(-60 * t) * diff;
            break;
        case 3: {
            // Three bursts with 2 and 4 ms gaps, laid over a longer decaying tail.
            const float burst = (t < 0.01f || (t > 0.012f && t < 0.02f) || (t > 0.024f && t < 0.032f)) ? 1.0f : 0.0f;
            v = (0.6f * std::exp(-18 * t) + burst) * (noise - low);
            break;
        }
        case 4:
            // Starts at one and a half times `p` and settles on it: for 82 the pitch falls from
            // 123 Hz towards 82 Hz.
            phase += (1 + 0.5f * std::exp(-20 * t)) * p * twoPi / drumRate;
            v = std::exp(-8 * t) * std::sin(phase);
            break;
        case 5:
            v = std::exp(-2.5f * t) * diff;
            break;
        case 6:
            phase += 0.41887903f;
            v = 0.3f * std::exp(-10 * t) * std::sin(phase) + 0.6f * std::exp(-6 * t) * diff;
            break;
        case 7:
            phase += 0.22252949f;
            v = std::exp(-90 * t) * std::sin(phase) + 0.5f * std::exp(-120 * t) * diff;
            break;
        case 8: {
            // Turns a sine into a square of -1 and 1; the two squares run at 540 and 800 Hz.
            auto q = [](float x) { return std::sin(x) > 0 ? 1.0f : -1.0f; };
            v = 0.5f * std::exp(-14 * t) * (q(3392.9202f * t) + q(5026.5483f * t));
            break;
        }
        case 9: {
            const float k = p > 0 ? p : 35;
            // Rises linearly for 15 ms, then decays at rate k from the level reached, so the
            // envelope has no jump where the halves meet.
            v = t < 0.015f ? (t / 0.015f) * diff : std::exp(-(t - 0.015f) * k) * diff;
            break;
        }
        default:
            phase += p * twoPi / drumRate;
            v = std::exp(-45 * t) * std::sin(phase);
            break;
        }
        out[i] = v;
    }
    // Ramps the last 240 samples (5 ms) down, the very last to exactly 0, so a hit cut at its
    // fixed length does not end in a click.
    const std::size_t fade = std::min<std::size_t>(240, length);
    for (std::size_t k = 0; k < fade; ++k)
        out[length - 1 - k] *= static_cast<float>(k) / static_cast<float>(fade);
    return out;
}

void addBuiltInSounds(Library& library)
{
    auto buffer = std::make_shared<SampleBuffer>();
    // The sounds below take about 416,000 samples in all, well within this reserve.
    buffer->reserve(1048576);
    // Sounds already in the library point into other buffers; the last pass starts here so as to
    // leave them alone.
    const std::size_t firstSound = library.sounds.size();

    struct Oscillator {
        const char* name;
        int waveform;
        float attack, decay, sustain, release;
    };
    static constexpr Oscillator oscillators[8] = {
        {"Synth Saw", 0, 0.005f, 0.3f, 0.85f, 0.25f}, {"Synth Square", 1, 0.005f, 0.3f, 0.85f, 0.25f},
        {"Synth Sine", 2, 0.005f, 0.2f, 0.9f, 0.3f},  {"Synth Triangle", 3, 0.005f, 0.2f, 0.9f, 0.3f},
        {"Synth Pad", 4, 0.45f, 0.8f, 0.8f, 1.2f},    {"Synth Bass", 5, 0.003f, 0.35f, 0.55f, 0.1f},
        {"Synth Brass", 6, 0.05f, 0.25f, 0.9f, 0.2f}, {"Synth Pluck", 3, 0.001f, 0.6f, 0.0f, 0.15f},
    };
    for (int program = 0; program < 8; ++program) {
        const Oscillator& o = oscillators[program];
        addOscillatorSound(library, *buffer, o.name, program, o.waveform, o.attack, o.decay, o.sustain, o.release);
    }

    const std::vector<DrumRow> drums = {
        {{35, 36}, 0, 0}, {{38, 40}, 1, 0},  {{42, 44}, 2, 0}, {{39}, 3, 0},     {{41}, 4, 82},
        {{43}, 4, 98},    {{45}, 4, 117},    {{47}, 4, 139},   {{48}, 4, 165},   {{50}, 4, 196},
        {{49, 57}, 5, 0}, {{51, 59}, 6, 0},  {{46}, 5, 0},     {{37}, 7, 0},     {{56}, 8, 0},
        {{54}, 9, 18},    {{70, 69}, 9, 45}, {{75}, 10, 2500}, {{76}, 10, 1100}, {{77}, 10, 850},
    };
    LibrarySound drum{"Brovane Drum Machine", 128, 125, {}, drumMachineSource};
    for (const DrumRow& row : drums)
        addDrumZones(*buffer, drum, row.keys, synthesizeDrum(row.kind, row.parameter));
    library.sounds.push_back(std::move(drum));

    // The buffer may have moved while it grew: the zones learn where their samples are only now.
    for (std::size_t s = firstSound; s < library.sounds.size(); ++s) {
        for (SoundZone& zone : library.sounds[s].zones)
            zone.samples = buffer->data();
    }
    // Zones hold raw pointers, so the library must own the buffer as long as it holds them. Moving
    // the shared pointer does not move the samples.
    library.sampleData.push_back(std::move(buffer));
}

} // namespace brovane::plugins::synth
