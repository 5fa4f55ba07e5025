// Pa5X styles: the ".stg" archive read as elements (scenes) and clips (tracks), and the edits that the converters
// and editors make to it.
//
// Inside a style archive: Root > "Main.ssn" > the style scene (first child named "SongStyle...") > the style (first
// child whose name ends ".stc", its name is the style's name) > "Main.ssn" (the style body) > the element scenes
// ("Var1.scn", ...) > the track clips ("Drum.pdc", ...) each holding "Main.mid" and "ClipDescription.xml". The
// style's tempo is the bpm of the first Tempo tag of the style's own ClipDescription.xml, an element's meter the
// first TimeSignature tag of its SceneDescription.xml (the denominator stored as a power of two: 4/4 is "4" and
// "2").
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/kst_archive.h"
#include "app/formats/midi_file.h"
#include "app/formats/note_clip.h"
#include "app/formats/playable_style.h"
#include "app/formats/sound_address.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::formats {

// The chord types in table order, as the clip descriptions name them.
inline constexpr std::array<std::string_view, 24> kKstChordTypeNames = {
    "Maj",     "Maj6", "Maj7",   "Maj7b5",  "Sus4",   "Sus2",      "Maj7sus4", "Min",
    "Min6",    "Min7", "Min7b5", "Minmaj7", "Dom7",   "Dom7b5",    "Dom7sus4", "Dim",
    "Dimmaj7", "Aug",  "Aug7",   "Augmaj7", "MajNo3", "MajNo3No5", "Majb5",    "Dim7"};

// A recorded chord: root 0..11 (0 = C) and an index into kKstChordTypeNames.
struct KstChord {
    int root = 0;
    int type = 0;
    friend bool operator==(const KstChord&, const KstChord&) = default;
};

// One track clip of an element. Copies share the clip's identity, and with it the parsed MIDI.
class KstClip {
  public:
    KstClip(std::string name, std::optional<std::string> description, std::optional<SharedBytes> midiBytes);
    // A clip whose MIDI is already parsed (a pad's MIDI, for example).
    KstClip(std::string name, MidiFile midi);

    const std::string& name() const;                       // the part file, such as "Drum.pdc"
    const std::optional<std::string>& description() const; // its ClipDescription.xml text
    const std::optional<SharedBytes>& midiBytes() const;   // its "Main.mid"

    // The parsed "Main.mid"; null without MIDI or when it does not parse. Results are cached.
    std::shared_ptr<const MidiFile> midiFile() const;
    // Every event of every track, in track order; empty without MIDI.
    std::vector<MidiEvent> events() const;
    // The first track and track n (clamped to 1 .. count - 1); the whole file with 2 tracks or fewer.
    std::optional<MidiFile> variationMidiFile(int n) const;
    // For each chord type the variation its description names with a cv attribute, 1 .. max(1, tracks - 1).
    std::array<int, 24> chordTypeVariations() const;
    // The chord of the first "CV<n>" tag with a root and a chord attribute.
    std::optional<KstChord> chordVariationChord(int n) const;
    // MSB = first CC 0, LSB = first CC 32, program = first program change; none when one is missing.
    std::optional<SoundAddress> programSelection() const;
    // The value of the first control change (any channel, exactly two data bytes) with that number.
    std::optional<int> controllerValue(int controller) const;
    // The notes of all tracks at 384 ticks per quarter (rescaled, rounded), note-ons paired with note-offs per pitch,
    // first opened first closed, events taken in stableSortEvents order; release velocity from the note-off (64 for
    // a note-on of velocity 0); a note still open lasts to the clip length. Length: the greatest tick of any event
    // (end of track included), 1536 when that is 0. An empty pattern of length 1536 without a readable MIDI file.
    NoteClip notePattern() const;

  private:
    struct State;
    std::shared_ptr<const State> m_state;
};

struct KstElement {
    std::string name;    // the scene's name without ".scn", such as "Var1"
    int sceneNumber = 0; // scenenum of its resource line in the style body, else its position from 1
    int meterNumerator = 4;
    int meterDenominator = 4;
    std::vector<KstClip> clips; // in the element's order

    // Format 1: per clip with MIDI a track named after the part, holding the clip's variation for the major chord
    // on the part's channel, rescaled to the first such clip's division (384 without any), moved earlier by the
    // element's lead-in bar.
    MidiFile toMidiFile() const;
    // (part name without ".pdc", channel 0..15) for each clip with MIDI, in clip order.
    std::vector<std::pair<std::string, int>> trackChannels() const;
};

struct KstStyle {
    std::string name;
    std::string fileName; // path of its ".stg" relative to the set folder
    std::optional<int> tempo;
    std::vector<KstElement> elements;
    std::optional<std::string> error; // set instead of failing when the archive does not read; no elements then

    // The style as the A/B player plays it. Elements take the players' names (End1 plays as Ending1, CountIn as
    // Intro3), else their own, and are left out when both are taken. Elements start after their lead-in bar. The
    // first clip with MIDI of each of Drum, Perc, Bass and Acc1..Acc5 becomes tracks 0..7, one pattern per
    // variation track of its MIDI, notes carrying the chord the variation was recorded in (drum parts root -2).
    PlayableStyle toPlayableStyle() const;
};

// One bar (numerator x 1536 / denominator at 384 ticks per quarter) when the element starts with a set-up bar: no
// clip has a note starting inside the first bar and some clip is longer than one bar; else 0. Clips without a
// readable MIDI file do not count.
int leadInTicks(const KstElement& element);

// Never throws a format error: a broken archive or description becomes the style's error.
KstStyle readKstStyle(std::string fileName, const SharedBytes& bytes);

// The scene node of the element; FormatRefusal "Elementi s'u gjet te stili." when it is missing.
KstNode findKstElement(const SharedBytes& bytes, std::string_view elementName);
// The same without the throw: std::nullopt when the style has no such element (a damaged archive still throws).
std::optional<KstNode> findKstElementIfPresent(const SharedBytes& bytes, std::string_view elementName);

// The style node takes the name with ".stc"; in the style scene's SceneDescription.xml the name attribute that held
// the old name takes the new one (escaped). std::logic_error "SceneDescription" when the old name is not there.
ByteVector renameKstStyle(const SharedBytes& bytes, std::string_view newName);

// The bpm of the style's ClipDescription.xml; FormatRefusal "Tempo duhet të jetë nga 30 deri në 250."
// outside 30..250.
ByteVector setKstStyleTempo(const SharedBytes& bytes, int bpm);

// The element's meter in the first TimeSignature tag of its SceneDescription.xml (the denominator stored as its
// power of two); the rest of the text stays byte for byte. FormatRefusal "Metri duhet të jetë nga 1/1 deri
// në 32/64." for a numerator outside 1..32 or a denominator that is not a power of two up to 64, "Elementi s'u gjet
// te stili." without the element and "Elementi s'ka përshkrim metri." without the description or its tag.
ByteVector writeKstTimeSignature(const SharedBytes& bytes, std::string_view elementName, int numerator,
                                 int denominator);

// The bytes unchanged when the element has the track; else the track is copied from the first element that has a
// clip of that name with MIDI (its notes left out) and its resource line is copied into the element's
// SceneDescription.xml. FormatRefusal "Ky stil s'ka track model për ta krijuar këtë." without a model.
ByteVector ensureKstTrack(const SharedBytes& bytes, std::string_view elementName, std::string_view trackName);

// Every bank select and program change of the clip's MIDI takes the address; kinds that are missing are added at
// tick 0. FormatRefusal "Ky clip s'ka track MIDI." when the MIDI has no track.
ByteVector updateKstTrackMidi(const SharedBytes& bytes, std::string_view elementName, std::string_view clipName,
                              const SoundAddress& address);

// The style with the element's scene replaced by transform(scene); every node off the path stays as it was.
// FormatRefusal "Elementi s'u gjet te stili." without the scene; std::logic_error naming the node when the
// archive lacks "Main.ssn", the style scene, the ".stc" node or its "Main.ssn" (a damaged archive).
ByteVector rewriteKstElementScene(const SharedBytes& bytes, std::string_view elementName,
                                  const std::function<KstNode(const KstNode&)>& transform);

// The style with one clip's "Main.mid" replaced by transform(its bytes), as a new Leaf of version 256; every other
// node stays as it was. FormatRefusal "Elementi s'u gjet te stili." without the element (see
// rewriteKstElementScene) and "Ky track s'ka clip MIDI te ky element." when the clip or its "Main.mid" is missing or
// holds no data. The style operations and the style editor reuse it for every clip edit.
ByteVector rewriteKstElementClip(const SharedBytes& bytes, std::string_view elementName, std::string_view clipName,
                                 const std::function<ByteVector(ByteVector)>& transform);

// The track's "Main.mid" with its notes replaced by the clip's (replaceClipNotes); its errors and those of
// rewriteKstElementClip reach the caller, the bytes given unchanged.
ByteVector writeKstElementNotes(const SharedBytes& bytes, std::string_view elementName, std::string_view trackName,
                                const NoteClip& clip);

// Maps a tick at 384 per quarter note to its new place.
using KstTimeMap = std::function<std::int64_t(std::int64_t)>;

// The track's "Main.mid" takes the pattern: end-of-track events dropped; events at tick 0 kept; every other event
// that is not a note goes through the time map (when given) at 384 ticks per quarter: a negative result moves a
// program change or bank select (CC 0, CC 32) to tick 0 and drops anything else, a result below the pattern length
// keeps the event there (back in the file's division), a later one drops it; then replaceClipNotes puts the
// pattern's notes in place of the file's and every track ends at the pattern length. The errors of
// rewriteKstElementClip and replaceClipNotes reach the caller.
ByteVector writeKstTrackPattern(const SharedBytes& bytes, std::string_view elementName, std::string_view trackName,
                                const NoteClip& pattern, const KstTimeMap& timeMap = {});

} // namespace brovane::formats
