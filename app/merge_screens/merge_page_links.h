// What the action models of a Merge page share: the page's model, the cut of long status texts, and what they need of
// the page they act on, handed in when the page makes them (the busy runner, the status line, the redraw and the lists
// the sides show). The models hold no pointer to the page itself.
#pragma once

#include "app/merge/element_listing.h"
#include "app/merge/resource_index.h"
#include "app/merge_screens/pane_view.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::merge_screens {

enum class MergePageKind { pa4x, pa5x };

inline constexpr std::size_t kLongTextLimit = 400;

// The text itself up to 400 characters, else its words that fit in 400 characters and " …" (the first 400 characters
// when a single word is longer). Characters, not bytes: a cut never splits one, nor a word.
std::string clipLongText(std::string_view text);

// The USER Sound bank files of a model, in the order of the bank table.
std::vector<std::string> userPcgFileNames(MergePageKind model);

struct MergePageLinks {
    using Done = std::function<void(std::exception_ptr)>;
    // True while an action runs; a new one does not start then.
    std::function<bool()> busy;
    // False once the page is no longer shown: an answer that arrives after that changes nothing.
    std::function<bool()> shown;
    // Busy on and status cleared, the action started; it calls `done` (with the error, if any) when it ends.
    std::function<void(const std::function<void(Done)>& action)> runBusy;
    // The status line; the page shows it on its next redraw.
    std::function<void(std::optional<std::string> text)> setStatus;
    // Tells the page to draw again.
    std::function<void()> refresh;
    // The groups a side lists of a kind, the pending edits laid over them.
    std::function<std::shared_ptr<const std::vector<merge::SoundListItem>>(merge::SetElementKind kind, bool leftSide)>
        groups;
    // The side as the page builds it now (its bank and page resolved).
    std::function<PaneView(bool leftSide)> pane;
    // The side's resource index; none without a set.
    std::function<merge::ResourceIndexPtr(bool leftSide)> resourceIndex;
};

} // namespace brovane::merge_screens
