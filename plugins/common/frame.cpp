/*
 * Answers a VST 3 host's calls: the factory matches a class id against the module's table, creates
 * the object and passes back the interface asked for. The plug-in object and its view count
 * references from 1 and delete themselves when the count reaches 0, while the factory is not
 * counted. A view takes a reference on its plug-in object when built and gives it back in its
 * destructor. Its X11 connection and window exist from a successful attached until removed, the
 * next attached that passes its argument checks, or the destructor, all of which go through
 * closeWindow.
 */
#include "plugins/common/frame.h"

#include <cstring>

#include <X11/Xlib.h>

namespace brovane::plugins::common {

using namespace Steinberg;

namespace {

bool same(const TUID a, const TUID b)
{
    return FUnknownPrivate::iidEqual(a, b);
}

// The common end of the three queryInterface methods. `interface` is already a bare address, so
// the object to count comes separately as `counted`. The caller owns the reference added here; on
// a miss it gets a null pointer and no reference.
tresult found(void** obj, void* interface, FUnknown* counted)
{
    *obj = interface;
    if (interface == nullptr)
        return kNoInterface;
    counted->addRef();
    return kResultOk;
}

// Drops one reference; the last one destroys the object.
template <typename Object> uint32 releaseReference(Object* object, std::atomic<uint32>& references)
{
    // The decision rests on the value fetch_sub returns, not on a second load, so with two threads
    // releasing at once just one sees 0. `left` is a local copy because `references` lies inside
    // the object and is gone after the delete.
    const uint32 left = references.fetch_sub(1) - 1;
    if (left == 0)
        delete object;
    return left;
}

} // namespace

// What both class records hold.
template <typename Info> void fillClassInfo(const PluginClass& entry, Info& info)
{
    // An id is raw bytes and may contain zeros, so it is copied whole rather than as text.
    std::memcpy(info.cid, entry.cid, sizeof(TUID));
    info.cardinality = PClassInfo::kManyInstances;
    copyText(kVstAudioEffectClass, info.category);
    copyText(entry.name, info.name);
}

void copyText(const char* from, char* field, std::size_t size)
{
    std::size_t i = 0;
    for (; i < size && from[i] != 0; ++i)
        field[i] = from[i];
    // With "OK" in a field of 8, i stops at 2 and six zeros follow. When the text takes the whole
    // field, size - i is 0 and nothing is written here.
    std::memset(field + i, 0, size - i);
}

void copyText(const char* from, Vst::String128 field)
{
    int i = 0;
    // Going through unsigned char keeps a byte such as 0xE9 at 0x00E9; a signed char would be
    // extended to 0xFFE9. The limit of 127 leaves the last of the 128 units for the zero, and
    // units after that zero keep their old contents.
    for (; i < 127 && from[i] != 0; ++i)
        field[i] = static_cast<char16>(static_cast<unsigned char>(from[i]));
    field[i] = 0;
}

tresult PLUGIN_API Factory::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    void* interface = nullptr;
    // IPluginFactory2 derives from the other two in a single line, so one pointer serves all three
    // ids.
    if (same(iid, FUnknown::iid) || same(iid, IPluginFactory::iid) || same(iid, IPluginFactory2::iid))
        interface = static_cast<IPluginFactory2*>(this);
    return found(obj, interface, this);
}

tresult PLUGIN_API Factory::getFactoryInfo(PFactoryInfo* info)
{
    if (info == nullptr)
        return kInvalidArgument;
    copyText(m_module.vendor, info->vendor);
    copyText(m_module.url, info->url);
    copyText(m_module.email, info->email);
    info->flags = PFactoryInfo::kUnicode;
    return kResultOk;
}

int32 PLUGIN_API Factory::countClasses()
{
    return static_cast<int32>(m_module.classes.size());
}

// Gives a pointer into the module's own table, not a copy, or null for an index outside 0 to size
// - 1. Both class info methods turn that null into kInvalidArgument.
const PluginClass* Factory::classAt(int32 index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_module.classes.size())
        return nullptr;
    return &m_module.classes[static_cast<std::size_t>(index)];
}

tresult PLUGIN_API Factory::getClassInfo(int32 index, PClassInfo* info)
{
    const PluginClass* entry = classAt(index);
    if (entry == nullptr || info == nullptr)
        return kInvalidArgument;
    fillClassInfo(*entry, *info);
    return kResultOk;
}

tresult PLUGIN_API Factory::getClassInfo2(int32 index, PClassInfo2* info)
{
    const PluginClass* entry = classAt(index);
    if (entry == nullptr || info == nullptr)
        return kInvalidArgument;
    // Fills the fields both record types share; what follows exists in PClassInfo2 alone or comes
    // from the module.
    fillClassInfo(*entry, *info);
    info->classFlags = 0;
    copyText(entry->subCategories, info->subCategories);
    copyText(m_module.vendor, info->vendor);
    copyText("1.0.0", info->version);
    copyText(sdkVersionText, info->sdkVersion);
    return kResultOk;
}

tresult PLUGIN_API Factory::createInstance(FIDString cid, FIDString iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    *obj = nullptr;
    // *obj is cleared before this check, so a refusal here or an unknown class id leaves the host
    // with null and not a stale pointer.
    if (cid == nullptr || iid == nullptr)
        return kInvalidArgument;
    for (const PluginClass& entry : m_module.classes) {
        // `cid` and `iid` are typed as strings but hold raw 16-byte ids, so they are compared as
        // ids. The first matching entry decides; a later entry with the same id is not reached.
        if (!same(entry.cid, cid))
            continue;
        FUnknown* object = entry.create();
        if (object == nullptr)
            return kOutOfMemory;
        // The object's own reference goes: an object without the interface asked for is destroyed at once.
        const tresult result = object->queryInterface(iid, obj);
        // On success the count goes from 1 at creation to 2 in queryInterface and back to 1 here,
        // and that one belongs to the host.
        object->release();
        return result;
    }
    return kNoInterface;
}

tresult PLUGIN_API PluginObject::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    void* interface = nullptr;
    // FUnknown and IPluginBase are bases of both IComponent and IEditController. Going through
    // IComponent each time gives the same FUnknown address for one object, which hosts may compare
    // for identity. The casts matter: each base has its own address inside the object, and a void*
    // cannot be adjusted later.
    if (same(iid, FUnknown::iid) || same(iid, IPluginBase::iid) || same(iid, Vst::IComponent::iid))
        interface = static_cast<Vst::IComponent*>(this);
    else if (same(iid, Vst::IAudioProcessor::iid))
        interface = static_cast<Vst::IAudioProcessor*>(this);
    else if (same(iid, Vst::IEditController::iid))
        interface = static_cast<Vst::IEditController*>(this);
    else if (same(iid, Vst::IMidiMapping::iid))
        interface = static_cast<Vst::IMidiMapping*>(this);
    // unknown() picks the IComponent path, since a plain conversion of `this` to FUnknown would be
    // ambiguous with four bases.
    return found(obj, interface, unknown());
}

uint32 PLUGIN_API PluginObject::addRef()
{
    return m_references.fetch_add(1) + 1;
}

uint32 PLUGIN_API PluginObject::release()
{
    return releaseReference(this, m_references);
}

View::View(FUnknown* owner, int width, int height) : m_owner(owner), m_width(width), m_height(height)
{
    m_owner->addRef();
}

View::~View()
{
    closeWindow();
    if (m_frame != nullptr)
        m_frame->release();
    // Released last, because this may destroy the plug-in object.
    m_owner->release();
}

tresult PLUGIN_API View::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    void* interface = nullptr;
    if (same(iid, FUnknown::iid) || same(iid, IPlugView::iid))
        interface = static_cast<IPlugView*>(this);
    return found(obj, interface, this);
}

uint32 PLUGIN_API View::addRef()
{
    return m_references.fetch_add(1) + 1;
}

uint32 PLUGIN_API View::release()
{
    return releaseReference(this, m_references);
}

tresult PLUGIN_API View::isPlatformTypeSupported(FIDString type)
{
    return type != nullptr && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API View::attached(void* parent, FIDString type)
{
    if (isPlatformTypeSupported(type) != kResultTrue || parent == nullptr)
        return kResultFalse;
    // A second attach without removed in between first closes the old window and connection, which
    // would otherwise be lost when the members are overwritten.
    closeWindow();
    // The view opens a connection of its own to the default display. The members are set after
    // everything is created, so a failed open leaves the view detached.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return kResultFalse;
    // For this platform type `parent` is the X window id itself carried in a pointer, not an
    // address to read from. The two zeros after the size are the border's width and colour.
    const Window window =
        XCreateSimpleWindow(display, reinterpret_cast<Window>(parent), 0, 0, static_cast<unsigned>(m_width),
                            static_cast<unsigned>(m_height), 0, 0, 0x20242c);
    XMapWindow(display, window);
    // Xlib buffers requests; without the flush the window could stay unseen until some later call
    // sends them.
    XFlush(display);
    m_display = display;
    m_window = window;
    return kResultOk;
}

tresult PLUGIN_API View::removed()
{
    closeWindow();
    return kResultOk;
}

tresult PLUGIN_API View::getSize(ViewRect* size)
{
    if (size == nullptr)
        return kInvalidArgument;
    *size = ViewRect(0, 0, m_width, m_height);
    return kResultOk;
}

tresult PLUGIN_API View::setFrame(IPlugFrame* frame)
{
    // The new frame is counted before the old one is released. If the host sets the same frame
    // again and ours is its last reference, the count goes 1, 2, 1 instead of touching 0. Null
    // just drops the frame.
    if (frame != nullptr)
        frame->addRef();
    if (m_frame != nullptr)
        m_frame->release();
    m_frame = frame;
    return kResultOk;
}

void View::closeWindow()
{
    // m_display tells whether a window is open, so calling this twice, as removed followed by the
    // destructor does, has no further effect.
    if (m_display == nullptr)
        return;
    auto* display = static_cast<Display*>(m_display);
    XDestroyWindow(display, m_window);
    XCloseDisplay(display);
    m_display = nullptr;
    m_window = 0;
}

int32 PLUGIN_API Instrument::getBusCount(Vst::MediaType type, Vst::BusDirection dir)
{
    return (type == Vst::kAudio && dir == Vst::kOutput) || (type == Vst::kEvent && dir == Vst::kInput) ? 1 : 0;
}

tresult PLUGIN_API Instrument::getBusInfo(Vst::MediaType type, Vst::BusDirection dir, int32 index, Vst::BusInfo& bus)
{
    // The qualified call bypasses virtual dispatch, so this check follows the two buses described
    // here even if a derived class overrides getBusCount.
    if (index != 0 || Instrument::getBusCount(type, dir) != 1)
        return kInvalidArgument;
    bus.mediaType = type;
    bus.direction = dir;
    // 16 MIDI channels for the event bus, left and right for the audio bus.
    bus.channelCount = type == Vst::kEvent ? 16 : 2;
    copyText(type == Vst::kEvent ? "MIDI" : "Stereo", bus.name);
    bus.busType = Vst::kMain;
    bus.flags = Vst::BusInfo::kDefaultActive;
    return kResultOk;
}

tresult PLUGIN_API Instrument::setBusArrangements(Vst::SpeakerArrangement*, int32 numIns,
                                                  Vst::SpeakerArrangement* outputs, int32 numOuts)
{
    return numIns == 0 && numOuts == 1 && outputs != nullptr && outputs[0] == Vst::SpeakerArr::kStereo ? kResultTrue
                                                                                                       : kResultFalse;
}

tresult PLUGIN_API Instrument::getBusArrangement(Vst::BusDirection dir, int32 index,
                                                 Vst::SpeakerArrangement& arrangement)
{
    if (dir != Vst::kOutput || index != 0)
        return kInvalidArgument;
    arrangement = Vst::SpeakerArr::kStereo;
    return kResultOk;
}

tresult PLUGIN_API Instrument::canProcessSampleSize(int32 size)
{
    return size == Vst::kSample32 ? kResultTrue : kResultFalse;
}

bool isEditorViewName(FIDString name)
{
    return name != nullptr && std::strcmp(name, Vst::ViewType::kEditor) == 0;
}

} // namespace brovane::plugins::common
