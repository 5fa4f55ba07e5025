/*
 * Derives chords and keys from four seven-note scales, each held as semitones above its root.
 * diatonicChords stacks chords from those degrees, and suggestNextChords ranks them by root
 * movement plus a few cadence bonuses; keyProgressions instead shifts a fixed table of chord rows
 * to the key. detectKey goes the other way and scores every scale on all twelve tonics against the
 * notes. The tables are function-local statics, built on first use and constant afterwards, so the
 * chord functions need no set-up call.
 */
#include "app/chord_pads/keys_and_scales.h"

#include "app/shell/translate.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace brovane::chord_pads {

namespace {

// The third each kind's tonic chord is heard by when a key is detected.
int detectionThird(PadScale scale)
{
    // Hijaz goes with major here, since its third degree lies 4 semitones above the root.
    return scale == PadScale::minor || scale == PadScale::harmonicMinor ? 3 : 4;
}

// One chord of a row, independent of the key: rise counts semitones above the key root, and
// extension holds a single extension, or empty text for none.
struct ProgressionChord {
    int rise;
    PadQuality quality;
    const char* extension;
};

struct ProgressionRow {
    PadScale scale;
    const char* name;
    std::vector<ProgressionChord> chords;
};

// Rows of one scale reach the caller of keyProgressions in this order. The name is only a label
// and the chords come from the list beside it, so the two have to be edited together.
const std::vector<ProgressionRow>& progressionRows()
{
    using Q = PadQuality;
    static const std::vector<ProgressionRow> rows{
        {PadScale::major,
         "I \u2013 IV \u2013 V7 \u2013 I",
         {{0, Q::maj, ""}, {5, Q::maj, ""}, {7, Q::maj, "7"}, {0, Q::maj, ""}}},
        {PadScale::major,
         "I \u2013 V \u2013 vi \u2013 IV",
         {{0, Q::maj, ""}, {7, Q::maj, ""}, {9, Q::min, ""}, {5, Q::maj, ""}}},
        {PadScale::major, "ii \u2013 V7 \u2013 I", {{2, Q::min, "7"}, {7, Q::maj, "7"}, {0, Q::maj, "j7"}}},
        {PadScale::major,
         "I \u2013 vi \u2013 IV \u2013 V",
         {{0, Q::maj, ""}, {9, Q::min, ""}, {5, Q::maj, ""}, {7, Q::maj, ""}}},
        {PadScale::major,
         "I \u2013 III7 \u2013 vi \u2013 IV",
         {{0, Q::maj, ""}, {4, Q::maj, "7"}, {9, Q::min, ""}, {5, Q::maj, ""}}},
        {PadScale::minor,
         "i \u2013 iv \u2013 V7",
         {{0, Q::min, ""}, {5, Q::min, ""}, {7, Q::maj, "7"}, {0, Q::min, ""}}},
        {PadScale::minor,
         "i \u2013 VII \u2013 VI \u2013 V",
         {{0, Q::min, ""}, {10, Q::maj, ""}, {8, Q::maj, ""}, {7, Q::maj, ""}}},
        {PadScale::minor,
         "i \u2013 iv \u2013 VII \u2013 III",
         {{0, Q::min, ""}, {5, Q::min, ""}, {10, Q::maj, ""}, {3, Q::maj, ""}}},
        {PadScale::minor,
         "i \u2013 VI \u2013 III \u2013 VII",
         {{0, Q::min, ""}, {8, Q::maj, ""}, {3, Q::maj, ""}, {10, Q::maj, ""}}},
        {PadScale::minor,
         "i \u2013 iv \u2013 VII \u2013 III \u2013 VI \u2013 ii\u00B0 \u2013 V7 \u2013 i",
         {{0, Q::min, ""},
          {5, Q::min, ""},
          {10, Q::maj, ""},
          {3, Q::maj, ""},
          {8, Q::maj, ""},
          {2, Q::dim, ""},
          {7, Q::maj, "7"},
          {0, Q::min, ""}}},
        {PadScale::minor,
         "i \u2013 V7 \u2013 i \u2013 iv",
         {{0, Q::min, ""}, {7, Q::maj, "7"}, {0, Q::min, ""}, {5, Q::min, ""}}},
        {PadScale::harmonicMinor,
         "i \u2013 iv \u2013 V7 \u2013 i",
         {{0, Q::min, ""}, {5, Q::min, ""}, {7, Q::maj, "7"}, {0, Q::min, ""}}},
        {PadScale::harmonicMinor,
         "i \u2013 VI \u2013 ii\u00B0 \u2013 V7",
         {{0, Q::min, ""}, {8, Q::maj, ""}, {2, Q::dim, ""}, {7, Q::maj, "7"}}},
        {PadScale::harmonicMinor,
         "i \u2013 iv \u2013 vii\u00B07 \u2013 i",
         {{0, Q::min, ""}, {5, Q::min, ""}, {11, Q::dim, "7"}, {0, Q::min, ""}}},
        {PadScale::harmonicMinor,
         "i \u2013 III+ \u2013 VI \u2013 V7",
         {{0, Q::min, ""}, {3, Q::aug, ""}, {8, Q::maj, ""}, {7, Q::maj, "7"}}},
        {PadScale::hijaz, "Hijaz I \u2013 bII \u2013 I", {{0, Q::maj, ""}, {1, Q::maj, ""}, {0, Q::maj, ""}}},
        {PadScale::hijaz,
         "Hijaz I \u2013 bII \u2013 iv \u2013 I",
         {{0, Q::maj, ""}, {1, Q::maj, ""}, {5, Q::min, ""}, {0, Q::maj, ""}}},
        {PadScale::hijaz,
         "Hijaz I \u2013 iv \u2013 bVII \u2013 I",
         {{0, Q::maj, ""}, {5, Q::min, ""}, {10, Q::min, ""}, {0, Q::maj, ""}}},
        {PadScale::hijaz,
         "Hijaz I \u2013 bII \u2013 bvii \u2013 I",
         {{0, Q::maj, ""}, {1, Q::maj, ""}, {10, Q::min, ""}, {0, Q::maj, ""}}},
    };
    return rows;
}

} // namespace

// The arrays are static, so the returned reference stays valid after the call. Degrees are indexed
// 0 to 6, with 0 as the key root.
const std::array<int, 7>& scaleIntervals(PadScale scale)
{
    static const std::array<int, 7> major{0, 2, 4, 5, 7, 9, 11};
    static const std::array<int, 7> minor{0, 2, 3, 5, 7, 8, 10};
    static const std::array<int, 7> harmonicMinor{0, 2, 3, 5, 7, 8, 11};
    static const std::array<int, 7> hijaz{0, 1, 4, 5, 7, 8, 10};
    switch (scale) {
    case PadScale::minor:
        return minor;
    case PadScale::harmonicMinor:
        return harmonicMinor;
    case PadScale::hijaz:
        return hijaz;
    case PadScale::major:
        break;
    }
    return major;
}

std::string_view scaleLabelSource(PadScale scale)
{
    switch (scale) {
    case PadScale::minor:
        return "minor";
    case PadScale::harmonicMinor:
        return "minor harmonik";
    case PadScale::hijaz:
        return "Hixhaz";
    case PadScale::major:
        break;
    }
    return "maxhor";
}

std::string scaleLabel(PadScale scale)
{
    return shell::translate(scaleLabelSource(scale));
}

std::string keyRootName(int root)
{
    return std::string(chordRootNames[static_cast<std::size_t>(pitchClassOf(root))]);
}

std::string keyName(int root, PadScale scale)
{
    return keyRootName(root) + " " + scaleLabel(scale);
}

// Wrapping comes first, so a falling root works too: -5 becomes 7 and weighs 2.0.
double intervalWeightOf(int rise)
{
    return intervalWeights[static_cast<std::size_t>(pitchClassOf(rise))];
}

// Returns seven chords in degree order; harmonyCandidates relies on the fifth degree being at
// index 4.
std::vector<Chord> diatonicChords(int keyRoot, PadScale scale)
{
    const auto& degrees = scaleIntervals(scale);
    std::vector<Chord> chords;
    for (std::size_t j = 0; j < 7; ++j) {
        const int tone = degrees[j];
        // Outside hijaz the fifth degree is a major chord with a seventh, whatever the scale
        // holds; in minor, stacking would give a minor chord. Hijaz is stacked like the other
        // degrees and gets a diminished chord here.
        if (j == 4 && scale != PadScale::hijaz) {
            chords.emplace_back(keyRoot + tone, PadQuality::maj, std::vector<std::string>{"7"});
            continue;
        }
        // The index wraps past the seventh degree, and pitchClassOf lifts the negative difference
        // back into range. On major's seventh degree 2 - 11 gives 3 and 5 - 11 gives 6, so the
        // chord is diminished.
        const int third = pitchClassOf(degrees[(j + 2) % 7] - tone);
        const int fifth = pitchClassOf(degrees[(j + 4) % 7] - tone);
        PadQuality quality = PadQuality::maj;
        if (third == 3 && fifth == 7)
            quality = PadQuality::min;
        else if (third == 3 && fifth == 6)
            quality = PadQuality::dim;
        else if (third == 4 && fifth == 8)
            quality = PadQuality::aug;
        chords.emplace_back(keyRoot + tone, quality);
    }
    return chords;
}

std::vector<KeyProgression> keyProgressions(int keyRoot, PadScale scale)
{
    std::vector<KeyProgression> out;
    for (const auto& row : progressionRows()) {
        if (row.scale != scale)
            continue;
        KeyProgression progression{row.name, {}};
        for (const auto& chord : row.chords) {
            std::vector<std::string> extensions;
            // Empty extension text adds no entry, which leaves a plain chord.
            if (*chord.extension != '\0')
                extensions.emplace_back(chord.extension);
            progression.chords.emplace_back(keyRoot + chord.rise, chord.quality, extensions);
        }
        out.push_back(std::move(progression));
    }
    return out;
}

std::vector<Chord> suggestNextChords(const std::optional<Chord>& current, int keyRoot, PadScale scale)
{
    const int key = pitchClassOf(keyRoot);
    std::vector<Chord> candidates = diatonicChords(key, scale);
    // This second dominant has the same root and quality as the V7 already in the list, so the
    // check below drops both when the current chord is a major one on that root.
    if (scale == PadScale::minor)
        candidates.emplace_back(key + 7, PadQuality::maj, std::vector<std::string>{"7", "b9"});
    // There is nothing to rank against, so degree order stands and the seventh degree falls off
    // the end.
    if (!current) {
        if (candidates.size() > 6)
            candidates.erase(candidates.begin() + 6, candidates.end());
        return candidates;
    }
    const Chord& c = *current;
    std::vector<std::pair<double, Chord>> scored;
    for (const auto& x : candidates) {
        // Extensions are not compared, so the current chord is not offered again with a different
        // extension.
        if (x.root() == c.root() && x.quality() == c.quality())
            continue;
        const int rise = pitchClassOf(x.root() - c.root());
        // In C major after G7, C rises by 5 and scores 3.0 + 3.0 + 0.5 = 6.5, while F rises by 10
        // and scores 2.0.
        double score = intervalWeightOf(rise);
        if (c.isDominantSeventh() && rise == 5)
            score += 3.0;
        if (x.root() == key)
            score += 0.5;
        // Favours moves between the key chord and the chord a semitone above it. Going up scores
        // 1.2 + 2.5 = 3.7, which beats a rise of 5 without the dominant bonus at 3.0.
        if (scale == PadScale::hijaz) {
            if (c.root() == key && rise == 1)
                score += 2.5;
            if (pitchClassOf(c.root() - key) == 1 && x.root() == key)
                score += 3.0;
        }
        scored.emplace_back(score, x);
    }
    // A stable sort keeps degree order among equal scores.
    std::ranges::stable_sort(scored, [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Chord> out;
    for (std::size_t i = 0; i < scored.size() && i < 6; ++i)
        out.push_back(scored[i].second);
    return out;
}

std::pair<int, PadScale> detectKey(const std::vector<formats::ClipNote>& notes)
{
    std::array<double, 12> w{};
    for (const auto& note : notes)
        w[static_cast<std::size_t>(pitchClassOf(note.pitch))] += static_cast<double>(note.length);
    if (!notes.empty()) {
        double total = 0;
        for (double v : w)
            total += v;
        // Among notes that end (or start) together, the first in the list counts.
        const auto last = std::ranges::max_element(notes, {}, [](const auto& n) { return n.start + n.length; });
        const auto first = std::ranges::min_element(notes, {}, &formats::ClipNote::start);
        // C major and A minor hold the same tones, so the last and first notes help to tell the
        // tonic. The total was taken before these shares go in, so neither share enlarges the
        // other.
        w[static_cast<std::size_t>(pitchClassOf(last->pitch))] += 0.25 * total;
        w[static_cast<std::size_t>(pitchClassOf(first->pitch))] += 0.08 * total;
    }
    std::pair<int, PadScale> best{0, PadScale::major};
    double bestScore = -1e18;
    for (PadScale scale : kPadScales) {
        const auto& degrees = scaleIntervals(scale);
        for (int tonic = 0; tonic < 12; ++tonic) {
            std::array<bool, 12> inScale{};
            for (int degree : degrees)
                inScale[static_cast<std::size_t>(pitchClassOf(tonic + degree))] = true;
            // A tone outside the scale costs 1.6 times what one inside earns. The extra for tonic,
            // fifth and third separates keys that share their tones.
            double score = 0;
            for (std::size_t m = 0; m < 12; ++m)
                score += inScale[m] ? w[m] : -1.6 * w[m];
            score += 0.9 * w[static_cast<std::size_t>(tonic)] +
                     0.35 * w[static_cast<std::size_t>(pitchClassOf(tonic + 7))] +
                     0.25 * w[static_cast<std::size_t>(pitchClassOf(tonic + detectionThird(scale)))];
            // Using the absolute value makes this a handicap for negative scores too: -10 becomes
            // -10.2.
            if (scale == PadScale::harmonicMinor || scale == PadScale::hijaz)
                score -= 0.02 * std::abs(score);
            // The margin stops rounding noise from replacing an equal earlier key. A single held C
            // scores the same for C major and C minor, and major wins because it is tried first.
            if (score > bestScore + 1e-9) {
                best = {tonic, scale};
                bestScore = score;
            }
        }
    }
    return best;
}

} // namespace brovane::chord_pads
