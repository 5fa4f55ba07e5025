#pragma once
// Reading the fields of a stored synth record: a missing key or a null takes the default, numbers are clamped into
// their range and texts outside their list fall back, while a value of the wrong JSON kind throws
// StoredRecordError naming the record and the key, so no record is ever half-read.
#include "app/synth_engine/stored_record_error.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace brovane::synth_engine {

class JsonFields {
  public:
    // `record` names the record in errors ("synthBend", "voice", ...). A map that is neither null nor an object
    // throws at once.
    JsonFields(const nlohmann::ordered_json& map, std::string record);

    // The value under `key`, or nullptr when it is missing or null.
    const nlohmann::ordered_json* find(const char* key) const;
    bool has(const char* key) const { return find(key) != nullptr; }

    [[noreturn]] void wrongKind(const char* key) const;

    bool flag(const char* key, bool fallback) const;
    double number(const char* key, double fallback) const;
    // The number clamped into low..high.
    double number(const char* key, double fallback, double low, double high) const;
    // Truncated toward zero before the clamp, so 24.9 reads as 24 in 0..24.
    int integer(const char* key, int fallback, int low, int high) const;
    std::string text(const char* key, const std::string& fallback) const;
    // The text when it is one of `names`, else `fallback`.
    std::string oneOf(const char* key, const std::vector<std::string_view>& names, const char* fallback) const;

  private:
    const nlohmann::ordered_json& m_map;
    std::string m_record;
};

} // namespace brovane::synth_engine
