// Fuzz case of the journal reader and the journal check, shared by the libFuzzer entry and the test that replays
// the seeds.
#pragma once

#include "app/merge/edit_op.h"
#include "app/merge/session_store.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace brovane::merge {

// True when the bytes are read as a journal or refused, every op is accepted by the check or refused with its
// own error (no other exception), and the replay's stop names the first refused op.
inline bool journalFuzzCase(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto journal = parseSessionFile(text);
    if (!journal)
        return true;
    std::optional<std::size_t> firstRefused;
    for (std::size_t i = 0; i < journal->ops.size(); ++i) {
        try {
            checkJournalOp(journal->ops[i]);
            // An accepted op is written back as it was read.
            if (Json::parse(journal->ops[i].dump()) != journal->ops[i])
                return false;
        }
        catch (const shell::UserError&) {
            if (!firstRefused)
                firstRefused = i;
        }
    }
    const auto stop = firstRejectedJournalOp(journal->ops);
    if (stop.has_value() != firstRefused.has_value())
        return false;
    return !stop || std::string(stop->what()).find(" " + std::to_string(*firstRefused + 1) + " ") != std::string::npos;
}

} // namespace brovane::merge
