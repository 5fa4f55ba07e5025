#include "app/analysis/set_scan.h"

#include "app/formats/korf_record.h"
#include "app/merge/element_listing.h"
#include "app/shell/text_helpers.h"

#include <cmath>
#include <cstdio>

namespace brovane::analysis {

namespace {

} // namespace

SetScanState::SetScanState(std::shared_ptr<const merge::SoundUsageGraph> graph) : m_graph(std::move(graph)) {}

void SetScanState::scan(merge::SampleScanKind kind)
{
    m_kind = kind;
    m_rows = m_graph->orphanSamples(kind);
    m_selection.clear();
}

std::string SetScanState::rowId(std::size_t row) const
{
    return m_rows.at(row).sample->idHex();
}

bool SetScanState::isTicked(std::size_t row) const
{
    return m_selection.contains(rowId(row));
}

void SetScanState::setTicked(std::size_t row, bool ticked)
{
    if (ticked)
        m_selection.insert(rowId(row));
    else
        m_selection.erase(rowId(row));
}

void SetScanState::tickAll()
{
    for (std::size_t row = 0; row < m_rows.size(); ++row)
        m_selection.insert(rowId(row));
}

std::optional<ScanText> SetScanState::warning() const
{
    if (m_graph->unreadableStyles.empty())
        return std::nullopt;
    return ScanText{"Kujdes: {n} stile në format të vjetër s'u lexuan dhe tingujt e tyre mund të duken të papërdorur.",
                    {{"n", std::to_string(m_graph->unreadableStyles.size())}}};
}

ScanText SetScanState::countText() const
{
    if (!m_kind)
        return {"Zgjidh një nga kontrollet.", {}};
    std::uint64_t bytes = 0;
    for (const merge::SampleScanRow& row : m_rows)
        if (m_selection.contains(row.sample->idHex()))
            bytes += row.sample->size;
    char megabytes[32];
    std::snprintf(megabytes, sizeof megabytes, "%.1f", static_cast<double>(bytes) / 1048576.0);
    return {"U gjetën {n} samples. Të zgjedhura: {p} ({b} MB).",
            {{"n", std::to_string(m_rows.size())}, {"p", std::to_string(m_selection.size())}, {"b", megabytes}}};
}

std::string SetScanState::rowTitle(std::size_t row) const
{
    return formats::korfEntryName(m_rows.at(row).sample->entry);
}

std::string SetScanState::rowDetail(std::size_t row) const
{
    const merge::SampleScanRow& scanRow = m_rows.at(row);
    std::string text = merge::pathBaseName(scanRow.sample->path) + " · " +
                       std::to_string(std::llround(static_cast<double>(scanRow.sample->size) / 1024.0)) + " KB";
    if (!scanRow.uses.empty())
        text += " · " + shell::trimmed(scanRow.uses.front());
    return text;
}

} // namespace brovane::analysis
