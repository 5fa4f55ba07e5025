/*
 * Turns a chord sequence into a bass part: it picks inversions that shorten the bass movement,
 * then writes notes for timed chords. smoothBassInversions works on the chords alone, so its
 * result can be fed to bassLine. There, bassOnsets finds the ticks within each chord, the bass
 * mode picks a pitch class for each, and bassPitch places it in an octave. Each pitch is passed on
 * to the next bassPitch call, across chord borders too, so notes have to be made in order.
 */
#include "app/chord_pads/chord_writer.h"

#include "app/chord_pads/chord_pattern.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

namespace brovane::chord_pads {

namespace {

int mod12(int value)
{
    return ((value % 12) + 12) % 12;
}

bool hasInterval(const Chord& chord, int interval)
{
    const auto intervals = chord.intervals();
    return std::ranges::find(intervals, interval) != intervals.end();
}

// Looks for 7 semitones first, then 6; 8 is the fallback when the chord holds neither.
int fifthOf(const Chord& chord)
{
    const int root = chord.root();
    if (hasInterval(chord, 7))
        return mod12(root + 7);
    return mod12(root + (hasInterval(chord, 6) ? 6 : 8));
}

// The onsets of one chord's bass notes inside [start, end).
std::vector<std::int64_t> bassOnsets(std::int64_t start, std::int64_t end, const BassLineSettings& settings,
                                     const std::vector<int>& groupStarts, int unit)
{
    const std::int64_t bar = std::max(settings.barTicks, 1);
    const std::int64_t beat = std::max(settings.beatTicks, 1);
    const bool onBeats = settings.mode == PadBass::walking && unit <= 4;
    // Seeding the start gives a chord that begins between two group starts a bass note there. When
    // it lies on one, the tick is in the list twice, and the unique step below drops the copy.
    std::vector<std::int64_t> onsets{start};
    // Begins at the bar line before a mid-bar chord; take drops ticks outside it. A walking chord
    // of 1536 ticks from 768 in 4/4 gets 768, 1152, 1536 and 1920.
    for (std::int64_t line = (start / bar) * bar; line < end; line += bar) {
        auto take = [&](std::int64_t tick) {
            if (tick >= start && tick < end)
                onsets.push_back(tick);
        };
        if (onBeats) {
            for (std::int64_t tick = line; tick < line + bar; tick += beat)
                take(tick);
        }
        else {
            for (int offset : groupStarts)
                take(line + offset);
        }
    }
    std::ranges::sort(onsets);
    const auto [first, last] = std::ranges::unique(onsets);
    onsets.erase(first, last);
    return onsets;
}

} // namespace

// A bar of 1536 with beats of 384 gives 4 and 4; 1152 with 192 gives 6 and 8. The floor of 1 lets
// bassLine divide by the unit.
std::pair<int, int> meterUnits(int barTicks, int beatTicks)
{
    const int beat = std::max(beatTicks, 1);
    return {std::max(barTicks / beat, 1), std::max(1536 / beat, 1)};
}

std::vector<int> inversionBassIntervals(const Chord& chord)
{
    std::vector<int> out{0};
    const auto intervals = chord.intervals();
    auto firstWithin = [&intervals](int low, int high) {
        return std::ranges::find_if(intervals, [low, high](int i) { return i >= low && i <= high; });
    };
    if (const auto third = firstWithin(2, 5); third != intervals.end())
        out.push_back(*third);
    if (const auto fifth = firstWithin(6, 8); fifth != intervals.end())
        out.push_back(*fifth);
    return out;
}

// Each inner chord is measured from the chord before it as already inverted, so the choices build
// on one another from left to right.
std::vector<Chord> smoothBassInversions(const std::vector<Chord>& chords)
{
    std::vector<Chord> out = chords;
    if (out.size() < 2)
        return out;
    for (std::size_t k = 1; k + 1 < out.size(); ++k) {
        const Chord& chord = out[k];
        if (chord.bass())
            continue;
        const int before = out[k - 1].bassPitchClass();
        double bestCost = 0;
        std::optional<int> best;
        for (int interval : inversionBassIntervals(chord)) {
            const int candidate = mod12(chord.root() + interval);
            const int d = mod12(candidate - before);
            // Distance is counted the short way round the octave, and an inversion has to make up
            // for its penalty. After C, a G chord costs 5 on its root, 1 + 1.2 on B and 2 + 2.5 on
            // D, so B wins.
            const double penalty = interval == 0 ? 0.0 : interval <= 5 ? 1.2 : 2.5;
            const double cost = std::min(d, 12 - d) + penalty;
            // Strictly less keeps the earlier interval on a tie. The root is tried first, so best
            // is set when the loop ends.
            if (!best || cost < bestCost) {
                bestCost = cost;
                best = candidate;
            }
        }
        out[k] = *best == chord.root() ? chord : chord.copyWith({.bass = *best});
    }
    return out;
}

// For pitch class 4 after a previous 39, first is 28; 16 is out of range, and 40 is one semitone
// away, so 40 is taken. The range limits only the octave shifts, not first itself.
int bassPitch(int pitchClass, int bassOctave, std::optional<int> previous)
{
    const int first = mod12(pitchClass - 4) + 28 + 12 * bassOctave;
    int pitch = first;
    if (previous) {
        for (int candidate : {first - 12, first + 12})
            if (candidate >= 24 && candidate <= 55 && std::abs(candidate - *previous) < std::abs(pitch - *previous))
                pitch = candidate;
    }
    return std::clamp(pitch, 0, 127);
}

std::vector<ClipNote> bassLine(const std::vector<Chord>& chords, const std::vector<ChordTiming>& timings,
                               const BassLineSettings& settings)
{
    std::vector<ClipNote> out;
    if (settings.mode == PadBass::off || chords.empty())
        return out;
    const auto [beats, unit] = meterUnits(settings.barTicks, settings.beatTicks);
    const int unitTicks = 1536 / unit;
    std::vector<int> groups = defaultAccentGroups(beats, unit);
    // Custom groups count only when they add up to the bar; otherwise the meter's defaults stay.
    if (settings.accentGroups &&
        std::accumulate(settings.accentGroups->begin(), settings.accentGroups->end(), 0) == beats)
        groups = *settings.accentGroups;
    const std::vector<int> groupStarts = groupStartTicks(groups, unitTicks);
    std::optional<int> previous;
    for (std::size_t j = 0; j < chords.size() && j < timings.size(); ++j) {
        const Chord& chord = chords[j];
        const std::int64_t start = timings[j].start;
        const std::int64_t end = start + timings[j].length;
        const auto onsets = bassOnsets(start, end, settings, groupStarts, unit);
        const int bass = chord.bassPitchClass();
        const int fifth = fifthOf(chord);
        const std::vector<int> tones = chord.pitchClasses();
        const bool hasNext = j + 1 < chords.size();
        const int nextBass = hasNext ? chords[j + 1].bassPitchClass() : 0;
        for (std::size_t k = 0; k < onsets.size(); ++k) {
            // Onsets are counted anew for each chord, so the alternation restarts on the chord's
            // bass.
            const bool even = k % 2 == 0;
            int pitchClass = bass;
            switch (settings.mode) {
            case PadBass::rootFifth:
            case PadBass::umpa:
                pitchClass = even ? bass : fifth;
                break;
            case PadBass::walking:
                if (k == 0) {
                    pitchClass = bass;
                }
                else if (k + 1 == onsets.size() && hasNext) {
                    // The last step leads by a semitone into the next chord's bass.
                    pitchClass = mod12(nextBass + (even ? 1 : -1));
                }
                else if (!tones.empty()) {
                    // With tones 0, 4, 7 and bass 0, step 1 takes 4 and step 2 takes 7; step 3
                    // would fall back on 0, so it moves on to 4.
                    pitchClass = tones[k % tones.size()];
                    if (pitchClass == bass && tones.size() >= 2)
                        pitchClass = tones[(k + 1) % tones.size()];
                }
                break;
            default:
                break;
            }
            const std::int64_t onset = onsets[k];
            const std::int64_t gap = (k + 1 < onsets.size() ? onsets[k + 1] : end) - onset;
            ClipNote note;
            note.start = onset;
            // A gap of 384 sounds for 192 in umpa and for 360 otherwise. The floor of 1 keeps a
            // note even in a chord of no length.
            note.length = settings.mode == PadBass::umpa ? std::max<std::int64_t>(gap / 2, 1)
                                                         : std::max<std::int64_t>(gap - gap / 16, 1);
            note.pitch = bassPitch(pitchClass, settings.bassOctave, previous);
            note.velocity = std::clamp(static_cast<int>(std::lround(settings.velocity * (k == 0 ? 1.0 : 0.9))), 1, 127);
            note.releaseVelocity = 64;
            previous = note.pitch;
            out.push_back(note);
        }
    }
    return out;
}

} // namespace brovane::chord_pads
