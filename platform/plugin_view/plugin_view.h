#pragma once
// Top-level windows that host a plug-in's editor view, on X11: a fixed-size window of class "BrovaneVstEditor"
// with a title, a close button that asks rather than destroys, and the events the owner reacts to. The owner
// watches fd() on its own loop and calls takeEvents() when it is readable (and after its own calls, which may have
// read events into the client's queue).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brovane::platform {

using EditorWindowId = unsigned long;

struct EditorWindowEvent {
    enum class Kind { CloseRequested, Resized };
    Kind kind = Kind::CloseRequested;
    EditorWindowId window = 0;
    int width = 0;
    int height = 0;
};

// The part of the screen that windows may use (the desktop's panels left out).
struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The top-left corner of a window of width x height in `area`: centred, and where it is larger than the area, at
// the area's top or left edge so that its title bar and close button stay on screen.
struct WindowPosition {
    int x = 0;
    int y = 0;
    friend bool operator==(const WindowPosition&, const WindowPosition&) = default;
};
WindowPosition editorWindowPosition(const ScreenArea& area, int width, int height);

class EditorDisplay {
  public:
    // A connection to the display named by DISPLAY; null when there is none.
    static std::unique_ptr<EditorDisplay> open();
    ~EditorDisplay();
    EditorDisplay(const EditorDisplay&) = delete;
    EditorDisplay& operator=(const EditorDisplay&) = delete;

    int fd() const;

    // A window whose client area is width x height and cannot be resized by the user, titled in UTF-8, centred in
    // the desktop's work area (editorWindowPosition). Silent: placed at x = -4000 and never given the input focus.
    // 0 on failure.
    EditorWindowId createWindow(const std::string& title, int width, int height, bool silent);
    // Maps the window and raises it; a window that is not silent also asks for the focus.
    void show(EditorWindowId window, bool silent);
    // Gives the client area a new fixed size, keeping the window where it is.
    void resizeClient(EditorWindowId window, int width, int height);
    void destroyWindow(EditorWindowId window);
    // Events of our windows received so far.
    std::vector<EditorWindowEvent> takeEvents();

  private:
    EditorDisplay() = default;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace brovane::platform
