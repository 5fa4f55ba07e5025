#pragma once
// The runner's top-level window: it owns the window, the app library fills it.

#include <QMargins>
#include <QRect>
#include <QWidget>

#include <string>
#include <vector>

namespace brovane::runner {

// "Vex Synth" when the command line (after the program name) holds the argument "--synth", else "Brovane".
QString windowTitleFor(const std::vector<std::string>& args);

class AppWindow : public QWidget {
  public:
    // Origin (10, 10) and 1280 by 720, in logical pixels: Qt scales them by the screen's DPI.
    static constexpr int kOriginX = 10;
    static constexpr int kOriginY = 10;
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 720;

    // Where the window opens inside `available` (a screen's free area) when the desktop draws `frame` round it:
    // at the origin and size above, or smaller and nearer the corner where that would put its frame past an edge.
    static QRect startGeometry(const QRect& available, const QMargins& frame);

    explicit AppWindow(const QString& title);
};

} // namespace brovane::runner
