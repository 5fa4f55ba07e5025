// Keyboard routing of the synth window: which parts a key sounds on, with which note and velocity, the harmony
// voices and the drone on top, Hold, and the channels that bypass all of it.
#include "app/synth_model/synth_play_state.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace brovane::synth_model {

namespace {

bool inMidi(int note)
{
    return note >= 0 && note <= 127;
}

// The tag travels as a fourth element only when it is above 0; plain key notes stay three long.
// Harmony voices use 1 to 8 and the drone uses 9.
std::vector<int> noteOnMessage(int part, int note, int velocity, int tag)
{
    std::vector<int> message{0x90 | partChannel(part), note, velocity};
    if (tag > 0)
        message.push_back(tag);
    return message;
}

} // namespace

bool PartSound::isDrumKit() const
{
    if (drumKit)
        return true;
    if (origin == Origin::Library)
        return program == 128;
    if (origin == Origin::Factory) {
        // The bank sits above the low seven bits, so a program of 15360 gives 120 and counts as a
        // kit.
        const int msb = program >> 7;
        return msb == 120 || msb == 127;
    }
    return false;
}

// The limits test the velocity as played, before the curve; outside them the part stays silent.
// Velocity 64 becomes 84 on "soft" and 40 on "hard", and an unknown curve name leaves it at 64.
// The result never falls below 1, because a note-on with velocity 0 would be a release.
std::optional<int> SynthPart::curvedVelocity(int velocity) const
{
    if (velocity < velLo || velocity > velHi)
        return std::nullopt;
    double x = velocity / 127.0;
    if (velCurve == "soft")
        x = std::pow(x, 0.6);
    else if (velCurve == "hard")
        x = std::pow(x, 1.7);
    else if (velCurve == "fixed")
        x = velFixed / 127.0;
    return std::clamp(static_cast<int>(std::lround(x * 127)), 1, 127);
}

bool SynthPlayState::synthRunning() const
{
    return m_link.engine && m_link.engine() != nullptr;
}

bool SynthPlayState::lowerPartOn() const
{
    return lowerOn || SynthWindowLink::ask(m_link.keyboardSetSoundsInUse);
}

bool SynthPlayState::partInUse(int part) const
{
    return part < uppersInUse || (part == lowerPart && lowerPartOn());
}

std::pair<int, int> SynthPlayState::partKeyRange(int j) const
{
    const auto& part = parts[static_cast<std::size_t>(j)];
    // A range whose first key lies above its last covers no key, so callers need no separate test
    // for a silent part.
    if (!partInUse(j) || !part.on || !part.sound)
        return {0, -1};
    int first = part.lo;
    int last = part.hi;
    // The split key itself belongs to the Uppers: with a split at 60 they start at 60 and the
    // Lower ends at 59.
    if (splitOn && j != lowerPart)
        first = std::max(first, splitKey);
    else if (splitOn)
        last = std::min(last, splitKey - 1);
    return {first, last};
}

bool SynthPlayState::partCoversKey(int j, int key) const
{
    const auto [first, last] = partKeyRange(j);
    return first <= key && key <= last;
}

std::vector<int> SynthPlayState::partsForKey(int key) const
{
    std::vector<int> found;
    for (int j = 0; j < static_cast<int>(parts.size()); ++j)
        if (partCoversKey(j, key))
            found.push_back(j);
    return found;
}

int SynthPlayState::settingsNoteOffset() const
{
    // Stored settings are clamped on each read, so together they shift a note by at most 48
    // semitones either way.
    const auto octave = std::clamp<std::int64_t>(m_settings.getInt("synthOctave"), -3, 3);
    const auto transpose = std::clamp<std::int64_t>(m_settings.getInt("synthTranspose"), -12, 12);
    return static_cast<int>(octave * 12 + transpose);
}

int SynthPlayState::globalNoteOffset(int part) const
{
    return globalNoteOffset(part, settingsNoteOffset());
}

int SynthPlayState::globalNoteOffset(int part, int settingsOffset) const
{
    const auto& sound = parts[static_cast<std::size_t>(part)].sound;
    // On a drum kit the key chooses the instrument, so the octave and transpose settings are left
    // out. The part's own octave and transposeSemitones still apply in partNoteOffset.
    return sound && sound->isDrumKit() ? 0 : settingsOffset;
}

int SynthPlayState::partNoteOffset(int part) const
{
    return partNoteOffset(part, settingsNoteOffset());
}

int SynthPlayState::partNoteOffset(int part, int settingsOffset) const
{
    return parts[static_cast<std::size_t>(part)].oct * 12 + transposeSemitones + globalNoteOffset(part, settingsOffset);
}

// Repeats the tag the note was started with and then forgets it, so call it only for a release
// that is really sent, and once per note.
std::vector<int> SynthPlayState::noteOffMessage(int part, int note)
{
    std::vector<int> message{0x80 | partChannel(part), note, 0};
    if (const auto tag = noteTags.find({part, note}); tag != noteTags.end()) {
        if (tag->second != 0)
            message.push_back(tag->second);
        noteTags.erase(tag);
    }
    return message;
}

void SynthPlayState::soundNoteOnPart(int part, int key, int velocity, int tag)
{
    soundInto(soundingByKey[key], part, key, velocity, tag);
}

// Starts one note on one part and records it in the list, which is what noteOff later releases. A
// note out of the MIDI range, already in the list or outside the part's velocity limits is skipped
// and not recorded.
void SynthPlayState::soundInto(std::vector<PartNote>& started, int part, int key, int velocity, int tag)
{
    const int note = key + partNoteOffset(part);
    if (!inMidi(note))
        return;
    // A harmony voice can land on a note the key already sounds on that part; starting it twice
    // would also release it twice.
    if (std::find(started.begin(), started.end(), PartNote{part, note}) != started.end())
        return;
    const auto v = parts[static_cast<std::size_t>(part)].curvedVelocity(velocity);
    if (!v)
        return;
    // A note still ringing through Hold is ended before it is struck again. This must come before
    // the new tag is stored, because noteOffMessage erases the stored tag.
    if (auto held = heldByPartHold.find(part); held != heldByPartHold.end() && held->second.erase(note) > 0)
        emitMidi(noteOffMessage(part, note));
    if (tag > 0)
        noteTags[{part, note}] = tag;
    emitMidi(noteOnMessage(part, note, *v, tag));
    started.emplace_back(part, note);
}

void SynthPlayState::noteOn(int key, int velocity)
{
    if (!synthRunning())
        return;
    if ((harmonyScaleScan || scaleScan) && captureScanKey(key))
        return;
    if (blockOutOfScale && !scaleContainsNote(scaleName, scaleRoot, key))
        return;
    // A key struck again without a release first ends its old notes. Doing this before the phrase
    // test means that repeating the only key down starts a new phrase.
    noteOff(key);
    const bool firstOfPhrase = soundingByKey.empty();
    // Notes kept by Hold last until a key is struck with no other key down; then they make way for
    // the new phrase.
    if (firstOfPhrase)
        releaseHeldNotes();
    std::vector<PartNote> started;
    const auto targets = partsForKey(key);
    for (const int part : targets)
        soundInto(started, part, key, velocity, 0);

    // Below the split a key builds the chord, above it a key is the melody. Without a split every
    // key is melody.
    const bool leftHand = splitOn && key < splitKey;
    if (!leftHand) {
        harmonyMelodyNote = key;
    }
    else {
        chordKeys.insert(key);
        nameHeldChord();
    }

    // In chord mode only melody keys get voices, built from the chord held last; in the other mode
    // both hands are voiced from the scale.
    std::vector<VoicedNote> voices;
    if (!harmony.chord)
        voices = harmony.voiceEvents(harmonyScaleName(), harmonyRootFor(key), key, velocity, -1);
    else if (!leftHand)
        voices = harmony.chordModeVoices(chordPitchClasses, key, velocity, -1);
    std::vector<int> harmonyNotes;
    int h = 0;
    for (const auto& voice : voices) {
        // Voices are tagged 1 to 8 in order and any beyond share 8, which keeps 9 for the drone.
        h = std::min(h + 1, 8);
        harmonyNotes.push_back(voice.note);
        // A voice that names a part goes to that part alone, even if the key doesn't play it. The
        // others go to each part under the key that has harmony switched on.
        if (voice.part >= 0) {
            if (voice.part < static_cast<int>(parts.size()) && parts[static_cast<std::size_t>(voice.part)].sound)
                soundInto(started, voice.part, voice.note, voice.velocity, h);
            continue;
        }
        for (const int part : targets)
            if (parts[static_cast<std::size_t>(part)].harm)
                soundInto(started, part, voice.note, voice.velocity, h);
    }
    harmonyByMelody[key] = std::move(harmonyNotes);
    // Stored even when nothing sounded, so the key still counts as down for the phrase and its
    // release runs the full path.
    soundingByKey[key] = std::move(started);

    if (harmony.iso && (firstOfPhrase || harmony.isoFollow))
        startDrone(key);
    heldKeys.insert(key);
    if (pickNoteFromKeyboard && microtuneNote != pitchClass(key))
        setStateAndNotify([&] { microtuneNote = pitchClass(key); });
    else
        bumpKeyboardRevision();
}

void SynthPlayState::noteOff(int key)
{
    releaseScanKey(key);
    const auto entry = soundingByKey.find(key);
    harmonyByMelody.erase(key);
    // The chord's name and pitch classes are not renewed here, so a melody played after the left
    // hand lets go is still voiced from that chord.
    chordKeys.erase(key);
    if (entry == soundingByKey.end())
        return;
    const auto started = std::move(entry->second);
    // Removed before the test for an empty map below, so the last key up is seen as such and stops
    // the drone.
    soundingByKey.erase(entry);
    for (const auto& [part, note] : started) {
        const auto& owner = parts[static_cast<std::size_t>(part)];
        // Hold keeps the note only while the part is switched on. Its tag stays stored, since no
        // release has been sent yet.
        if (owner.hold && owner.on)
            heldByPartHold[part].insert(note);
        else
            emitMidi(noteOffMessage(part, note));
    }
    if (soundingByKey.empty())
        stopDrone();
    heldKeys.erase(key);
    if (SynthWindowLink::ask(m_link.shown))
        bumpKeyboardRevision();
}

void SynthPlayState::releaseHeldNotes(std::optional<int> part)
{
    for (auto& [owner, notes] : heldByPartHold) {
        if (part && owner != *part)
            continue;
        for (const int note : notes)
            emitMidi(noteOffMessage(owner, note));
        // The set is emptied but its map entry stays, because erasing it would break the loop over
        // the map.
        notes.clear();
    }
}

void SynthPlayState::startDrone(int key)
{
    stopDrone();
    const int tonic = harmonyKey >= 0 ? harmonyKey : scaleRoot;
    // The preset names the Lower, which is off until the player turns it on: a drone on a part that does not play
    // would be silent, so it sounds on the part the key plays instead.
    const auto plays = [this](int part) {
        return part >= 0 && part < static_cast<int>(parts.size()) && partInUse(part) &&
               parts[static_cast<std::size_t>(part)].on && parts[static_cast<std::size_t>(part)].sound;
    };
    const auto played = partsForKey(key);
    // When the named part can't play, the drone moves to the first part under the key; if the key
    // plays none, the named part is kept as long as it has a sound.
    for (auto [part, note] : harmony.isoNotes(tonic, key)) {
        if (!plays(part) && !played.empty())
            part = played.front();
        if (part >= static_cast<int>(parts.size()) || !parts[static_cast<std::size_t>(part)].sound)
            continue;
        // The part's own octave is left out, so the drone stays at the pitch the harmony gave it.
        const int sounding = note + transposeSemitones + globalNoteOffset(part);
        if (!inMidi(sounding))
            continue;
        emitMidi(noteOnMessage(part, sounding, std::clamp(harmony.isoLevel, 1, 127), 9));
        noteTags[{part, sounding}] = 9;
        droneNotes.emplace_back(part, sounding);
    }
}

void SynthPlayState::stopDrone()
{
    // The list is emptied before the releases go out, so stopping twice sends nothing the second
    // time.
    for (const auto& [part, note] : std::exchange(droneNotes, {}))
        emitMidi(noteOffMessage(part, note));
}

// For channels bound to one part: the key zone, split, Hold, harmony and the part's on switch
// don't count, only its sound, note offset and velocity curve. Nothing is recorded, and a velocity
// below 1 releases the note.
void SynthPlayState::playOnSinglePart(int part, int key, int velocity)
{
    if (part < 0 || part >= static_cast<int>(parts.size()) || !parts[static_cast<std::size_t>(part)].sound)
        return;
    const int note = key + partNoteOffset(part);
    if (!inMidi(note))
        return;
    if (velocity < 1) {
        emitMidi({0x80 | partChannel(part), note, 0});
        return;
    }
    if (const auto v = parts[static_cast<std::size_t>(part)].curvedVelocity(velocity))
        emitMidi(noteOnMessage(part, note, *v, 0));
}

void SynthPlayState::trackChordKey(int key, bool down)
{
    if (down)
        chordKeys.insert(key);
    else
        chordKeys.erase(key);
    setStateAndNotify([&] { nameHeldChord(); });
}

void SynthPlayState::nameHeldChord()
{
    // Rebuilt from all held keys, since two of them an octave apart share a pitch class and
    // letting go of one must not remove it.
    chordPitchClasses.clear();
    for (const int held : chordKeys)
        chordPitchClasses.insert(pitchClass(held));
    chordName = chordNameOfKeys(chordKeys);
}

} // namespace brovane::synth_model
