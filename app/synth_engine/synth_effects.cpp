/*
 * Holds the settings of the reverb, delay and chorus and runs each of them over blocks of samples.
 * Each effect reads a stereo send bus and adds its wet signal to the mix, so what is already there
 * stays. Settings travel through JSON or copying, while the delay lines, positions and filter
 * memories live apart in a running state that copying leaves out. The delay and the chorus also
 * count how long their lines have been quiet, so that silent blocks can be skipped without
 * changing the result.
 */
#include "app/synth_engine/synth_effects.h"

#include "app/synth_engine/json_fields.h"
#include "app/synth_engine/voice_functions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brovane::synth_engine {

using Json = nlohmann::ordered_json;

namespace {

constexpr double twoPi = 2 * std::numbers::pi;
// Line lengths in frames at 44100 Hz. The right side's lines are longer by the spread, which is
// what makes the reverb stereo.
constexpr int combTunings[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int allPassTunings[4] = {556, 441, 341, 225};
constexpr int stereoSpread = 23;

// Never less than one frame, as positions are taken modulo the length. At 48000 Hz a tuning of
// 1116 becomes 1215.
std::size_t scaledLength(int tuning, double scale)
{
    return static_cast<std::size_t>(std::max(1.0, std::round(tuning * scale)));
}

struct ReverbShape {
    double scale, feedback, damping, gain;
};

// Turns the room and damping settings into comb length, feedback, damping and output gain. A type
// not named here, "hall" among them, keeps full lengths and the settings as they are. For "church"
// a room of 0.5 gives a feedback of 0.9425, so even small rooms ring long.
ReverbShape reverbShape(const std::string& type, double r, double d)
{
    ReverbShape s{1.0, r, d, 1.0};
    if (type == "plate")
        s = {0.55, 0.4 * r + 0.58, 0.5 * d, 1.25};
    else if (type == "room")
        s = {0.4, 0.85 * r, d, 1.0};
    else if (type == "church")
        s = {1.0, 0.085 * r + 0.9, 0.6 * d + 0.3, 0.8};
    else if (type == "ambience")
        s = {0.22, 0.6 * r, 0.3 * d, 1.6};
    // A feedback of 1 or more would let the combs grow without end, so it stays below that
    // whatever the settings hold.
    s.feedback = std::clamp(s.feedback, 0.0, 0.985);
    s.damping = std::clamp(s.damping, 0.0, 1.0);
    return s;
}

// Two doubles in one register: the compiler's vector type, which every target of the project has.
using Pair = double __attribute__((vector_size(16)));

inline std::size_t wrapNext(std::size_t i, std::size_t length)
{
    return i + 1 == length ? 0 : i + 1;
}

// Far below the 16 bits of the output (some 230 dB under full scale): a line's echo of this level is silence, and
// writing it as such lets a line that has died away fall silent in seconds instead of the hour its feedback and
// the flush of denormal numbers would take.
constexpr double inaudible = 1e-7;

// Looks at the whole block without stopping early, which keeps the loop free of branches.
bool silentBus(const double* left, const double* right, std::size_t frames)
{
    bool heard = false;
    for (std::size_t j = 0; j < frames; ++j)
        heard |= (left[j] != 0) | (right[j] != 0);
    return !heard;
}

// The frames at the end of the block that were all zero, on both sides.
std::size_t quietTail(const double* left, const double* right, std::size_t frames)
{
    std::size_t n = 0;
    while (n < frames && left[frames - 1 - n] == 0 && right[frames - 1 - n] == 0)
        ++n;
    return n;
}

// The quiet frames at a line's write position after a block whose last `tail` of `frames` wrote zeros.
std::size_t quietAfter(std::size_t quiet, std::size_t tail, std::size_t frames, std::size_t length)
{
    // A fully quiet block lengthens the run, and any sound restarts it at the tail. With a length
    // of 2400 and 2000 quiet frames, a silent block of 512 gives 2400, and one whose last 100
    // frames are zero gives 100.
    return std::min(length, tail == frames ? quiet + frames : tail);
}

double flushInaudible(double x)
{
    return std::abs(x) < inaudible ? 0.0 : x;
}

} // namespace

const std::vector<std::string_view>& reverbTypes()
{
    static const std::vector<std::string_view> types{"hall", "plate", "room", "church", "ambience"};
    return types;
}

// Factors are in quarter notes. "off" has the factor 0, which makes delayTimeMs fall back to the
// delay in milliseconds.
const std::vector<std::pair<std::string_view, double>>& delaySyncTable()
{
    static const std::vector<std::pair<std::string_view, double>> table{
        {"off", 0},     {"1/4", 1},        {"1/8", 0.5},      {"1/8.", 0.75},
        {"1/16", 0.25}, {"1/4T", 2.0 / 3}, {"1/8T", 1.0 / 3}, {"1/2", 2}};
    return table;
}

// Allocates every line at its greatest length, so changing a setting later only moves positions
// inside it and never needs a new allocation.
SynthEffects::RunningState::RunningState(int sampleRate)
{
    const double x = sampleRate / 44100.0;
    for (std::size_t m = 0; m < 8; ++m) {
        combLeft[m].assign(scaledLength(combTunings[m], x), 0.0);
        combRight[m].assign(scaledLength(combTunings[m] + stereoSpread, x), 0.0);
    }
    for (std::size_t s = 0; s < 4; ++s) {
        allPassLeft[s].assign(scaledLength(allPassTunings[s], x), 0.0);
        allPassRight[s].assign(scaledLength(allPassTunings[s] + stereoSpread, x), 0.0);
    }
    // The floor of 20 keeps the chorus lines at one frame or more. The sizes leave room above the
    // longest settings: 250 ms for a pre-delay of up to 200, 2 s for a delay of up to 1900 ms, and
    // 50 ms for a chorus that reaches 20.
    const auto rate = static_cast<std::size_t>(std::max(sampleRate, 20));
    preDelay.assign(rate / 4, 0.0);
    delayLeft.assign(2 * rate, 0.0);
    delayRight.assign(2 * rate, 0.0);
    chorusLeft.assign(rate / 20, 0.0);
    chorusRight.assign(rate / 20, 0.0);
    // The lines start out all zero, so they count as quiet over their whole length and silent
    // blocks can be skipped from the first one on.
    delayQuietFrames = delayLeft.size();
    chorusQuietFrames = chorusLeft.size();
}

// With running set, the lines are made here rather than in the first block. Without it the object
// can serve as plain settings and costs no line memory.
SynthEffects::SynthEffects(int sampleRate, bool running) : m_rate(std::max(sampleRate, 1))
{
    if (running) {
        state_ = std::make_unique<RunningState>(m_rate);
        bus.prepareLimiter();
    }
}

SynthEffects::~SynthEffects() = default;

// Takes over the settings and the sample rate but none of the lines, so no echo of the other
// object sounds in the copy.
SynthEffects::SynthEffects(const SynthEffects& other) : SynthEffectsParameters(other), m_rate(other.m_rate)
{
    bus.setParameters(other.bus.parameters());
}

SynthEffects& SynthEffects::operator=(const SynthEffects& other)
{
    if (this != &other)
        copyFrom(other);
    return *this;
}

// Makes the lines on first use, so the first block processed by an object built without them
// allocates memory.
SynthEffects::RunningState& SynthEffects::runningState()
{
    if (!state_)
        state_ = std::make_unique<RunningState>(m_rate);
    return *state_;
}

Json SynthEffects::toJson() const
{
    Json o = Json::object();
    o["room"] = room;
    o["damp"] = damp;
    o["pre"] = pre;
    o["rtype"] = rtype;
    o["delay"] = delay;
    o["fb"] = fb;
    o["dlow"] = dlow;
    o["dhigh"] = dhigh;
    o["ping"] = ping;
    o["sync"] = sync;
    o["bpm"] = bpm;
    o["rate"] = rate;
    o["depth"] = depth;
    o["bus"] = bus.toJson();
    return o;
}

// Everything is read into locals first and assigned at the end, so a read that throws leaves the
// present settings untouched. A missing "bus" is read as an empty object.
void SynthEffects::applyJson(const Json& map)
{
    const JsonFields in(map, "fx");
    const SynthEffectsParameters d;
    SynthEffectsParameters p;
    p.room = in.number("room", d.room, 0.3, 0.98);
    p.damp = in.number("damp", d.damp, 0, 1);
    p.pre = in.number("pre", d.pre, 0, 200);
    p.rtype = in.oneOf("rtype", reverbTypes(), "hall");
    p.delay = in.number("delay", d.delay, 20, 1900);
    p.fb = in.number("fb", d.fb, 0, 0.9);
    p.dlow = in.number("dlow", d.dlow, 20, 2000);
    p.dhigh = in.number("dhigh", d.dhigh, 1000, 20000);
    p.ping = in.flag("ping", true);
    std::vector<std::string_view> syncNames;
    for (const auto& entry : delaySyncTable())
        syncNames.push_back(entry.first);
    p.sync = in.oneOf("sync", syncNames, "off");
    p.bpm = in.number("bpm", d.bpm, 30, 300);
    p.rate = in.number("rate", d.rate, 0.05, 6);
    p.depth = in.number("depth", d.depth, 0.2, 8);
    const auto* busMap = in.find("bus");
    if (busMap != nullptr && !busMap->is_object())
        in.wrongKind("bus");
    const MasterBusParameters busRead = MasterBusSettings::readJson(busMap != nullptr ? *busMap : Json::object());
    static_cast<SynthEffectsParameters&>(*this) = p;
    bus.setParameters(busRead);
}

// This object's sample rate and lines stay, so tails already sounding ring on under the new
// settings.
void SynthEffects::copyFrom(const SynthEffects& other)
{
    static_cast<SynthEffectsParameters&>(*this) = other;
    bus.setParameters(other.bus.parameters());
}

double SynthEffects::delayTimeMs() const
{
    // At 120 bpm "1/8." gives 60000 / 120 * 0.75 = 375 ms. The result can exceed the line, as with
    // "1/2" at 30 bpm, which gives 4000 ms; processDelay limits it.
    for (const auto& [name, factor] : delaySyncTable())
        if (name == sync && factor != 0)
            return 60000 / std::clamp(bpm, 30.0, 300.0) * factor;
    return delay;
}

// Sums the bus to mono and sends it through the pre-delay, eight damped combs side by side and
// four all-passes in a row. Both sides get the same input and differ only in their line lengths.
void SynthEffects::processReverb(const double* busLeft, const double* busRight, double* mixLeft, double* mixRight,
                                 std::size_t frames)
{
    RunningState& s = runningState();
    const ReverbShape shape = reverbShape(rtype, room, damp);
    std::array<std::size_t, 8> lengthL{}, lengthR{}, posL{}, posR{};
    for (std::size_t m = 0; m < 8; ++m) {
        // A smaller type uses only the first part of each comb line: at 44100 Hz a plate uses 614
        // of 1116 frames. The all-pass lines keep their full length for every type.
        lengthL[m] = std::min(s.combLeft[m].size(),
                              static_cast<std::size_t>(std::max(8.0, std::round(s.combLeft[m].size() * shape.scale))));
        lengthR[m] = std::min(s.combRight[m].size(),
                              static_cast<std::size_t>(std::max(8.0, std::round(s.combRight[m].size() * shape.scale))));
        // Both sides share one counter, and each position is its remainder by the length now in
        // use, so it stays in range when the type changes between blocks.
        posL[m] = static_cast<std::size_t>(s.combCounter[m]) % lengthL[m];
        posR[m] = static_cast<std::size_t>(s.combCounter[m]) % lengthR[m];
    }
    std::array<std::size_t, 4> apL{}, apR{};
    for (std::size_t st = 0; st < 4; ++st) {
        apL[st] = static_cast<std::size_t>(s.allPassCounter[st]) % s.allPassLeft[st].size();
        apR[st] = static_cast<std::size_t>(s.allPassCounter[st]) % s.allPassRight[st].size();
    }
    const auto preLength = s.preDelay.size();
    const auto preFrames = static_cast<std::size_t>(
        std::clamp(std::round(pre * m_rate / 1000), 0.0, static_cast<double>(preLength > 0 ? preLength - 1 : 0)));
    const double feedback = shape.feedback;
    const double damping = shape.damping;
    // Line pointers and filter memories in locals for the block: every cell written is a double that could
    // otherwise alias them.
    std::array<double*, 8> lineL{}, lineR{};
    std::array<double*, 4> passL{}, passR{};
    std::array<std::size_t, 4> passLengthL{}, passLengthR{};
    for (std::size_t m = 0; m < 8; ++m) {
        lineL[m] = s.combLeft[m].data();
        lineR[m] = s.combRight[m].data();
    }
    for (std::size_t st = 0; st < 4; ++st) {
        passL[st] = s.allPassLeft[st].data();
        passR[st] = s.allPassRight[st].data();
        passLengthL[st] = s.allPassLeft[st].size();
        passLengthR[st] = s.allPassRight[st].size();
    }
    // Each comb's and all-pass's two sides side by side in one register: both take the same steps. The frames go
    // in stretches over which no line wraps, so the frame loop holds no test of where a line ends.
    std::array<Pair, 8> memory{};
    for (std::size_t m = 0; m < 8; ++m)
        memory[m] = Pair{s.combMemoryLeft[m], s.combMemoryRight[m]};
    const Pair kept{damping, damping};
    const Pair taken{1 - damping, 1 - damping};
    const Pair fed{feedback, feedback};
    const Pair halfPair{0.5, 0.5};
    const Pair gain{shape.gain, shape.gain};
    // The length is added before the subtraction so that the unsigned value cannot drop below
    // zero.
    std::size_t preRead = (s.preWrite + preLength - preFrames) % std::max<std::size_t>(preLength, 1);
    constexpr std::size_t stretchMost = 256;
    double input[stretchMost];
    for (std::size_t j = 0; j < frames;) {
        // The stretch ends at the nearest line end. A comb of 614 frames at position 500 allows
        // 114 at most. Positions lie below their lengths, so a stretch has at least one frame and
        // the loop moves on.
        std::size_t n = std::min(frames - j, stretchMost);
        for (std::size_t m = 0; m < 8; ++m)
            n = std::min({n, lengthL[m] - posL[m], lengthR[m] - posR[m]});
        for (std::size_t st = 0; st < 4; ++st)
            n = std::min({n, passLengthL[st] - apL[st], passLengthR[st] - apR[st]});
        if (preFrames > 0)
            n = std::min({n, preLength - s.preWrite, preLength - preRead});
        for (std::size_t i = 0; i < n; ++i)
            input[i] = (busLeft[j + i] + busRight[j + i]) * 0.015;
        if (preFrames > 0) {
            // Written before read, frame by frame: a short pre-delay reads what this stretch wrote.
            double* const write = s.preDelay.data() + s.preWrite;
            const double* const read = s.preDelay.data() + preRead;
            for (std::size_t i = 0; i < n; ++i) {
                write[i] = input[i];
                input[i] = read[i];
            }
            s.preWrite = s.preWrite + n == preLength ? 0 : s.preWrite + n;
            preRead = preRead + n == preLength ? 0 : preRead + n;
        }
        std::array<double*, 8> cellL{}, cellR{};
        for (std::size_t m = 0; m < 8; ++m) {
            cellL[m] = lineL[m] + posL[m];
            cellR[m] = lineR[m] + posR[m];
        }
        std::array<double*, 4> stageL{}, stageR{};
        for (std::size_t st = 0; st < 4; ++st) {
            stageL[st] = passL[st] + apL[st];
            stageR[st] = passR[st] + apR[st];
        }
        for (std::size_t i = 0; i < n; ++i) {
            const Pair in{input[i], input[i]};
            Pair out{0, 0};
            for (std::size_t m = 0; m < 8; ++m) {
                const Pair tap{cellL[m][i], cellR[m][i]};
                // A low-pass in the feedback path, so highs fade sooner than lows. With damping
                // 0.5, feedback 0.8 and an empty memory, a tap of 1 leaves 0.5 in the memory and
                // writes 0.4 plus the input. The output takes the undamped tap.
                memory[m] = tap * taken + memory[m] * kept;
                const Pair cell = memory[m] * fed + in;
                cellL[m][i] = cell[0];
                cellR[m][i] = cell[1];
                out += tap;
            }
            for (std::size_t st = 0; st < 4; ++st) {
                const Pair b{stageL[st][i], stageR[st][i]};
                // The cell has to be worked out before out is replaced, because it stores this
                // stage's input; the new out is then the input of the next stage.
                const Pair cell = b * halfPair + out;
                stageL[st][i] = cell[0];
                stageR[st][i] = cell[1];
                out = b - out;
            }
            const Pair wet = out * gain;
            mixLeft[j + i] += wet[0];
            mixRight[j + i] += wet[1];
        }
        // A stretch never runs past a line's end, so testing for equality is enough to wrap.
        const auto advance = [n](std::size_t& position, std::size_t length) {
            position = position + n == length ? 0 : position + n;
        };
        for (std::size_t m = 0; m < 8; ++m) {
            advance(posL[m], lengthL[m]);
            advance(posR[m], lengthR[m]);
        }
        for (std::size_t st = 0; st < 4; ++st) {
            advance(apL[st], passLengthL[st]);
            advance(apR[st], passLengthR[st]);
        }
        j += n;
    }
    for (std::size_t m = 0; m < 8; ++m) {
        s.combMemoryLeft[m] = memory[m][0];
        s.combMemoryRight[m] = memory[m][1];
    }
    // The shared counters move on by the block and stay bounded by a span both line lengths divide.
    const auto n = static_cast<long long>(frames);
    // Reducing by the product of both lengths leaves each side's remainder unchanged, so left and
    // right carry on where they stopped.
    for (std::size_t m = 0; m < 8; ++m)
        s.combCounter[m] = (s.combCounter[m] + n) % static_cast<long long>(lengthL[m] * lengthR[m]);
    for (std::size_t st = 0; st < 4; ++st)
        s.allPassCounter[st] =
            (s.allPassCounter[st] + n) % static_cast<long long>(s.allPassLeft[st].size() * s.allPassRight[st].size());
}

// Echoes the bus with filtered feedback. The mix gets the tap before the filters, so the first
// echo is unfiltered and each further repeat has passed them once more. With ping on, the mono sum
// enters on the left and each echo crosses to the other side: left at full level, then right times
// g, then left times g squared, apart from the filtering.
void SynthEffects::processDelay(const double* busLeft, const double* busRight, double* mixLeft, double* mixRight,
                                std::size_t frames)
{
    RunningState& s = runningState();
    const std::size_t L = s.delayLeft.size();
    const double ms = std::clamp(delayTimeMs(), 20.0, 1900.0);
    const auto delayFrames = std::min(L - 1, static_cast<std::size_t>(std::round(ms * m_rate / 1000)));
    const double g = std::clamp(fb, 0.0, 0.9);
    // k belongs to the low-pass and h to the high-pass, both one-pole. At 48000 Hz a dhigh of 8000
    // gives k of about 0.35, so low covers some 65% of the way to the source in a frame.
    const double k = std::exp(-twoPi * std::clamp(dhigh, 500.0, 20000.0) / m_rate);
    const double h = 1 / (twoPi * std::clamp(dlow, 20.0, 2000.0) / m_rate + 1);
    const auto filter = [&](double source, double& low, double& highIn, double& highOut) {
        low += (source - low) * (1 - k);
        // Needs the previous low, which highIn still holds, so highIn is updated only afterwards.
        highOut = h * (highOut + low - highIn);
        highIn = low;
        return highOut;
    };
    double* const filterStates[] = {&s.lowLeft,     &s.lowRight,    &s.highInLeft,
                                    &s.highOutLeft, &s.highInRight, &s.highOutRight};
    // A silent line with silent filters fed a silent block gives silence and stays silent: only the write position
    // moves on.
    if (s.delayQuietFrames >= L &&
        std::all_of(std::begin(filterStates), std::end(filterStates), [](const double* x) { return *x == 0; })) {
        if (silentBus(busLeft, busRight, frames)) {
            s.delayWrite = (s.delayWrite + frames) % L;
            return;
        }
    }
    std::size_t lastHeard = frames; // the last frame that wrote a sound, none yet
    for (std::size_t j = 0; j < frames; ++j) {
        // The delay is at most L - 1 and the cell is read before this frame's write, so the tap is
        // an earlier frame's sound.
        const std::size_t read = (s.delayWrite + L - delayFrames) % L;
        const double tapL = s.delayLeft[read];
        const double tapR = s.delayRight[read];
        const double fl = filter(ping ? tapR : tapL, s.lowLeft, s.highInLeft, s.highOutLeft);
        const double fr = filter(ping ? tapL : tapR, s.lowRight, s.highInRight, s.highOutRight);
        const double writeL = flushInaudible(ping ? (busLeft[j] + busRight[j]) * 0.5 + fl * g : busLeft[j] + fl * g);
        const double writeR = flushInaudible(ping ? fr * g : busRight[j] + fr * g);
        s.delayLeft[s.delayWrite] = writeL;
        s.delayRight[s.delayWrite] = writeR;
        if (writeL != 0 || writeR != 0)
            lastHeard = j;
        s.delayWrite = wrapNext(s.delayWrite, L);
        mixLeft[j] += tapL;
        mixRight[j] += tapR;
    }
    // Counts what was written, not what came in, as feedback keeps the line sounding after the bus
    // falls silent. If frame 411 of 512 was the last with sound, the tail is 100.
    s.delayQuietFrames =
        quietAfter(s.delayQuietFrames, lastHeard == frames ? frames : frames - 1 - lastHeard, frames, L);
    // Left alone, the filter memories would only creep towards zero, and the skip above needs them
    // to be exactly zero.
    for (double* x : filterStates)
        *x = flushInaudible(*x);
}

// Mixes in each side read back from a short line at a swept delay. The delay starts at 12 ms and
// the sweep adds up to 8 ms at full depth.
void SynthEffects::processChorus(const double* busLeft, const double* busRight, double* mixLeft, double* mixRight,
                                 std::size_t frames)
{
    RunningState& s = runningState();
    const std::size_t length = s.chorusLeft.size();
    const double sweep = std::clamp(depth, 0.0, 8.0) / 1000 * m_rate;
    const double base = 0.012 * m_rate;
    const double inc = rate * twoPi / m_rate;
    const auto read = [&](const std::vector<double>& line, double delay) {
        // A fractional delay falls between two cells, which are blended. With write position 100,
        // delay 600.25 and length 2400, q is -500.25: cells 1899 and 1900 are read, and the second
        // weighs 0.75.
        const double q = static_cast<double>(s.chorusWrite) - std::min(delay, static_cast<double>(length - 1));
        const double floorQ = std::floor(q);
        // The write position lies below the length and the delay below it, so q lies within one length below
        // the line's start at most: one wrap, no division.
        auto i = static_cast<long long>(floorQ);
        if (i < 0)
            i += static_cast<long long>(length);
        const auto a = static_cast<std::size_t>(i);
        const std::size_t b = wrapNext(a, length);
        return line[a] + (line[b] - line[a]) * (q - floorQ);
    };
    // With no feedback, a line written with zeros for its whole length reads only zeros: a silent block into it
    // adds nothing, and the write position and the sweep's phase move on as they would.
    const bool silent = silentBus(busLeft, busRight, frames);
    if (silent && s.chorusQuietFrames >= length) {
        s.chorusWrite = (s.chorusWrite + frames) % length;
        // Stepped frame by frame with the same additions as in the sounding loop, so skipping a
        // block leaves exactly the same phase.
        for (std::size_t j = 0; j < frames; ++j) {
            s.chorusPhase += inc;
            if (s.chorusPhase > twoPi)
                s.chorusPhase -= twoPi;
        }
        s.chorusQuietFrames = length;
        return;
    }
    // The line holds the bus unchanged, so its quiet run follows from the input alone.
    s.chorusQuietFrames =
        quietAfter(s.chorusQuietFrames, silent ? frames : quietTail(busLeft, busRight, frames), frames, length);
    // The rotor starts from the stored phase in every block, and chorusPhase is stepped beside it
    // so that the sweep continues across blocks.
    SineRotor lfo(s.chorusPhase, inc);
    for (std::size_t j = 0; j < frames; ++j) {
        s.chorusLeft[s.chorusWrite] = busLeft[j];
        s.chorusRight[s.chorusWrite] = busRight[j];
        mixLeft[j] += read(s.chorusLeft, sweep * (lfo.s + 1) / 2 + base);
        mixRight[j] += read(s.chorusRight, sweep * (lfo.c + 1) / 2 + base);
        lfo.next();
        s.chorusWrite = wrapNext(s.chorusWrite, length);
        s.chorusPhase += inc;
        if (s.chorusPhase > twoPi)
            s.chorusPhase -= twoPi;
    }
}

} // namespace brovane::synth_engine
