#include "app/chord_pads/voicing.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <set>

namespace brovane::chord_pads {

namespace {

double meanOf(const std::vector<int>& pitches)
{
    return pitches.empty() ? 0.0
                           : std::accumulate(pitches.begin(), pitches.end(), 0.0) / static_cast<double>(pitches.size());
}

int wrap12(int value)
{
    return ((value % 12) + 12) % 12;
}

bool contains(const std::vector<int>& values, int value)
{
    return std::ranges::find(values, value) != values.end();
}

} // namespace

int Chord::bassPitchFrom(int base) const
{
    const int lowest = base - 24;
    return lowest + wrap12(bassPitchClass() - lowest);
}

std::vector<int> Chord::voicingPitchClasses() const
{
    std::vector<int> offsets = intervals();
    if (offsets.size() >= 5 && contains(offsets, 7))
        std::erase(offsets, 7);
    if (offsets.size() >= 5 && !m_bass)
        std::erase(offsets, 0);
    std::vector<int> out;
    for (int offset : offsets)
        out.push_back((root_ + offset) % 12);
    return out;
}

std::vector<int> Chord::closedVoicing(int centre, const std::vector<int>& previousNotes) const
{
    const std::vector<int> classes = voicingPitchClasses();
    const std::size_t n = classes.size();
    std::vector<int> best;
    double bestScore = 0;
    std::vector<int> candidate;
    for (std::size_t r = 0; r < n; ++r) {
        for (int k = centre - 12; k <= centre + 6; ++k) {
            if (wrap12(k) != classes[r])
                continue;
            candidate.assign(1, k);
            for (std::size_t i = 1; i < n; ++i) {
                const int below = candidate.back();
                candidate.push_back(below + 1 + wrap12(classes[(r + i) % n] - below - 1));
            }
            const double d = std::abs(meanOf(candidate) - centre);
            double score = d;
            if (!previousNotes.empty()) {
                score = 0.25 * d;
                for (int pitch : candidate) {
                    int nearest = std::abs(previousNotes.front() - pitch);
                    for (int previous : previousNotes)
                        nearest = std::min(nearest, std::abs(previous - pitch));
                    score += nearest;
                }
            }
            if (best.empty() || score < bestScore - 1e-9) {
                best = candidate;
                bestScore = score;
            }
        }
    }
    return best;
}

Voicing pianoVoicing(const Chord& chord, int centre, const std::optional<Voicing>& previous)
{
    std::vector<int> previousNotes;
    if (previous && previous->size() >= 2)
        previousNotes.assign(previous->begin() + 1, previous->end());
    else if (previous)
        previousNotes = *previous;
    Voicing out{chord.bassPitchFrom(centre)};
    const auto closed = chord.closedVoicing(centre, previousNotes);
    out.insert(out.end(), closed.begin(), closed.end());
    return out;
}

Voicing wideVoicing(const Chord& chord, int centre, const std::optional<Voicing>& previous)
{
    std::vector<int> previousNotes;
    if (previous && previous->size() >= 3)
        std::ranges::copy_if(*previous, std::back_inserter(previousNotes),
                             [centre](int pitch) { return pitch >= centre - 12; });
    const auto closed = chord.closedVoicing(centre, previousNotes);
    std::vector<int> spread = closed;
    if (spread.size() >= 3) {
        const int dropped = spread[spread.size() - 2];
        spread.erase(spread.end() - 2);
        spread.push_back(dropped - 12);
    }
    const int bass = chord.bassPitchFrom(centre);
    std::set<int> pitches{bass, bass + 12};
    pitches.insert(spread.begin(), spread.end());
    if (!closed.empty())
        pitches.insert(closed.back() + 12);
    return {pitches.begin(), pitches.end()};
}

namespace {

struct GuitarSearch {
    // Pitch-class sets as bit masks: the search looks at thousands of combinations per chord.
    unsigned chordTones = 0;
    unsigned essential = 0;
    unsigned nonEssential = 0;
    int bassClass = 0;
    int octave = 0;
    bool hasPrevious = false;
    double previousMean = 0;

    std::array<int, 6> frets{}; // -1 muted, 0 open, else the stopped fret
    std::array<int, 6> best{};
    bool found = false;
    double bestScore = 0;

    bool isChordTone(int pitch) const { return (chordTones >> wrap12(pitch)) & 1U; }

    // Called only for combinations whose sounding strings are adjacent, start on the bass and stretch at most
    // three frets.
    void consider()
    {
        int sounding = 0;
        int lowFret = 99;
        unsigned classes = 0;
        int pitchSum = 0;
        for (int s = 0; s < 6; ++s) {
            if (frets[s] < 0)
                continue;
            ++sounding;
            if (frets[s] > 0)
                lowFret = std::min(lowFret, frets[s]);
            const int pitch = kGuitarTuning[s] + frets[s];
            pitchSum += pitch;
            classes |= 1U << wrap12(pitch);
        }
        if (sounding < 3)
            return;
        const int missing = std::popcount(essential & ~classes);
        const int extra = std::popcount(nonEssential & classes);
        double score = -20.0 * missing + 2.0 * extra + 1.5 * sounding - 0.3 * (lowFret == 99 ? 0 : lowFret);
        if (hasPrevious)
            score -= 0.15 * std::abs(static_cast<double>(pitchSum) / sounding + 12.0 * octave - previousMean);
        if (!found || score > bestScore) {
            found = true;
            bestScore = score;
            best = frets;
        }
    }

    // Only combinations that can still become a shape are followed: sounding strings must start on the bass and
    // stay adjacent, and the stopped frets of one shape span at most three. The shapes reached, and their order,
    // are those of the full search.
    void search(int window, int string, bool started, bool ended, int lowFret, int highFret)
    {
        if (string == 6) {
            consider();
            return;
        }
        frets[string] = -1;
        search(window, string + 1, started, started, lowFret, highFret);
        if (ended || 6 - string < (started ? 0 : 3))
            return;
        const int open = kGuitarTuning[string];
        auto sound = [&](int fret) {
            if (!isChordTone(open + fret) || (!started && wrap12(open + fret) != bassClass))
                return;
            const int low = fret > 0 ? std::min(lowFret, fret) : lowFret;
            const int high = fret > 0 ? std::max(highFret, fret) : highFret;
            if (low != 99 && high - low > 3)
                return;
            frets[string] = fret;
            search(window, string + 1, true, false, low, high);
        };
        sound(0);
        for (int f = std::max(window, 1); f <= window + 3; ++f)
            sound(f);
    }
};

} // namespace

Voicing guitarVoicing(const Chord& chord, int octave, const std::optional<Voicing>& previous)
{
    GuitarSearch search;
    for (int tone : chord.pitchClasses())
        search.chordTones |= 1U << tone;
    search.essential = 1U << chord.root();
    for (int interval : chord.intervals())
        if (interval != 0 && interval != 7)
            search.essential |= 1U << ((chord.root() + interval) % 12);
    search.nonEssential = search.chordTones & ~search.essential;
    search.bassClass = chord.bassPitchClass();
    search.octave = octave;
    search.hasPrevious = previous && !previous->empty();
    if (search.hasPrevious)
        search.previousMean = meanOf(*previous);
    for (int window = 0; window <= 9; ++window)
        search.search(window, 0, false, false, 99, 0);
    Voicing out;
    if (search.found) {
        for (int s = 0; s < 6; ++s)
            if (search.best[s] >= 0)
                out.push_back(kGuitarTuning[s] + search.best[s] + 12 * octave);
        return out;
    }
    for (int pitch : chord.closedVoicing(52))
        out.push_back(pitch + 12 * octave);
    return out;
}

Voicing voicingFor(PadPlayer player, const Chord& chord, int octave, const std::optional<Voicing>& previous)
{
    switch (player) {
    case PadPlayer::synth:
        return wideVoicing(chord, 60 + 12 * octave, previous);
    case PadPlayer::guitar:
        return guitarVoicing(chord, octave, previous);
    case PadPlayer::piano:
        break;
    }
    return pianoVoicing(chord, 60 + 12 * octave, previous);
}

} // namespace brovane::chord_pads
