// The state of the chord pads window: its sixteen pads, the chord editor of the selected pad, the progression with
// its inversion labels, the pad sets, and the playing settings that audition a chord. Qt-free; the window draws
// it and the MIDI editor hands it a host.
#pragma once

#include "app/chord_pads/chord.h"
#include "app/chord_pads/chord_render.h"
#include "app/chord_pads/chord_writer.h"
#include "app/chord_pads/keys_and_scales.h"
#include "app/chord_pads/pad_writing.h"
#include "app/chord_pads/pads_store.h"
#include "app/shell/text_params.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brovane::chord_pads {

// What the editor lends the window while it is open.
struct ChordPadsHost {
    int gridTicks = 96;
    int barTicks = 1536;
    int beatTicks = 384;
    std::function<std::int64_t()> cursorTick;
    std::function<void(std::int64_t)> moveCursor;
    std::optional<std::pair<std::int64_t, std::int64_t>> selectionSpan;
    // Writes notes into the clip by the writing rules over from..to; answers the notes that went in.
    std::function<std::vector<ClipNote>(const std::vector<ClipNote>&, std::int64_t from, std::int64_t to, PadOverlap,
                                        PadFilter)>
        insertNotes;
    std::function<void(const std::vector<ClipNote>&)> previewNotes;
    std::function<bool()> undoLastWrite;
    // Installs (or, with an empty function, removes) the handler the editor's MIDI input calls with a pad index.
    std::function<void(std::function<void(int)>)> setPadHandler;
    std::vector<ClipNote> selectedNotes;
    // The pattern's length in ticks, where chords written past it do not go in; 0 when the editor sets no end.
    std::int64_t clipTicks = 0;
    // The editor's name of a note length in ticks.
    std::function<std::string(int)> noteLengthLabel;
};

// A status text in the program's own language, translated when shown.
struct PadMessage {
    std::string source;
    shell::TextParams params;
    friend bool operator==(const PadMessage&, const PadMessage&) = default;
};

struct ProgressionVoicing {
    std::vector<int> shown; // low to high
    int inversion = 0;      // 0..3
};

std::vector<int> labelVoicingNotes(const Voicing& voicing, PadPlayer player);
std::vector<ProgressionVoicing> progressionVoicings(const std::vector<Chord>& chords, PadPlayer player, int octave);

class ChordPadsPanelState {
  public:
    explicit ChordPadsPanelState(ChordPadsHost host);
    ~ChordPadsPanelState();
    ChordPadsPanelState(const ChordPadsPanelState&) = delete;
    ChordPadsPanelState& operator=(const ChordPadsPanelState&) = delete;

    const ChordPadsHost& host() const { return m_host; }

    PadChords pads;
    int selectedPad = 0;
    int keyRoot = 9;
    std::vector<int> progression;
    std::optional<PadMessage> message;
    std::optional<std::string> currentSetName;
    PadSets padSets;
    std::string chordText;
    std::vector<ChordPattern> userPatterns;
    PadFill fill = PadFill::even;

    PadPlayer player = PadPlayer::piano;
    PadMode mode = PadMode::plain;
    std::string patternId = "strumPop";
    int patternGrid = -1;
    int chordLength = 2;
    int velocity = 100;
    int octave = 0;
    int stringDelay = 8;
    bool writeToSelection = false;
    StrumFeel feel{.accent = 40};
    std::string groupsField;
    std::optional<Voicing> lastVoicing;
    int writeCount = 0;

    // How chords are written into the editor; each opening starts from these.
    PadOverlap overlap = PadOverlap::holdFirst;
    PadFilter noteFilter = PadFilter::off;
    PadBass bass = PadBass::off;
    int bassOctave = 0;
    bool smoothBass = false;
    bool writeOnClick = false;

    // Writes the chords of the pads (empty ones skipped) as one change of the editor; the outcome is the message.
    void writePads(const std::vector<int>& padIndexes);

    // The writing panel's choices. A pattern choice keyed "hdr:..." is a group header.
    void choosePlayer(PadPlayer chosen);
    std::vector<std::pair<std::string, std::string>> patternChoices() const;
    std::vector<std::pair<int, std::string>> patternGridChoices() const;
    // When the current pattern is made for another meter than the editor's.
    std::optional<PadMessage> meterWarning() const;
    // The groups the current pattern plays in the editor's meter when the feel sets none.
    std::string groupsHint() const;
    // Typed accent groups; text that does not fit the meter clears them. The field keeps the text as typed.
    void setGroupsText(const std::string& text);
    void resetFeel();
    // "Kthe": the editor's latest change taken back.
    void undoLastWrite();
    // Opens the step editor on a new pattern or the current one; a saved result becomes the current pattern.
    void editPattern(bool newPattern);
    void listenPattern(const ChordPattern& pattern);
    // The step editor: the pattern to edit and its listen action in, the saved pattern or nothing out.
    std::function<std::optional<ChordPattern>(const ChordPattern&, std::function<void(const ChordPattern&)>)>
        showPatternEditor;
    // Called after every change the window has to show.
    std::function<void()> changed;

    // Reads the pads, sets, patterns, feel and progression of the last session and takes the editor's pad keys.
    void restoreStored();
    // Gives the pad keys back and stores the session; idempotent.
    void close();
    bool isOpen() const { return open_; }

    void selectPad(int index);
    void triggerPad(int index);
    void addToProgression(int index);
    void removeFromProgression(std::size_t position);
    void clearProgression();
    std::map<int, std::string> buildProgressionLabels() const;

    void editSelectedPad(const std::function<Chord(const Chord&)>& change);
    void applyChordText(const std::string& text);
    void setRoot(int root);
    void setQuality(PadQuality quality);
    void setTension(const std::string& extension, bool on);
    void setBass(std::optional<int> bass);
    void emptySelectedPad();
    void auditionChord(const Chord& chord);

    void chooseSet(const std::string& name);
    // The name as the save dialog gave it; blanks around it are dropped and a blank name saves nothing.
    void saveSet(const std::string& name);
    void deleteCurrentSet();
    void resetToDefaultSet();

    std::pair<int, int> currentMeter() const;
    std::int64_t chordLengthTicks() const;
    std::vector<ChordPattern> allPatterns() const;
    ChordPattern currentPattern() const;
    int patternStepTicks() const;
    // Only for a pattern of the user's: removed from the file, the list read again, the pattern back to the
    // player's first.
    void deleteCurrentUserPattern();
    ChordRenderSettings renderSettings(const std::optional<ChordPattern>& patternOverride = std::nullopt) const;

    // Keys, suggestions, progressions and the melody harmoniser.
    PadScale scaleKind = PadScale::minor;
    int setKey = 9;
    PadFill harmoniseEvery = PadFill::bar;
    // The last progression entry's chord, else the selected pad's; none when that pad is empty.
    std::optional<Chord> currentChord() const;
    std::vector<Chord> suggestions() const;
    void chooseKeyRoot(int root);
    void chooseScale(PadScale scale);
    void chooseHarmoniseEvery(PadFill every);
    void fillPadsWithKey();
    void transposeSet(int semitones);
    void transposeSetToKey();
    void useSuggestion(const Chord& chord);
    void placeProgression(const std::vector<Chord>& chords);
    void detectMelodyKey();
    void harmoniseMelody();
    void applyHarmonisation(const std::vector<Chord>& chords);

  private:
    void notify();
    void movePads(int semitones);
    void showSelectedSymbol();
    void reportFailure(const std::optional<std::string>& failure);

    ChordPadsHost m_host;
    bool open_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace brovane::chord_pads
