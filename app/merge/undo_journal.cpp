/*
 * Turns edits of SET A into steps that can be undone. An editing method looks up the style and
 * settles refusals and no-change cases first, then hands a closure to perform, which snapshots the
 * document, runs the closure and, on success, stores the snapshot and adds a history line. Undo
 * and redo exchange the current state for a stored one through restore and log lines of their own.
 * Snapshots share unchanged parts through m_last; the edited marks are kept apart from them in
 * m_marks. Closures look their banks up again, because pointers into the bank list do not survive
 * changes to it.
 */
#include "app/merge/undo_journal.h"
#include "app/shell/translate.h"

#include "app/formats/style_content.h"
#include "app/merge/merge_report.h"
#include "app/merge/style_bank_ops.h"
#include "app/shell/text_helpers.h"
#include "app/style_ops/element_meter.h"
#include "app/style_ops/pattern_write.h"
#include "app/style_ops/style_names.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <stdexcept>

namespace brovane::merge {

using formats::KorfItem;
using formats::SetDocument;
using formats::StyleBank;

namespace {

// Slots are 0-based in the code and 1-based in messages: bank "X" with slot 0 reads "X/1", and
// slot 47 reads "X/48".
std::string place(const std::string& bank, int slot)
{
    return bank + "/" + std::to_string(slot + 1);
}

using shell::inQuotes;

// Order matters here: items and their entries are compared position by position, so the same items
// in another order count as a difference and the bank is copied into the snapshot.
bool sameItems(const std::vector<KorfItem>& a, const std::vector<KorfItem>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto& ea = a[i].entries;
        const auto& eb = b[i].entries;
        if (ea.size() != eb.size())
            return false;
        for (std::size_t k = 0; k < ea.size(); ++k)
            if (!ea[k].record.isSameSliceAs(eb[k].record) || !ea[k].chunk.isSameSliceAs(eb[k].chunk))
                return false;
    }
    return true;
}

// The changed flag takes part in the comparison. A bank whose flag alone differs must get its own
// copy, or undo would bring back the wrong flag along with the right contents.
bool sameBank(const StyleBank& a, const StyleBank& b)
{
    return a.key == b.key && a.changed == b.changed && a.file.fromCompactDirectory == b.file.fromCompactDirectory &&
           a.file.rootTag == b.file.rootTag && a.file.header == b.file.header &&
           a.file.directoryHead == b.file.directoryHead && a.file.indexHead == b.file.indexHead &&
           sameItems(a.file.items, b.file.items);
}

// The size test has to come first, since this form of std::equal reads as many elements from b as
// a has. Maps iterate in key order, so equal maps line up pair by pair.
bool sameFiles(const std::map<std::string, formats::SharedBytes>& a,
               const std::map<std::string, formats::SharedBytes>& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
               return x.first == y.first && x.second.isSameSliceAs(y.second);
           });
}

bool sameEntries(const std::vector<formats::SetFileRef>& a, const std::vector<formats::SetFileRef>& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
               return x.relativePath == y.relativePath && x.folder == y.folder && x.isKorf == y.isKorf;
           });
}

// The number in the message is the raw 0-based slot, unlike the 1-based form that place() gives.
void requireSlot(int slot)
{
    if (slot < 0 || slot >= kStyleSlotsPerBank)
        throw std::out_of_range("Vendi " + std::to_string(slot) + " është jashtë intervalit 0..47");
}

} // namespace

std::string emptySlotMessage(const std::string& bank, int slot)
{
    return place(bank, slot) + " është bosh";
}
std::string takenSlotMessage(const std::string& bank, int slot)
{
    return place(bank, slot) + " është i zënë";
}

// The marks are held by reference, so the StyleMarks object must outlive the journal.
UndoJournal::UndoJournal(std::shared_ptr<SetDocument> document, StyleMarks& marks)
    : m_document(std::move(document)), m_marks(marks)
{
}

std::string StepLabel::text() const
{
    return shell::fillPlaceholders(source, params);
}

std::string StepLabel::in(const shell::Translator& translate) const
{
    return translate(source, params);
}

std::string StepLabel::translated() const
{
    return shell::translate(source, params);
}

std::string HistoryLine::in(const shell::Translator& translate) const
{
    // The label is translated on its own first and then put into the {l} placeholder of the
    // surrounding phrase. A plain step has no such phrase and falls through to the bare label.
    switch (kind) {
    case Kind::undo:
        return translate("Zhbëj: {l}", {{"l", label.in(translate)}});
    case Kind::redo:
        return translate("Ribëj: {l}", {{"l", label.in(translate)}});
    case Kind::step:
        break;
    }
    return label.in(translate);
}

std::string HistoryLine::translated() const
{
    const shell::Translator translate(shell::currentLanguage());
    return in(translate);
}

// Besides building the result this replaces m_last, so each call sets the base that the next one
// is compared with. The undo and redo lists are not touched.
DocumentSnapshot UndoJournal::snapshot(const StepLabel& label)
{
    DocumentSnapshot shot;
    shot.label = label;
    shot.banks.reserve(m_document->banks.size());
    for (const StyleBank& bank : m_document->banks) {
        // The earlier copy is found by key, not by position, so a bank that only moved in the list
        // is still shared. A bank with a new key finds no match and is copied.
        const auto previous = std::find_if(m_last.banks.begin(), m_last.banks.end(),
                                           [&bank](const auto& kept) { return kept->key == bank.key; });
        if (previous != m_last.banks.end() && sameBank(**previous, bank))
            shot.banks.push_back(*previous);
        else
            shot.banks.push_back(std::make_shared<const StyleBank>(bank));
    }
    // m_last.files is null until the first snapshot has been taken, so the pointer is tested
    // before it is dereferenced; the same holds for entries below.
    if (m_last.files && sameFiles(*m_last.files, m_document->fileBytes))
        shot.files = m_last.files;
    else
        shot.files = std::make_shared<const std::map<std::string, formats::SharedBytes>>(m_document->fileBytes);
    if (m_last.entries && sameEntries(*m_last.entries, m_document->files))
        shot.entries = m_last.entries;
    else
        shot.entries = std::make_shared<const std::vector<formats::SetFileRef>>(m_document->files);
    m_last = shot;
    return shot;
}

// Replaces the banks, the file bytes and the file list together. Pointers and references into the
// old bank list are invalid afterwards and must be looked up again.
void UndoJournal::restore(const DocumentSnapshot& shot)
{
    std::vector<StyleBank> banks;
    banks.reserve(shot.banks.size());
    for (const auto& bank : shot.banks)
        banks.push_back(*bank);
    // The restored list comes out in key order whatever order the snapshot recorded; the stable
    // sort keeps banks with equal keys in their recorded order.
    std::stable_sort(banks.begin(), banks.end(), [](const StyleBank& a, const StyleBank& b) { return a.key < b.key; });
    m_document->banks = std::move(banks);
    m_document->fileBytes = *shot.files;
    m_document->files = *shot.entries;
}

void UndoJournal::perform(const StepLabel& label, const std::function<void(SetDocument&)>& action)
{
    // The snapshot must be taken before the action runs, because it is the state that both a
    // failed action and a later undo go back to.
    DocumentSnapshot shot = snapshot(label);
    try {
        action(*m_document);
    }
    catch (...) {
        restore(shot);
        throw;
    }
    // Reached only when the action returned normally, which is why a throwing action leaves no
    // undo entry and no history line.
    m_steps.push(std::move(shot));
    addHistory(label);
}

UndoJournal::Checkpoint UndoJournal::checkpoint()
{
    // Members of a braced list are evaluated from left to right. The snapshot carries an empty
    // label because it never becomes a step that a user sees.
    return {snapshot({}), m_steps.checkpoint(), m_history.size()};
}

void UndoJournal::rollBack(const Checkpoint& checkpoint)
{
    restore(checkpoint.state);
    // A step adds one undo entry or (an undo) takes the last one off; the entries before it are the ones the
    // checkpoint saw.
    m_steps.rollBack(checkpoint.steps);
    // The history is only ever cut here, never padded: with 5 lines at the checkpoint and 7 now,
    // the last 2 go, while a shorter history is left alone.
    if (m_history.size() > checkpoint.historyCount)
        m_history.resize(checkpoint.historyCount);
}

// The state handed over for the other direction carries the label of the step it undoes or redoes.
bool UndoJournal::undo()
{
    // The callback captures the present state for redo, so it has to run before restore overwrites
    // the document; a capture after that would hold the state undo had just gone back to.
    const std::optional<DocumentSnapshot> popped =
        m_steps.undoWith([this](const DocumentSnapshot& step) { return snapshot(step.label); });
    if (!popped)
        return false;
    restore(*popped);
    // Undo does not take the original line out of the history but adds one, so the report shows
    // both the step and its reversal.
    addHistory(popped->label, HistoryLine::Kind::undo);
    return true;
}

bool UndoJournal::redo()
{
    // Mirrors undo: the callback captures the present state for a later undo, and restore follows
    // only when there was a step to redo.
    const std::optional<DocumentSnapshot> popped =
        m_steps.redoWith([this](const DocumentSnapshot& step) { return snapshot(step.label); });
    if (!popped)
        return false;
    restore(*popped);
    addHistory(popped->label, HistoryLine::Kind::redo);
    return true;
}

std::optional<std::string> UndoJournal::undoLabel() const
{
    // The guard keeps lastUndo from being asked for a step when the list is empty; redoLabel and
    // the two step getters below follow the same pattern.
    if (!m_steps.canUndo())
        return std::nullopt;
    return m_steps.lastUndo().label.text();
}

std::optional<std::string> UndoJournal::redoLabel() const
{
    if (!m_steps.canRedo())
        return std::nullopt;
    return m_steps.lastRedo().label.text();
}

std::optional<StepLabel> UndoJournal::undoStep() const
{
    if (!m_steps.canUndo())
        return std::nullopt;
    return m_steps.lastUndo().label;
}

std::optional<StepLabel> UndoJournal::redoStep() const
{
    if (!m_steps.canRedo())
        return std::nullopt;
    return m_steps.lastRedo().label;
}

// Counts over the live document, so the number can change after an undo or a removal without any
// counter to keep in step.
int UndoJournal::editedStyleCount() const
{
    int count = 0;
    for (const formats::StyleBank& bank : m_document->banks)
        for (const formats::KorfItem& style : bank.file.items)
            count += m_marks.isEdited(style) ? 1 : 0;
    return count;
}

void UndoJournal::addHistory(const StepLabel& label, HistoryLine::Kind kind)
{
    // The log keeps the line as it reads in Albanian, the source language.
    const std::string text = kind == HistoryLine::Kind::undo   ? "Zhbëj: " + label.text()
                             : kind == HistoryLine::Kind::redo ? "Ribëj: " + label.text()
                                                               : label.text();
    // The text is fixed at this moment, while the label is stored with its placeholders so that
    // translated() can still render the line in whichever language is current later.
    m_history.push_back({std::chrono::system_clock::now(), text, label, kind});
}

void UndoJournal::moveStyle(const std::string& bank, int slot, const std::string& targetBank, int targetSlot)
{
    // Only the target slot needs a range check here; the source slot is covered by the lookup
    // below, which must find a style in it.
    requireSlot(targetSlot);
    const StyleBank* source = findBank(*m_document, bank);
    const KorfItem* found = source != nullptr ? source->file.itemAtSlot(slot) : nullptr;
    if (found == nullptr)
        throw std::logic_error(emptySlotMessage(bank, slot));
    // Copied by value because found points into a bank that the step is about to change, and the
    // style is still needed after its slot has been emptied.
    const KorfItem style = *found;
    const StyleBank* target = findBank(*m_document, targetBank);
    // Comparing bank pointers instead of names treats two spellings of one key as the same bank. A
    // style dropped on its own slot makes no step.
    if (target == source && slot == targetSlot)
        return;
    // Stays empty when the target bank is missing or its slot is free. Its presence decides
    // between a swap and a plain move, both in the label and inside the step.
    std::optional<KorfItem> other;
    if (target != nullptr)
        if (const KorfItem* there = target->file.itemAtSlot(targetSlot))
            other = *there;

    const StepLabel label =
        other
            ? StepLabel("Shkëmbe {a} ↔ {b}", {{"a", inQuotes(styleName(style)) + " " + place(bank, slot)},
                                              {"b", inQuotes(styleName(*other)) + " " + place(targetBank, targetSlot)}})
            : StepLabel("Zhvendos {a} → {b}", {{"a", inQuotes(styleName(style)) + " " + place(bank, slot)},
                                               {"b", place(targetBank, targetSlot)}});
    perform(label, [&](SetDocument& document) {
        // The target bank is made (when missing) before either bank is held: making one reorders the list.
        bankFor(document, targetBank);
        // Both numbers before either slot is emptied: a bank the move empties keeps its number.
        const std::optional<int> fromNumber = bankNumberIn(document, *findBank(document, bank));
        const std::optional<int> toNumber = bankNumberIn(document, *findBank(document, targetBank));
        // Both slots are emptied before either style is placed, which also makes a swap within one
        // bank work. With style at slot 2 and other at slot 5, both are cleared, style goes into
        // 5, and other then goes into 2.
        StyleBank& from = *findBank(document, bank);
        removeSlot(from.file, slot);
        from.changed = true;
        StyleBank& to = *findBank(document, targetBank);
        removeSlot(to.file, targetSlot);
        putStyleInBank(to, style, targetSlot, toNumber);
        // The mark is carried to the item read back from the slot, since that is the one the bank
        // now holds.
        m_marks.carry(style, *to.file.itemAtSlot(targetSlot));
        to.changed = true;
        if (other) {
            // This is the source bank again, already flagged as changed above, so the flag is not
            // set a second time.
            StyleBank& back = *findBank(document, bank);
            putStyleInBank(back, *other, slot, fromNumber);
            m_marks.carry(*other, *back.file.itemAtSlot(slot));
        }
    });
}

void UndoJournal::removeStyle(const std::string& bank, int slot)
{
    const StyleBank* found = findBank(*m_document, bank);
    const KorfItem* style = found != nullptr ? found->file.itemAtSlot(slot) : nullptr;
    // A missing bank or an empty slot is quietly ignored, without a step, whereas moving or
    // renaming from such a slot throws.
    if (style == nullptr)
        return;
    // The label copies the style's name now, because the pointer must not be used once the step
    // has removed the item.
    const StepLabel label("Hiq {a} nga {b}", {{"a", inQuotes(styleName(*style))}, {"b", place(bank, slot)}});
    perform(label, [&](SetDocument& document) {
        StyleBank& held = *findBank(document, bank);
        removeSlot(held.file, slot);
        held.changed = true;
    });
}

void UndoJournal::renameStyle(const std::string& bank, int slot, const std::string& name)
{
    const StyleBank* found = findBank(*m_document, bank);
    const KorfItem* current = found != nullptr ? found->file.itemAtSlot(slot) : nullptr;
    if (current == nullptr)
        throw std::logic_error(emptySlotMessage(bank, slot));
    const std::string oldName = styleName(*current);
    // Renaming to the present name returns before perform, so it adds no undo entry and does not
    // flag the bank as changed.
    if (oldName == name)
        return;
    // The old item is kept by value because the mark is carried from it after its slot has been
    // overwritten.
    const KorfItem old = *current;
    const KorfItem renamed = style_ops::renameStyle(old, name); // refuses an invalid name before any step
    perform(StepLabel("Riemërto {a} → {b} ({c})",
                      {{"a", inQuotes(oldName)}, {"b", inQuotes(name)}, {"c", place(bank, slot)}}),
            [&](SetDocument& document) {
                StyleBank& held = *findBank(document, bank);
                putStyleAtSlot(held.file, renamed, slot);
                // A rename passes on whatever mark the style had and does not set one, unlike
                // setMeter and replaceStyle, which mark the result as edited.
                m_marks.carry(old, *held.file.itemAtSlot(slot));
                held.changed = true;
            });
}

void UndoJournal::setMeter(const std::string& bank, int slot, int element, int numerator, int denominator)
{
    const StyleBank* found = findBank(*m_document, bank);
    const KorfItem* current = found != nullptr ? found->file.itemAtSlot(slot) : nullptr;
    if (current == nullptr)
        throw std::logic_error(emptySlotMessage(bank, slot));
    const KorfItem changed = style_ops::setElementTimeSignature(*current, element, numerator, denominator);
    // The label reads current while its arguments are built, before perform starts; the closure
    // uses only the finished item and looks the bank up afresh.
    perform(StepLabel("Metri {a} te {b}", {{"a", std::to_string(numerator) + "/" + std::to_string(denominator)},
                                           {"b", inQuotes(styleName(*current))}}),
            [&](SetDocument& document) {
                StyleBank& held = *findBank(document, bank);
                putStyleAtSlot(held.file, changed, slot);
                m_marks.setEdited(*held.file.itemAtSlot(slot));
                held.changed = true;
            });
}

void UndoJournal::addStyle(const std::string& bank, int slot, const KorfItem& style, const StepLabel& label)
{
    requireSlot(slot);
    // Adding needs a free slot and replaceStyle an occupied one, so neither can stand in for the
    // other. A bank that does not exist passes this test.
    if (const StyleBank* found = findBank(*m_document, bank); found != nullptr && found->file.itemAtSlot(slot))
        throw std::logic_error(takenSlotMessage(bank, slot));
    perform(label, [&](SetDocument& document) {
        // Creating a missing bank inside the closure puts it after the snapshot, so undoing the
        // step removes the bank together with the style.
        StyleBank& held = bankFor(document, bank);
        putStyleInBank(document, held, style, slot);
        m_marks.setEdited(*held.file.itemAtSlot(slot));
        held.changed = true;
    });
}

namespace {

// {exp: 90}, {sound: [1, 2, 3]}, {low: 40, high: 80}: the settings as the undo label shows them.
std::string trackSettingsText(const style_ops::TrackSettings& settings)
{
    // Only settings that hold a value are listed, in a fixed order. An expression of 90 with a low
    // key of 40 gives "{exp: 90, low: 40}", and no settings at all give "{}".
    std::vector<std::string> parts;
    if (settings.expression)
        parts.push_back("exp: " + std::to_string(*settings.expression));
    if (settings.sound)
        parts.push_back("sound: [" + std::to_string(settings.sound->msb) + ", " + std::to_string(settings.sound->lsb) +
                        ", " + std::to_string(settings.sound->program) + "]");
    if (settings.lowKey)
        parts.push_back("low: " + std::to_string(*settings.lowKey));
    if (settings.highKey)
        parts.push_back("high: " + std::to_string(*settings.highKey));
    std::string out = "{";
    for (std::size_t i = 0; i < parts.size(); ++i)
        out += (i > 0 ? ", " : "") + parts[i];
    return out + "}";
}

} // namespace

bool UndoJournal::editTrackSettings(const std::string& bank, int slot, const style_ops::TrackSettings& settings,
                                    std::optional<int> element, int track)
{
    const StyleBank* found = findBank(*m_document, bank);
    const KorfItem* current = found != nullptr ? found->file.itemAtSlot(slot) : nullptr;
    if (current == nullptr)
        throw std::logic_error(bank + "/" + std::to_string(slot + 1) + " është bosh");
    // Built outside the step, so a refusal thrown here leaves the document, the undo list and the
    // history as they were.
    const KorfItem edited = style_ops::setTrackSettings(*current, settings, track, element);
    // The entry counts are compared first because std::equal walks the second list for the length
    // of the first. If every record and chunk is still the same slice, nothing changed and no step
    // is made.
    if (edited.entries.size() == current->entries.size() &&
        std::equal(current->entries.begin(), current->entries.end(), edited.entries.begin(),
                   [](const auto& a, const auto& b) {
                       return a.record.isSameSliceAs(b.record) && a.chunk.isSameSliceAs(b.chunk);
                   }))
        return false;
    // The track is 0-based in the call and 1-based in the label, so track 0 is shown as 1.
    shell::TextParams params{
        {"a", inQuotes(styleName(edited))}, {"n", std::to_string(track + 1)}, {"s", trackSettingsText(settings)}};
    // The range test keeps the index inside the table of element names. The "e" value is added
    // under the same condition that selects the label text with the {e} placeholder, so the two
    // must change together.
    const bool oneElement = element && *element >= 0 && *element < 15;
    if (oneElement)
        params.emplace_back("e", std::string(formats::kStyleElementNames[static_cast<std::size_t>(*element)]));
    const StepLabel label(
        oneElement ? "Redakto {a} track {n} ({e}): {s}" : "Redakto {a} track {n} (të gjitha elementet): {s}", params);
    const bool wasEdited = m_marks.isEdited(edited);
    perform(label, [&](SetDocument& document) {
        StyleBank& held = *findBank(document, bank);
        putStyleAtSlot(held.file, edited, slot);
        if (wasEdited)
            m_marks.setEdited(*held.file.itemAtSlot(slot));
        held.changed = true;
    });
    return true;
}

void UndoJournal::replaceStyle(const std::string& bank, int slot, const KorfItem& style, const StepLabel& label)
{
    const StyleBank* found = findBank(*m_document, bank);
    const KorfItem* current = found != nullptr ? found->file.itemAtSlot(slot) : nullptr;
    // An empty slot is refused and a missing bank is not created; addStyle covers those cases.
    if (current == nullptr)
        throw std::logic_error(emptySlotMessage(bank, slot));
    // The very item already in the slot: nothing to do.
    if (current->entries.size() == style.entries.size() &&
        std::equal(current->entries.begin(), current->entries.end(), style.entries.begin(),
                   [](const auto& a, const auto& b) {
                       return a.record.isSameSliceAs(b.record) && a.chunk.isSameSliceAs(b.chunk);
                   }))
        return;
    perform(label, [&](SetDocument& document) {
        StyleBank& held = *findBank(document, bank);
        putStyleAtSlot(held.file, style, slot);
        m_marks.setEdited(*held.file.itemAtSlot(slot));
        held.changed = true;
    });
}

void UndoJournal::replaceStylePattern(const std::string& bank, int slot, int number, const formats::PatternData& data)
{
    const StyleBank* found = findBank(*m_document, bank);
    const KorfItem* current = found != nullptr ? found->file.itemAtSlot(slot) : nullptr;
    if (current == nullptr)
        throw std::logic_error(emptySlotMessage(bank, slot));
    // The replacement is finished before perform is called, and the closure merely places it in
    // the slot.
    const KorfItem changed = style_ops::replacePatternChunk(*current, number, data);
    perform(StepLabel("MIDI Editor: {a} pattern {n}",
                      {{"a", inQuotes(styleName(*current))}, {"n", std::to_string(number)}}),
            [&](SetDocument& document) {
                StyleBank& held = *findBank(document, bank);
                putStyleAtSlot(held.file, changed, slot);
                m_marks.setEdited(*held.file.itemAtSlot(slot));
                held.changed = true;
            });
}

void UndoJournal::applyStyleCopy(const StyleCopyPlan& plan, const std::function<void(SetDocument&)>& action)
{
    const StepLabel label("Kopjim {n} stilesh", {{"n", std::to_string(plan.copiedCount())}});
    // A caller's action replaces the default placement entirely, so it has to place the styles
    // itself if they are to be copied. perform logs the summary line first and the item lines
    // follow it; if the action throws, the loop below is never reached.
    perform(
        label, action ? action : [&](SetDocument& document) { applyStyleCopyPlan(document, plan, m_marks); });
    for (const StyleCopyItem& item : plan.items) {
        const std::string name = inQuotes(styleName(item.style));
        // Skipped duplicates still get a line of their own, naming the target they are identical
        // with, so the history accounts for each item of the plan.
        if (item.action == StyleCopyAction::skipDuplicate) {
            addHistory("  " + shell::translate("anashkaluar {n} {s}: identik me {t}",
                                               {{"n", name}, {"s", item.source.text()}, {"t", item.target.text()}}));
            continue;
        }
        shell::TextParams params{{"s", item.source.text()}, {"n", name}, {"t", item.target.text()}};
        // The "o" value is present only when a style was overwritten, matching the choice below
        // between the text with {o} and the one without it.
        if (item.overwrittenName)
            params.push_back({"o", inQuotes(*item.overwrittenName)});
        addHistory("  " +
                   shell::translate(item.overwrittenName ? "{s} {n} → {t} (mbishkroi {o})" : "{s} {n} → {t}", params));
    }
}

std::string UndoJournal::operationReport(const std::optional<std::filesystem::path>& savedAs) const
{
    // In the language of the screens: the report is written beside the saved set for the user to read.
    std::string text = shell::translate("Brovane — raporti i operacionit") + "\n";
    // A path given by the caller wins over the document's own. With neither, the set has no folder
    // yet and its heading marks it as new instead of showing a path.
    const std::optional<std::filesystem::path> folder = savedAs ? savedAs : m_document->path;
    const std::string name = savedAs ? savedSetName(*savedAs) : m_document->name;
    text += (folder ? shell::translate("SET A: {n} ({p})", {{"n", name}, {"p", folder->string()}})
                    : shell::translate("SET A: {n} (i ri)", {{"n", name}})) +
            "\n";
    text += shell::translate("Stile gjithsej: {n}", {{"n", std::to_string(m_document->styleCount())}}) + "\n\n";
    for (const HistoryLine& line : m_history) {
        const std::time_t time = std::chrono::system_clock::to_time_t(line.time);
        std::tm local{};
        // localtime_r fills the caller's own struct instead of a shared static one. The stamp is
        // local time without a zone offset, and with a four-digit year it takes 19 characters plus
        // the terminator, well within the 32 bytes.
        localtime_r(&time, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
        // Lines are rendered from their labels here, not from the stored log text, so they follow
        // the language in force when the report is made.
        text += std::string(stamp) + "  " + line.translated() + "\n";
    }
    return text;
}

} // namespace brovane::merge
