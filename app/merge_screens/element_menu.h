// The menu a secondary click opens on a row of the Merge page: which entries a row of a side offers, in their fixed
// order, whether each can run now, and what each one does.
#pragma once

#include "app/merge/element_listing.h"
#include "app/merge/merge_workspace.h"
#include "app/merge_screens/merge_page_links.h"
#include "app/merge_screens/merge_page_services.h"
#include "app/merge_screens/merge_panes.h"
#include "app/merge_screens/pending_edits.h"
#include "app/shell/page_context.h"

#include <memory>
#include <string>
#include <vector>

namespace brovane::merge_screens {

class CopyActions;
class EntryMoves;
class RenameActions;
class ResourceActions;
class RowActions;
struct RowActionHooks;

struct ElementMenuEntry {
    std::string label; // the Albanian source text
    std::string value; // what the entry runs; the action's objectName
    bool enabled = true;
};

// The entries for a row of the left pane (the source) or of the right pane, from the page's model, the shown kind,
// the queue and the screens the page has hooks for. An entry whose screen the page has no hook for stays in the
// list, disabled; so does every entry while the page is busy.
std::vector<ElementMenuEntry> elementMenuEntries(bool pa4xPage, bool busy, const MergePanes& panes,
                                                 const PendingEdits& pending,
                                                 const std::shared_ptr<RowActionHooks>& hooks, bool leftPane,
                                                 const merge::ElementListItem& row);

// The row menu of one page: its entries as the page stands, and the entry chosen run on the page's action models.
class ElementMenu {
  public:
    // What the entries run.
    struct Actions {
        RowActions& rows;
        CopyActions& copies;
        RenameActions& renames;
        ResourceActions& resources;
        EntryMoves& moves;
    };
    // `pa4xPage`: the right-hand set is SET A of the workspace; else the right KST with its pending edits.
    ElementMenu(bool pa4xPage, merge::MergeWorkspace& workspace, shell::PageContext& context, const MergePanes& panes,
                PendingEdits& pending, const MergePageServices& services, Actions actions, MergePageLinks links);

    // elementMenuEntries for the row, with the page's busy flag and the screen's hooks.
    std::vector<ElementMenuEntry> entries(bool leftPane, const merge::ElementListItem& row) const;
    // Runs the chosen entry on the row; nothing while the page is busy.
    void run(bool leftPane, const merge::ElementListItem& row, const std::string& value);

  private:
    // Pa5X: the row's file is left out of the right KST when it is saved.
    void removeFromCopy(const merge::ElementListItem& row);
    // A queued row taken out of the queue, with every other queued copy of the same element.
    void unqueue(const merge::ElementListItem& row);
    void reportStatus(const std::string& text);

    bool m_pa4xPage;
    merge::MergeWorkspace& m_workspace;
    shell::PageContext& m_context;
    const MergePanes& m_panes;
    PendingEdits& m_pending;
    const MergePageServices& m_services;
    Actions m_actions;
    MergePageLinks m_links;
};

} // namespace brovane::merge_screens
