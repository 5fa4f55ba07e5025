// The app library's entry points (see app_api.h).
#include "app/app_api.h"

#include "app/formats/set_document.h"
#include "app/formats/set_folder.h"
#include "app/shell/app_modes.h"
#include "app/shell/app_settings.h"
#include "app/shell/data_folder.h"
#include "app/shell/self_test.h"
#include "app/shell/translate.h"
#include "app/shell/ui/home_screen.h"

#include <QVBoxLayout>
#include <QWidget>

#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace brovane;

void require(bool condition, const std::string& detail)
{
    if (!condition)
        throw std::runtime_error(detail);
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += (text.empty() ? "" : "; ") + line;
    return text;
}

// Open, save as a new set, read again and compare: the round trip every merge ends with.
void checkSetRoundTrip(const std::string& label, const std::filesystem::path& set,
                       const std::filesystem::path& workFolder, shell::SelfTestRun& run)
{
    if (formats::detectSetFolderKind(set) != formats::SetFolderKind::pa4xSet) {
        run.check("open " + label, [&] { require(false, set.filename().string() + " is not a Pa4X set folder"); });
        return;
    }
    std::optional<formats::SetDocument> document;
    run.check("open " + label, [&] { document = formats::readSetDocument(set); });
    if (!document)
        return;
    const auto saved = workFolder / (label == "SET A" ? "A_saved.SET" : "B_saved.SET");
    bool written = false;
    run.check("save " + label, [&] {
        document->saveTo(saved);
        written = true;
    });
    if (!written)
        return;
    run.check("verify " + label, [&] {
        const auto differences = formats::verifySavedSet(saved, *document);
        require(differences.empty(), joined(differences));
    });
}

// The checks each subsystem adds to the self-test run over the copies of the two sets.
void selfTestSuite(const shell::SelfTestSets& sets, shell::SelfTestRun& run)
{
    checkSetRoundTrip("SET A", sets.setA, sets.workFolder, run);
    checkSetRoundTrip("SET B", sets.setB, sets.workFolder, run);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int brovane_app_command_line(int argc, const char* const* argv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc && argv != nullptr; ++i)
        args.push_back(argv[i] ? shell::utf8OrEmpty(argv[i]) : std::string());
    const shell::LaunchOptions options = shell::parseArguments(args);
    shell::setLaunchModes(options);
    if (options.selfTest || options.selfTestUsage)
        return shell::runSelfTest(options, selfTestSuite, std::cerr);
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
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(home);
    shell::installExitGuard(window, home);
    return 0;
}
