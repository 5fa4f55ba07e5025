// The names of the ops a workspace journalled, in order, for tests that check which steps reached the journal.
#pragma once

#include "app/merge/session_store.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace brovane::merge_screens {

inline std::vector<std::string> journalOpNames(const std::filesystem::path& journalFile)
{
    std::vector<std::string> names;
    if (const auto file = merge::readSessionFile(journalFile))
        for (const auto& op : file->ops)
            names.push_back(op["op"].get<std::string>());
    return names;
}

} // namespace brovane::merge_screens
