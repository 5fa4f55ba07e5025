// The app library's entry points (see app_api.h).
#include "app/app_api.h"

#include "app/merge/merge_workspace.h"
#include "app/merge_screens/self_test_checks.h"
#include "app/shell/app_modes.h"
#include "app/shell/app_settings.h"
#include "app/shell/data_folder.h"
#include "app/shell/self_test.h"
#include "app/shell/translate.h"
#include "app/shell/ui/home_screen.h"

#include <QVBoxLayout>
#include <QWidget>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace brovane;

extern "C" __attribute__((visibility("default"))) int brovane_app_command_line(int argc, const char* const* argv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc && argv != nullptr; ++i)
        args.push_back(argv[i] ? shell::utf8OrEmpty(argv[i]) : std::string());
    const shell::LaunchOptions options = shell::parseArguments(args);
    shell::setLaunchModes(options);
    if (options.selfTest || options.selfTestUsage)
        return shell::runSelfTest(options, merge_screens::runSelfTestChecks, std::cout, std::cerr);
    return -1;
}

extern "C" __attribute__((visibility("default"))) int brovane_app_start(void* hostWindow)
{
    auto* window = static_cast<QWidget*>(hostWindow);
    if (window == nullptr)
        return 1;
    // Start order: the settings (read on first use), the UI language, then the screens and the exit guard.
    shell::AppSettings& settings = shell::AppSettings::shared();
    shell::setCurrentLanguage(settings.language());
    const auto unwritable = shell::ensureDataFolder();

    auto* home = new shell::HomeScreenState(window);
    if (unwritable)
        home->setDataFolderProblem(QString::fromStdString(unwritable->string()));

    // The one editing workspace of the app; it lives as long as the window.
    auto workspace = std::make_shared<merge::MergeWorkspace>(shell::dataFilePath("sesioni.json"));
    QObject::connect(window, &QObject::destroyed, [workspace]() mutable { workspace.reset(); });
    std::weak_ptr<merge::MergeWorkspace> weak = workspace;
    home->setWorkspaceHooks({
        [weak] {
            if (auto ws = weak.lock())
                ws->announceLeaving();
        },
        [weak] {
            auto ws = weak.lock();
            return ws && ws->hasUnsavedChanges();
        },
        [weak] {
            if (auto ws = weak.lock())
                ws->markSessionClean();
        },
    });
    // A KST folder chosen where a Pa4X set was expected opens on the Pa5X page.
    workspace->subscribe([home](merge::WorkspaceEvent event) {
        if (event == merge::WorkspaceEvent::kstFolderChosen)
            home->showPage(shell::HomeScreenState::pageIndex("kstBrowser"));
    });

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(home);
    shell::installExitGuard(window, home);
    return 0;
}
