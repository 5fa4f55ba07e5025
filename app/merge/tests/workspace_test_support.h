// Shared helpers of the workspace tests: a set on disk opened as SET A, and readable views of a document's state.
#pragma once

#include "app/formats/korf_container.h"
#include "app/formats/set_document.h"
#include "app/merge/merge_workspace.h"

#include "testing/merge_fixtures.h"
#include "testing/scratch_folder.h"

#include <map>
#include <optional>
#include <string>

namespace brovane::merge::test {

// Every bank's bytes and every changed file: two documents with equal maps save to the same set.
inline std::map<std::string, formats::ByteVector> stateBytes(const formats::SetDocument& document)
{
    std::map<std::string, formats::ByteVector> state;
    for (const auto& bank : document.banks)
        state["bank " + bank.key + (bank.changed ? " changed" : "")] = bank.file.encode();
    for (const auto& [path, bytes] : document.fileBytes)
        state["file " + path] = bytes.toVector();
    return state;
}

// "name@bank/slot" of every entry of a Korg bank file in file order, or "-" for no file.
inline std::string korfBankLayout(const std::optional<formats::SharedBytes>& bytes)
{
    if (!bytes)
        return "-";
    std::string text;
    for (const auto& entry : formats::readKorfListing(*bytes).entries)
        text += (text.empty() ? "" : " ") + formats::korfEntryName(entry) + "@" +
                std::to_string(formats::korfRecordBank(entry.record)) + "/" +
                std::to_string(formats::korfRecordSlot(entry.record));
    return text;
}

// "slot:name" of every style of a bank, or "-" when the bank is missing.
std::string bankLayout(const formats::SetDocument& document, const std::string& key);

struct OpenedSet {
    explicit OpenedSet(int banks = 2, int stylesPerBank = 4, bool journal = true);
    testing::ScratchFolder scratch;
    std::filesystem::path folder;
    std::filesystem::path journalFile;
    MergeWorkspace workspace;
    formats::SetDocument& a() { return *workspace.setA().document; }
};

std::vector<std::string> journalOpNames(const std::filesystem::path& file);

} // namespace brovane::merge::test
