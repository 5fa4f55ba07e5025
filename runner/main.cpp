// brovane: opens the main window, loads the app library from data/ beside the executable and hands it the
// command line.
#include "app/app_api.h"
#include "platform/dynlib.h"
#include "platform/system.h"
#include "runner/app_window.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace brovane;
    platform::attachParentConsole();

    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<const char*> argPointers;
    for (const auto& a : args)
        argPointers.push_back(a.c_str());

    const std::string appPath =
        (platform::executableFolder() / "data" / platform::sharedLibraryFileName("app")).string();
    platform::DynamicLibrary appLibrary;
    if (!appLibrary.open(appPath)) {
        std::fprintf(stderr, "brovane: cannot load %s: %s\n", appPath.c_str(), appLibrary.lastError().c_str());
        return 1;
    }
    auto commandLine = appLibrary.function<BrovaneAppCommandLineFn>(BROVANE_APP_COMMAND_LINE);
    auto start = appLibrary.function<BrovaneAppStartFn>(BROVANE_APP_START);
    if (commandLine == nullptr || start == nullptr) {
        std::fprintf(stderr, "brovane: %s lacks its entry points\n", appPath.c_str());
        return 1;
    }

    // A run that ends at the command line (the self-test) needs no window and no display.
    if (const int code = commandLine(static_cast<int>(argPointers.size()), argPointers.data()); code >= 0)
        return code;

    QApplication application(argc, argv);
    application.setApplicationName("Brovane");
    int exitCode = 1;
    {
        runner::AppWindow window(runner::windowTitleFor(args));
        if (const int started = start(&window); started != 0) {
            // A refusal has been told to the user already.
            if (started == BROVANE_APP_START_REFUSED)
                return started;
            std::fprintf(stderr, "brovane: the app could not build its window\n");
            return 1;
        }
        // Shown once the event loop runs, so that the first frame is the app's, not an empty window.
        QTimer::singleShot(0, &window, [&window] { window.show(); });
        exitCode = application.exec();
    }
    return exitCode;
}
