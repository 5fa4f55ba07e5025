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
    Frame(EditorSystem& editors, platform::EditorWindowId window) : editors_(editors), window_(window) {}
    virtual ~Frame() { dropRegistrations(); }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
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
        addRef();
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return ++references_; }
    uint32 PLUGIN_API release() override
    {
        const uint32 left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* newSize) override
    {
        if (view == nullptr || newSize == nullptr)
            return kInvalidArgument;
        if (editors_.display() != nullptr)
            editors_.display()->resizeClient(window_, newSize->getWidth(), newSize->getHeight());
        view->onSize(newSize);
        return kResultOk;
    }

    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        if (handler == nullptr || fd < 0)
            return kInvalidArgument;
        const int id = editors_.host().addDescriptor(fd, POLLIN, [handler, fd](short) { handler->onFDIsSet(fd); });
        registrations_.push_back({handler, id});
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override { return drop(handler); }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        if (handler == nullptr)
            return kInvalidArgument;
        const auto interval = std::chrono::milliseconds(std::max<Linux::TimerInterval>(milliseconds, 1));
        const int id = editors_.host().addTimer(interval, [handler] { handler->onTimer(); });
        registrations_.push_back({handler, id});
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override { return drop(handler); }

    // What the view left registered is removed with its editor.
    void dropRegistrations()
    {
        for (const auto& r : registrations_)
            editors_.host().remove(r.second);
        registrations_.clear();
    }

  private:
    tresult drop(const void* handler)
    {
        const auto before = registrations_.size();
        std::erase_if(registrations_, [&](const auto& r) {
            if (r.first != handler)
                return false;
            editors_.host().remove(r.second);
            return true;
        });
        return registrations_.size() < before ? kResultOk : kInvalidArgument;
    }

    EditorSystem& editors_;
    platform::EditorWindowId window_;
    std::atomic<uint32> references_{1};
    std::vector<std::pair<const void*, int>> registrations_;
};

} // namespace

EditorSystem::~EditorSystem()
{
    if (watch_ != 0)
        host_.remove(watch_);
}

bool EditorSystem::ensureDisplay()
{
    if (display_)
        return true;
    display_ = platform::EditorDisplay::open();
    if (!display_)
        return false;
    watch_ = host_.addDescriptor(display_->fd(), POLLIN, [this](short) { dispatch(); });
    return true;
}

void EditorSystem::editorClosed()
{
    if (open_ > 0 && --open_ == 0 && display_) {
        host_.remove(watch_);
        watch_ = 0;
        display_.reset();
    }
}

int EditorSystem::openEditor(int slotIndex, bool silent)
{
    PluginSlot* slot = state_.slots[static_cast<std::size_t>(slotIndex)].get();
    if (slot == nullptr || slot->controller == nullptr)
        return 0;
    if (slot->window.load() != 0) {
        display_->show(slot->window.load(), silent);
        return 1;
    }
    IPlugView* view = slot->controller->createView(Vst::ViewType::kEditor);
    if (view == nullptr)
        return 0;
    ViewRect size;
    if (view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultOk ||
        view->getSize(&size) != kResultOk || !ensureDisplay()) {
        view->release();
        return 0;
    }
    const platform::EditorWindowId window =
        display_->createWindow(platform::utf16ToUtf8(slot->name), size.getWidth(), size.getHeight(), silent);
    if (window == 0) {
        view->release();
        if (open_ == 0)
            editorClosed();
        return 0;
    }
    ++open_;
    {
        std::lock_guard lock(state_.slotsLock);
        slot->window.store(window);
    }
    slot->view = view; // the reference from createView is the slot's
    auto* frame = new Frame(*this, window);
    slot->frame = frame;
    slot->editors = this;
    view->setFrame(frame);
    if (view->attached(reinterpret_cast<void*>(window), kPlatformTypeX11EmbedWindowID) != kResultOk) {
        closeEditor(*slot);
        return 0;
    }
    display_->show(window, silent);
    dispatch();
    return 1;
}

void EditorSystem::dispatch()
{
    if (!display_)
        return;
    for (const platform::EditorWindowEvent& event : display_->takeEvents()) {
        for (auto& slot : state_.slots) {
            if (!slot || slot->window.load() != event.window)
                continue;
            if (event.kind == platform::EditorWindowEvent::Kind::CloseRequested) {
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
        if (!display_)
            return;
    }
}

void closeEditor(PluginSlot& slot)
{
    EditorSystem* editors = slot.editors;
    if (slot.view != nullptr) {
        slot.view->setFrame(nullptr);
        slot.view->removed();
        slot.view->release();
        slot.view = nullptr;
    }
    const unsigned long window = slot.window.exchange(0);
    if (window != 0 && editors != nullptr && editors->display() != nullptr)
        editors->display()->destroyWindow(window);
    if (slot.frame != nullptr) {
        static_cast<Frame*>(slot.frame)->dropRegistrations();
        slot.frame->release();
        slot.frame = nullptr;
    }
    slot.editors = nullptr;
    if (window != 0 && editors != nullptr)
        editors->editorClosed();
}

} // namespace brovane::engine
