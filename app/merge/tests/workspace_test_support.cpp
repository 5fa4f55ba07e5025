/*
 * Puts a fixture set on disk, opens it as SET A, and boils banks and session files down to short
 * text that tests can compare.
 */
#include "app/merge/tests/workspace_test_support.h"

#include "app/merge/style_bank_ops.h"

#include <nlohmann/json.hpp>

namespace brovane::merge::test {

std::string bankLayout(const formats::SetDocument& document, const std::string& key)
{
    const auto* bank = findBank(document, key);
    if (bank == nullptr)
        return "-";
    std::string text;
    for (const auto& style : bank->file.items)
        text += (text.empty() ? "" : " ") + std::to_string(style.slot()) + ":" + styleName(style);
    return text;
}

// scratch is declared first because both paths are built from it during initialisation.
OpenedSet::OpenedSet(int banks, int stylesPerBank, bool journal)
    : folder(scratch / "A.SET"), journalFile(scratch / "data" / "sesioni.json"), workspace(journalFile, journal)
{
    testing::writeMergeFixtureSet(folder, banks, stylesPerBank);
    workspace.openSetA(formats::readSetDocument(folder));
}

std::vector<std::string> journalOpNames(const std::filesystem::path& file)
{
    std::vector<std::string> names;
    // When readSessionFile gives nothing the list stays empty; an entry without "op" adds an empty
    // string, so positions still match the journal.
    if (const auto journal = readSessionFile(file))
        for (const auto& op : journal->ops)
            names.push_back(op.value("op", std::string()));
    return names;
}

} // namespace brovane::merge::test
