// Fuzz case of the settings reader, shared by the libFuzzer entry and the test that replays the seeds.
#pragma once

#include "app/shell/app_settings.h"
#include "app/shell/own_files.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brovane::shell {

// True when whatever the bytes hold reads into values that nest no deeper than the limit, that can be written back,
// and that read back from what would be written as the same values with nothing to report: a save never loses or
// changes what a load kept.
inline bool settingsFuzzCase(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const AppSettings first = AppSettings::fromText("cilesimet.json", text);
    if (!first.values().is_object() || jsonDeeperThan(first.values(), kOwnJsonDepthLimit))
        return false;
    const std::string saved = first.values().dump(2, ' ', false, Json::error_handler_t::strict);
    const AppSettings again = AppSettings::fromText("cilesimet.json", saved);
    return again.values() == first.values() && again.loadProblems().empty();
}

} // namespace brovane::shell
