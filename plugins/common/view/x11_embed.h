#pragma once
// A toolkit window shown inside a host's X11 window, on a display connection of the module's own. The host's run
// loop delivers the connection's events and the window's timer; a host without one gets a window painted once.

#include "plugins/common/view/toolkit.h"

#include "pluginterfaces/gui/iplugview.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brovane::plugins::view {

class X11Embed {
  public:
    // A child of `parent` showing `window`, or null when no display could be opened. `onTimer` runs every 400 ms;
    // `onGone` runs once when the display connection breaks, as the last thing the embed does.
    static std::unique_ptr<X11Embed> open(unsigned long parent, Window& window, Steinberg::IPlugFrame* frame,
                                          std::function<void()> onTimer, std::function<void()> onGone);
    virtual ~X11Embed() = default;
    virtual unsigned long windowId() const = 0;
};

// Runs zenity, else kdialog, for several files matching the patterns, and returns the chosen paths (none when the
// user cancelled); nothing when neither program is installed. The programs are started with an argument vector.
std::optional<std::vector<std::string>> runFileDialog(const std::string& title,
                                                      const std::vector<std::string>& patterns);

} // namespace brovane::plugins::view
