// "Save Set As..." of a Merge page: on the Merge Pa4X page the SET A save flow with the page's dialogs; on the Merge
// Pa5X page a new KST folder, in the folder the user picks, made of KST A, the queued copies and the pending edits.
#pragma once

#include "app/merge/merge_workspace.h"
#include "app/merge_screens/element_queue.h"
#include "app/merge_screens/kst_sides.h"
#include "app/merge_screens/merge_page_links.h"
#include "app/merge_screens/pending_edits.h"
#include "app/shell/page_context.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace brovane::merge_screens {

class MergeDialogs;
struct KstSaveJob;

class SetSaving {
  public:
    struct Links {
        MergePageLinks page;
        // Tells the page that only the busy line changed (the save's steps).
        std::function<void()> busyChanged;
    };
    // `pa4xPage`: the right-hand set is SET A of the workspace; else the right KST with its pending edits.
    SetSaving(bool pa4xPage, merge::MergeWorkspace& workspace, shell::PageContext& context, KstSides& ksts,
              PendingEdits& pending, CopyQueue& queue, Links links);
    SetSaving(const SetSaving&) = delete;
    SetSaving& operator=(const SetSaving&) = delete;

    // The save of the right-hand set, its outcome the status line. The Merge Pa4X save needs the screen's dialogs;
    // the Merge Pa5X one asks the new folder's name through them when given. A Pa5X save that fails removes its new
    // folder and keeps the pending state; one that succeeds shows the new KST on the right with nothing pending.
    void saveSetAs(MergeDialogs* dialogs = nullptr);

  private:
    using Done = std::function<void(std::exception_ptr)>;
    void reportStatus(const std::string& text);
    // The Pa5X save's steps: each source's copy on a worker in turn, then the pending edits and the read-back.
    void writeNewKst(const std::shared_ptr<KstSaveJob>& job, const Done& done);
    void copyNextKstSource(const std::shared_ptr<KstSaveJob>& job, const Done& done);
    void finishNewKst(const std::shared_ptr<KstSaveJob>& job, const Done& done);

    bool m_pa4xPage;
    merge::MergeWorkspace& m_workspace;
    shell::PageContext& m_context;
    KstSides& m_ksts;
    PendingEdits& m_pending;
    CopyQueue& m_queue;
    Links m_links;
    // Gone with the save: a step that ends after it changes nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace brovane::merge_screens
