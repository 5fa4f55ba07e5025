/*
 * Opens, serves and closes the windows of plug-in editors. openEditor asks the slot's controller
 * for a view, creates an X11 window, puts a Frame between the two and attaches the view. Window
 * events then wake the watch on the display's descriptor, and dispatch hands size changes to the
 * view and close requests to closeEditor. The Frame passes the view's own descriptors and timers
 * to the host thread and remembers their ids for removal. Open editors share one display
 * connection, counted in open_ and dropped with the last of them.
 */
#include "engine/editor.h"

#include "engine/engine_state.h"
#include "platform/text.h"

#include "pluginterfaces/gui/iplugview.h"

#include <poll.h>

#include <algorithm>
#include <vector>

namespace brovane::engine {

using namespace Steinberg;

namespace {

// The host side of one open editor: resizes its window and serves the view's run-loop registrations.
class Frame : public IPlugFrame, public Linux::IRunLoop {
  public:
    Frame(EditorSystem& editors, platform::EditorWindowId window) : m_editors(editors), m_window(window) {}
    virtual ~Frame() { dropRegistrations(); }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        // Frame inherits FUnknown twice, so the cast goes through IPlugFrame to give one fixed
        // pointer for it.
        if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPlugFrame::iid)) {
            *obj = static_cast<IPlugFrame*>(this);
        }
        else if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
            *obj = static_cast<Linux::IRunLoop*>(this);
        }
        else {
            *obj = nullptr;
            return kNoInterface;
        }
        // A successful query hands out a reference that the caller has to release.
        addRef();
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return ++m_references; }
    uint32 PLUGIN_API release() override
    {
        const uint32 left = --m_references;
        if (left == 0)
            delete this;
        // Returns the local copy because the object may be deleted by now.
        return left;
    }

    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* newSize) override
    {
        if (view == nullptr || newSize == nullptr)
            return kInvalidArgument;
        if (m_editors.display() != nullptr)
            m_editors.display()->resizeClient(m_window, newSize->getWidth(), newSize->getHeight());
        // The view learns its size here; when the window's own size event arrives, dispatch finds
        // the sizes equal and does not call onSize again.
        view->onSize(newSize);
        return kResultOk;
    }

    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        if (handler == nullptr || fd < 0)
            return kInvalidArgument;
        // The callback holds a bare handler pointer, so the registration must be removed before
        // the handler goes away.
        const int id = m_editors.host().addDescriptor(fd, POLLIN, [handler, fd](short) { handler->onFDIsSet(fd); });
        m_registrations.push_back({handler, id});
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override { return drop(handler); }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        if (handler == nullptr)
            return kInvalidArgument;
        // A requested interval of 0 is raised to 1 ms.
        const auto interval = std::chrono::milliseconds(std::max<Linux::TimerInterval>(milliseconds, 1));
        const int id = m_editors.host().addTimer(interval, [handler] { handler->onTimer(); });
        m_registrations.push_back({handler, id});
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override { return drop(handler); }

    // What the view left registered is removed with its editor.
    void dropRegistrations()
    {
        for (const auto& r : m_registrations)
            m_editors.host().remove(r.second);
        m_registrations.clear();
    }

  private:
    tresult drop(const void* handler)
    {
        const auto before = m_registrations.size();
        // Removes every registration of this handler: one registered for three descriptors loses
        // all three. An unknown handler leaves the size unchanged and gets kInvalidArgument.
        std::erase_if(m_registrations, [&](const auto& r) {
            if (r.first != handler)
                return false;
            m_editors.host().remove(r.second);
            return true;
        });
        return m_registrations.size() < before ? kResultOk : kInvalidArgument;
    }

    EditorSystem& m_editors;
    platform::EditorWindowId m_window;
    // Starts at 1 for the reference that openEditor stores in slot->frame.
    std::atomic<uint32> m_references{1};
    std::vector<std::pair<const void*, int>> m_registrations;
};

} // namespace

EditorSystem::~EditorSystem()
{
    // The watch's callback captures this object, so it has to be removed before the object is
    // gone.
    if (m_watch != 0)
        m_host.remove(m_watch);
}

bool EditorSystem::ensureDisplay()
{
    if (m_display)
        return true;
    m_display = platform::EditorDisplay::open();
    if (!m_display)
        return false;
    m_watch = m_host.addDescriptor(m_display->fd(), POLLIN, [this](short) { dispatch(); });
    return true;
}

void EditorSystem::editorClosed()
{
    // Going from two editors to one keeps the connection; going from one to zero removes the watch
    // first, then closes the display whose descriptor it polls.
    if (open_ > 0 && --open_ == 0 && m_display) {
        m_host.remove(m_watch);
        m_watch = 0;
        m_display.reset();
    }
}

int EditorSystem::openEditor(int slotIndex, bool silent)
{
    PluginSlot* slot = state_.slots[static_cast<std::size_t>(slotIndex)].get();
    if (slot == nullptr || slot->controller == nullptr)
        return 0;
    // A non-zero window means the editor is counted in open_, so the display exists and the window
    // just needs showing.
    if (slot->window.load() != 0) {
        m_display->show(slot->window.load(), silent);
        return 1;
    }
    // createView returns an owned reference, which the failure paths below release.
    IPlugView* view = slot->controller->createView(Vst::ViewType::kEditor);
    if (view == nullptr)
        return 0;
    ViewRect size;
    // ensureDisplay is tested last, so a view that can't be embedded doesn't open a connection.
    if (view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultOk ||
        view->getSize(&size) != kResultOk || !ensureDisplay()) {
        view->release();
        return 0;
    }
    const platform::EditorWindowId window =
        m_display->createWindow(platform::utf16ToUtf8(slot->name), size.getWidth(), size.getHeight(), silent);
    if (window == 0) {
        view->release();
        if (open_ == 0)
            editorClosed();
        return 0;
    }
    // Counted before attaching, because closeEditor takes the count back if attaching fails.
    ++open_;
    {
        std::lock_guard lock(state_.slotsLock);
        slot->window.store(window);
    }
    slot->view = view; // the reference from createView is the slot's
    auto* frame = new Frame(*this, window);
    slot->frame = frame;
    slot->editors = this;
    // The frame is set before attaching, so the view can already register timers or ask for a size
    // while it attaches.
    view->setFrame(frame);
    if (view->attached(reinterpret_cast<void*>(window), kPlatformTypeX11EmbedWindowID) != kResultOk) {
        closeEditor(*slot);
        return 0;
    }
    m_display->show(window, silent);
    // Serves events that came in during the set-up without waiting for the descriptor to wake the
    // host thread.
    dispatch();
    return 1;
}

void EditorSystem::dispatch()
{
    if (!m_display)
        return;
    for (const platform::EditorWindowEvent& event : m_display->takeEvents()) {
        for (auto& slot : state_.slots) {
            if (!slot || slot->window.load() != event.window)
                continue;
            if (event.kind == platform::EditorWindowEvent::Kind::CloseRequested) {
                // This sets the slot's window to 0, so later events for the same window match no
                // slot. It may also close the display, which is why the loop checks m_display
                // after each event.
                closeEditor(*slot);
            }
            else if (slot->view != nullptr) {
                ViewRect rect(0, 0, event.width, event.height);
                ViewRect current;
                if (slot->view->getSize(&current) != kResultOk || current.getWidth() != event.width ||
                    current.getHeight() != event.height)
                    slot->view->onSize(&rect);
            }
        }
        if (!m_display)
            return;
    }
}

void closeEditor(PluginSlot& slot)
{
    // Copied because slot.editors is cleared before the last use below.
    EditorSystem* editors = slot.editors;
    if (slot.view != nullptr) {
        // The view gives up the frame and leaves the window before either is destroyed.
        slot.view->setFrame(nullptr);
        slot.view->removed();
        slot.view->release();
        slot.view = nullptr;
    }
    // Swapping in 0 makes a second call find no window, so open_ is not lowered twice.
    const unsigned long window = slot.window.exchange(0);
    if (window != 0 && editors != nullptr && editors->display() != nullptr)
        editors->display()->destroyWindow(window);
    if (slot.frame != nullptr) {
        // Done explicitly because a plug-in may still hold a reference to the frame, and release
        // would then not destroy it.
        static_cast<Frame*>(slot.frame)->dropRegistrations();
        slot.frame->release();
        slot.frame = nullptr;
    }
    slot.editors = nullptr;
    // Comes last, since it may close the display that destroyWindow needs.
    if (window != 0 && editors != nullptr)
        editors->editorClosed();
}

} // namespace brovane::engine
