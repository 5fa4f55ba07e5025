// The dialogs of the Merge screens that ask for more than a press of one of their buttons: the copy preview, the new
// set's name, a passphrase, the element of an export and the text report. Their flows ask through this interface and
// never open a dialog themselves: the program answers with real dialogs (ui/qt_merge_dialogs.h), tests from a script.
// Dialogs that only offer buttons go through the page's shell::Interaction as questions.
#pragma once

#include "app/formats/set_style.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/style_copy_plan.h"

#include <optional>
#include <string>
#include <vector>

namespace brovane::merge_screens {

// The element and chord variation "Eksporto" was pressed for, both 0-based.
struct ExportMidiChoice {
    int element = 0;
    int variation = 0;
    friend bool operator==(const ExportMidiChoice&, const ExportMidiChoice&) = default;
};

class MergeDialogs {
  public:
    virtual ~MergeDialogs() = default;
    // "Parashikimi i kopjimit" over the requests: the requests to carry out ("Zbato"), or none when cancelled. The
    // dialog plans on a working copy of SET A and changes no set.
    virtual std::optional<std::vector<merge::StyleCopyRequest>>
    showCopyPlanDialog(merge::MergeWorkspace& workspace, const std::vector<merge::StyleCopyRequest>& requests) = 0;
    // "Emri i SET-it" holding the proposal: the name typed, trimmed ("Ruaj"), or none ("Anulo").
    virtual std::optional<std::string> showSetNameDialog(const std::string& proposal) = 0;
    // The same for a new KST folder ("….KST").
    virtual std::optional<std::string> showKstNameDialog(const std::string& proposal)
    {
        return showSetNameDialog(proposal);
    }
    // "Eksporto MIDI: {n}": the element and variation, or none ("Anulo"). "Eksporto" is offered only for an element
    // with chord variations.
    virtual std::optional<ExportMidiChoice> showExportMidiDialog(const std::string& styleName,
                                                                 const formats::SetStyle& style) = 0;
    // A title and a text to read and copy, closed with "Mbyll".
    virtual void showTextReportDialog(const std::string& title, const std::string& text) = 0;
    // A masked passphrase, typed twice and equal when `twice`; none when cancelled. The caller wipes it after use.
    virtual std::optional<std::string> askPassphrase(const std::string& title, bool twice) = 0;
};

// Overwrites a passphrase's characters before its storage goes back to the allocator.
void wipeSecret(std::string& secret);

} // namespace brovane::merge_screens
