// Moving chosen entries of the right-hand set to another bank or folder and slot: SET A at once on the Merge Pa4X
// page, pending moves until "Save Set As" on the Merge Pa5X page.
#pragma once

#include "app/merge/element_listing.h"
#include "app/merge/merge_workspace.h"
#include "app/merge_screens/merge_page_links.h"
#include "app/merge_screens/merge_page_services.h"
#include "app/merge_screens/merge_panes.h"
#include "app/merge_screens/pending_edits.h"
#include "app/shell/page_context.h"

#include <string>
#include <vector>

namespace brovane::merge_screens {

class EntryMoves {
  public:
    using Links = MergePageLinks;
    // `pa4xPage`: the right-hand set is SET A of the workspace; else the right KST with its pending edits.
    EntryMoves(bool pa4xPage, merge::MergeWorkspace& workspace, shell::PageContext& context, MergePanes& panes,
               PendingEdits& pending, const MergePageServices& services, Links links);

    // Records pending moves of the right KST's rows (the shown kind) into `target` from `slot` on, as one page undo
    // step, and returns the target folder as shown afterwards; std::logic_error with the refusal's text.
    std::string moveEntries(const std::vector<merge::ElementListItem>& rows, const std::string& target, int slot);
    // The move action over the right side's chosen rows: its checks, the move dialog, then the move; the outcome is
    // the status line.
    void moveSelected();
    // The same on given rows of the right side (a row's menu: the chosen rows it belongs to, or itself).
    void moveRows(const std::vector<merge::ElementListItem>& rows);

  private:
    bool m_pa4xPage;
    merge::MergeWorkspace& m_workspace;
    shell::PageContext& m_context;
    MergePanes& m_panes;
    PendingEdits& m_pending;
    const MergePageServices& m_services;
    Links m_links;
};

} // namespace brovane::merge_screens
