#pragma once
// The runner's top-level window: it owns the window, the app library fills it.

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

    explicit AppWindow(const QString& title);
};

} // namespace brovane::runner
