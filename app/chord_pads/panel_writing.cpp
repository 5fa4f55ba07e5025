#include "app/chord_pads/harmoniser.h"
#include "app/chord_pads/pads_panel.h"
#include "app/shell/text_helpers.h"

#include <algorithm>

namespace brovane::chord_pads {

void ChordPadsPanelState::writePads(const std::vector<int>& padIndexes)
{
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
    if (smoothBass && chords.size() >= 2)
        chords = smoothBassInversions(chords);

    const std::optional<std::pair<std::int64_t, std::int64_t>> span =
        writeToSelection ? host_.selectionSpan : std::nullopt;
    std::vector<ChordTiming> timings;
    std::int64_t from = 0;
    std::int64_t to = 0;
    if (!span) {
        from = host_.cursorTick ? host_.cursorTick() : 0;
        const std::int64_t length = chordLengthTicks();
        for (std::size_t k = 0; k < chords.size(); ++k)
            timings.push_back({from + static_cast<std::int64_t>(k) * length, length});
        to = from + length * static_cast<std::int64_t>(chords.size());
    }
    else if (fill == PadFill::even) {
        const auto [s, e] = *span;
        const std::int64_t step = patternStepTicks();
        std::int64_t per = std::max<std::int64_t>(e - s, 1) / static_cast<std::int64_t>(chords.size());
        per = per < step ? std::max<std::int64_t>(per, 1) : per / step * step;
        for (std::size_t k = 0; k < chords.size(); ++k)
            timings.push_back({s + static_cast<std::int64_t>(k) * per, per});
        from = s;
        to = e;
    }
    else {
        const std::int64_t bar = host_.barTicks;
        const std::int64_t period = fill == PadFill::half  ? std::max<std::int64_t>(bar / 2, 1)
                                    : fill == PadFill::bar ? std::max<std::int64_t>(bar, 1)
                                                           : std::max<std::int64_t>(2 * bar, 1);
        from = span->first / period * period;
        to = std::max(span->second, from + 1);
        for (const HarmonySegment& segment : harmonySegments(from, to, period))
            timings.push_back({segment.start, segment.length});
        chords = cycleToLength(chords, timings.size());
    }

    ++writeCount;
    auto rendered = renderChordSequence(renderSettings(), chords, from, 0, lastVoicing, timings);
    std::vector<ClipNote> notes = std::move(rendered.notes);
    if (bass != PadBass::off) {
        std::optional<std::vector<int>> groups = feel.groups;
        if (!groups) {
            const ChordPattern pattern = currentPattern();
            if (!pattern.meter || *pattern.meter == currentMeter())
                groups = pattern.groups;
        }
        const auto line = bassLine(chords, timings,
                                   {.barTicks = host_.barTicks,
                                    .beatTicks = host_.beatTicks,
                                    .accentGroups = groups,
                                    .bassOctave = bassOctave,
                                    .mode = bass,
                                    .velocity = velocity});
        notes.insert(notes.end(), line.begin(), line.end());
    }
    const std::vector<ClipNote> inserted =
        host_.insertNotes ? host_.insertNotes(notes, from, to, overlap, noteFilter) : std::vector<ClipNote>{};
    lastVoicing = rendered.lastVoicing;
    if (inserted.empty()) {
        message = PadMessage{"Asnj\u00EB not\u00EB s'u shkrua: kontrollo filtrin, mbivendosjet ose "
                             "gjat\u00EBsin\u00EB e pattern-it.",
                             {}};
        notify();
        return;
    }
    if (!span && host_.moveCursor)
        host_.moveCursor(to);
    std::vector<std::string> symbols;
    for (const Chord& chord : chords)
        symbols.push_back(chord.symbol());
    message = PadMessage{"{n} nota u shkruan ({c}).",
                         {{"n", std::to_string(inserted.size())}, {"c", shell::joined(symbols, " \u2013 ")}}};
    notify();
}

} // namespace brovane::chord_pads
