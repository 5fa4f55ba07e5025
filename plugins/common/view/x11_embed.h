#pragma once
// A toolkit window shown inside a host's X11 window, on a display connection of the module's own. The host's run
// loop delivers the connection's events and the window's timer; for a host without one a thread of the embed's own
// waits for them, each handled with the owner's lock held.

#include "plugins/common/view/toolkit.h"

#include "pluginterfaces/gui/iplugview.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brovane::plugins::view {

class X11Embed {
  public:
    // A child of `parent` showing `window`, or null when no display could be opened. `onTimer` runs every `timerMs`;
    // `onGone` runs once when the display connection breaks, as the last thing the embed does. Without the host's
    // run loop the embed's thread holds `lock` while it handles events, the timer and `onGone`; the owner takes it
    // too where it touches the window, but never while it destroys the embed (which waits for that thread).
    static std::unique_ptr<X11Embed> open(unsigned long parent, Window& window, std::recursive_mutex& lock,
                                          Steinberg::IPlugFrame* frame, std::function<void()> onTimer,
                                          std::function<void()> onGone, int timerMs = 400);
    virtual ~X11Embed() = default;
    virtual unsigned long windowId() const = 0;
};

// The zenity, else kdialog, argument vector asking for several files matching the patterns, the chosen paths one a
// line on its output; nothing when neither program is installed.
std::optional<std::vector<std::string>> fileDialogCommand(const std::string& title,
                                                          const std::vector<std::string>& patterns);

// A child program started with an argument vector (no shell) whose standard output is read as it comes, never
// waiting: the owner watches `fd()` and calls `readAvailable()` when it is readable. Destroying it while the child
// runs kills and reaps the child.
class ChildOutput {
  public:
    ChildOutput() = default;
    ChildOutput(const ChildOutput&) = delete;
    ChildOutput& operator=(const ChildOutput&) = delete;
    ~ChildOutput();
    // False when the program could not be started.
    bool start(const std::vector<std::string>& args);
    int fd() const { return fd_; }
    int pid() const { return m_pid; }
    // Reads what the child wrote so far; true once its output ended, the child then reaped.
    bool readAvailable();
    // The output's non-empty lines.
    std::vector<std::string> lines() const;

  private:
    int fd_ = -1;
    int m_pid = -1;
    std::string m_output;
};
} // namespace brovane::plugins::view
