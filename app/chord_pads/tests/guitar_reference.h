// The guitar shape search done the long way: every combination of every string's options over every window, each
// checked against the shape rules afterwards. The library's search must give the same voicings and tie choices.
#pragma once

#include "app/chord_pads/voicing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

namespace brovane::chord_pads::reference {

inline bool has(const std::vector<int>& values, int value)
{
    return std::ranges::find(values, value) != values.end();
}

// The result depends on visiting order: windows rise from 0 to 9, each string's options run muted,
// open, then rising frets, and string 5 changes fastest. Equal scores go to the shape met first,
// so reordering these loops can change the voicing returned.
inline Voicing guitarVoicingExhaustive(const Chord& chord, int octave, const std::optional<Voicing>& previous)
{
    const auto tones = chord.pitchClasses();
    // Essential tones are the root and each interval except the plain fifth. With intervals 0, 4,
    // 7, 10 on root 0, that leaves 0, 4 and 10; a fifth altered to 6 or 8 would stay essential.
    std::vector<int> essential{chord.root()};
    for (int interval : chord.intervals())
        if (interval != 0 && interval != 7)
            essential.push_back((chord.root() + interval) % 12);
    const auto mean = [](const std::vector<int>& pitches) {
        return std::accumulate(pitches.begin(), pitches.end(), 0.0) / static_cast<double>(pitches.size());
    };
    std::vector<int> best;
    double bestScore = 0;
    bool found = false;
    for (int w = 0; w <= 9; ++w) {
        std::array<std::vector<int>, 6> options;
        for (int s = 0; s < 6; ++s) {
            // Muting is offered on each string, so no option list is empty and index 0 is valid at
            // the start of the count.
            options[s].push_back(-1);
            if (has(tones, kGuitarTuning[s] % 12))
                options[s].push_back(0);
            // Window 0 starts at fret 1 because the open string was added above; starting at 0
            // would list it twice.
            for (int f = std::max(w, 1); f <= w + 3; ++f)
                if (has(tones, (kGuitarTuning[s] + f) % 12))
                    options[s].push_back(f);
        }
        std::array<std::size_t, 6> pick{};
        while (true) {
            std::array<int, 6> frets{};
            for (int s = 0; s < 6; ++s)
                frets[s] = options[s][pick[s]];
            std::vector<int> sounding;
            for (int s = 0; s < 6; ++s)
                if (frets[s] >= 0)
                    sounding.push_back(s);
            // The size test comes first so that front() and back() are not reached on an empty
            // list. Strings 1 to 4 pass as unbroken because 4 - 1 + 1 is 4.
            bool shape = sounding.size() >= 3 && sounding.back() - sounding.front() + 1 == int(sounding.size()) &&
                         (kGuitarTuning[sounding.front()] + frets[sounding.front()]) % 12 == chord.bassPitchClass();
            std::vector<int> stopped;
            for (int f : frets)
                if (f > 0)
                    stopped.push_back(f);
            if (shape && !stopped.empty() && std::ranges::max(stopped) - std::ranges::min(stopped) > 3)
                shape = false;
            if (shape) {
                std::vector<int> pitches;
                std::vector<int> classes;
                for (int s : sounding) {
                    pitches.push_back(kGuitarTuning[s] + frets[s]);
                    classes.push_back(pitches.back() % 12);
                }
                // Five strings with lowest stopped fret 1 score 7.5 - 0.3 = 7.2. Losing an
                // essential tone costs 20, more than the 9 points six strings can earn.
                double score = 1.5 * double(sounding.size()) - 0.3 * (stopped.empty() ? 0 : std::ranges::min(stopped));
                for (int tone : tones) {
                    if (has(essential, tone) && !has(classes, tone))
                        score -= 20;
                    if (!has(essential, tone) && has(classes, tone))
                        score += 2;
                }
                // The pitches are not yet shifted, so the octave is added before comparing: mean
                // 52 at octave 1 against 60 differs by 4 and costs 0.6.
                if (previous && !previous->empty())
                    score -= 0.15 * std::abs(mean(pitches) + 12.0 * octave - mean(*previous));
                if (!found || score > bestScore) {
                    found = true;
                    bestScore = score;
                    best = pitches;
                }
            }
            // Counts like an odometer: a string that runs out of options returns to 0 and carries
            // to the string before it. All six wrapping leaves s at -1, which ends the window.
            int s = 5;
            while (s >= 0 && ++pick[s] == options[s].size())
                pick[s--] = 0;
            if (s < 0)
                break;
        }
    }
    if (!found)
        best = chord.closedVoicing(52);
    for (int& pitch : best)
        pitch += 12 * octave;
    return best;
}

// Twelve roots of four kinds: triads, sevenths, slash chords and altered chords.
inline std::vector<Chord> fortyEightChords()
{
    std::vector<Chord> out;
    for (int root = 0; root < 12; ++root) {
        out.emplace_back(root, root % 2 ? PadQuality::min : PadQuality::maj);
        out.emplace_back(root, PadQuality::maj, std::vector<std::string>{"7", "9"});
        out.emplace_back(root, PadQuality::maj, std::vector<std::string>{}, root + 4);
        out.emplace_back(root, root % 3 ? PadQuality::dim : PadQuality::sus4, std::vector<std::string>{"7", "b13"});
    }
    return out;
}

} // namespace brovane::chord_pads::reference
