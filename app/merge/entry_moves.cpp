// Moving styles and Keyboard Sets of SET A: the undo steps and the workspace commands that journal them.
#include "app/formats/hashing.h"
#include "app/formats/set_folder.h"
#include "app/merge/element_listing.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/set_relative_path.h"
#include "app/merge/style_bank_ops.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace brovane::merge {

using formats::KorfItem;
using formats::SetDocument;
using formats::StyleBank;

// Two or more styles move as one undo step: they are looked up and copied first, then target slots
// are chosen, and only then does perform empty the old slots and fill the new ones. The slot range
// and the free places are checked before perform, so those refusals leave the document as it was.
// Items whose bank or slot holds no style are skipped.
void UndoJournal::moveStyles(const std::vector<std::pair<std::string, int>>& items, const std::string& toBank,
                             int toSlot)
{
    if (items.empty())
        return;
    // Hands over before the slot check below, so the range of a single item is left to moveStyle.
    if (items.size() == 1)
        return moveStyle(items.front().first, items.front().second, toBank, toSlot);
    if (toSlot < 0 || toSlot >= kStyleSlotsPerBank)
        throw std::out_of_range("Vendi " + std::to_string(toSlot) + " është jashtë intervalit 0..47");

    // bank points into m_document and serves only for comparisons before the step; inside the
    // step, banks are found again by bankKey. style is a copy, so it outlives the emptying of its
    // slot.
    struct Moved {
        const StyleBank* bank;
        std::string bankKey;
        int slot;
        KorfItem style;
    };
    std::vector<Moved> moved;
    for (const auto& [bank, slot] : items) {
        const StyleBank* found = findBank(*m_document, bank);
        const KorfItem* style = found != nullptr ? found->file.itemAtSlot(slot) : nullptr;
        // A style named twice moves once.
        const bool repeated = std::any_of(
            moved.begin(), moved.end(), [&, slot = slot](const Moved& m) { return m.bank == found && m.slot == slot; });
        if (style != nullptr && !repeated)
            moved.push_back({found, found->key, slot, *style});
    }
    if (moved.empty())
        return;

    const StyleBank* target = findBank(*m_document, toBank);
    std::vector<int> free;
    // Slots are taken upwards from toSlot, passing over those held by styles that stay. A slot
    // that one of the moved styles leaves counts as free: moving slots 3 and 4 to slot 4 of the
    // same bank gives 4 and, if empty, 5. A bank that is not found counts as free throughout.
    for (int slot = toSlot; slot < kStyleSlotsPerBank && free.size() < moved.size(); ++slot) {
        const bool ownSlot =
            std::any_of(moved.begin(), moved.end(), [&](const Moved& m) { return m.bank == target && m.slot == slot; });
        if (target == nullptr || target->file.itemAtSlot(slot) == nullptr || ownSlot)
            free.push_back(slot);
    }
    if (free.size() < moved.size())
        throw std::logic_error(toBank + " s'ka " + std::to_string(moved.size()) + " vende të lira nga " +
                               std::to_string(toSlot + 1));

    const StepLabel label("Zhvendos {n} stile → {a}",
                          {{"n", std::to_string(moved.size())}, {"a", toBank + "/" + std::to_string(toSlot + 1)}});
    perform(label, [&](SetDocument& document) {
        // The target's number before the moves empty it (styles moved within their own bank keep its number).
        bankFor(document, toBank);
        const std::optional<int> toNumber = bankNumberIn(document, *findBank(document, toBank));
        // The old slots are all emptied before a new one is filled. Done one by one, moving slots
        // 3 and 4 up by one would put the first style into slot 4 and then remove it again as the
        // second one's old slot.
        for (const Moved& m : moved) {
            StyleBank& from = bankFor(document, m.bankKey);
            removeSlot(from.file, m.slot);
            from.changed = true;
        }
        bankFor(document, toBank);
        // moved[i] goes to free[i], so the styles keep the order in which they were asked for.
        for (std::size_t i = 0; i < moved.size(); ++i) {
            // Every record takes the target bank's number: a record naming another bank damages the bank file.
            StyleBank& to = *findBank(document, toBank);
            putStyleInBank(to, moved[i].style, free[i], toNumber);
            m_marks.carry(moved[i].style, *to.file.itemAtSlot(free[i]));
            to.changed = true;
        }
    });
}

// Stages new bytes and deletions together as one undo step. Paths are compared by pathKey, so a
// change finds its file under whichever spelling the document holds.
void UndoJournal::applyFileChanges(const StepLabel& label, const FileChanges& changes)
{
    if (changes.empty())
        return;
    perform(label, [&changes](SetDocument& document) {
        for (const auto& [path, bytes] : changes) {
            const std::string wanted = formats::pathKey(path);
            auto sameForm = [&wanted](const std::string& other) { return formats::pathKey(other) == wanted; };
            if (!bytes) {
                // Staged bytes and the listing both have to go: with the listing left, fileOfSet
                // in moveEntry would still find the file and try to read it.
                std::erase_if(document.fileBytes, [&](const auto& staged) { return sameForm(staged.first); });
                std::erase_if(document.files,
                              [&](const formats::SetFileRef& file) { return sameForm(file.relativePath); });
                continue;
            }
            // New bytes go under the spelling already staged, else the listed one, else the path
            // as given. A second spelling would leave two staged entries for one file.
            std::string key = path;
            const auto staged = std::find_if(document.fileBytes.begin(), document.fileBytes.end(),
                                             [&](const auto& entry) { return sameForm(entry.first); });
            if (staged != document.fileBytes.end()) {
                key = staged->first;
            }
            else {
                const auto listed =
                    std::find_if(document.files.begin(), document.files.end(),
                                 [&](const formats::SetFileRef& file) { return sameForm(file.relativePath); });
                if (listed != document.files.end())
                    key = listed->relativePath;
            }
            document.fileBytes[key] = *bytes;
        }
    });
}

void MergeWorkspace::moveStyles(const std::vector<std::pair<std::string, int>>& items, const std::string& toBank,
                                int toSlot)
{
    if (items.empty())
        return;
    change([&](UndoJournal& journal) { journal.moveStyles(items, toBank, toSlot); }, ops::moves(items, toBank, toSlot));
}

void MergeWorkspace::moveEntry(const std::string& file, int slot, const std::string& toFile, int toSlot)
{
    requireSetA();
    for (const std::string* path : {&file, &toFile})
        if (!formats::confinedRelativePath(*path))
            throw stagedPathOutsideError(*path);
    const SetDocument& set = *m_a.document;
    // A file of the set: staged bytes first, else the listed file on disk under the set's own spelling. A file an
    // earlier step deleted is none, though it still lies in the folder.
    auto fileOfSet = [&set](const std::string& path) -> std::optional<formats::SharedBytes> {
        const std::string wanted = formats::pathKey(path);
        for (const auto& [staged, bytes] : set.fileBytes)
            if (formats::pathKey(staged) == wanted)
                return bytes;
        for (const formats::SetFileRef& ref : set.files)
            if (formats::pathKey(ref.relativePath) == wanted) {
                if (auto bytes = formats::documentFileBytes(set, ref.relativePath))
                    return bytes;
                // An unreadable file must not pass for a missing one: given no bytes for the
                // target, moveKeyboardSetEntry would build a new bank in its place.
                throw std::runtime_error(pathBaseName(path) + " nuk u lexua");
            }
        return std::nullopt;
    };
    const auto fromFile = fileOfSet(file);
    if (!fromFile)
        throw std::logic_error(pathBaseName(file) + " nuk ekziston në set");
    const formats::SharedBytes fromBytes = *fromFile;
    const std::optional<formats::SharedBytes> toBytes = fileOfSet(toFile);
    // Both files are worked out before the journal is touched, so a refused move throws without
    // leaving a step. A move onto its own slot gives no changes and ends here too.
    const FileChanges changes = moveKeyboardSetEntry(file, fromBytes, slot, toFile, toBytes, toSlot);
    if (changes.empty())
        return;
    const StepLabel label("Zhvendos {a} → {b}", {{"a", pathBaseName(file) + "/" + std::to_string(slot + 1)},
                                                 {"b", pathBaseName(toFile) + "/" + std::to_string(toSlot + 1)}});
    change([&](UndoJournal& journal) { journal.applyFileChanges(label, changes); },
           ops::moveEntry(file, slot, toFile, toSlot));
}

} // namespace brovane::merge
