/*
 * Opens plug-in libraries as shared modules, reads the class list from their factories, and
 * implements the host-side objects a plug-in calls back into. A module comes from load, which
 * keeps one live object per library path under a lock; its destructor leaves the library again.
 * The memory stream is reference counted and deletes itself, while the event list, the parameter
 * queues and the host object ignore counting and live as long as their owner. For audio, prepare
 * sizes the bus buffers from the component and points the process data into them, so it has to run
 * before a block is processed.
 */
#include "engine/vst3_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

namespace brovane::engine {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Guards loadedModules. load holds it from the lookup until the new module is stored, so two
// threads asking for one path cannot both enter the library.
std::mutex modulesLock;
// Weak pointers, so the map does not keep a library open. An expired entry stays under its key and
// is overwritten by the next successful load of that path.
std::map<std::string, std::weak_ptr<VstModule>> loadedModules;

bool answers(const TUID iid, const TUID own)
{
    return FUnknownPrivate::iidEqual(iid, own);
}

// For the factory's fixed-size char fields: strnlen stops at the field's end, so a name that fills
// the whole field without a terminating zero is not read past.
std::string fixedText(const char* text, std::size_t size)
{
    return std::string(text, strnlen(text, size));
}

class HostApplication : public IHostApplication {
  public:
    // Hands out the object without counting a reference: addRef and release answer a constant 1,
    // because theHost is a static that no release may delete.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        if (answers(iid, FUnknown::iid) || answers(iid, IHostApplication::iid)) {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    // Widens the ASCII name character by character into the caller's 128-unit UTF-16 buffer; a
    // longer name must still leave room for the zero written after the loop.
    tresult PLUGIN_API getName(String128 name) override
    {
        const char* own = "My VST3 HostApplication";
        std::size_t i = 0;
        for (; own[i] != 0; ++i)
            name[i] = static_cast<char16>(own[i]);
        name[i] = 0;
        return kResultOk;
    }
    // Plug-ins cannot get message or attribute objects from this host; the out pointer is cleared
    // so that a caller who ignores the result does not use a stale one.
    tresult PLUGIN_API createInstance(TUID, TUID, void** obj) override
    {
        if (obj != nullptr)
            *obj = nullptr;
        return kNotImplemented;
    }
};

HostApplication theHost;

} // namespace

// ModuleExit lies inside the library, so it has to run before dlclose unmaps it. exit_ is set only
// after ModuleEntry succeeded, so a module whose entry failed is closed without being exited.
VstModule::~VstModule()
{
    if (exit_ != nullptr)
        exit_();
    if (m_handle != nullptr)
        ::dlclose(m_handle);
}

std::shared_ptr<VstModule> VstModule::load(const std::string& path, std::string& error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (path.empty() || !fs::exists(path, ec)) {
        error = "shtegu nuk ekziston: " + path;
        return nullptr;
    }
    // Always by absolute path: a bare name would make the loader search the library path.
    fs::path library = fs::absolute(path, ec).lexically_normal();
    // A bundle folder is mapped to the library inside it: /p/Foo.vst3 becomes
    // /p/Foo.vst3/Contents/x86_64-linux/Foo.so.
    if (fs::is_directory(library, ec)) {
        // A trailing slash survives normalising and leaves the file name empty, as in
        // /p/Foo.vst3/; the stem then comes from the parent path, which is the bundle folder
        // itself.
        const std::string stem =
            library.filename().empty() ? library.parent_path().stem().string() : library.stem().string();
        library = library / "Contents" / "x86_64-linux" / (stem + ".so");
        if (!fs::is_regular_file(library, ec)) {
            error = "paketa s'ka bibliotekën " + library.string();
            return nullptr;
        }
    }
    const std::string key = library.string();
    std::lock_guard lock(modulesLock);
    // A module still held elsewhere is shared, so ModuleEntry is not called a second time for it.
    if (auto held = loadedModules[key].lock())
        return held;

    auto module = std::shared_ptr<VstModule>(new VstModule);
    // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a later call;
    // RTLD_LOCAL keeps one plug-in's symbols from serving libraries loaded after it.
    module->m_handle = ::dlopen(key.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module->m_handle == nullptr) {
        const char* text = ::dlerror();
        error = text != nullptr ? text : "dlopen dështoi";
        return nullptr;
    }
    using Entry = bool (*)(void*);
    using GetFactory = IPluginFactory* (*)();
    auto entry = reinterpret_cast<Entry>(::dlsym(module->m_handle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<GetFactory>(::dlsym(module->m_handle, "GetPluginFactory"));
    auto exit = reinterpret_cast<bool (*)()>(::dlsym(module->m_handle, "ModuleExit"));
    // From here on an early return drops the last reference, and the destructor closes the
    // library.
    if (entry == nullptr || getFactory == nullptr || exit == nullptr) {
        error = "moduli s'ka pikat e hyrjes ModuleEntry, GetPluginFactory dhe ModuleExit";
        return nullptr;
    }
    if (!entry(module->m_handle)) {
        error = "ModuleEntry dështoi";
        return nullptr;
    }
    // Set before the factory is asked for: if that yields null, the destructor still balances the
    // successful ModuleEntry with ModuleExit.
    module->exit_ = exit;
    module->m_factory = getFactory();
    if (module->m_factory == nullptr) {
        error = "GetPluginFactory nuk dha fabrikë";
        return nullptr;
    }
    loadedModules[key] = module;
    return module;
}

std::vector<VstModule::ClassDescription> VstModule::classes() const
{
    std::vector<ClassDescription> list;
    IPluginFactory2* factory2 = nullptr;
    // An older factory may not offer IPluginFactory2. The basic class record then serves instead,
    // and subCategories stays empty. The reference gained here is released after the loop.
    if (m_factory->queryInterface(IPluginFactory2::iid, reinterpret_cast<void**>(&factory2)) != kResultOk)
        factory2 = nullptr;
    const int32 count = m_factory->countClasses();
    for (int32 i = 0; i < count; ++i) {
        ClassDescription description;
        PClassInfo2 info2;
        PClassInfo info;
        if (factory2 != nullptr && factory2->getClassInfo2(i, &info2) == kResultOk) {
            std::memcpy(description.cid.data(), info2.cid, 16);
            description.name = fixedText(info2.name, sizeof info2.name);
            description.category = fixedText(info2.category, sizeof info2.category);
            description.subCategories = fixedText(info2.subCategories, sizeof info2.subCategories);
        }
        else if (m_factory->getClassInfo(i, &info) == kResultOk) {
            std::memcpy(description.cid.data(), info.cid, 16);
            description.name = fixedText(info.name, sizeof info.name);
            description.category = fixedText(info.category, sizeof info.category);
        }
        else {
            // A class the factory will not describe is left out, so a position in the list can
            // differ from the factory's own index; identify a class by its cid.
            continue;
        }
        list.push_back(std::move(description));
    }
    if (factory2 != nullptr)
        factory2->release();
    return list;
}

// Compares whole parts between the bars, not substrings. For "Fx|Instrument" the first pass takes
// "Fx" up to the bar at 2, the second starts at 3, finds no further bar and matches "Instrument".
bool isInstrumentClass(const VstModule::ClassDescription& description)
{
    if (description.category != kVstAudioEffectClass)
        return false;
    std::size_t from = 0;
    for (;;) {
        const std::size_t bar = description.subCategories.find('|', from);
        if (description.subCategories.substr(from, bar == std::string::npos ? std::string::npos : bar - from) ==
            "Instrument")
            return true;
        if (bar == std::string::npos)
            return false;
        from = bar + 1;
    }
}

IHostApplication* hostApplication()
{
    return &theHost;
}

tresult PLUGIN_API MemoryStream::queryInterface(const TUID iid, void** obj)
{
    if (answers(iid, FUnknown::iid) || answers(iid, IBStream::iid)) {
        addRef();
        *obj = this;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

// The count starts at 1 for the creator, so a stream must be made with new. The count is copied to
// a local because the member is gone after the delete.
uint32 PLUGIN_API MemoryStream::release()
{
    const uint32 left = --m_references;
    if (left == 0)
        delete this;
    return left;
}

// Reads what is left and still answers kResultOk: with 10 bytes held, position 8 and count 4, two
// bytes are copied and done is 2. At or past the end done is 0, so callers must look at done to
// notice a short read.
tresult PLUGIN_API MemoryStream::read(void* buffer, int32 count, int32* done)
{
    const std::size_t n =
        count <= 0 ? 0 : std::min(static_cast<std::size_t>(count), data_.size() - std::min(position_, data_.size()));
    if (n > 0)
        std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    if (done != nullptr)
        *done = static_cast<int32>(n);
    return kResultOk;
}

// Overwrites in place and grows the data only when needed: 4 bytes written at position 8 of 10
// make it 12 long. If a seek went past the end, the resize fills the gap with zeros.
tresult PLUGIN_API MemoryStream::write(void* buffer, int32 count, int32* done)
{
    if (count < 0 || (count > 0 && buffer == nullptr))
        return kInvalidArgument;
    const std::size_t n = static_cast<std::size_t>(count);
    if (position_ + n > data_.size())
        data_.resize(position_ + n);
    if (n > 0)
        std::memcpy(data_.data() + position_, buffer, n);
    position_ += n;
    if (done != nullptr)
        *done = count;
    return kResultOk;
}

// A target past the end is accepted, and the data grows only with a later write. A negative target
// or an unknown mode leaves the position as it was.
tresult PLUGIN_API MemoryStream::seek(int64 pos, int32 mode, int64* result)
{
    int64 base = 0;
    if (mode == kIBSeekCur)
        base = static_cast<int64>(position_);
    else if (mode == kIBSeekEnd)
        base = static_cast<int64>(data_.size());
    else if (mode != kIBSeekSet)
        return kInvalidArgument;
    const int64 target = base + pos;
    if (target < 0)
        return kResultFalse;
    position_ = static_cast<std::size_t>(target);
    if (result != nullptr)
        *result = target;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell(int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = static_cast<int64>(position_);
    return kResultOk;
}

// No reference is counted: the list belongs to whoever declared it, and a plug-in must not keep
// the pointer beyond that owner's lifetime.
tresult PLUGIN_API EventList::queryInterface(const TUID iid, void** obj)
{
    if (answers(iid, FUnknown::iid) || answers(iid, IEventList::iid)) {
        *obj = this;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API EventList::getEvent(int32 index, Event& e)
{
    if (index < 0 || index >= m_count)
        return kInvalidArgument;
    e = m_events[static_cast<std::size_t>(index)];
    return kResultOk;
}

tresult PLUGIN_API EventList::addEvent(Event& e)
{
    if (full())
        return kOutOfMemory;
    m_events[static_cast<std::size_t>(m_count++)] = e;
    return kResultOk;
}

tresult PLUGIN_API ParameterValueQueue::queryInterface(const TUID iid, void** obj)
{
    if (answers(iid, FUnknown::iid) || answers(iid, IParamValueQueue::iid)) {
        *obj = this;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API ParameterValueQueue::getPoint(int32 index, int32& offset, ParamValue& value)
{
    if (index < 0 || index >= m_count)
        return kInvalidArgument;
    offset = m_points[static_cast<std::size_t>(index)].first;
    value = m_points[static_cast<std::size_t>(index)].second;
    return kResultOk;
}

// Points are appended as they come, without sorting by offset. When all 16 places are taken, a
// further point at offset 200 replaces the value at index 15 but not its offset, so its own timing
// is lost.
tresult PLUGIN_API ParameterValueQueue::addPoint(int32 offset, ParamValue value, int32& index)
{
    if (m_count == kCapacity) {
        m_points[kCapacity - 1].second = value;
        index = kCapacity - 1;
        return kResultOk;
    }
    m_points[static_cast<std::size_t>(m_count)] = {offset, value};
    index = m_count++;
    return kResultOk;
}

tresult PLUGIN_API ParameterChanges::queryInterface(const TUID iid, void** obj)
{
    if (answers(iid, FUnknown::iid) || answers(iid, IParameterChanges::iid)) {
        *obj = this;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index)
{
    return index >= 0 && index < m_count ? &m_queues[static_cast<std::size_t>(index)] : nullptr;
}

// Looks the id up first, so a parameter has one queue per block however often it is added. Null
// when all 128 queues are taken by other ids, and index is then left unset.
IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const ParamID& id, int32& index)
{
    for (int i = 0; i < m_count; ++i) {
        if (m_queues[static_cast<std::size_t>(i)].getParameterId() == id) {
            index = i;
            return &m_queues[static_cast<std::size_t>(i)];
        }
    }
    if (m_count == kCapacity)
        return nullptr;
    // clear on the changes only zeroes the count, so a reused queue still holds an earlier block's
    // points until this reset.
    m_queues[static_cast<std::size_t>(m_count)].reset(id);
    index = m_count;
    return &m_queues[static_cast<std::size_t>(m_count++)];
}

// Allocates, so it belongs outside the audio thread, and has to run again when the component's bus
// layout changes. Inputs come first, then outputs, in one flat run of channels: one stereo input
// and two stereo outputs give 6 channels, with the buses starting at 0, 2 and 4.
void ProcessBuffers::prepare(IComponent& component, int maxFrames)
{
    const int32 ins = std::max<int32>(component.getBusCount(kAudio, kInput), 0);
    const int32 outs = std::max<int32>(component.getBusCount(kAudio, kOutput), 0);
    m_inputs.assign(static_cast<std::size_t>(ins), AudioBusBuffers());
    m_outputs.assign(static_cast<std::size_t>(outs), AudioBusBuffers());
    std::vector<int32> counts;
    for (int32 i = 0; i < ins + outs; ++i) {
        BusInfo info{};
        const bool input = i < ins;
        const tresult got = component.getBusInfo(kAudio, input ? kInput : kOutput, input ? i : i - ins, info);
        // A bus that cannot be described keeps its place with zero channels, so the indices of the
        // later buses still match the component's.
        counts.push_back(got == kResultOk ? std::max<int32>(info.channelCount, 0) : 0);
    }
    std::size_t total = 0;
    for (int32 c : counts)
        total += static_cast<std::size_t>(c);
    m_channels.assign(total, std::vector<float>(static_cast<std::size_t>(maxFrames), 0.0f));
    // Both vectors get their final size before any address into them is taken; resizing either one
    // afterwards would leave the buses with dangling pointers.
    m_pointers.resize(total);
    std::size_t next = 0;
    for (int32 i = 0; i < ins + outs; ++i) {
        AudioBusBuffers& bus =
            i < ins ? m_inputs[static_cast<std::size_t>(i)] : m_outputs[static_cast<std::size_t>(i - ins)];
        bus.numChannels = counts[static_cast<std::size_t>(i)];
        // The input channels are filled with zeros, so every bit of their silence mask is set;
        // outputs start unflagged.
        bus.silenceFlags = i < ins ? ~uint64(0) : 0;
        bus.channelBuffers32 = m_pointers.data() + next;
        for (int32 c = 0; c < bus.numChannels; ++c, ++next)
            m_pointers[next] = m_channels[next].data();
    }
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    // The length of a block has to be filled in before processing it and must not exceed
    // maxFrames, the length of each channel buffer.
    data.numSamples = 0;
    data.numInputs = ins;
    data.numOutputs = outs;
    data.inputs = m_inputs.empty() ? nullptr : m_inputs.data();
    data.outputs = m_outputs.empty() ? nullptr : m_outputs.data();
}

} // namespace brovane::engine
