#include "app/synth_engine/json_fields.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace brovane::synth_engine {

JsonFields::JsonFields(const nlohmann::ordered_json& map, std::string record) : m_map(map), m_record(std::move(record))
{
    if (!m_map.is_null() && !m_map.is_object())
        throw StoredRecordError("{r}: nuk është hartë", {{"r", m_record}});
}

const nlohmann::ordered_json* JsonFields::find(const char* key) const
{
    if (!m_map.is_object())
        return nullptr;
    const auto hit = m_map.find(key);
    if (hit == m_map.end() || hit->is_null())
        return nullptr;
    return &*hit;
}

void JsonFields::wrongKind(const char* key) const
{
    throw StoredRecordError("{r}: \"{k}\" ka llojin e gabuar", {{"r", m_record}, {"k", key}});
}

bool JsonFields::flag(const char* key, bool fallback) const
{
    const auto* value = find(key);
    if (value == nullptr)
        return fallback;
    if (!value->is_boolean())
        wrongKind(key);
    return value->get<bool>();
}

double JsonFields::number(const char* key, double fallback) const
{
    const auto* value = find(key);
    if (value == nullptr)
        return fallback;
    if (!value->is_number())
        wrongKind(key);
    const double number = value->get<double>();
    return std::isfinite(number) ? number : fallback;
}

double JsonFields::number(const char* key, double fallback, double low, double high) const
{
    return std::clamp(number(key, fallback), low, high);
}

int JsonFields::integer(const char* key, int fallback, int low, int high) const
{
    // Far-out values must not overflow the cast.
    const double number = std::clamp(std::trunc(this->number(key, fallback)), -1e9, 1e9);
    return std::clamp(static_cast<int>(number), low, high);
}

std::string JsonFields::text(const char* key, const std::string& fallback) const
{
    const auto* value = find(key);
    if (value == nullptr)
        return fallback;
    if (!value->is_string())
        wrongKind(key);
    return value->get<std::string>();
}

std::string JsonFields::oneOf(const char* key, const std::vector<std::string_view>& names, const char* fallback) const
{
    const auto value = text(key, fallback);
    return std::find(names.begin(), names.end(), value) != names.end() ? value : std::string(fallback);
}

} // namespace brovane::synth_engine
