#include "app/synth_engine/insert_effect.h"

#include "app/synth_engine/voice_functions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brovane::synth_engine {
namespace {

constexpr double twoPi = 2 * std::numbers::pi;
constexpr double pi = std::numbers::pi;
constexpr double fullScale = 32768;

enum Kind {
    None,
    Drive,
    Phaser,
    Wah,
    Tremolo,
    Autopan,
    Flanger,
    Rotary,
    Crusher,
    Comp,
    Chorus,
    Echo,
    Exciter,
    Widener,
    Ring,
    Lofi,
    Gate,
    Vibe,
    Reverb,
    Pingpong,
    Ensemble,
    Autofilter,
    Tape,
    Limiter,
    Vowel,
};

// The LFO of most kinds: after each frame the phase grows by the rate's share of a cycle and drops by a whole
// cycle once past it.
inline void advance(double& phase, double increment, double wrap = twoPi)
{
    phase += increment;
    if (phase > wrap)
        phase -= wrap;
}

// The line `delay` frames (fractional) behind the write counter, read between its two neighbours.
inline double readLine(const std::vector<double>& line, std::int64_t counter, double delay)
{
    const double q = static_cast<double>(counter) - delay;
    // The floor without a library call: truncation, one down for negative fractions.
    auto i = static_cast<std::int64_t>(q);
    if (q < static_cast<double>(i))
        --i;
    const double a = line[static_cast<std::size_t>(i & InsertEffect::lineMask)];
    const double b = line[static_cast<std::size_t>((i + 1) & InsertEffect::lineMask)];
    return a + (b - a) * (q - static_cast<double>(i));
}

inline double& lineAt(std::vector<double>& line, std::int64_t counter)
{
    return line[static_cast<std::size_t>(counter & InsertEffect::lineMask)];
}

// The state-variable filter of the inserts, by its damping k and without the voices' clamp of the cutoff.
inline SvfCoefficients svfDesign(double f, double k, double R)
{
    const double g = std::tan(pi * f / R);
    SvfCoefficients c;
    c.a1 = 1 / (1 + g * (g + k));
    c.a2 = g * c.a1;
    c.a3 = g * c.a2;
    return c;
}

struct Block {
    double* l;
    double* r;
    std::size_t n;
    double R;
    double A;
    double S;
};

void tremolo(InsertEffect& e, const Block& b, bool pan)
{
    const double inc = (11 * b.S + 0.5) * twoPi / b.R;
    SineRotor lfo(e.phase, inc);
    for (std::size_t j = 0; j < b.n; ++j) {
        const double s = (lfo.s + 1) / 2;
        b.l[j] *= 1 - b.A * s;
        b.r[j] *= pan ? 1 - b.A * (1 - s) : 1 - b.A * s;
        advance(e.phase, inc);
        lfo.next();
    }
}

void gate(InsertEffect& e, const Block& b)
{
    const double inc = (15 * b.S + 1) * twoPi / b.R;
    SineRotor lfo(e.phase, inc);
    for (std::size_t j = 0; j < b.n; ++j) {
        const double target = lfo.s >= 0 ? 1 : 1 - b.A;
        e.heldLeft += (target - e.heldLeft) * 0.004;
        b.l[j] *= e.heldLeft;
        b.r[j] *= e.heldLeft;
        advance(e.phase, inc);
        lfo.next();
    }
}

void ring(InsertEffect& e, const Block& b)
{
    const double inc = (1200 * b.S * b.S + 30) * twoPi / b.R;
    SineRotor lfo(e.phase, inc);
    for (std::size_t j = 0; j < b.n; ++j) {
        const double s = lfo.s;
        b.l[j] = b.l[j] * (1 - b.A) + b.l[j] * s * b.A;
        b.r[j] = b.r[j] * (1 - b.A) + b.r[j] * s * b.A;
        advance(e.phase, inc);
        lfo.next();
    }
}

void limiter(InsertEffect& e, const Block& b)
{
    constexpr double ceiling = 25559.04; // 0.78 of full scale
    const double G = std::pow(10.0, 12 * b.A / 20);
    const double rel = std::exp(-1 / (b.R * (0.4 * b.S + 0.03)));
    e.gain = std::min(e.gain, 1.0);
    for (std::size_t j = 0; j < b.n; ++j) {
        const double l = b.l[j] * G;
        const double r = b.r[j] * G;
        const double p = std::max(std::abs(l), std::abs(r));
        const double q = p > ceiling ? ceiling / p : 1;
        e.gain = 1 - (1 - e.gain) * rel;
        if (q < e.gain)
            e.gain = q;
        // The product may land an ulp past the ceiling; the promise is the ceiling itself.
        b.l[j] = std::clamp(l * e.gain, -ceiling, ceiling);
        b.r[j] = std::clamp(r * e.gain, -ceiling, ceiling);
    }
}

void comp(InsertEffect& e, const Block& b)
{
    const double T = std::pow(10.0, -(30 * b.A + 6) / 20) * fullScale;
    const double rel = std::exp(-1 / (b.R * (0.5 * b.S + 0.05)));
    const double M = std::pow(10.0, 14 * b.A / 20);
    const double exponent = 1 / (8 * b.A + 2) - 1;
    for (std::size_t j = 0; j < b.n; ++j) {
        const double d = std::max(std::abs(b.l[j]), std::abs(b.r[j]));
        e.follower = d > e.follower ? d : e.follower * rel + d * (1 - rel);
        const double target = e.follower > T ? std::pow(e.follower / T, exponent) : 1;
        e.gain += (target - e.gain) * (target >= e.gain ? 0.001 : 0.05);
        b.l[j] *= e.gain * M;
        b.r[j] *= e.gain * M;
    }
}

void drive(InsertEffect& e, const Block& b)
{
    const double G = 24 * b.A + 1;
    const double N = softTanh(G / 2);
    const double c = 0.8 * b.S + 0.15;
    double* channels[2] = {b.l, b.r};
    for (std::size_t side = 0; side < 2; ++side) {
        double& m = e.memory[side];
        double* x = channels[side];
        for (std::size_t j = 0; j < b.n; ++j) {
            const double y = softTanh(x[j] / fullScale * G / 2) / N;
            m += (y - m) * c;
            x[j] = m * fullScale * 0.7;
        }
    }
}

void exciter(InsertEffect& e, const Block& b)
{
    const double c = 1 / ((4200 * b.S + 1800) * twoPi / b.R + 1);
    double* channels[2] = {b.l, b.r};
    for (std::size_t side = 0; side < 2; ++side) {
        double& h = e.memory[side * 2];
        double& previous = e.memory[side * 2 + 1];
        double* x = channels[side];
        for (std::size_t j = 0; j < b.n; ++j) {
            h = c * (h + x[j] - previous);
            previous = x[j];
            x[j] += softTanh(6 * h / fullScale) * fullScale * 0.18 * b.A;
        }
    }
}

void lofi(InsertEffect& e, const Block& b)
{
    const double h = std::exp(-(500 * b.S + 250) * twoPi / b.R);
    const double l = std::exp(-((1 - b.S) * 2600 + 2400) * twoPi / b.R);
    const double D = 6 * b.A + 1;
    double* channels[2] = {b.l, b.r};
    for (std::size_t side = 0; side < 2; ++side) {
        double& lowMemory = e.memory[side * 2];
        double& highMemory = e.memory[side * 2 + 1];
        double* x = channels[side];
        for (std::size_t j = 0; j < b.n; ++j) {
            lowMemory += (x[j] - lowMemory) * (1 - l);
            highMemory += (lowMemory - highMemory) * (1 - h);
            const double band = lowMemory - highMemory;
            x[j] = x[j] * (1 - b.A) + softTanh(band / fullScale * D) / D * fullScale * 1.6 * b.A;
        }
    }
}

void crusher(InsertEffect& e, const Block& b)
{
    const double H = std::round(24 * b.S);
    const double Q = std::exp2(15 - 11 * b.A);
    for (std::size_t j = 0; j < b.n; ++j) {
        if (e.holdCounter <= 0) {
            e.heldLeft = std::round(b.l[j] / fullScale * Q) / Q * fullScale;
            e.heldRight = std::round(b.r[j] / fullScale * Q) / Q * fullScale;
            e.holdCounter = H + 1;
        }
        e.holdCounter -= 1;
        b.l[j] = e.heldLeft;
        b.r[j] = e.heldRight;
    }
}

void widener(InsertEffect& e, const Block& b)
{
    const double D = std::round(0.018 * b.S * b.R);
    const double widen = 1.6 * b.A + 1;
    for (std::size_t j = 0; j < b.n; ++j) {
        const double mid = (b.l[j] + b.r[j]) / 2;
        lineAt(e.lineLeft, e.writeCounter) = mid;
        const double delayed = D < 1 ? mid : lineAt(e.lineLeft, e.writeCounter - static_cast<std::int64_t>(D));
        const double side = (b.l[j] - b.r[j]) / 2 * widen;
        b.l[j] = mid + side;
        b.r[j] = 0.3 * delayed + 0.7 * mid - side;
        ++e.writeCounter;
    }
}

void phaser(InsertEffect& e, const Block& b)
{
    const double inc = (3 * b.S + 0.1) * twoPi / b.R;
    const double feedback = 0.55 * b.A;
    const double norm = 1 / (0.5 * b.A + 1);
    const double log20 = std::log(20.0);
    // The state in locals for the block: the sample arrays could otherwise alias it.
    std::array<double, 8> m = e.filterMemory;
    double fbL = e.feedbackLeft, fbR = e.feedbackRight;
    double phase = e.phase;
    SineRotor lfo(phase, inc);
    for (std::size_t j = 0; j < b.n; ++j) {
        const double f = 200 * std::exp((0.5 + 0.45 * lfo.s) * log20);
        // (g - 1) / (g + 1) for g = tan(pi f / R), in one call.
        const double a = std::tan(pi * f / b.R - pi / 4);
        double vl = b.l[j] + feedback * fbL;
        double vr = b.r[j] + feedback * fbR;
        for (std::size_t stage = 0; stage < 4; ++stage) {
            const double yl = a * vl + m[stage];
            m[stage] = vl - a * yl;
            vl = yl;
            const double yr = a * vr + m[4 + stage];
            m[4 + stage] = vr - a * yr;
            vr = yr;
        }
        fbL = vl;
        fbR = vr;
        b.l[j] = (b.l[j] + vl * b.A) * norm;
        b.r[j] = (b.r[j] + vr * b.A) * norm;
        advance(phase, inc);
        lfo.next();
    }
    e.filterMemory = m;
    e.feedbackLeft = fbL;
    e.feedbackRight = fbR;
    e.phase = phase;
}

void wah(InsertEffect& e, const Block& b)
{
    for (std::size_t j = 0; j < b.n; ++j) {
        const double level = (std::abs(b.l[j]) + std::abs(b.r[j])) / 65536;
        e.follower += (level - e.follower) * (level > e.follower ? 0.02 : 0.0008);
        const double h = std::clamp(e.follower * (4 * b.S + 0.5), 0.0, 1.0);
        const auto c = svfDesign(300 + 2700 * h, 0.25, b.R);
        double low = 0;
        const double bl = svfStep(c, e.memory[0], e.memory[1], b.l[j], low);
        const double br = svfStep(c, e.memory[2], e.memory[3], b.r[j], low);
        b.l[j] = b.l[j] * (1 - b.A) + bl * 2.2 * b.A;
        b.r[j] = b.r[j] * (1 - b.A) + br * 2.2 * b.A;
    }
}

void autofilter(InsertEffect& e, const Block& b)
{
    const double inc = (7.9 * b.S + 0.1) * twoPi / b.R;
    const double log45 = std::log(45.0);
    SineRotor lfo(e.phase, inc);
    for (std::size_t j = 0; j < b.n; ++j) {
        const double f = std::min(180 * std::exp((0.5 + 0.5 * lfo.s) * log45), 0.45 * b.R);
        const auto c = svfDesign(f, 1 / 2.2, b.R);
        double lowL = 0, lowR = 0;
        svfStep(c, e.memory[0], e.memory[1], b.l[j], lowL);
        svfStep(c, e.memory[2], e.memory[3], b.r[j], lowR);
        b.l[j] = b.l[j] * (1 - b.A) + lowL * b.A;
        b.r[j] = b.r[j] * (1 - b.A) + lowR * b.A;
        advance(e.phase, inc);
        lfo.next();
    }
}

void vowel(InsertEffect& e, const Block& b)
{
    static constexpr double table[5][3] = {
        {800, 1150, 2900}, {400, 1700, 2600}, {300, 2200, 3000}, {450, 800, 2830}, {325, 700, 2700}};
    double p = 4 * b.A;
    if (b.S > 0.02) {
        advance(e.phase, (5.9 * b.S + 0.1) * twoPi * static_cast<double>(b.n) / b.R);
        p = 4 * b.A * (1 - std::cos(e.phase)) / 2;
    }
    const int i = std::clamp(static_cast<int>(std::floor(p)), 0, 4);
    const int k = std::min(i + 1, 4);
    const double t = p - i;
    SvfCoefficients c[3];
    for (int n = 0; n < 3; ++n) {
        const double f = table[i][n] + (table[k][n] - table[i][n]) * t;
        c[n] = svfDesign(std::clamp(f, 60.0, 0.45 * b.R), 1.0 / 9, b.R);
    }
    double* channels[2] = {b.l, b.r};
    for (std::size_t side = 0; side < 2; ++side) {
        double* x = channels[side];
        double* f1 = &e.filterMemory[side * 2];
        double* f2 = &e.filterMemory[4 + side * 2];
        double* f3 = &e.memory[side * 2];
        for (std::size_t j = 0; j < b.n; ++j) {
            double low = 0;
            const double b1 = svfStep(c[0], f1[0], f1[1], x[j], low);
            const double b2 = svfStep(c[1], f2[0], f2[1], x[j], low);
            const double b3 = svfStep(c[2], f3[0], f3[1], x[j], low);
            x[j] = 0.1 * x[j] + (b1 + 0.6 * b2 + 0.3 * b3) * 2.6 / 9;
        }
    }
}

// Flanger, chorus and rotary: one swept read per channel, the right a quarter cycle off the left.
void sweptDelay(InsertEffect& e, const Block& b, Kind kind)
{
    double base = 0, sweep = 0, rate = 0, feedback = 0;
    if (kind == Flanger) {
        base = 0.0025;
        sweep = 0.002;
        rate = 1.5 * b.S + 0.05;
        feedback = 0.6 * b.A;
    }
    else if (kind == Chorus) {
        base = 0.012;
        sweep = 0.004;
        rate = 2.5 * b.S + 0.2;
    }
    else {
        base = 0.0009;
        sweep = 0.0006;
        rate = 6 * b.S + 0.8;
    }
    base *= b.R;
    sweep *= b.R;
    const double inc = rate * twoPi / b.R;
    const double norm = 1 / (0.5 * b.A + 1);
    SineRotor lfo(e.phase, inc);
    for (std::size_t j = 0; j < b.n; ++j) {
        const double s = lfo.s;
        const double other = kind == Rotary ? -s : lfo.c;
        const double readL = readLine(e.lineLeft, e.writeCounter, base + sweep * (s + 1) / 2);
        const double readR = readLine(e.lineRight, e.writeCounter, base + sweep * (other + 1) / 2);
        const double l = b.l[j];
        const double r = b.r[j];
        lineAt(e.lineLeft, e.writeCounter) = l + readL * feedback;
        lineAt(e.lineRight, e.writeCounter) = r + readR * feedback;
        if (kind == Rotary) {
            const double m = (l + r) / 2 * (1 - 0.5 * b.A);
            b.l[j] = readL * b.A * (0.6 + 0.4 * s) + m;
            b.r[j] = m + readR * b.A * (0.6 - 0.4 * s);
        }
        else {
            b.l[j] = (l + readL * b.A) * norm;
            b.r[j] = (r + readR * b.A) * norm;
        }
        ++e.writeCounter;
        advance(e.phase, inc);
        lfo.next();
    }
}

void vibe(InsertEffect& e, const Block& b)
{
    const double inc = (8 * b.S + 2) * twoPi / b.R;
    SineRotor lfo(e.phase, inc);
    for (std::size_t j = 0; j < b.n; ++j) {
        lineAt(e.lineLeft, e.writeCounter) = b.l[j];
        lineAt(e.lineRight, e.writeCounter) = b.r[j];
        const double delay = 0.004 * b.R + 0.0025 * b.R * b.A * (lfo.s + 1) / 2;
        b.l[j] = readLine(e.lineLeft, e.writeCounter, delay);
        b.r[j] = readLine(e.lineRight, e.writeCounter, delay);
        ++e.writeCounter;
        advance(e.phase, inc);
        lfo.next();
    }
}

void ensemble(InsertEffect& e, const Block& b)
{
    const double inc = (1.8 * b.S + 0.25) * twoPi / b.R;
    const double base = 0.014 * b.R;
    const double sweep = 0.0045 * b.R;
    const double wet = 0.6 * b.A;
    const double norm = 1 / (0.6 * b.A + 1);
    // The three voices sit a third of a cycle apart: their sines come from one sine and cosine of each LFO.
    static const double cosTheta[3] = {1, std::cos(twoPi / 3), std::cos(2 * twoPi / 3)};
    static const double sinTheta[3] = {0, std::sin(twoPi / 3), std::sin(2 * twoPi / 3)};
    double phase = e.phase;
    SineRotor slow(phase, inc);
    SineRotor fast(6.1 * phase, 6.1 * inc);
    for (std::size_t j = 0; j < b.n; ++j) {
        lineAt(e.lineLeft, e.writeCounter) = b.l[j];
        lineAt(e.lineRight, e.writeCounter) = b.r[j];
        const double s1 = slow.s, c1 = slow.c;
        const double s6 = fast.s, c6 = fast.c;
        double sumL = 0, sumR = 0;
        for (std::size_t n = 0; n < 3; ++n) {
            const double m =
                0.7 * ((s1 * cosTheta[n] + c1 * sinTheta[n]) + 0.35 * (s6 * cosTheta[n] + c6 * sinTheta[n]));
            sumL += readLine(e.lineLeft, e.writeCounter, base + sweep * (1 + m));
            sumR += readLine(e.lineRight, e.writeCounter, base + sweep * (1 - m));
        }
        b.l[j] = (b.l[j] + sumL * wet) * norm;
        b.r[j] = (b.r[j] + sumR * wet) * norm;
        ++e.writeCounter;
        advance(phase, inc, 10 * twoPi);
        slow.next();
        fast.next();
    }
    e.phase = phase;
}

void echo(InsertEffect& e, const Block& b, bool pingpong)
{
    const double delay = pingpong ? std::clamp((0.5 * b.S + 0.08) * b.R, 1.0, 32766.0)
                                  : std::clamp((0.44 * b.S + 0.06) * b.R, 1.0, 32766.0);
    for (std::size_t j = 0; j < b.n; ++j) {
        const double readL = readLine(e.lineLeft, e.writeCounter, delay);
        const double readR = readLine(e.lineRight, e.writeCounter, delay);
        const double l = b.l[j];
        const double r = b.r[j];
        if (pingpong) {
            lineAt(e.lineLeft, e.writeCounter) = (l + r) / 2 + readR * 0.5;
            lineAt(e.lineRight, e.writeCounter) = readL;
        }
        else {
            lineAt(e.lineLeft, e.writeCounter) = l + readR * 0.32;
            lineAt(e.lineRight, e.writeCounter) = r + readL * 0.32;
        }
        b.l[j] = l + readL * b.A;
        b.r[j] = r + readR * b.A;
        ++e.writeCounter;
    }
}

void tape(InsertEffect& e, const Block& b)
{
    const double inc = twoPi * 0.6 / b.R;
    const double length = (0.45 * b.S + 0.1) * b.R;
    SineRotor lfo(e.phase, inc);
    for (std::size_t j = 0; j < b.n; ++j) {
        const double d = std::clamp(length * (1 + 0.004 * lfo.s), 2.0, 32766.0);
        const double dr = 1.012 * d > 32766 ? d : 1.012 * d;
        e.memory[0] += (readLine(e.lineLeft, e.writeCounter, d) - e.memory[0]) * 0.22;
        e.memory[1] += (readLine(e.lineRight, e.writeCounter, dr) - e.memory[1]) * 0.22;
        lineAt(e.lineLeft, e.writeCounter) = softTanh((b.l[j] + 0.5 * e.memory[0]) / fullScale * 1.4) * fullScale / 1.4;
        lineAt(e.lineRight, e.writeCounter) =
            softTanh((b.r[j] + 0.5 * e.memory[1]) / fullScale * 1.4) * fullScale / 1.4;
        b.l[j] += e.memory[0] * b.A;
        b.r[j] += e.memory[1] * b.A;
        ++e.writeCounter;
        advance(e.phase, inc);
        lfo.next();
    }
}

void reverb(InsertEffect& e, const Block& b)
{
    const double u = (0.65 * b.S + 0.35) * b.R / 1000;
    const double dL = 43.7 * u;
    const double dR = 37.1 * u;
    const double k = (0.2 * b.S + 0.72) * 0.7071;
    const double dry = 1 - 0.35 * b.A;
    const double wet = 0.6 * b.A;
    double mL = e.memory[0];
    double mR = e.memory[1];
    for (std::size_t j = 0; j < b.n; ++j) {
        const std::int64_t w = e.writeCounter;
        const double tL = readLine(e.lineLeft, w, dL);
        const double tR = readLine(e.lineRight, w, dR);
        mL += (tL - mL) * 0.6;
        mR += (tR - mR) * 0.6;
        const double ta = readLine(e.lineLeft, w, 0.37 * dL);
        const double tb = readLine(e.lineRight, w, 0.61 * dR);
        const double tc = readLine(e.lineRight, w, 0.41 * dR);
        const double te = readLine(e.lineLeft, w, 0.67 * dL);
        lineAt(e.lineLeft, w) = b.l[j] * 0.5 + (mL + mR) * k;
        lineAt(e.lineRight, w) = b.r[j] * 0.5 + (mR - mL) * k;
        b.l[j] = b.l[j] * dry + (tL + 0.7 * ta + 0.5 * tb) * wet;
        b.r[j] = b.r[j] * dry + (tR + 0.7 * tc + 0.5 * te) * wet;
        ++e.writeCounter;
    }
    e.memory[0] = mL;
    e.memory[1] = mR;
}

using KindProcessor = void (*)(InsertEffect&, const Block&);

// The processing of each kind, in the order of the kind list.
constexpr std::array<KindProcessor, 25> kindProcessors{
    [](InsertEffect&, const Block&) {},
    drive,
    phaser,
    wah,
    [](InsertEffect& e, const Block& b) { tremolo(e, b, false); },
    [](InsertEffect& e, const Block& b) { tremolo(e, b, true); },
    [](InsertEffect& e, const Block& b) { sweptDelay(e, b, Flanger); },
    [](InsertEffect& e, const Block& b) { sweptDelay(e, b, Rotary); },
    crusher,
    comp,
    [](InsertEffect& e, const Block& b) { sweptDelay(e, b, Chorus); },
    [](InsertEffect& e, const Block& b) { echo(e, b, false); },
    exciter,
    widener,
    ring,
    lofi,
    gate,
    vibe,
    reverb,
    [](InsertEffect& e, const Block& b) { echo(e, b, true); },
    ensemble,
    autofilter,
    tape,
    limiter,
    vowel,
};

} // namespace

const std::vector<std::string_view>& insertKinds()
{
    static const std::vector<std::string_view> kinds{
        "none",   "drive",    "phaser",   "wah",        "tremolo", "autopan", "flanger", "rotary", "crusher",
        "comp",   "chorus",   "echo",     "exciter",    "widener", "ring",    "lofi",    "gate",   "vibe",
        "reverb", "pingpong", "ensemble", "autofilter", "tape",    "limiter", "vowel"};
    return kinds;
}

int insertKindIndex(std::string_view kind)
{
    const auto& kinds = insertKinds();
    const auto hit = std::find(kinds.begin(), kinds.end(), kind);
    return hit == kinds.end() ? None : static_cast<int>(hit - kinds.begin());
}

namespace {
bool kindUsesLines(int index)
{
    switch (index) {
    case Flanger:
    case Rotary:
    case Chorus:
    case Echo:
    case Vibe:
    case Reverb:
    case Pingpong:
    case Ensemble:
    case Tape:
    case Widener:
        return true;
    default:
        return false;
    }
}
} // namespace

bool insertKindUsesLines(std::string_view kind)
{
    return kindUsesLines(insertKindIndex(kind));
}

InsertKindName& InsertKindName::operator=(std::string_view name)
{
    m_name.assign(name);
    index_ = insertKindIndex(name);
    m_usesLines = kindUsesLines(index_);
    return *this;
}

void InsertEffect::setKind(const std::string& next)
{
    if (next == kind)
        return;
    kind = next;
    reset();
    if (kind.usesLines())
        ensureLines();
}

void InsertEffect::copyFrom(const InsertEffect& other)
{
    setKind(other.kind);
    amount = other.amount;
    speed = other.speed;
}

void InsertEffect::reset()
{
    filterMemory.fill(0);
    phase = 0;
    follower = 0;
    memory.fill(0);
    feedbackLeft = feedbackRight = 0;
    std::fill(lineLeft.begin(), lineLeft.end(), 0.0);
    std::fill(lineRight.begin(), lineRight.end(), 0.0);
    writeCounter = 0;
    heldLeft = heldRight = 0;
    holdCounter = 0;
    gain = 1;
}

void InsertEffect::ensureLines()
{
    if (lineLeft.size() != lineLength)
        lineLeft.assign(lineLength, 0.0);
    if (lineRight.size() != lineLength)
        lineRight.assign(lineLength, 0.0);
}

void InsertEffect::process(double* left, double* right, std::size_t frames, double sampleRate)
{
    const int index = kind.index();
    if (index == None || frames == 0 || !(sampleRate > 0))
        return;
    // A kind stored straight into the field, past setKind, gets its lines here on its first block.
    if (kind.usesLines())
        ensureLines();
    const Block b{left, right, frames, sampleRate, std::clamp(amount, 0.0, 1.0), std::clamp(speed, 0.0, 1.0)};
    kindProcessors[static_cast<std::size_t>(index)](*this, b);
}

} // namespace brovane::synth_engine
