// What one build of a Merge page shows of a side: its groups, selection, slot pages, controls and memory gauge.
#pragma once

#include "app/merge/element_listing.h"
#include "app/shell/text_params.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brovane::merge_screens {

using merge::ElementListItem;
using merge::SoundListItem;

// The memory gauge under one side.
struct MemorySummary {
    std::int64_t usedBytes = 0;
    std::int64_t capacityBytes = 0;
    std::int64_t freeBytes = 0;
    double fraction = 0; // used / capacity in 0..1
    bool over = false;   // capacity >= 1 and used > capacity
    int samples = 0;
    int multisamples = 0;
    bool showSampleLimit = false; // Merge Pa4X page: "/ 15048" and its bar
    double sampleFraction = 0;
    bool sampleOver = false;
    std::string model; // "Pa4X" or "Pa5X"
};
// What the right side of the Merge Pa5X page will add on saving is counted with the copies that need it.
struct MemoryExtra {
    std::int64_t bytes = 0;
    int samples = 0;
    int multisamples = 0;
    friend bool operator==(const MemoryExtra&, const MemoryExtra&) = default;
};
// A control of a side or of the title bar: its key, its Albanian text, whether its rule enables it now, and whether
// this page carries out its action yet (a control whose action is not built stays disabled).
struct ControlState {
    std::string key;
    std::string text;
    shell::TextParams params;
    bool rule = false;
    bool wired = false;
    bool enabled() const { return rule && wired; }
};

// A side as one build shows it.
struct PaneView {
    bool leftSide = true;
    // The side's groups, shared with the page's memo: a rebuild with nothing changed copies no row.
    std::shared_ptr<const std::vector<SoundListItem>> groupList;
    int selected = -1; // index into groups, -1 with none
    int perPage = 8;
    int pageCount = 1;
    bool pa4xSide = true;
    std::optional<std::vector<ElementListItem>> filtered; // rows matching the search; none: every row
    std::vector<ElementListItem> chosen;                  // selected rows of the selected group
    std::optional<std::string> title;                     // the set's name; none without a set
    std::string platform;                                 // "KORG Pa4X · SET" ...
    std::string emptyText;                                // shown instead of the banks when there are none
    std::vector<ControlState> buttons;
    MemorySummary memory;
    const std::vector<SoundListItem>& groups() const { return *groupList; }
    const SoundListItem* selectedGroup() const { return selected >= 0 ? &(*groupList)[selected] : nullptr; }
};

} // namespace brovane::merge_screens
