// Renaming the banks of SET A: bank files (Keyboard Sets, Performances) move to a new name in their folder, style
// banks take a new key. Both are single undo steps that leave the banks' contents as they are.
#include "app/formats/hashing.h"
#include "app/formats/set_folder.h"
#include "app/merge/element_listing.h"
#include "app/merge/keyboard_set_move.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/set_relative_path.h"
#include "app/merge/style_bank_ops.h"
#include "app/merge/undo_journal.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace brovane::merge {

namespace {

using formats::SetDocument;
using formats::StyleBank;

std::string extensionOf(const std::string& name)
{
    const std::string base = pathBaseName(name);
    const auto dot = base.rfind('.');
    return dot == std::string::npos ? std::string() : base.substr(dot);
}

// A name typed on a page or read from a journal becomes part of a path: only a plain file name will do.
void requirePlainName(const std::string& name)
{
    if (!isSafeFileName(name))
        throw shell::UserError("Emër banke i pavlefshëm: {bank}", {{"bank", name}});
}

std::string takenText(const std::string& name)
{
    return "Banka " + name + " ekziston";
}

} // namespace

bool UndoJournal::renameBankFile(const std::string& rel, const std::string& name)
{
    const std::optional<std::string> confined = formats::confinedRelativePath(rel);
    if (!confined)
        throw stagedPathOutsideError(rel);
    requirePlainName(name);
    SetDocument& document = *m_document;

    // The file in the set's own spelling: staged first, as every reader of the set takes it.
    const std::string key = formats::pathKey(*confined);
    std::optional<std::string> from;
    for (const auto& staged : document.fileBytes)
        if (!from && formats::pathKey(staged.first) == key)
            from = staged.first;
    for (const formats::SetFileRef& file : document.files)
        if (!from && formats::pathKey(file.relativePath) == key)
            from = file.relativePath;
    if (!from)
        throw std::logic_error("Skedari " + rel + " nuk është në set");

    const auto cut = from->find_last_of('/');
    const std::string folder = cut == std::string::npos ? std::string() : from->substr(0, cut + 1);
    const std::string target = folder + name + extensionOf(*from);
    const std::string targetKey = formats::pathKey(target);
    // Only other files count: a rename that changes the letter case alone is not a clash with itself.
    for (const auto& staged : document.fileBytes)
        if (formats::pathKey(staged.first) != key && formats::pathKey(staged.first) == targetKey)
            throw std::logic_error(takenText(pathBaseName(target)));
    for (const formats::SetFileRef& file : document.files)
        if (formats::pathKey(file.relativePath) != key && formats::pathKey(file.relativePath) == targetKey)
            throw std::logic_error(takenText(pathBaseName(target)));
    if (target == *from)
        return false;
    if (!keepsKeyboardSetBankNumber(*from, target))
        throw std::logic_error(std::string(kKeyboardSetBankNumberText));

    const std::optional<formats::SharedBytes> bytes = formats::documentFileBytes(document, *from);
    if (!bytes)
        throw std::runtime_error("Skedari " + *from + " nuk u lexua");
    perform(StepLabel("Riemërto bankën {a} → {b}", {{"a", pathBaseName(*from)}, {"b", pathBaseName(target)}}),
            [&key, &target, &bytes](SetDocument& doc) {
                std::erase_if(doc.fileBytes,
                              [&key](const auto& staged) { return formats::pathKey(staged.first) == key; });
                std::erase_if(doc.files, [&key](const formats::SetFileRef& file) {
                    return formats::pathKey(file.relativePath) == key;
                });
                doc.fileBytes[target] = *bytes;
            });
    return true;
}

bool UndoJournal::renameBank(const std::string& bank, const std::string& name)
{
    requirePlainName(name);
    const std::string newKey = name + extensionOf(bank);
    requirePlainName(newKey);
    SetDocument& document = *m_document;
    const StyleBank* own = findBank(document, bank);
    for (const StyleBank& other : document.banks)
        if (&other != own && formats::pathKey(other.key) == formats::pathKey(newKey))
            throw std::logic_error(takenText(newKey));
    if (newKey == bank)
        return false;
    perform(StepLabel("Riemërto bankën {a} → {b}", {{"a", bank}, {"b", newKey}}), [&bank, &newKey](SetDocument& doc) {
        // A bank the set lacks is made inside the step, so that a refused or undone rename leaves none behind.
        StyleBank& renamed = bankFor(doc, bank);
        renamed.key = newKey;
        renamed.changed = true;
        std::stable_sort(doc.banks.begin(), doc.banks.end(),
                         [](const StyleBank& a, const StyleBank& b) { return a.key < b.key; });
    });
    return true;
}

void MergeWorkspace::renameBankFile(const std::string& rel, const std::string& name)
{
    requireSetA();
    if (m_undo->renameBankFile(rel, name))
        recordOp(ops::bankFile(rel, name));
}

void MergeWorkspace::renameBank(const std::string& bank, const std::string& name)
{
    requireSetA();
    if (m_undo->renameBank(bank, name))
        recordOp(ops::bankName(bank, name));
}

} // namespace brovane::merge
