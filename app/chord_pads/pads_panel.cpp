/*
 * Holds the state behind the chord pads and derives labels, previews and render settings from it.
 * Restoring loads pads, sets, patterns and feel, then hooks the editor's pad handler; closing
 * unhooks it and saves the session. Chord edits go through editSelectedPad, which stores the
 * chord, signals the change and plays it. Incoming pad indexes pass validPad before they reach the
 * pads. The progression stores such indexes rather than chords, so editing a pad changes each
 * progression step that uses it.
 */
#include "app/chord_pads/pads_panel.h"

#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"

#include <algorithm>
#include <memory>

namespace brovane::chord_pads {

namespace {

// Goes by the distance of the bass above the root, not by the chord's quality: 2 to 5 semitones
// count as a third or suspended tone, 6 to 8 as a fifth, the rest as 3. Bass 52 over root 0 gives
// 4, so inversion 1; bass 55 gives 7, so inversion 2.
int inversionOf(int bassPitch, int root)
{
    // The added 12 keeps the class in 0..11 when the bass pitch is below the root number, where %
    // alone would be negative.
    const int d = ((bassPitch - root) % 12 + 12) % 12;
    if (d == 0)
        return 0;
    if (d >= 2 && d <= 5)
        return 1;
    if (d >= 6 && d <= 8)
        return 2;
    return 3;
}

bool validPad(int index)
{
    return index >= 0 && index < kPadCount;
}

} // namespace

std::vector<int> labelVoicingNotes(const Voicing& voicing, PadPlayer player)
{
    std::vector<int> notes = voicing;
    std::ranges::sort(notes);
    // Guitar voicings keep all their notes. For the others, 36 60 64 67 becomes 60 64 67: 36 goes,
    // and 60, though of the same class, stays because three notes remain.
    if (player != PadPlayer::guitar && notes.size() >= 3) {
        const int bassClass = notes.front() % 12;
        // The bass under the chord is not shown, as long as three notes remain.
        while (notes.size() > 3 && notes.front() % 12 == bassClass)
            notes.erase(notes.begin());
    }
    return notes;
}

std::vector<ProgressionVoicing> progressionVoicings(const std::vector<Chord>& chords, PadPlayer player, int octave)
{
    std::vector<ProgressionVoicing> out;
    std::optional<Voicing> previous;
    for (const auto& chord : chords) {
        // Each chord is led from the full voicing before it, not from the thinned label notes. The
        // first has no predecessor, so the labels do not depend on what was last played.
        Voicing voicing = voicingFor(player, chord, octave, previous);
        ProgressionVoicing label;
        label.shown = labelVoicingNotes(voicing, player);
        // The guitar's inversion is read from the voicing's first note, the others' from the
        // lowest note shown, so the number matches the listed names. Both need a voicing with at
        // least one note.
        const int bass = player == PadPlayer::guitar ? voicing.front() : label.shown.front();
        label.inversion = inversionOf(bass, chord.root());
        out.push_back(std::move(label));
        previous = std::move(voicing);
    }
    return out;
}

ChordPadsPanelState::ChordPadsPanelState(ChordPadsHost host) : pads(defaultPadChords()), m_host(std::move(host)) {}

ChordPadsPanelState::~ChordPadsPanelState()
{
    // After close() the handler is already unhooked. Destroying an open panel unhooks it but does
    // not save the session.
    if (open_ && m_host.setPadHandler)
        m_host.setPadHandler({});
}

void ChordPadsPanelState::notify()
{
    if (changed)
        changed();
}

void ChordPadsPanelState::showSelectedSymbol()
{
    // selectedPad is used unchecked here and in the edit methods, so an index must pass validPad
    // before it is stored there.
    const auto& pad = pads[static_cast<std::size_t>(selectedPad)];
    chordText = pad ? pad->symbol() : std::string();
}

// Leaves the message alone when there is no failure, and does not notify; that is up to the
// caller.
void ChordPadsPanelState::reportFailure(const std::optional<std::string>& failure)
{
    if (failure)
        message = PadMessage{"Gabim: {e}", {{"e", *failure}}};
}

void ChordPadsPanelState::restoreStored()
{
    const auto last = readLastPads();
    pads = last ? sixteenPadChords(*last) : defaultPadChords();
    padSets = loadPadSets();
    userPatterns = loadUserChordPatterns();
    if (auto stored = readStoredFeel())
        feel = *stored;
    const auto [beats, unit] = currentMeter();
    // Accent groups must fill the bar exactly. A stored 3+3+2 sums to 8: it is dropped in a bar of
    // 4 beats and kept in a bar of 8.
    if (feel.groups) {
        int sum = 0;
        for (int group : *feel.groups)
            sum += group;
        if (sum != beats)
            feel.groups.reset();
    }
    groupsField.clear();
    if (feel.groups) {
        std::vector<std::string> parts;
        for (int group : *feel.groups)
            parts.push_back(std::to_string(group));
        groupsField = shell::joined(parts, "+");
    }
    progression.clear();
    // Runs after the pads are loaded, since steps that point at empty pads are dropped.
    for (int index : readLastProgression())
        if (validPad(index) && pads[static_cast<std::size_t>(index)])
            progression.push_back(index);
    writeToSelection = m_host.selectionSpan.has_value();
    showSelectedSymbol();
    open_ = true;
    if (m_host.setPadHandler) {
        // The editor may call the handler after the window is gone: it then reaches nothing.
        m_host.setPadHandler([this, alive = std::weak_ptr<bool>(alive_)](int index) {
            // The expiry test must come first: open_ is read through this, which may be gone by
            // then.
            if (!alive.expired() && open_ && validPad(index))
                triggerPad(index);
        });
    }
    notify();
}

void ChordPadsPanelState::close()
{
    // Makes a second call harmless: the session is saved once per opening.
    if (!open_)
        return;
    open_ = false;
    if (m_host.setPadHandler)
        m_host.setPadHandler({});
    reportFailure(saveLastSession(pads, feel, progression));
}

void ChordPadsPanelState::selectPad(int index)
{
    if (!validPad(index))
        return;
    selectedPad = index;
    showSelectedSymbol();
    notify();
}

// Selects first, so even an empty pad becomes the selected one. A filled pad is then either
// written or auditioned, depending on writeOnClick.
void ChordPadsPanelState::triggerPad(int index)
{
    if (!validPad(index))
        return;
    selectPad(index);
    const auto& pad = pads[static_cast<std::size_t>(index)];
    if (pad && writeOnClick)
        writePads({index});
    else if (pad)
        auditionChord(*pad);
}

void ChordPadsPanelState::addToProgression(int index)
{
    if (!validPad(index))
        return;
    progression.push_back(index);
    notify();
}

void ChordPadsPanelState::removeFromProgression(std::size_t position)
{
    // The position counts progression steps, not pads, because one pad may appear several times.
    if (position >= progression.size())
        return;
    progression.erase(progression.begin() + static_cast<std::ptrdiff_t>(position));
    notify();
}

void ChordPadsPanelState::clearProgression()
{
    progression.clear();
    notify();
}

std::map<int, std::string> ChordPadsPanelState::buildProgressionLabels() const
{
    std::map<int, std::string> labels;
    std::vector<Chord> chords;
    for (int index : progression) {
        // One empty pad in the progression blanks all labels, so the vectors below always match
        // the progression step for step.
        if (!validPad(index) || !pads[static_cast<std::size_t>(index)])
            return {};
        chords.push_back(*pads[static_cast<std::size_t>(index)]);
    }
    // Works on copies of the chords: the pads keep their own bass.
    if (smoothBass && chords.size() >= 2)
        chords = smoothBassInversions(chords);
    const auto voicings = progressionVoicings(chords, player, octave);
    for (std::size_t k = 0; k < progression.size(); ++k) {
        const int pad = progression[k];
        // Labels are keyed by pad, so a pad used twice shows the label of its first step, even if
        // smoothing inverts it differently later.
        if (labels.contains(pad))
            continue;
        std::string label;
        // The symbol is put in front just when smoothing changed the chord. A C pad turned into
        // C/E and shown as 52 55 60 reads, before translation, "C/E · përmb. 1 · E-G-C".
        if (chords[k].symbol() != pads[static_cast<std::size_t>(pad)]->symbol())
            label = chords[k].symbol() + " \u00B7 ";
        const int inversion = voicings[k].inversion;
        label += inversion == 0 ? shell::translate("themelore")
                                : shell::translate("p\u00EBrmb. {n}", {{"n", std::to_string(inversion)}});
        std::vector<std::string> names;
        for (int note : voicings[k].shown)
            names.push_back(chords[k].spell(note % 12));
        label += " \u00B7 " + shell::joined(names, "-");
        labels[pad] = std::move(label);
    }
    return labels;
}

void ChordPadsPanelState::editSelectedPad(const std::function<Chord(const Chord&)>& change)
{
    auto& pad = pads[static_cast<std::size_t>(selectedPad)];
    // An empty pad is edited as if it held the plain major chord on the key root, so the first
    // change fills it.
    const Chord base = pad ? *pad : Chord(keyRoot);
    const Chord edited = change(base);
    pad = edited;
    chordText = edited.symbol();
    notify();
    // Plays the local copy, so a callback that alters the pads during notify() cannot change what
    // is heard.
    auditionChord(edited);
}

void ChordPadsPanelState::applyChordText(const std::string& text)
{
    const auto chord = parseChordSymbol(text);
    if (!chord) {
        message = PadMessage{"Akordi \"{t}\" nuk u kuptua. Shembuj: Cm7, G7/b9, F/A, Ebmaj7, Bm7b5.", {{"t", text}}};
        notify();
        return;
    }
    // Reached once the text has parsed; unreadable text leaves the pad as it was. The parsed chord
    // replaces the old one entirely.
    message.reset();
    editSelectedPad([&chord](const Chord&) { return *chord; });
}

void ChordPadsPanelState::setRoot(int root)
{
    editSelectedPad([root](const Chord& chord) { return chord.copyWith({.root = root}); });
}

void ChordPadsPanelState::setQuality(PadQuality quality)
{
    editSelectedPad([quality](const Chord& chord) { return chord.copyWith({.quality = quality}); });
}

void ChordPadsPanelState::setTension(const std::string& extension, bool on)
{
    editSelectedPad([&extension, on](const Chord& chord) {
        std::vector<std::string> extensions = chord.extensions();
        // Erased even when switching on, so the name never doubles; it moves to the end instead.
        // Switching on j7 with 7 and 9 set leaves 9, j7.
        std::erase(extensions, extension);
        if (on) {
            // The two sevenths exclude each other.
            if (extension == "7")
                std::erase(extensions, std::string("j7"));
            else if (extension == "j7")
                std::erase(extensions, std::string("7"));
            extensions.push_back(extension);
        }
        return chord.copyWith({.extensions = extensions});
    });
}

void ChordPadsPanelState::setBass(std::optional<int> bass)
{
    editSelectedPad([bass](const Chord& chord) {
        // An empty bass in Changes looks the same as a field not set, so removing the bass needs
        // its own flag.
        return bass ? chord.copyWith({.bass = *bass}) : chord.copyWith({.clearBass = true});
    });
}

void ChordPadsPanelState::emptySelectedPad()
{
    pads[static_cast<std::size_t>(selectedPad)].reset();
    notify();
}

void ChordPadsPanelState::auditionChord(const Chord& chord)
{
    if (!m_host.previewNotes)
        return;
    // Caps the preview at one bar: a four-bar chord length still sounds for one.
    const std::int64_t length = std::min<std::int64_t>(chordLengthTicks(), m_host.barTicks);
    // The preview is led from lastVoicing but does not store its own, so trying out chords does
    // not shift the voice leading of what follows.
    auto rendered = renderChordSequence(renderSettings(), {chord}, 0, length, lastVoicing);
    m_host.previewNotes(rendered.notes);
}

void ChordPadsPanelState::chooseSet(const std::string& name)
{
    const auto set = std::ranges::find(padSets, name, &PadSets::value_type::first);
    if (set == padSets.end())
        return;
    currentSetName = name;
    pads = sixteenPadChords(set->second);
    // The steps are indexes into the old set's pads, and the last voicing belongs to its chords;
    // neither carries over.
    progression.clear();
    lastVoicing.reset();
    showSelectedSymbol();
    notify();
}

void ChordPadsPanelState::saveSet(const std::string& typed)
{
    const std::string name = shell::trimmed(typed);
    if (name.empty())
        return;
    const auto failure = savePadSet(name, pads);
    // Reloaded after failure too, so the list shows what is stored rather than what was attempted.
    padSets = loadPadSets();
    if (failure) {
        reportFailure(failure);
    }
    else {
        currentSetName = name;
        message = PadMessage{"Seti \"{n}\" u ruajt.", {{"n", name}}};
    }
    notify();
}

void ChordPadsPanelState::deleteCurrentSet()
{
    if (!currentSetName)
        return;
    // A copy, because currentSetName is reset before the message uses the name.
    const std::string name = *currentSetName;
    const auto failure = deletePadSet(name);
    padSets = loadPadSets();
    if (failure) {
        reportFailure(failure);
    }
    else {
        currentSetName.reset();
        message = PadMessage{"Seti \"{n}\" u fshi.", {{"n", name}}};
    }
    notify();
}

void ChordPadsPanelState::resetToDefaultSet()
{
    pads = defaultPadChords();
    currentSetName.reset();
    progression.clear();
    showSelectedSymbol();
    notify();
}

std::pair<int, int> ChordPadsPanelState::currentMeter() const
{
    // The clamp prevents a division by zero. 1536 ticks make a whole note, so a bar of 1344 with a
    // beat of 192 gives 7 and 8.
    const int beat = std::max(m_host.beatTicks, 1);
    return {std::max(m_host.barTicks / beat, 1), std::max(1536 / beat, 1)};
}

std::int64_t ChordPadsPanelState::chordLengthTicks() const
{
    const std::int64_t bar = m_host.barTicks;
    const std::int64_t beat = m_host.beatTicks;
    // chordLength is a choice number, not a duration, and its order is not by size: 5 is half a
    // bar, while 2 and unknown values mean one bar.
    switch (chordLength) {
    case 0:
        return beat;
    case 1:
        return 2 * beat;
    case 3:
        return 2 * bar;
    case 4:
        return 4 * bar;
    case 5:
        return std::max<std::int64_t>(bar / 2, 1);
    default:
        return bar;
    }
}

std::vector<ChordPattern> ChordPadsPanelState::allPatterns() const
{
    std::vector<ChordPattern> out = builtInChordPatterns();
    out.insert(out.end(), userPatterns.begin(), userPatterns.end());
    return out;
}

ChordPattern ChordPadsPanelState::currentPattern() const
{
    // Built-in patterns come first, so they win over a user pattern with the same id. An unknown
    // id falls back to the first built-in.
    for (const auto& pattern : allPatterns())
        if (pattern.id == patternId)
            return pattern;
    return builtInChordPatterns().front();
}

void ChordPadsPanelState::deleteCurrentUserPattern()
{
    const ChordPattern pattern = currentPattern();
    if (!pattern.isUser)
        return;
    const auto failure = deleteUserPattern(pattern.id);
    userPatterns = loadUserChordPatterns();
    if (failure) {
        reportFailure(failure);
    }
    else {
        // The deleted id would no longer match, so a built-in suited to the player is selected.
        patternId = player == PadPlayer::guitar ? "strumPop" : "stabOff";
        message = PadMessage{"Pattern-i \"{n}\" u fshi.", {{"n", pattern.name}}};
    }
    notify();
}

// A positive patternGrid is the step itself, a negative one asks for the pattern's own step, and 0
// takes the editor grid. A pattern without a step also falls through to the grid, and a grid
// outside 24..768 gives half a beat: 192 for a beat of 384.
int ChordPadsPanelState::patternStepTicks() const
{
    if (patternGrid >= 1)
        return patternGrid;
    if (patternGrid < 0) {
        const int own = currentPattern().step;
        if (own > 0)
            return own;
    }
    if (m_host.gridTicks >= 24 && m_host.gridTicks <= 768)
        return m_host.gridTicks;
    return std::max(m_host.beatTicks / 2, 1);
}

ChordRenderSettings ChordPadsPanelState::renderSettings(const std::optional<ChordPattern>& patternOverride) const
{
    ChordRenderSettings settings;
    settings.player = player;
    settings.octave = octave;
    settings.velocity = velocity;
    settings.stringDelay = stringDelay;
    settings.barTicks = m_host.barTicks;
    settings.beatTicks = m_host.beatTicks;
    settings.feel = feel;
    // The seed changes with writeCount alone, so repeated previews between writes get the same
    // random feel.
    settings.feel.variation = writeCount + 1;
    if (patternOverride) {
        settings.mode = PadMode::pattern;
        settings.pattern = *patternOverride;
        // An override forces pattern mode, and its own step wins over patternGrid, unlike the
        // panel's current pattern.
        settings.stepTicks = patternOverride->step >= 1 ? patternOverride->step : patternStepTicks();
    }
    else {
        settings.mode = mode;
        settings.pattern = currentPattern();
        settings.stepTicks = patternStepTicks();
    }
    return settings;
}

} // namespace brovane::chord_pads
