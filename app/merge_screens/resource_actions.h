// The Merge page's two resource actions on the right-hand set: "Fshi me burimet" (delete elements with the resources
// only they need) and "Zëvendëso Sound-in kudo" (replace a Sound everywhere), with what they work on, the Pa5X
// place finder and the labels and choices of the replace dialog.
#pragma once

#include "app/formats/sound_address.h"
#include "app/merge/element_listing.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/resource_delete.h"
#include "app/merge/sound_replace.h"
#include "app/merge_screens/kst_sides.h"
#include "app/merge_screens/merge_page_links.h"
#include "app/merge_screens/merge_page_services.h"
#include "app/merge_screens/merge_panes.h"
#include "app/merge_screens/pending_edits.h"
#include "app/merge_screens/resource_dialogs.h"
#include "app/shell/page_context.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brovane::merge_screens {

class ResourceActions {
  public:
    using Links = MergePageLinks;
    // `pa4xPage`: the right-hand set is SET A of the workspace; else the right KST with its pending edits.
    ResourceActions(bool pa4xPage, merge::MergeWorkspace& workspace, shell::PageContext& context, MergePanes& panes,
                    PendingEdits& pending, const KstSides& ksts, const MergePageServices& services, Links links);

    // "Fshi me burimet" on the right pane's chosen rows, or on given rows, and "Zëvendëso Sound-in kudo" (`row`
    // preselects its Sound), each under the busy runner with its outcome in the status line. Without the screen's
    // resource dialogs they do nothing.
    void deleteChosenWithResources();
    void deleteWithResources(const std::vector<merge::ElementListItem>& rows);
    void replaceSoundEverywhere(const std::optional<merge::ElementListItem>& row = std::nullopt);

    // The rows an action on a right-clicked row works on: the chosen rows of the right pane's current group when the
    // clicked row is among them, else the clicked row alone.
    std::vector<merge::ElementListItem> actionTargets(const merge::ElementListItem& clicked);
    // The targets of the page's current kind; pending rows and rows without what their kind needs are left out.
    std::vector<merge::DeleteTarget> deleteTargets(const std::vector<merge::ElementListItem>& rows);
    // The Merge Pa5X page's plan for the right KST: its pending bytes and removed paths taken into account.
    merge::ResourceDeletePlan planPageKstDelete(const std::vector<merge::DeleteTarget>& targets);
    // The plan as pending edits of the Merge Pa5X page, one undo step: the rewritten banks staged, the removed files
    // taken out of the staged files, renames and moves and recorded as removed. A plan that changes nothing adds no
    // step.
    void applyKstDeletePlan(const merge::ResourceDeletePlan& plan);

  private:
    // The delete with resources: plans, asks the dialog, applies; the status text to show, none when the user
    // cancelled.
    std::optional<std::string> deleteWithResourcesAction(const std::vector<merge::ElementListItem>& rows,
                                                         ResourceDialogs& dialogs);
    // The Sound replace: opens the dialog (read-only on the Merge Pa5X page) and applies what it returns on Merge
    // Pa4X; the status text to show, none when nothing is to be said.
    std::optional<std::string> replaceSoundEverywhereAction(const std::optional<merge::ElementListItem>& row,
                                                            ResourceDialogs& dialogs);
    // A file of the right KST as the page sees it: its pending bytes, else the workspace's staged write, else the
    // file on disk; none when it is gone or cannot be read.
    std::optional<formats::SharedBytes> kstBytes(const std::string& path) const;

    bool m_pa4xPage;
    merge::MergeWorkspace& m_workspace;
    shell::PageContext& m_context;
    MergePanes& m_panes;
    PendingEdits& m_pending;
    const KstSides& m_ksts;
    const MergePageServices& m_services;
    Links m_links;
};

// The places of a KST folder on disk by the Sound they call, and a note per Keyboard Set or Pad that failed.
struct KstSoundPlaces {
    std::map<formats::SoundAddress, std::vector<merge::SoundPlace>> places;
    std::vector<std::string> notes;
};
KstSoundPlaces kstSoundPlaces(const std::filesystem::path& folder);
// The listed places of `from` whose kind is included; no edits, no problems, not applicable.
merge::SoundReplacePlan readOnlySoundPlan(const KstSoundPlaces& uses, const formats::SoundAddress& from,
                                          const formats::SoundAddress& to,
                                          const std::set<merge::SoundPlaceKind>& kinds);

// USER Sounds of the index as "USER: {n}" sorted ignoring case, then the model's factory Sounds at other addresses.
std::vector<SoundChoice> soundReplaceChoices(const merge::ResourceIndexPtr& index, const std::string& model,
                                             const shell::Translator& translator);
// "USER: {n}" for a USER Sound of the index, else the factory name (the model's, then the other's), else "".
std::string soundAddressLabel(const merge::ResourceIndexPtr& index, const std::string& model,
                              const formats::SoundAddress& address, const shell::Translator& translator);

inline constexpr std::string_view kPa5xReplaceNote =
    "Pa5X (KST): lista tregon vendet te skedarët e ruajtur në disk, por zëvendësimi nuk zbatohet. Referencat e "
    "Sound-it te KST ruhen te Main.mid i çdo track-u dhe te Keyboard Sets / Pads brenda stilit, dhe shkrimi i tyre "
    "s'është verifikuar në Pa5X. Përdore te SET-et Pa4X.";

} // namespace brovane::merge_screens
