// The state of the dialog "Skano setin": which of two scans of the set's samples ran, the rows it found and the
// samples the user ticked for deletion, with the texts and rules the dialog shows.
#pragma once

#include "app/merge/sound_usage_graph.h"
#include "app/shell/text_params.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brovane::analysis {

// A text with its placeholder values, to translate where it is shown.
struct ScanText {
    std::string source;
    shell::TextParams params;
};

class SetScanState {
  public:
    explicit SetScanState(std::shared_ptr<const merge::SoundUsageGraph> graph);

    // A scan: its rows replace the list and the selection is emptied, even for the same kind again.
    void scan(merge::SampleScanKind kind);
    const std::optional<merge::SampleScanKind>& kind() const { return m_kind; }
    const std::vector<merge::SampleScanRow>& rows() const { return m_rows; }
    const std::set<std::string>& selection() const { return m_selection; }

    std::string rowId(std::size_t row) const;
    bool isTicked(std::size_t row) const;
    void setTicked(std::size_t row, bool ticked);
    void tickAll();
    bool canTickAll() const { return !m_rows.empty(); }
    bool canDelete() const { return !m_selection.empty(); }

    // "Kujdes: {n} stile ..." when the graph could not read some styles.
    std::optional<ScanText> warning() const;
    // "Zgjidh një nga kontrollet." before a scan, else the rows found and the share ticked.
    ScanText countText() const;
    // The sample's name, and its file, size and first use.
    std::string rowTitle(std::size_t row) const;
    std::string rowDetail(std::size_t row) const;

  private:
    std::shared_ptr<const merge::SoundUsageGraph> m_graph;
    std::optional<merge::SampleScanKind> m_kind;
    std::vector<merge::SampleScanRow> m_rows;
    std::set<std::string> m_selection;
};

} // namespace brovane::analysis
