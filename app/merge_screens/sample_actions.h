// The sample actions of a Merge page's right-hand set: "Skano setin" (samples nothing plays found and the chosen ones
// removed, staged as one step) and "Compress / Decompress samples" (a copy of SET A with its samples converted, in a
// new folder beside it).
#pragma once

#include "app/merge/merge_workspace.h"
#include "app/merge/sound_usage_graph.h"
#include "app/merge_screens/merge_page_links.h"
#include "app/merge_screens/merge_page_services.h"
#include "app/merge_screens/pending_edits.h"
#include "app/merge_screens/rename_actions.h"
#include "app/shell/page_context.h"

#include <functional>
#include <memory>

namespace brovane::merge_screens {

class SampleActions {
  public:
    struct Links {
        MergePageLinks page;
        // The usage graph of the side, built again; none when the side has nothing to build it from.
        std::function<std::shared_ptr<const merge::SoundUsageGraph>(bool leftSide)> freshUsage;
        // Tells the page that only the busy line changed (progress of a long action).
        std::function<void()> busyChanged;
    };
    SampleActions(merge::MergeWorkspace& workspace, shell::PageContext& context, const PendingEdits& pending,
                  const MergePageServices& services, RenameActions& renames, Links links);
    SampleActions(const SampleActions&) = delete;
    SampleActions& operator=(const SampleActions&) = delete;

    // "Skano setin": the right-hand set scanned for samples nothing plays, the chosen ones removed from its banks, its
    // multisample file and its Drum Kits; one undo step of SET A on the Merge Pa4X page, staged until the save on the
    // Merge Pa5X page.
    void scanAndDeleteSamples();
    // "Compress / Decompress samples": a copy of SET A as it lies on disk with its samples compressed or made linear,
    // in a new SET folder beside it, on the task runner; SET A stays open and unchanged.
    void convertSamplesOfSetA();

  private:
    void reportStatus(const std::string& text);

    merge::MergeWorkspace& m_workspace;
    shell::PageContext& m_context;
    const PendingEdits& m_pending;
    const MergePageServices& m_services;
    RenameActions& m_renames;
    Links m_links;
    // Gone with the actions: a conversion that ends after them changes nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace brovane::merge_screens
