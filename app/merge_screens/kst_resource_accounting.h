// What "Save Set As..." of the Merge Pa5X page will add besides the queued elements: the USER Sounds, multisamples and
// PCM samples the queued styles, keyboard sets, Pads and Sounds bring, planned as the save plans them against KST A.
#pragma once

#include "app/formats/bytes.h"
#include "app/merge/element_listing.h"
#include "app/merge_screens/kst_sides.h"
#include "app/merge_screens/merge_page_links.h"
#include "app/merge_screens/pending_edits.h"
#include "app/shell/page_context.h"
#include "app/shell/text_params.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brovane::merge_screens {

struct ResourceAccounting {
    std::vector<merge::ElementListItem> extraResources; // one pending row per resource that comes along
    std::int64_t extraPcmBytes = 0;
    int extraPcmCount = 0;
    int extraSoundCount = 0; // the queued Sounds included
    int extraMultisampleCount = 0;
    std::string key;                                       // of the inputs of the last accounting
    std::optional<std::string> scheduled;                  // an accounting waiting for the end of the frame
    std::map<std::string, formats::SharedBytes> fileCache; // queued style files by full path, read once
};

// The accounting of one page: its queue planned against the right KST's index with each source's index, and the
// planning options of the settings. A source whose planning fails puts its error in the status line.
class SaveAccounting {
  public:
    // `pa4xPage`: the page saves no KST and nothing is accounted.
    SaveAccounting(bool pa4xPage, shell::PageContext& context, const KstSides& ksts, const PendingEdits& pending,
                   MergePageLinks links);
    SaveAccounting(const SaveAccounting&) = delete;
    SaveAccounting& operator=(const SaveAccounting&) = delete;

    const ResourceAccounting& figures() const { return m_figures; }
    // What the accounting is computed from: the right KST's index, the planning options and the queue.
    std::string keyOf() const;
    // Computes the figures again when their key changed.
    void update();
    // Each build of the page asks for this: when the key changed, the accounting runs at the end of the frame (while
    // the page is shown) and the page is drawn again.
    void schedule();
    // "Me Save Set As shtohen edhe: ..." while copies are queued on the Merge Pa5X page.
    std::optional<std::pair<std::string, shell::TextParams>> line() const;

  private:
    bool m_pa4xPage;
    shell::PageContext& m_context;
    const KstSides& m_ksts;
    const PendingEdits& m_pending;
    MergePageLinks m_links;
    ResourceAccounting m_figures;
    // Held by the accounting posted for the end of the frame, which may run after the page has gone.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};

} // namespace brovane::merge_screens
