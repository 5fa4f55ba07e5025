// The smart-writing actions of the chord pads: a key's chords on the pads, the set transposed, suggested chords,
// ready progressions, the key of the selected melody and its harmonisation.
#include "app/chord_pads/melody_harmony.h"
#include "app/chord_pads/pads_panel.h"
#include "app/shell/text_helpers.h"

#include <algorithm>
#include <unordered_map>

namespace brovane::chord_pads {

namespace {

PadMessage noMelodyMessage()
{
    return {"Zgjidh notat e melodis\u00EB te MIDI Editor dhe hape s\u00EBrish Chord Pads.", {}};
}

} // namespace

// The last pad of the progression comes before the selected one, so suggestions continue the
// progression being built. The result is also empty when that pad holds no chord.
std::optional<Chord> ChordPadsPanelState::currentChord() const
{
    const int index = progression.empty() ? selectedPad : progression.back();
    if (index < 0 || index >= kPadCount)
        return std::nullopt;
    return pads[static_cast<std::size_t>(index)];
}

std::vector<Chord> ChordPadsPanelState::suggestions() const
{
    return suggestNextChords(currentChord(), keyRoot, scaleKind);
}

void ChordPadsPanelState::chooseKeyRoot(int root)
{
    keyRoot = pitchClassOf(root);
    notify();
}

void ChordPadsPanelState::chooseScale(PadScale scale)
{
    scaleKind = scale;
    notify();
}

void ChordPadsPanelState::chooseHarmoniseEvery(PadFill every)
{
    // Only a grid the harmoniser can cut on; an even share has no step.
    if (every == PadFill::even)
        return;
    harmoniseEvery = every;
    notify();
}

void ChordPadsPanelState::fillPadsWithKey()
{
    const auto chords = diatonicChords(keyRoot, scaleKind);
    // The copy starts at the first pad and leaves the pads after the last chord as they were. It
    // has no bound of its own, so there must not be more chords than pads.
    std::ranges::copy(chords, pads.begin());
    // setKey is the key the pads stand in, while keyRoot is the key chosen in the panel.
    // transposeSetToKey moves by the difference between them.
    setKey = keyRoot;
    showSelectedSymbol();
    notify();
}

// Sends no notification itself; both callers first bring the keys up to date and then notify once.
void ChordPadsPanelState::movePads(int semitones)
{
    for (auto& pad : pads) {
        if (!pad)
            continue;
        // The root may pass 11 here, because the chord reduces it: 10 plus 3 becomes 1. A slash
        // bass moves by the same amount, so it keeps its distance from the root.
        Chord::Changes changes{.root = pad->root() + semitones};
        if (pad->bass())
            changes.bass = *pad->bass() + semitones;
        pad = pad->copyWith(changes);
    }
    showSelectedSymbol();
}

void ChordPadsPanelState::transposeSet(int semitones)
{
    movePads(semitones);
    setKey = pitchClassOf(setKey + semitones);
    keyRoot = pitchClassOf(keyRoot + semitones);
    notify();
}

void ChordPadsPanelState::transposeSetToKey()
{
    // The move is always upward and less than an octave: from a set in 9 to a key of 2 the
    // difference is -7, which becomes 5.
    movePads(pitchClassOf(keyRoot - setKey));
    setKey = keyRoot;
    message = PadMessage{"Seti u transpozua n\u00EB {k}.", {{"k", keyRootName(keyRoot)}}};
    notify();
}

void ChordPadsPanelState::useSuggestion(const Chord& chord)
{
    pads[static_cast<std::size_t>(selectedPad)] = chord;
    // Moving on after each choice lets several suggestions in a row fill neighbouring pads, from
    // the last pad round to the first.
    selectedPad = (selectedPad + 1) % kPadCount;
    showSelectedSymbol();
    notify();
    auditionChord(chord);
}

void ChordPadsPanelState::placeProgression(const std::vector<Chord>& chords)
{
    progression.clear();
    for (std::size_t j = 0; j < chords.size(); ++j) {
        // From pad index 14, four chords land on 14, 15, 0 and 1. Each chord has a pad to itself
        // only up to sixteen chords.
        const int index = (selectedPad + static_cast<int>(j)) % kPadCount;
        pads[static_cast<std::size_t>(index)] = chords[j];
        progression.push_back(index);
    }
    if (!progression.empty()) {
        message =
            PadMessage{"Progresioni u vendos te pad-et {a}\u2013{b}. Shtyp \"Shkruaj progresionin\".",
                       {{"a", std::to_string(progression.front() + 1)}, {"b", std::to_string(progression.back() + 1)}}};
    }
    showSelectedSymbol();
    notify();
}

void ChordPadsPanelState::detectMelodyKey()
{
    if (m_host.selectedNotes.empty()) {
        message = noMelodyMessage();
        notify();
        return;
    }
    // Only the chosen key changes; setKey and the pads stay, so the set can still be transposed to
    // the detected key.
    const auto [tonic, scale] = detectKey(m_host.selectedNotes);
    keyRoot = tonic;
    scaleKind = scale;
    message = PadMessage{"Tonaliteti i melodis\u00EB duket: {k}.", {{"k", keyName(tonic, scale)}}};
    notify();
}

void ChordPadsPanelState::harmoniseMelody()
{
    const auto& notes = m_host.selectedNotes;
    if (notes.empty()) {
        message = noMelodyMessage();
        notify();
        return;
    }
    const std::int64_t bar = m_host.barTicks;
    std::int64_t step = bar;
    if (harmoniseEvery == PadFill::half)
        step = std::max<std::int64_t>(bar / 2, 1);
    else if (harmoniseEvery == PadFill::twoBars)
        step = 2 * bar;
    // A missing bar length ends here, before the division by the step below.
    if (step < 1)
        return;
    // The notes need not be in order, and a long early note may end after the last one, so both
    // ends are searched over all of them.
    std::int64_t first = notes.front().start;
    std::int64_t end = notes.front().start + notes.front().length;
    for (const auto& note : notes) {
        first = std::min(first, note.start);
        end = std::max(end, note.start + note.length);
    }
    const std::int64_t start = first / step * step;
    const auto chords = chooseChordPath(notes, harmonySegments(start, end, step), keyRoot, scaleKind);
    if (chords.empty())
        return;
    applyHarmonisation(chords);
    // The cursor goes to the grid line at or before the first note, so that a write at the cursor
    // starts where the harmony does.
    if (m_host.moveCursor)
        m_host.moveCursor(start);
}

void ChordPadsPanelState::applyHarmonisation(const std::vector<Chord>& chords)
{
    progression.clear();
    std::unordered_map<Chord, int, ChordHash> placed;
    int counter = selectedPad;
    std::vector<std::string> symbols;
    for (const auto& chord : chords) {
        auto at = placed.find(chord);
        // A chord that comes back reuses its pad. From pad 0, the path C, F, C, G fills three pads
        // and gives the progression 0, 1, 0, 2.
        if (at == placed.end()) {
            const int index = counter % kPadCount;
            pads[static_cast<std::size_t>(index)] = chord;
            ++counter;
            at = placed.emplace(chord, index).first;
        }
        progression.push_back(at->second);
        symbols.push_back(chord.symbol());
    }
    // The fill takes over the harmonising grid, so writing into the selection cuts it with the
    // same period the chords were chosen for.
    fill = harmoniseEvery;
    chordLength = harmoniseEvery == PadFill::half ? 5 : harmoniseEvery == PadFill::twoBars ? 3 : 2;
    showSelectedSymbol();
    message = PadMessage{"Melodia u harmonizua n\u00EB {k}: {c}. Shkruaje te track-u i shoq\u00EBrimit me "
                         "\"Shkruaj progresionin\" (progresioni ruhet edhe kur e mbyll dritaren).",
                         {{"k", keyName(keyRoot, scaleKind)}, {"c", shell::joined(symbols, " \u2013 ")}}};
    notify();
}

} // namespace brovane::chord_pads
