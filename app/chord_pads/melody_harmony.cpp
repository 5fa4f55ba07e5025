/*
 * Harmonizes a melody by choosing one chord per time segment so that the whole sequence scores
 * best, not each segment alone. segmentPitchWeights measures what sounds in a segment, melodyFit
 * rates each candidate chord against it, and chordTransitionScore rates each step between chords.
 * chooseChordPath adds these up segment by segment, remembers the best predecessor of every
 * candidate, and reads the path back from the end.
 */
#include "app/chord_pads/melody_harmony.h"

#include <algorithm>
#include <cstddef>

namespace brovane::chord_pads {

namespace {

constexpr double kDownbeatFactor = 1.6;
constexpr double kRootBonus = 1.15;
constexpr double kClashAboveChordTone = 0.9;
constexpr double kOtherNonChordNote = 0.3;
constexpr double kDimAugPenalty = 0.3;
// Shrinks the interval weights of 0.3 to 3.0 down to 0.018 to 0.18. Fits reach 1.15, so root
// movement alone mainly decides between chords that suit the notes about equally.
constexpr double kTransitionScale = 0.06;
constexpr double kDominantResolution = 0.3;
constexpr double kDiminishedResolution = 0.15;
constexpr double kHijazCadence = 0.3;
constexpr double kRepeatSilent = 0.25;
constexpr double kRepeatSounding = -0.05;
constexpr double kStartOnKeyRoot = 0.35;
constexpr double kStartOnDominant = -0.1;
constexpr double kEndOnKeyRoot = 0.4;
constexpr double kKeyRootLater = 0.05;
constexpr double kInitialBest = -1e9;

} // namespace

// The result is relative to the total weight, so long and short segments compare on one scale. For
// a C major triad with weights C 2, E 1 and F 1, F lies a semitone above E and clashes: (2.3 + 1 -
// 0.9) / 4 = 0.6.
double Chord::melodyFit(const std::array<double, 12>& weights) const
{
    double total = 0;
    for (double w : weights)
        total += w;
    // Silence rates every chord 0, before the diminished and augmented penalty, so only
    // transitions and key bonuses decide there.
    if (!(total > 0))
        return 0.0;
    std::array<bool, 12> tones{};
    for (int pc : pitchClasses())
        tones[static_cast<std::size_t>(pitchClassOf(pc))] = true;
    double sum = 0;
    for (int j = 0; j < 12; ++j) {
        const double w = weights[static_cast<std::size_t>(j)];
        if (w == 0)
            continue;
        if (tones[static_cast<std::size_t>(j)])
            sum += j == root() ? w * kRootBonus : w;
        else if (tones[static_cast<std::size_t>(pitchClassOf(j - 1))])
            sum -= w * kClashAboveChordTone;
        else
            sum -= w * kOtherNonChordNote;
    }
    double fit = sum / total;
    if (quality() == PadQuality::dim || quality() == PadQuality::aug)
        fit -= kDimAugPenalty;
    return fit;
}

std::vector<HarmonySegment> harmonySegments(std::int64_t start, std::int64_t end, std::int64_t step)
{
    std::vector<HarmonySegment> segments;
    if (start >= end || step < 1)
        return segments;
    for (std::int64_t tick = start; tick < end;) {
        // The next line is strictly after tick even when tick lies on a line, so the loop always
        // advances: 384 goes to 768 with a step of 384.
        const std::int64_t next = std::min((tick / step + 1) * step, end);
        segments.push_back({tick, next - tick});
        tick = next;
    }
    if (segments.size() >= 2 && segments.back().length < step / 4) {
        segments[segments.size() - 2].length += segments.back().length;
        segments.pop_back();
    }
    return segments;
}

std::vector<Chord> harmonyCandidates(int keyRoot, PadScale scale)
{
    std::vector<Chord> candidates = diatonicChords(keyRoot, scale);
    if (scale == PadScale::major) {
        // Major offers the fifth degree both without and with its seventh, so the path can pick
        // either. This replaces index 4 and depends on the degree order of diatonicChords.
        candidates[4] = Chord(keyRoot + 7);
        candidates.emplace_back(keyRoot + 7, PadQuality::maj, std::vector<std::string>{"7"});
    }
    return candidates;
}

PitchWeights segmentPitchWeights(const std::vector<formats::ClipNote>& notes, std::int64_t start, std::int64_t end)
{
    PitchWeights weights{};
    const std::int64_t nearStart = (end - start) / 16;
    for (const auto& note : notes) {
        const std::int64_t overlap = std::min(end, note.start + note.length) - std::max(start, note.start);
        if (overlap <= 0)
            continue;
        double weight = static_cast<double>(overlap);
        // A note that begins slightly before or after the segment start still counts as on the
        // downbeat: within 96 ticks, exclusive, for a segment of 1536. The test for 0 matters in
        // segments under 16 ticks, where nearStart is 0.
        const std::int64_t offset = note.start >= start ? note.start - start : start - note.start;
        if (offset == 0 || offset < nearStart)
            weight *= kDownbeatFactor;
        weights[static_cast<std::size_t>(pitchClassOf(note.pitch))] += weight;
    }
    return weights;
}

bool isSilent(const PitchWeights& weights)
{
    return std::ranges::all_of(weights, [](double w) { return w == 0; });
}

double chordTransitionScore(const Chord& previous, const Chord& next, bool nextSilent, int keyRoot, PadScale scale)
{
    // Holding a chord is rewarded through silence and costs a little while notes sound, so the
    // harmony tends to move with the melody.
    if (previous == next)
        return nextSilent ? kRepeatSilent : kRepeatSounding;
    const int rise = pitchClassOf(next.root() - previous.root());
    double score = kTransitionScale * intervalWeightOf(rise);
    // G7 to C scores 0.06 x 3.0 + 0.3 = 0.48.
    if (previous.isDominantSeventh() && rise == 5)
        score += kDominantResolution;
    if (previous.quality() == PadQuality::dim && rise == 1)
        score += kDiminishedResolution;
    if (scale == PadScale::hijaz && pitchClassOf(previous.root() - keyRoot) == 1 &&
        next.root() == pitchClassOf(keyRoot))
        score += kHijazCadence;
    return score;
}

std::vector<Chord> chooseChordPath(const std::vector<formats::ClipNote>& notes,
                                   const std::vector<HarmonySegment>& segments, int keyRoot, PadScale scale)
{
    if (segments.empty())
        return {};
    const int key = pitchClassOf(keyRoot);
    const std::vector<Chord> candidates = harmonyCandidates(key, scale);
    const std::size_t n = segments.size();
    const std::size_t count = candidates.size();
    std::vector<std::vector<double>> fit(n, std::vector<double>(count));
    std::vector<bool> silent(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto weights = segmentPitchWeights(notes, segments[i].start, segments[i].start + segments[i].length);
        silent[i] = isSilent(weights);
        for (std::size_t c = 0; c < count; ++c)
            fit[i][c] = candidates[c].melodyFit(weights);
    }
    // score[i][c] is the best total of any path that ends on candidate c at segment i, and
    // back[i][c] is the candidate at segment i - 1 on that path. Row i needs row i - 1 complete.
    std::vector<std::vector<double>> score(n, std::vector<double>(count));
    std::vector<std::vector<std::size_t>> back(n, std::vector<std::size_t>(count, 0));
    for (std::size_t c = 0; c < count; ++c) {
        score[0][c] = fit[0][c];
        if (candidates[c].root() == key)
            score[0][c] += kStartOnKeyRoot;
        if (candidates[c].isDominantSeventh())
            score[0][c] += kStartOnDominant;
    }
    for (std::size_t i = 1; i < n; ++i) {
        for (std::size_t c = 0; c < count; ++c) {
            double best = kInitialBest;
            std::size_t from = 0;
            for (std::size_t p = 0; p < count; ++p) {
                const double v =
                    score[i - 1][p] + chordTransitionScore(candidates[p], candidates[c], silent[i], key, scale);
                if (v > best) {
                    best = v;
                    from = p;
                }
            }
            double f = fit[i][c];
            const bool onKey = candidates[c].root() == key;
            // The closing bonus asks for the key root without a dominant seventh, because such a
            // chord pulls onward instead of ending.
            if (i == n - 1 && onKey && !candidates[c].isDominantSeventh())
                f += kEndOnKeyRoot;
            // These terms do not depend on the predecessor, so they are added after the search for
            // the best one.
            score[i][c] = best + f + (onKey ? kKeyRootLater : 0.0);
            back[i][c] = from;
        }
    }
    std::size_t end = 0;
    // On a tie the earlier candidate stays.
    for (std::size_t c = 1; c < count; ++c)
        if (score[n - 1][c] > score[n - 1][end])
            end = c;
    std::vector<Chord> path(n, candidates[end]);
    std::size_t at = end;
    // The last chord is already in place from the fill above; each step looks up the predecessor
    // that led to the chord just set.
    for (std::size_t i = n - 1; i > 0; --i) {
        at = back[i][at];
        path[i - 1] = candidates[at];
    }
    return path;
}

} // namespace brovane::chord_pads
