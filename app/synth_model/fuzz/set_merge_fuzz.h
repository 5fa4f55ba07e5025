#pragma once
// The fuzz case of adding a set that arrives from outside to the user's: the bytes are the set's JSON (after a first
// byte that picks the user's set it meets). A set the check refuses changes nothing; one it accepts merges without
// an exception, keeps every performance and sound of the user's as it was, and leaves a LIVE layout that reads and
// comes back the same through its JSON.
#include "app/shell/own_files.h"
#include "app/synth_model/archive_import.h"
#include "app/synth_model/synth_library.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brovane::synth_model {

inline bool setMergeFuzzCase(const std::uint8_t* data, std::size_t size)
{
    using Json = nlohmann::ordered_json;
    if (size == 0)
        return true;
    shell::AppSettings settings("/nonexistent/brovane-fuzz/cilesimet.json");
    if (data[0] & 1) {
        settings.set("synthPresets", Json::parse(R"({"Dasma": {"pv": 2}, "Vals": {"pv": 2, "vol": 0.5}})"));
        settings.set("toneDesigns", Json::parse(R"({"Pad": {"osc": [1]}})"));
        settings.set("synthFavorites", Json::array({"p:Dasma"}));
        settings.set("synthLive", Json::parse(R"({"folders": [{"name": "Dasma", "items": ["p:Dasma"]}]})"));
    }
    Json set;
    try {
        set = shell::parseBoundedJson(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    }
    catch (const std::exception&) {
        return true;
    }
    try {
        const LiveLayout layout = LiveLayout::fromJson(set.is_object() ? set.value("live", Json::object()) : set);
        if (LiveLayout::fromJson(layout.toJson()) != layout)
            return false;
    }
    catch (const nlohmann::json::type_error&) {
    }
    const Json before = settings.values();
    if (!isMergeableSet(set, settings))
        return settings.values() == before;
    mergeSynthSet(settings, set);
    for (const char* key : {"synthPresets", "toneDesigns"}) {
        const Json own = before.value(key, Json::object());
        const Json now = settings.get(key);
        for (const auto& [name, value] : own.items())
            if (!now.contains(name) || now.at(name) != value)
                return false;
    }
    const LiveLayout merged = LiveLayout::fromJson(settings.get("synthLive"));
    return LiveLayout::fromJson(merged.toJson()) == merged;
}

} // namespace brovane::synth_model
