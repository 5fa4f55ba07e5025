#pragma once
// Built-in tables are small lists of rows with a name; lookups match the name exactly.
#include <algorithm>
#include <string_view>
#include <vector>

namespace brovane::synth_model {

template <typename Row> const Row* findNamedRow(const std::vector<Row>& rows, std::string_view name)
{
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return row.name == name; });
    return found != rows.end() ? &*found : nullptr;
}

} // namespace brovane::synth_model
