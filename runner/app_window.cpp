#include "runner/app_window.h"

#include <algorithm>

namespace brovane::runner {

QString windowTitleFor(const std::vector<std::string>& args)
{
    // The same exact-argument test the app uses for synth mode, so that the title never claims a mode the app
    // is not in ("--synthesis" is not "--synth").
    const bool synth = std::find(args.begin(), args.end(), "--synth") != args.end();
    return QString::fromUtf8(synth ? "Vex Synth" : "Brovane");
}

AppWindow::AppWindow(const QString& title)
{
    setObjectName("mainWindow");
    setWindowTitle(title);
    setGeometry(kOriginX, kOriginY, kWidth, kHeight);
}

} // namespace brovane::runner
