// Copying from the left side of a Merge page into the right-hand set: chosen rows, a whole bank and the whole left
// KST; on the Merge Pa4X page into SET A by kind under the busy runner, on the Merge Pa5X page into the copy queue;
// from a set of the other model through a conversion into a temporary folder of the page's own.
#pragma once

#include "app/merge/element_listing.h"
#include "app/merge/kst_style_copy.h"
#include "app/merge/merge_workspace.h"
#include "app/merge_screens/cross_model_source.h"
#include "app/merge_screens/element_queue.h"
#include "app/merge_screens/kst_sides.h"
#include "app/merge_screens/merge_page_links.h"
#include "app/merge_screens/merge_page_services.h"
#include "app/merge_screens/merge_panes.h"
#include "app/merge_screens/pending_edits.h"
#include "app/shell/page_context.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brovane::merge_screens {

struct CrossConversionResult;

class CopyActions {
  public:
    struct Links {
        MergePageLinks page;
        // The status line as it stands.
        std::function<const std::optional<std::string>&()> status;
        // True while the right side shows a set (or a new one).
        std::function<bool()> rightSideOpen;
        // Merge Pa5X page: reads the KST and shows it on that side; `afterShown` runs once it is shown.
        std::function<void(const std::filesystem::path& path, bool leftSide, std::function<void()> afterShown)>
            openKstOnSide;
    };
    CopyActions(MergePageKind page, merge::MergeWorkspace& workspace, shell::PageContext& context, MergePanes& panes,
                PendingEdits& pending, KstSides& ksts, CrossModelSource& cross, const MergePageServices& services,
                CopyQueue& queue, Links links);
    ~CopyActions();
    CopyActions(const CopyActions&) = delete;
    CopyActions& operator=(const CopyActions&) = delete;

    // Copying the chosen rows of the left side into the right-hand set: the checks, then on the Merge Pa4X page the
    // copy by kind under the busy runner, with its outcome in the status line. `targetBank` is the right-hand bank the
    // rows were dropped on, `startSlot` the slot of the drop.
    void copyEntries(merge::SetElementKind kind, std::vector<merge::ElementListItem> rows,
                     std::optional<std::string> targetBank = std::nullopt, std::optional<int> startSlot = std::nullopt);
    // "Copy ({n})": the chosen rows of the left side's shown bank.
    void copySelected();
    // "Copy Bank": the left bank's rows into the right bank of that name (`target`, for a drop, the right bank dropped
    // on), made first when missing; copySelectedBank on the left side's shown bank.
    void copyBank(const merge::SoundListItem& bank, std::optional<std::string> target = std::nullopt);
    void copySelectedBank();
    // "Copy Set i plotë": every element of the left KST queued as one page undo step, or the left KST opened on the
    // right when there is no right-hand set and nothing pending.
    void copyWholeSet();
    // Copies from a set of the other model: the rows converted into a set of the page's model in a temporary folder
    // of the page's own, then copied into SET A (Merge Pa4X) or queued (Merge Pa5X); the outcome is the status line
    // and the notes dialog.
    void crossModelCopy(merge::SetElementKind kind, const std::vector<merge::ElementListItem>& rows,
                        const std::optional<std::string>& targetBank, std::optional<int> startSlot);
    // The KST a Pa4X set is converted on: the right-hand KST, else the first KST whose index the page read that is
    // none of its temporary folders and has a "STYLE" folder. std::filesystem::filesystem_error when that cannot be
    // tested.
    std::optional<std::filesystem::path> findKstTemplateFolder() const;

  private:
    using Done = std::function<void(std::exception_ptr)>;
    bool isPa4xPage() const { return m_page == MergePageKind::pa4x; }
    // The Merge Pa4X page's copy into SET A by kind; the status text, or none to leave the status as it is.
    std::optional<std::string> copyFromB(merge::SetElementKind kind, const std::vector<merge::ElementListItem>& rows,
                                         const std::optional<std::string>& targetBank, std::optional<int> startSlot);
    // The style copy: the fingerprints of both sets computed on the task runner first, then the preview, the plans
    // and the copies on the UI thread; `done` ends the busy runner (m_styleCopyCancelled tells a Cancel of the
    // preview). `converted`: SET B holds a set converted from the other model for the time of the copy. A converted
    // copy, and one over several banks, is placed and journalled as what it placed (applyStyleRequestsAsOneStep).
    void copyStylesFromB(const std::vector<merge::ElementListItem>& rows, const std::optional<std::string>& targetBank,
                         std::optional<int> startSlot, const Done& done, bool converted = false);
    // `stopped`, when given, tells whether a plan with problems ended the copies.
    std::string applyStyleRequests(merge::MergeWorkspace& workspace, std::vector<merge::StyleCopyRequest> requests,
                                   bool* stopped = nullptr);
    // Every request on a scratch copy of both sets, then what they placed into SET A as one undo step and one journal
    // op; a stop at any request leaves SET A as it was.
    std::string applyStyleRequestsAsOneStep(std::vector<merge::StyleCopyRequest> requests, bool converted);
    struct CrossRead;
    struct CrossCopyRun;
    // The busy task of one cross copy: the conversion on the task runner, the converted set read, the hand-over.
    void convertForCrossCopy(const CrossCopyRun& run, Done done);
    void handOverCross(merge::SetElementKind kind, CrossRead& read, const std::optional<std::string>& targetBank,
                       std::optional<int> startSlot, const Done& done);
    void finishCross(int strippedPadLinks, const CrossConversionResult& result);

    MergePageKind m_page;
    merge::MergeWorkspace& m_workspace;
    shell::PageContext& m_context;
    MergePanes& m_panes;
    PendingEdits& m_pending;
    KstSides& m_ksts;
    CrossModelSource& m_cross;
    const MergePageServices& m_services;
    CopyQueue& m_queue;
    Links m_links;
    std::shared_ptr<void> m_setBSwap;  // SET B swapped for a converted set while its copy runs; put back when released
    bool m_styleCopyCancelled = false; // the last style copy ended at its preview's Cancel: nothing to tell of it
    // The samples (ids, hex) the last style copy carried into SET A, as its status counts them.
    std::vector<std::string> m_copiedSampleIds;
    // Gone with the actions: a step that ends after them changes nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace brovane::merge_screens
