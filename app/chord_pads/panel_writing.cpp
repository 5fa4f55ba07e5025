/*
 * Turns the chords of the listed pads into notes and hands them to the host's editor in a single
 * insert call. Each chord first gets a timing, either one after another from the cursor or cut
 * from the selected span, and those timings then drive the chord renderer, the optional bass line
 * and the final report. The notes the host gives back, not the ones sent, decide whether the
 * cursor moves and which chords the message calls written.
 */
#include "app/chord_pads/melody_harmony.h"
#include "app/chord_pads/pads_panel.h"
#include "app/shell/text_helpers.h"

#include <algorithm>

namespace brovane::chord_pads {

void ChordPadsPanelState::writePads(const std::vector<int>& padIndexes)
{
    // Indexes outside the pads and empty pads are passed over, so a progression with gaps closes
    // up. Only when nothing at all is left does the write stop, before the write count or the last
    // voicing change.
    std::vector<Chord> chords;
    for (int index : padIndexes)
        if (index >= 0 && index < kPadCount)
            if (const auto& pad = pads[static_cast<std::size_t>(index)])
                chords.push_back(*pad);
    if (chords.empty()) {
        message = PadMessage{"Pad-i \u00EBsht\u00EB bosh. Zgjidh nj\u00EB akord te redaktori.", {}};
        notify();
        return;
    }
    // Smoothing comes before the fill repeats the chords, so each round of a long span carries the
    // same inversions.
    if (smoothBass && chords.size() >= 2)
        chords = smoothBassInversions(chords);

    // Without a selected span, writeToSelection has no effect and the chords go to the cursor.
    const std::optional<std::pair<std::int64_t, std::int64_t>> span =
        writeToSelection ? m_host.selectionSpan : std::nullopt;
    std::vector<ChordTiming> timings;
    std::int64_t from = 0;
    std::int64_t to = 0;
    if (!span) {
        from = m_host.cursorTick ? m_host.cursorTick() : 0;
        const std::int64_t length = chordLengthTicks();
        for (std::size_t k = 0; k < chords.size(); ++k)
            timings.push_back({from + static_cast<std::int64_t>(k) * length, length});
        to = from + length * static_cast<std::int64_t>(chords.size());
    }
    else if (fill == PadFill::even) {
        const auto [s, e] = *span;
        const std::int64_t step = patternStepTicks();
        std::int64_t per = std::max<std::int64_t>(e - s, 1) / static_cast<std::int64_t>(chords.size());
        // A share is rounded down to whole pattern steps so that the step grid stays in line from
        // chord to chord. A span from 100 to 1100 with two chords gives 500 each; with steps of
        // 192 that becomes 384, and the chords start at 100 and 484. A share below one step is
        // kept, but is never less than one tick.
        per = per < step ? std::max<std::int64_t>(per, 1) : per / step * step;
        for (std::size_t k = 0; k < chords.size(); ++k)
            timings.push_back({s + static_cast<std::int64_t>(k) * per, per});
        from = s;
        to = e;
    }
    else {
        const std::int64_t bar = m_host.barTicks;
        // The lower limit of one tick keeps the division below from dividing by zero when the host
        // gives no bar length.
        const std::int64_t period = fill == PadFill::half  ? std::max<std::int64_t>(bar / 2, 1)
                                    : fill == PadFill::bar ? std::max<std::int64_t>(bar, 1)
                                                           : std::max<std::int64_t>(2 * bar, 1);
        // The start moves back to the grid line at or before the span: with a period of 1536, a
        // span from 700 starts at 0. The end stays where the span ends, at least one tick later.
        from = span->first / period * period;
        to = std::max(span->second, from + 1);
        for (const HarmonySegment& segment : harmonySegments(from, to, period))
            timings.push_back({segment.start, segment.length});
        // The segments set the number of chords here: two chords over three segments are written
        // as first, second, first.
        chords = cycleToLength(chords, timings.size());
    }

    ++writeCount;
    auto rendered = renderChordSequence(renderSettings(), chords, from, 0, lastVoicing, timings);
    std::vector<ClipNote> notes = std::move(rendered.notes);
    if (bass != PadBass::off) {
        // Accent groups set in the feel win. The pattern's own groups count only when it has no
        // meter or its meter is the current one; otherwise the bass line gets none.
        std::optional<std::vector<int>> groups = feel.groups;
        if (!groups) {
            const ChordPattern pattern = currentPattern();
            if (!pattern.meter || *pattern.meter == currentMeter())
                groups = pattern.groups;
        }
        const auto line = bassLine(chords, timings,
                                   {.barTicks = m_host.barTicks,
                                    .beatTicks = m_host.beatTicks,
                                    .accentGroups = groups,
                                    .bassOctave = bassOctave,
                                    .mode = bass,
                                    .velocity = velocity});
        notes.insert(notes.end(), line.begin(), line.end());
    }
    const std::vector<ClipNote> inserted =
        m_host.insertNotes ? m_host.insertNotes(notes, from, to, overlap, noteFilter) : std::vector<ClipNote>{};
    // The voicing is kept even when the editor took no note, so the next write continues from it.
    lastVoicing = rendered.lastVoicing;
    if (inserted.empty()) {
        message = PadMessage{"Asnj\u00EB not\u00EB s'u shkrua: kontrollo filtrin, mbivendosjet ose "
                             "gjat\u00EBsin\u00EB e pattern-it.",
                             {}};
        notify();
        return;
    }
    // Only a write at the cursor moves the cursor on, which lets repeated writes line up end to
    // end.
    if (!span && m_host.moveCursor)
        m_host.moveCursor(to);
    // A chord is written when a note of it went in; the others are named, so that a user does not take the
    // message for the whole progression.
    std::vector<std::string> written;
    std::vector<std::string> pastEnd;
    std::vector<std::string> refused;
    // Each note that went in belongs to the last chord starting at or before it (a strum may start a note a
    // little early: then to the first chord).
    std::vector<bool> hasNotes(timings.size(), false);
    for (const ClipNote& note : inserted) {
        std::size_t owner = 0;
        for (std::size_t k = 0; k < timings.size(); ++k)
            if (timings[k].start <= note.start)
                owner = k;
        if (owner < hasNotes.size())
            hasNotes[owner] = true;
    }
    for (std::size_t k = 0; k < chords.size() && k < timings.size(); ++k) {
        const ChordTiming& timing = timings[k];
        if (hasNotes[k])
            written.push_back(chords[k].symbol());
        else if (m_host.clipTicks > 0 && timing.start >= m_host.clipTicks)
            pastEnd.push_back(chords[k].symbol());
        else
            refused.push_back(chords[k].symbol());
    }
    const std::string count = std::to_string(inserted.size());
    const std::string dash = " \u2013 ";
    if (!pastEnd.empty()) {
        const std::int64_t bar = std::max<std::int64_t>(m_host.barTicks, 1);
        // Rounded up, so a pattern that ends inside a bar counts that bar: 4598 ticks with bars of
        // 1536 are 3 bars.
        const std::int64_t bars = (m_host.clipTicks + bar - 1) / bar;
        message = PadMessage{"{n} nota u shkruan ({c}). {m} {k|bie|bien} pas fundit t\u00EB pattern-it prej {b} "
                             "{b|takti|taktesh}.",
                             {{"n", count},
                              {"c", shell::joined(written, dash)},
                              {"m", shell::joined(pastEnd, dash)},
                              {"k", std::to_string(pastEnd.size())},
                              {"b", std::to_string(bars)}}};
    }
    else if (!refused.empty()) {
        message = PadMessage{"{n} nota u shkruan ({c}). {m} s'{k|u shkrua|u shkruan}: kontrollo filtrin dhe "
                             "mbivendosjet.",
                             {{"n", count},
                              {"c", shell::joined(written, dash)},
                              {"m", shell::joined(refused, dash)},
                              {"k", std::to_string(refused.size())}}};
    }
    else {
        message = PadMessage{"{n} nota u shkruan ({c}).", {{"n", count}, {"c", shell::joined(written, dash)}}};
    }
    notify();
}

} // namespace brovane::chord_pads
