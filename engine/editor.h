#pragma once
// Plug-in editors: a top-level window per slot holding the plug-in's view, with a frame that resizes the window and
// serves the view's descriptors and timers on the host thread.

#include "engine/host_thread.h"
#include "engine/plugin_slot.h"
#include "platform/plugin_view/plugin_view.h"

#include <memory>

namespace brovane::engine {

struct EngineState;

// The display connection of the editors and its watch on the host thread; opened with the first editor and closed
// with the last. Host thread only.
class EditorSystem {
  public:
    EditorSystem(EngineState& state, HostThread& host) : state_(state), m_host(host) {}
    ~EditorSystem();

    // 1 when the slot's editor is shown (opened now or raised), else 0.
    int openEditor(int slotIndex, bool silent);
    // Serves the window events that have arrived.
    void dispatch();

    platform::EditorDisplay* display() const { return m_display.get(); }
    HostThread& host() { return m_host; }
    void editorClosed();

  private:
    bool ensureDisplay();

    EngineState& state_;
    HostThread& m_host;
    std::unique_ptr<platform::EditorDisplay> m_display;
    int m_watch = 0;
    int open_ = 0;
};

// Detaches and releases the view, destroys the window and the frame. Host thread; nothing to do without an editor.
void closeEditor(PluginSlot& slot);

} // namespace brovane::engine
