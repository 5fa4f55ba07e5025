/*
 * Leads the user through encrypting SET A or decrypting a container: pickers, refusals,
 * passphrase, then the work itself. The refusals come before the passphrase, so none is typed for
 * a request that is turned down, and a cancelled dialog ends the flow without a status. Both flows
 * copy the paths the worker needs and meet in one helper that holds the passphrase during the work
 * and reports the result.
 */
#include "app/merge_screens/set_container_flows.h"

#include "app/formats/vexkrypt.h"
#include "app/merge_screens/merge_screen_state.h"
#include "app/merge_screens/set_container_actions.h"
#include "app/shell/task_runner.h"

#include <memory>

namespace brovane::merge_screens {

namespace fs = std::filesystem;

namespace {

// Runs the container work on the task runner with its own copy of the passphrase, wiped there after use, and shows
// the status it gives on the UI thread.
void runContainerWork(const ContainerFlow& flow, std::string passphrase,
                      std::function<std::string(std::string_view passphrase, int rounds)> work)
{
    // A count of zero or below selects the container's own count.
    const int rounds = flow.rounds > 0 ? flow.rounds : formats::kVexkryptRounds;
    // Shared, so the worker and the finishing callback reach the same string and either of them
    // can wipe it.
    auto secret = std::make_shared<std::string>(std::move(passphrase));
    shell::TaskRunner& tasks = flow.context.tasks;
    // Copied out because the flow is only a reference and may be gone when the work ends. The task
    // runner is still held by reference and must outlive the work.
    const auto status = flow.status;
    // The runner supplies done, which is called after the status was tried, with null on success
    // or with the error.
    flow.runner([&tasks, secret, rounds, work, status](std::function<void(std::exception_ptr)> done) {
        shell::runTask<std::string>(
            tasks,
            [secret, rounds, work](const shell::ProgressReport&) {
                std::string text = work(*secret, rounds);
                // Skipped when the work throws; the finishing callback then does the wiping.
                wipeSecret(*secret);
                return text;
            },
            {},
            [secret, status, done](shell::TaskResult<std::string> result) {
                wipeSecret(*secret); // also when the work failed before it could
                std::exception_ptr error;
                // Covers an error from the work and one from showing the status, so done is
                // reached in both cases.
                try {
                    status(result.get());
                }
                catch (...) {
                    error = std::current_exception();
                }
                done(error);
            });
    });
}

} // namespace

ContainerFlow containerFlowOf(MergeScreenState& page, MergeDialogs& dialogs)
{
    // The callbacks hold the page weakly: work that ends after the page is gone shows nothing. The
    // references in the flow have no such guard and need the page to exist.
    std::weak_ptr<MergeScreenState> weak = page.weak_from_this();
    return ContainerFlow{page.context(), dialogs, page.workspace(),
                         [weak](const BusyAction& action) {
                             if (auto self = weak.lock())
                                 self->runBusy(action);
                         },
                         [weak](const std::string& text) {
                             if (auto self = weak.lock())
                                 self->reportStatus(text);
                         }};
}

void encryptSetAFlow(const ContainerFlow& flow)
{
    merge::MergeWorkspace& workspace = flow.workspace;
    // Asked before the picker, because no choice of file could lift these refusals.
    if (auto refusal = encryptStateRefusal(workspace))
        return flow.status(*refusal);
    const std::optional<std::string> file =
        flow.context.fileDialogs.saveFile("Ku të ruhet skedari i enkriptuar?", encryptedContainerName(workspace));
    if (!file)
        return;
    // Now that the file is known, this adds the rule about SET A's own folder and repeats the
    // state check.
    if (auto refusal = encryptRefusal(workspace, fs::path(*file)))
        return flow.status(*refusal);
    // The true asks for the passphrase twice: a slip in a single entry would lock the container
    // under a passphrase nobody knows.
    std::optional<std::string> passphrase = flow.dialogs.askPassphrase("Fjalëkalimi i skedarit të enkriptuar", true);
    if (!passphrase)
        return;
    // Copied here on the UI thread, so the worker's lambda does not touch the workspace.
    const fs::path folder = *workspace.setA().document->path;
    const fs::path container(*file);
    runContainerWork(flow, std::move(*passphrase), [folder, container](std::string_view secret, int rounds) {
        return encryptSetFolder(folder, container, secret, rounds);
    });
    // The content of a moved-from string is unspecified, so whatever is left in this one is wiped
    // as well.
    wipeSecret(*passphrase);
}

void decryptSetFlow(const ContainerFlow& flow)
{
    const std::optional<std::string> file = flow.context.fileDialogs.pickFile("Zgjidh setin e enkriptuar (.vexkrypt)");
    if (!file)
        return;
    const std::optional<std::string> folder = flow.context.fileDialogs.pickFolder("Ku të vihet seti i dekriptuar?");
    if (!folder)
        return;
    const fs::path container(*file);
    // Fixed before the passphrase is asked, and the same path is checked and then unpacked into.
    const fs::path target = decryptTargetFolder(container, fs::path(*folder));
    if (auto refusal = decryptRefusal(flow.workspace, target))
        return flow.status(*refusal);
    std::optional<std::string> passphrase = flow.dialogs.askPassphrase("Fjalëkalimi i skedarit të enkriptuar", false);
    if (!passphrase)
        return;
    runContainerWork(flow, std::move(*passphrase), [container, target](std::string_view secret, int rounds) {
        return decryptContainerInto(container, target, secret, rounds);
    });
    wipeSecret(*passphrase);
}

} // namespace brovane::merge_screens
