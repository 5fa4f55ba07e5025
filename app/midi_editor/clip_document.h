// The MIDI editor's document: the clip of one track of one element, its undo of whole-clip snapshots, the lookups
// into the style it comes from, and what goes back into it (apply, whole-element steps, meter, import and export).
#pragma once

#include "app/chord_pads/pad_writing.h"
#include "app/formats/korf_types.h"
#include "app/formats/kst_style.h"
#include "app/formats/midi_file.h"
#include "app/formats/set_style.h"
#include "app/formats/sound_address.h"
#include "app/midi_editor/edit_clip.h"
#include "app/midi_editor/editor_host.h"
#include "app/midi_editor/quantize.h"
#include "app/midi_editor/roll_types.h"
#include "app/shell/snapshot_undo.h"
#include "app/shell/text_params.h"
#include "app/style_ops/editor_tracks.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace brovane::midi_editor {

class EditorTransport;
class QuantizeControls;
class RollViewport;

inline constexpr std::int64_t kWholeNoteTicks = 1536;
inline constexpr std::size_t kUndoLimit = 100;

// The start, in the file's ticks, of the bar that holds the source's first sounding note.
std::int64_t firstSoundingBarTick(const formats::MidiFile& file, const style_ops::SmfTrackSummary& source);

class ClipDocument {
  public:
    // The viewport, the quantize controls and the transport hear of each new clip; they may be made after this.
    ClipDocument(EditorHost& host, RollViewport& viewport, QuantizeControls& quantize, EditorTransport& transport)
        : m_host(host), m_viewport(viewport), m_quantize(quantize), m_transport(transport)
    {
    }
    ClipDocument(const ClipDocument&) = delete;
    ClipDocument& operator=(const ClipDocument&) = delete;

    // --- the document ---
    // The clip on screen; none before the first load or without a track to edit.
    const std::optional<EditClip>& clip() const { return m_clip; }
    // The pattern the clip was loaded from; none for a Pa5X clip or a chord variation without one on the track.
    const std::optional<int>& editedPattern() const { return m_editedPattern; }
    // A clip of the caller's own in place of the one on screen, as from `pattern`, without a snapshot.
    void replaceClip(std::optional<EditClip> clip, std::optional<int> pattern)
    {
        m_clip = std::move(clip);
        m_editedPattern = pattern;
    }
    // Where the document opens, before its first load.
    void startAt(int element, int chordVariation, int track)
    {
        m_elementIndex = element;
        m_variationIndex = chordVariation;
        m_trackIndex = track;
    }
    int elementIndex() const { return m_elementIndex; }
    int variationIndex() const { return m_variationIndex; }
    int patternIndex() const { return m_patternIndex; }
    int trackIndex() const { return m_trackIndex; }
    // The ticks of a Pa5X clip's set-up bar, left out of the clip.
    std::int64_t clipOffset() const { return m_clipOffset; }
    int meterNumerator() const { return m_meterNumerator; }
    int meterDenominator() const { return m_meterDenominator; }
    // The transport's tempo, when it was set here; else the style's.
    const std::optional<double>& tempoOverride() const { return m_tempoOverride; }
    void setTempoOverride(double bpm) { m_tempoOverride = bpm; }
    // Whole-clip snapshots, at most kUndoLimit steps; pushUndo, undo and redo move through them.
    const shell::SnapshotUndo<EditClip>& history() const { return m_history; }
    // A snapshot taken before a change the caller made itself.
    void pushSnapshot(EditClip before) { m_history.push(std::move(before)); }
    bool hasUnappliedChanges() const { return m_hasUnappliedChanges; }
    void setHasUnappliedChanges(bool changed) { m_hasUnappliedChanges = changed; }

    // --- the Edit panel's mode ---
    bool wholeElement() const { return m_wholeElement; }

    // --- edits of the clip's notes ---
    // Each changes the clip on screen in place and does nothing without one. None takes a snapshot or marks the
    // clip unapplied: an edit of the editor takes its snapshot first (pushUndo, pushSnapshot) and says so itself
    // when it took none (setHasUnappliedChanges).
    using NotePredicate = std::function<bool(const EditNote&)>;
    using NoteChange = std::function<void(EditNote&)>;
    // Appended after the clip's notes, ids as given.
    void addNote(const EditNote& note);
    void addNotes(const std::vector<EditNote>& notes);
    // Every note the predicate picks leaves the clip; the predicate sees each note once, in clip order. Returns how
    // many left.
    std::size_t removeNotesWhere(const NotePredicate& picked);
    std::size_t removeNotes(const std::set<NoteId>& ids);
    void clearNotes();
    // The change runs on every note the predicate picks, in clip order; returns how many it ran on.
    std::size_t changeNotesWhere(const NotePredicate& picked, const NoteChange& change);
    // The change runs on the note of each listed id, in the order given (an id not in the clip is passed over);
    // returns how many it ran on.
    std::size_t changeNotes(const std::vector<NoteId>& ids, const NoteChange& change);
    // The change on the one note of the id; false, and nothing run, without it.
    bool changeNote(NoteId id, const NoteChange& change);
    // EditClip::splitAt and EditClip::glueNext on the clip on screen.
    std::optional<EditNote> splitNote(NoteId id, std::int64_t cut);
    std::optional<EditNote> glueNextNote(NoteId id);
    // EditClip::addShapeNotes on the clip on screen: the notes that went in.
    std::vector<EditNote> addShapeNotes(const std::function<double(double)>& curve, std::int64_t startTick,
                                        std::int64_t endTick, int startPitch, int endPitch, std::int64_t step,
                                        std::int64_t noteLength);
    // quantizeWith over the clip on screen: the listed notes (and, with controllers on, the events they carry)
    // move; returns how many notes changed start or length.
    int quantizeNotes(const std::vector<NoteId>& notes, const QuantizeSettings& settings, std::mt19937_64& rough);

    // --- lookups, evaluated afresh on every use ---
    const formats::KorfItem* currentStyleItem() const;
    std::shared_ptr<const formats::SetStyle> currentStyleModel() const;
    // The style's own name, or "" without a style.
    std::string styleName() const;
    const formats::KstElement* currentKstElement() const;
    std::vector<std::string> elementNames() const;
    std::vector<std::string> trackNames() const;
    // Positions of the element's chord variations (none for Pa5X).
    std::vector<const formats::StyleChordVariation*> chordVariations() const;
    std::vector<formats::ChordVariationRef> patternRefs() const;
    std::string currentElementName() const;
    std::string currentTrackName() const;
    bool isPa5x() const;
    bool isDrumTrack() const;
    bool isReadOnly() const;
    int trackChannel() const;
    std::optional<formats::SoundAddress> selectedTrackSound() const;
    double editorTempo() const;
    std::int64_t barTicks() const { return m_meterNumerator * kWholeNoteTicks / m_meterDenominator; }
    std::int64_t beatTicks() const { return kWholeNoteTicks / m_meterDenominator; }
    // Pa4X: the style parses; Pa5X: always.
    bool styleReadable() const;

    // --- the document's operations ---
    void loadClip();
    void pushUndo();
    // Takes back the snapshot the last pushUndo made, when nothing changed after all.
    void dropUnchangedSnapshot();
    bool undo();
    bool redo();
    std::vector<EditNote> insertNotes(const std::vector<formats::ClipNote>& notes, std::int64_t from, std::int64_t to,
                                      chord_pads::PadOverlap overlap, chord_pads::PadFilter filter);
    formats::MidiFile clipAsMidiFile() const;
    // True at once without unapplied changes; else the discard prompt, true only for "Hidhi".
    bool confirmDiscard();
    // The header's choices: through the discard prompt, then the change and a reload.
    void chooseElement(int element);
    void chooseTrack(int track);
    void chooseChordVariation(int variation);
    void choosePattern(int pattern);

    // --- applying to the style ---
    void applyToStyle();
    // A Pa4X style operation run on every chord variation of the element, in ascending order, and committed as one
    // workspace step labelled with the label, the element and the style; the clip is loaded afresh from the result.
    // Unapplied clip edits are applied first (and nothing runs when that fails); an operation that changes nothing
    // leaves no step.
    using StyleOperation = std::function<formats::KorfItem(const formats::KorfItem&, int chordVariation)>;
    void applyToWholeElement(const std::string& label, const StyleOperation& operation);
    // The editor's meter at once; the element's meter in the style too unless the page is read-only (Pa4X as one
    // workspace step, Pa5X as new archive bytes). The pattern lengths stay.
    void changeMeter(int numerator, int denominator);

    // --- the toolbar's summaries ---
    std::vector<std::string> patternUsePlaces(int patternNumber) const;
    // The clip summary's source text and its values ("{n} nota, {b} masa", with the pattern number when there is
    // one), for the caller's translation.
    std::pair<std::string, shell::TextParams> clipSummary() const;

    // --- MIDI import ---
    // "MIDI → track": one channel of one track of the file replaces the clip's notes, as one step of the editor.
    void importMidiToTrack();
    // "MIDI → element": channels 1..8 into DRUM..ACC5 of the chord variation, one workspace step per pattern.
    void importMidiToElement();

    // --- export ---
    // The suggested file name: the style, the element and the track, with characters no file name may hold as "_".
    std::string exportFileName(const std::string& extension) const;
    // The clip as it stands in the editor, alone, as a Standard MIDI File or rendered by the built-in synth.
    void exportMidi();
    void exportWav();
    // A WAV render runs on the task runner: Cancel stops it within a block, and the file it was writing is removed
    // (a file that was there before stays as it was).
    bool exportingWav() const { return m_exportingWav; }
    void cancelWavExport();

    // --- whole-element mode of the Edit panel (Pa4X) ---
    // Switching it on empties the selection; a read-only or Pa5X page keeps it off.
    void setWholeElement(bool on);
    // The step's verified edit of every track of one chord variation (the drums keep their pitches).
    StyleOperation wholeElementOperation(WholeElementStep step) const;
    // The step's name, which begins the label of its workspace step.
    static std::string wholeElementLabel(WholeElementStep step);
    // The Edit panel's step in whole-element mode: the operation over every chord variation as one workspace step.
    void runWholeElementStep(WholeElementStep step);

  private:
    const formats::KstClip* currentKstTrack() const;
    std::optional<formats::ChordVariationRef> currentPatternRef() const;
    // The file to import: the page's open-file dialog; none when cancelled or without one.
    std::optional<std::string> chooseImportPath();
    // The chosen file read as a Standard MIDI File; a file that does not read says why and gives none.
    std::optional<formats::MidiFile> readImportMidi();
    void applyPa4x();
    void applyPa5x();

    std::optional<EditClip> m_clip;
    std::optional<int> m_editedPattern;
    int m_elementIndex = 0;
    int m_variationIndex = 0;
    int m_patternIndex = 0;
    int m_trackIndex = 0;
    std::int64_t m_clipOffset = 0;
    int m_meterNumerator = 4;
    int m_meterDenominator = 4;
    std::optional<double> m_tempoOverride;
    shell::SnapshotUndo<EditClip> m_history{kUndoLimit};
    bool m_hasUnappliedChanges = false;
    bool m_wholeElement = false;
    // A WAV export is rendering on the task runner: a second one waits for it to end.
    bool m_exportingWav = false;
    std::shared_ptr<std::atomic<bool>> m_wavCancel;
    EditorHost& m_host;
    RollViewport& m_viewport;
    QuantizeControls& m_quantize;
    EditorTransport& m_transport;
};

} // namespace brovane::midi_editor
