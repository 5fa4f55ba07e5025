#pragma once
// The ear comparison: a style of one set and the matching style of another played in turns on one clock, so the
// user hears what changed between two versions of a set. Each side is a list of styles from a Pa4X SET or a Pa5X
// KST folder; the styles both lists have are paired (by content first, then by name), the chosen pair plays on an
// AbStylePlayer through the shared MIDI output, and a table tells track by track where the two differ for the
// element and chord being played. UI thread only; the folders are read on the task runner.
#include "app/devices/midi_in.h"
#include "app/devices/midi_out_port.h"
#include "app/formats/korf_types.h"
#include "app/formats/kst_document.h"
#include "app/formats/playable_style.h"
#include "app/formats/set_document.h"
#include "app/formats/set_style.h"
#include "app/merge/style_marks.h"
#include "app/players/ab_style_player.h"
#include "app/players/chords.h"
#include "app/shell/file_dialogs.h"
#include "app/shell/listeners.h"
#include "app/shell/task_runner.h"
#include "app/shell/translator.h"
#include "app/shell/ui_thread.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::players {

struct StyleListEntry {
    std::string name;
    // Pa4X: "USER01/3" (bank in upper case without extension, slot from 1); Pa5X: the style's file name.
    std::string place;
    std::shared_ptr<const formats::KorfItem> item;
    std::shared_ptr<const formats::KstStyle> kstStyle;
    // Made on first use and kept, also by the copies of the entry that the pairs hold.
    std::shared_ptr<std::optional<formats::PlayableStyle>> playable =
        std::make_shared<std::optional<formats::PlayableStyle>>();

    // The kept playable style, else the one made from the Pa5X style or the decoded Pa4X style (under the entry's
    // name). Decoding errors reach the caller and nothing is kept.
    const formats::PlayableStyle& playableStyle() const;
};

enum class AbMatchKind { identical, different, byName };

struct StylePair {
    StyleListEntry entryA;
    StyleListEntry entryB;
    AbMatchKind matchKind = AbMatchKind::byName;

    // A's name, or "A ↔ B" when the names differ.
    std::string name() const;
};

struct StyleList {
    std::string name;
    std::string model; // "Pa4X" or "Pa5X"
    std::vector<StyleListEntry> entries;
    std::shared_ptr<const formats::SetDocument> document; // the Pa4X set the list was made from, when it was
    // The entries' fingerprints when they were made with the list (on the reader's worker), in entry order; empty
    // otherwise. Pairing by content then decodes nothing on the UI thread.
    std::vector<formats::StyleFingerprint> fingerprints;

    // The pairs of styles both lists have, sorted by A's name in lower case: with both documents, the identical and
    // same-name styles of the set comparison (their first places), then what is left paired by the lower-case
    // safeStyleFileName of the names, each B taking the first free A of its key. `marks` keeps the fingerprints
    // between calls; without it they are made anew.
    static std::vector<StylePair> commonStyles(const StyleList& a, const StyleList& b,
                                               merge::StyleMarks* marks = nullptr);
    // The first Pa4X entry at a bank ("USER01.STY" or "USER01") and 0-based slot.
    const StyleListEntry* entryAtPlace(std::string_view bankKey, int slot) const;
};

// Pa4X: the set's name, one entry per style of every bank in the document's order.
StyleList styleListOfSet(std::shared_ptr<const formats::SetDocument> document);
// Pa5X: the folder's base name, one entry per style that was read without error.
StyleList styleListOfKst(const formats::KstDocument& document);
// ".KST" is a KST folder and ".SET" is not; otherwise the first ".stg" (yes) or ".sty" (no) file directly inside
// the folder, in listing order, decides; no for neither and for a missing folder.
bool isKstFolder(const std::filesystem::path& folder);
// The set folder of the picked path read as a list, on the calling thread.
StyleList readStyleList(const std::filesystem::path& picked);
// readStyleList on the task runner; `done` gets the list or the error on the UI thread.
void loadStyleList(shell::TaskRunner& tasks, const std::filesystem::path& picked,
                   std::function<void(shell::TaskResult<StyleList>)> done);
// The first pair with that A or B name, else the first whose A or B name has the same lower-case
// safeStyleFileName; none without either.
const StylePair* findPairByName(const std::vector<StylePair>& pairs, std::string_view name);

// What the screen is opened with.
struct EarCompareScreen {
    std::optional<StyleList> listA; // none when the opener has no set A either
    std::optional<StyleList> listB;
    std::optional<std::string> styleNameToSelect;
    shell::FileDialogs* fileDialogs = nullptr;
    // Where the styles' fingerprints are kept (the workspace's, which the set comparison filled); none: the screen's.
    merge::StyleMarks* marks = nullptr;
};

// The Style Player's style as a one-style list A (set `setName`), no list B, the style to select.
EarCompareScreen earCompareOfOneStyle(const std::string& title, const formats::SetStyle& style,
                                      const std::string& setName, shell::FileDialogs* fileDialogs);

// The two sets' style lists (a set not open gives no list), the style to select.
EarCompareScreen earCompareOfSets(std::shared_ptr<const formats::SetDocument> a,
                                  std::shared_ptr<const formats::SetDocument> b, std::optional<std::string> styleName,
                                  shell::FileDialogs* fileDialogs, merge::StyleMarks* marks = nullptr);

struct EarCompareDevices {
    // A lease on the shared MIDI output; close() releases it (with the panic).
    std::function<std::unique_ptr<devices::MidiOutPort>()> acquireOutput;
    std::function<std::vector<std::string>()> listInputs;
    // Listens on the input at a position; the returned function closes the listener.
    std::function<std::function<void()>(int, devices::MidiListener)> listen;
};

// One element chip: the label ("Var1", "Fill2 (vetëm B)", "Var3 …"), its differing track count, whether it plays.
struct EarElementChip {
    std::string name;
    std::string label;
    int differing = 0;
    bool current = false;
};

// One row of the track table, texts as shown.
struct EarTrackRow {
    int index = 0;
    std::string name;
    bool soloEnabled = false;
    bool soloActive = false;
    std::array<std::string, 2> sound;
    std::array<std::string, 2> volume;
    std::array<std::string, 2> notes;
    bool soundDiffers = false;
    bool volumeDiffers = false;
    bool notesDiffer = false;
    bool empty = false;   // neither side has notes
    bool differs = false; // some flag is set while a side has notes
    std::string verdict;
};

class EarCompareScreenState {
  public:
    static constexpr std::chrono::milliseconds kTick{4};
    static constexpr std::chrono::milliseconds kRefresh{80};
    static constexpr int kMinTempo = 30;
    static constexpr int kMaxTempo = 300;

    EarCompareScreenState(shell::UiThread& ui, shell::TaskRunner& tasks, const shell::Translator& translate,
                          EarCompareScreen screen, EarCompareDevices devices);
    ~EarCompareScreenState();
    EarCompareScreenState(const EarCompareScreenState&) = delete;
    EarCompareScreenState& operator=(const EarCompareScreenState&) = delete;

    void onOpen();
    // Stops the playback (its note-offs, the output released), closes the input; nothing happens afterwards.
    void onClose();

    void refreshCommonStyles(const std::optional<std::string>& keep);
    void selectPair(const StylePair* pair);
    void selectPairAt(int index);
    void openSet(AbSide side);
    void startPlayback(const std::optional<std::string>& element);
    void stopPlayback();
    void onTick();
    void sendMessages(const std::vector<TimedMidiMessage>& messages);
    // A key-down: '\t', ' ', '\r', '1'..'4' or an upper-case letter. True when handled.
    bool onKey(char key, bool shift, bool ctrl);
    void setChord(int root, int type);
    void applyChord();
    void chooseElement(const std::string& name);
    void toggleSide();
    void requestSide(AbSide side);
    void setQuant(AbQuant quant);
    void toggleSolo(int track);
    void changeTempo(int delta);
    void selectMidiInput(std::optional<int> index);
    void onMidiInput(const devices::MidiMessage& message);

    const std::optional<StyleList>& list(AbSide side) const { return side == AbSide::a ? m_listA : m_listB; }
    const std::vector<StylePair>& pairs() const { return m_pairs; }
    const std::optional<StylePair>& selectedPair() const { return m_selected; }
    std::optional<int> selectedPairIndex() const;
    const AbStylePlayer* player() const { return m_player.get(); }
    bool playing() const { return m_player && m_player->playing(); }
    bool outputOpen() const { return m_output != nullptr; }
    int tempo() const { return m_tempo; }
    int chordRoot() const { return m_chordRoot; }
    int chordType() const { return m_chordType; }
    const std::optional<std::string>& message() const { return m_message; }
    bool loading() const { return m_loading; }
    const std::vector<std::string>& inputNames();
    std::optional<int> inputIndex() const { return m_inputIndex; }

    // What the screen shows, as texts.
    std::string sideStyleName(AbSide side) const;
    std::string sideSetText(AbSide side) const;
    std::optional<std::string> sidePendingText(AbSide side) const;
    bool canOpenSet() const { return !m_loading && !playing(); }
    std::string pairHint() const;
    std::string pairItemText(const StylePair& pair) const;
    double positionFraction() const;
    std::optional<std::string> elementLine() const;
    std::vector<EarElementChip> elementChips() const;
    std::string summaryLine() const;
    std::array<EarTrackRow, 8> trackTable() const;

    [[nodiscard]] shell::Subscription subscribe(std::function<void()> listener)
    {
        return m_changes.subscribe(std::move(listener));
    }

  private:
    void changed() { m_changes.notify(); }
    void cancelTimers();
    void closeInput();
    void outputFailed(const std::string& error);
    std::string t(std::string_view source, const shell::TextParams& params = {}) const
    {
        return m_translate(source, params);
    }

    shell::UiThread& m_ui;
    shell::TaskRunner& m_tasks;
    const shell::Translator& m_translate;
    EarCompareScreen m_screen;
    EarCompareDevices m_devices;
    std::optional<StyleList> m_listA;
    std::optional<StyleList> m_listB;
    std::vector<StylePair> m_pairs;
    std::optional<StylePair> m_selected;
    std::unique_ptr<AbStylePlayer> m_player;
    std::unique_ptr<devices::MidiOutPort> m_output;
    shell::UiThread::TimerId m_tickTimer = 0;
    shell::UiThread::TimerId m_refreshTimer = 0;
    std::chrono::steady_clock::time_point m_tickStart;
    std::int64_t m_lastTimerTick = 0;
    double m_tickRemainder = 0;
    int m_tempo = 120;
    int m_chordRoot = 0;
    int m_chordType = 0;
    std::optional<std::string> m_message;
    bool m_loading = false;
    std::optional<std::vector<std::string>> m_inputNames;
    std::optional<int> m_inputIndex;
    std::function<void()> m_inputClose;
    ChordRecognizer m_recognizer{60};
    merge::StyleMarks m_ownMarks;
    merge::StyleMarks* m_marks = &m_ownMarks;
    bool m_open = true;
    shell::Listeners<> m_changes;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace brovane::players
