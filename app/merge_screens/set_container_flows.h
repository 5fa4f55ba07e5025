// The Merge Pa4X page's "Enkripto setin për dërgim" and "Dekripto një set": the pickers, the passphrase, the refusals
// and the work on the page's task runner. The passphrase goes from the dialog to the container code and is wiped
// after use: never kept, logged or shown.
#pragma once

#include "app/merge/merge_workspace.h"
#include "app/merge_screens/merge_dialogs.h"
#include "app/merge_screens/save_set_flow.h"
#include "app/shell/page_context.h"

#include <functional>
#include <string>

namespace brovane::merge_screens {

struct ContainerFlow {
    shell::PageContext& context;
    MergeDialogs& dialogs;
    merge::MergeWorkspace& workspace;
    BusyRunner runner;
    std::function<void(const std::string&)> status; // the page's status line
    int rounds = 0;                                 // key derivation rounds; 0: the container's own count
};

class MergeScreenState;
// The flow of the Merge Pa4X page: its context and workspace, runBusy and its status line.
ContainerFlow containerFlowOf(MergeScreenState& page, MergeDialogs& dialogs);

// SET A's folder into a container the user names ("Ku të ruhet skedari i enkriptuar?", SET A's name + ".vexkrypt"),
// with a passphrase typed twice.
void encryptSetAFlow(const ContainerFlow& flow);
// A container ("Zgjidh setin e enkriptuar (.vexkrypt)") into a folder ("Ku të vihet seti i dekriptuar?") under the
// container's name, with the passphrase typed once; the status tells to open it with "Open Set".
void decryptSetFlow(const ContainerFlow& flow);

} // namespace brovane::merge_screens
