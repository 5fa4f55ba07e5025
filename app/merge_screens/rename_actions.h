// Renaming on the right-hand side of a Merge page (USER Sounds written into their bank file, elements as a pending
// rename or a rename in SET A) and the staging of changed files of the right-hand set.
#pragma once

#include "app/formats/bytes.h"
#include "app/merge/element_listing.h"
#include "app/merge/merge_workspace.h"
#include "app/merge_screens/merge_page_links.h"
#include "app/merge_screens/merge_page_services.h"
#include "app/merge_screens/merge_panes.h"
#include "app/merge_screens/pending_edits.h"
#include "app/shell/page_context.h"

#include <map>
#include <optional>
#include <string>

namespace brovane::merge_screens {

// The name prompt's answer without surrounding blanks; none when cancelled or when the page has no prompt.
std::optional<std::string> askTrimmedName(const MergePageServices& services, const std::string& title,
                                          const std::string& initial);

class RenameActions {
  public:
    using Links = MergePageLinks;
    // `pa4xPage`: the right-hand set is SET A of the workspace; else the right KST with its pending edits.
    RenameActions(bool pa4xPage, merge::MergeWorkspace& workspace, shell::PageContext& context, const MergePanes& panes,
                  PendingEdits& pending, const MergePageServices& services, Links links);

    // One changed file of the right-hand set: on Merge Pa4X one undo step of SET A (journalled "files"); on Merge
    // Pa5X a staged write of the right KST: while the pending edits hold resource changes, one more of them as a page
    // undo step; else the workspace's (no page step).
    void stageFile(const std::string& path, const formats::SharedBytes& bytes, const std::string& label);
    // stageFile for several files as one step.
    void stageFiles(const std::map<std::string, formats::SharedBytes>& files, const std::string& label);
    // "Riemërto" on a USER Sound row of the right pane: the name written into its bank file, verified, staged. Queued
    // rows are not renamed.
    void renameSound(const merge::ElementListItem& row);
    // "Riemërto" on an element row of the right pane: a Pa4X style in SET A, a Pa5X style, Keyboard Set or Pad as a
    // pending rename. Pending rows are not renamed.
    void renameElement(const merge::ElementListItem& row);

  private:
    bool m_pa4xPage;
    merge::MergeWorkspace& m_workspace;
    shell::PageContext& m_context;
    const MergePanes& m_panes;
    PendingEdits& m_pending;
    const MergePageServices& m_services;
    Links m_links;
};

} // namespace brovane::merge_screens
