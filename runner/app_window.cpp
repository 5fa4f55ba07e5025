#include "runner/app_window.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace brovane::runner {

QString windowTitleFor(const std::vector<std::string>& args)
{
    // The same exact-argument test the app uses for synth mode, so that the title never claims a mode the app
    // is not in ("--synthesis" is not "--synth").
    const bool synth = std::find(args.begin(), args.end(), "--synth") != args.end();
    return QString::fromUtf8(synth ? "Vex Synth" : "Brovane");
}

QRect AppWindow::startGeometry(const QRect& available, const QMargins& frame)
{
    const int roomX = available.width() - frame.left() - frame.right();
    const int roomY = available.height() - frame.top() - frame.bottom();
    const int width = std::clamp(roomX, 1, kWidth);
    const int height = std::clamp(roomY, 1, kHeight);
    return {available.left() + frame.left() + std::clamp(roomX - width, 0, kOriginX),
            available.top() + frame.top() + std::clamp(roomY - height, 0, kOriginY), width, height};
}

AppWindow::AppWindow(const QString& title)
{
    setObjectName("mainWindow");
    setWindowTitle(title);
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        setGeometry(kOriginX, kOriginY, kWidth, kHeight);
        return;
    }
    // The frame is not known before the window is mapped: a title bar and borders as the common desktops draw.
    setGeometry(startGeometry(screen->availableGeometry(), QMargins(4, 32, 4, 4)));
}

} // namespace brovane::runner
