// Undo and redo of SET A by whole-state snapshots. A snapshot copies lists of references: style items, byte buffers
// and bank containers are shared, and a bank, file map or file list that did not change since the previous snapshot
// is shared with it, so a step costs memory in proportion to what it changed, not to the set's size.
#pragma once

#include "app/style_ops/style_settings.h"

#include "app/formats/set_document.h"
#include "app/merge/keyboard_set_move.h"
#include "app/merge/style_copy_plan.h"
#include "app/merge/style_marks.h"
#include "app/shell/snapshot_undo.h"
#include "app/shell/text_params.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brovane::merge {

// A step's label as its source text and the values of its placeholders, kept so that every screen and the report say
// it in the chosen language; text() is the line as the program's own log keeps it. A plain string is a label without
// placeholders.
struct StepLabel {
    std::string source;
    shell::TextParams params;

    StepLabel() = default;
    StepLabel(std::string text, shell::TextParams values = {}) : source(std::move(text)), params(std::move(values)) {}
    StepLabel(const char* text) : source(text) {}

    std::string text() const;
    // The label with more text and placeholders after it, as one source text: an editor adds the style's name.
    StepLabel then(std::string_view tail, const shell::TextParams& more) const
    {
        StepLabel whole(source + std::string(tail), params);
        whole.params.insert(whole.params.end(), more.begin(), more.end());
        return whole;
    }
    std::string in(const shell::Translator& translate) const;
    // In the program-wide language, for what is written away from the screens (the operation report).
    std::string translated() const;
};

struct DocumentSnapshot {
    StepLabel label;
    std::vector<std::shared_ptr<const formats::StyleBank>> banks; // in list order, keys and changed marks included
    std::shared_ptr<const std::map<std::string, formats::SharedBytes>> files;
    std::shared_ptr<const std::vector<formats::SetFileRef>> entries;
};

struct HistoryLine {
    enum class Kind { step, undo, redo };
    std::chrono::system_clock::time_point time;
    std::string text; // as the log keeps it
    StepLabel label;
    Kind kind = Kind::step;

    // "Zhbëj: {l}" and "Ribëj: {l}" around the step's label, the whole line in one language.
    std::string in(const shell::Translator& translate) const;
    std::string translated() const;
};

class UndoJournal {
  public:
    // The document is shared with the workspace; the marks are the workspace's.
    UndoJournal(std::shared_ptr<formats::SetDocument> document, StyleMarks& marks);

    const formats::SetDocument& document() const { return *m_document; }
    const std::deque<DocumentSnapshot>& undoStack() const { return m_steps.undoSteps(); }
    const std::deque<DocumentSnapshot>& redoStack() const { return m_steps.redoSteps(); }
    bool canUndo() const { return m_steps.canUndo(); }
    bool canRedo() const { return m_steps.canRedo(); }
    const std::vector<HistoryLine>& history() const { return m_history; }

    // Runs the action as one step: on an exception the document is restored and the error rethrown, with stacks and
    // history unchanged.
    void perform(const StepLabel& label, const std::function<void(formats::SetDocument&)>& action);
    DocumentSnapshot snapshot(const StepLabel& label);
    void restore(const DocumentSnapshot& snapshot);

    // The whole journal state before a step: the document, the undo and redo lists and the history. Going back to it
    // forgets the step as if it had never been made (replay takes back a step whose result is not the journalled one).
    struct Checkpoint {
        DocumentSnapshot state;
        shell::SnapshotUndo<DocumentSnapshot>::Checkpoint steps;
        std::size_t historyCount = 0;
    };
    Checkpoint checkpoint();
    void rollBack(const Checkpoint& checkpoint);
    bool undo();
    bool redo();
    // The labels of the steps undo and redo would take, as the log keeps them, and with their placeholders for a
    // screen to say them in its language.
    std::optional<std::string> undoLabel() const;
    std::optional<std::string> redoLabel() const;
    std::optional<StepLabel> undoStep() const;
    std::optional<StepLabel> redoStep() const;
    // The styles of the journal's document that carry the edited mark: what a save warns of as untried on the keyboard.
    int editedStyleCount() const;
    void addHistory(const StepLabel& label, HistoryLine::Kind kind = HistoryLine::Kind::step);

    // Step operations on single styles. Slots are 0-based; banks are found without regard to letter case, and a
    // missing target bank is created inside the step only.
    void moveStyle(const std::string& bank, int slot, const std::string& targetBank, int targetSlot);
    void removeStyle(const std::string& bank, int slot);
    void renameStyle(const std::string& bank, int slot, const std::string& name);
    void addStyle(const std::string& bank, int slot, const formats::KorfItem& style, const StepLabel& label);
    void replaceStyle(const std::string& bank, int slot, const formats::KorfItem& style, const StepLabel& label);
    // One pattern of the style in place, byte for byte (style_ops::replacePatternChunk), labelled with the style's
    // name and the pattern number; the checks run before the step, so a refused pattern changes nothing.
    void replaceStylePattern(const std::string& bank, int slot, int number, const formats::PatternData& data);
    // The Sound, Expression or key range of one track in one element (none: all fifteen), as the style editor dialog
    // changes them; false, and no step, for a change that alters no byte. std::logic_error for an empty slot; the
    // style operations' refusals pass through.
    bool editTrackSettings(const std::string& bank, int slot, const style_ops::TrackSettings& settings,
                           std::optional<int> element, int track);
    // Writes one element's time signature; the new style is built before the step, so a meter the style cannot take
    // (shell::UserError, or KorgFormatException for an element an older style lacks) changes nothing.
    void setMeter(const std::string& bank, int slot, int element, int numerator, int denominator);
    // Moves styles, each named by bank and slot, into a bank from a slot on, as one step: one style moves or swaps as
    // moveStyle; several take the free slots from `toSlot` in their order (their own slots count as free), and too few
    // free slots refuse the move. Missing styles are passed over; a missing target bank is created.
    void moveStyles(const std::vector<std::pair<std::string, int>>& items, const std::string& toBank, int toSlot);
    // Writes or deletes whole files of the set as one step labelled `label` (no step for no change). Paths are
    // matched ignoring case and separators; a file the set has keeps its own spelling.
    void applyFileChanges(const StepLabel& label, const FileChanges& changes);
    // Bank renames as one step each, the bank's contents untouched (bank_rename.cpp). renameBankFile moves a bank file
    // of the set to `name` plus its own extension in its own folder; renameBank gives a style bank the key `name`
    // plus the old key's extension and sorts the banks again. A name another file or bank already has, in any letter
    // case, is refused ("Banka ... ekziston"); a name that is not a plain file name or a path that leaves the set is
    // refused before anything is read. False, and no step, when the name is the one the bank already has.
    bool renameBankFile(const std::string& rel, const std::string& name);
    bool renameBank(const std::string& bank, const std::string& name);

    // Applies a style copy plan as one step labelled "Kopjim N stilesh", then one history line per plan item. The
    // action defaults to placing the styles alone; a failing action leaves the document and the history unchanged.
    void applyStyleCopy(const StyleCopyPlan& plan, const std::function<void(formats::SetDocument&)>& action = {});

    // Title, SET A, the number of styles and every history line with its time, each line ending in a line feed.
    // `savedAs`: the folder the set was saved to; SET A is then named by that folder (savedSetName) and its path.
    std::string operationReport(const std::optional<std::filesystem::path>& savedAs = std::nullopt) const;

  private:
    std::shared_ptr<formats::SetDocument> m_document;
    StyleMarks& m_marks;
    shell::SnapshotUndo<DocumentSnapshot> m_steps; // every step is kept
    std::vector<HistoryLine> m_history;
    DocumentSnapshot m_last; // the latest snapshot taken, whose parts the next one shares when unchanged
};

// The refusals of the step operations, as their messages read.
std::string emptySlotMessage(const std::string& bank, int slot);
std::string takenSlotMessage(const std::string& bank, int slot);

} // namespace brovane::merge
