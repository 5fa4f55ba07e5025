#include "runner/app_window.h"

#include <QIcon>

namespace brovane::runner {

QString windowTitleFor(const std::vector<std::string>& args)
{
    std::string commandLine;
    for (const auto& arg : args)
        commandLine += arg + " ";
    // Anywhere in the text, as the bridge plug-in's own start line relies on.
    return QString::fromUtf8(commandLine.find("--synth") != std::string::npos ? "Vex Synth" : "Brovane");
}

AppWindow::AppWindow(const QString& title)
{
    setObjectName("mainWindow");
    setWindowTitle(title);
    setWindowIcon(QIcon(":/brand/brovane.png"));
    setGeometry(kOriginX, kOriginY, kWidth, kHeight);
}

}  // namespace brovane::runner
