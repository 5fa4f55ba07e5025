// What the screen installs into a Merge page's state: the dialogs its actions ask through, the screens its rows open
// and the reader of set folders. An empty one leaves the action that needs it off (its control stays disabled).
#pragma once

#include "app/formats/set_document.h"
#include "app/merge/kst_style_copy.h"
#include "app/merge/sound_usage_graph.h"
#include "app/merge/style_copy_plan.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brovane::merge_screens {

class MoveDialog;
class NamePrompt;
class ResourceDialogs;
struct RowActionHooks;

struct MergePageServices {
    using SetReader = std::function<formats::SetDocument(const std::filesystem::path&)>;
    // The scan dialog: the sample ids the user chose to delete over the side's usage graph, or none when closed.
    using SetScanDialogRunner =
        std::function<std::optional<std::set<std::string>>(std::shared_ptr<const merge::SoundUsageGraph> graph)>;
    // The copy preview of a style copy: the requests to carry out, or none when the user dismissed it. Without one the
    // requests are carried out as planned.
    using StyleCopyPreview =
        std::function<std::optional<std::vector<merge::StyleCopyRequest>>(const std::vector<merge::StyleCopyRequest>&)>;
    // The notes of a cross copy ("Shënimet e konvertimit"); without it the notes are not shown.
    using ConversionNotesDialog = std::function<void(const std::vector<std::string>& lines)>;

    // Delete with resources and replace a Sound.
    std::shared_ptr<ResourceDialogs> resourceDialogs;
    // The names asked by renames and new banks; the answer is taken without surrounding blanks.
    std::shared_ptr<NamePrompt> namePrompt;
    std::shared_ptr<MoveDialog> moveDialog;
    // The screens the row actions open (row_actions.h); an empty hook leaves its action off.
    std::shared_ptr<RowActionHooks> rowHooks;
    SetScanDialogRunner scanDialog;
    StyleCopyPreview stylePreview;
    ConversionNotesDialog notesDialog;
    // The reader of set folders (tests hold it on a latch).
    SetReader readSet = [](const std::filesystem::path& folder) { return formats::readSetDocument(folder); };
};

} // namespace brovane::merge_screens
