#pragma once
// The hosting side of VST 3 on our own: loading a module, the host application object, a memory stream, and the
// event list, parameter changes and bus buffers a process call receives. Everything a process call touches is
// allocated before the first call, so the audio thread never allocates.

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace brovane::engine {

// A loaded module: its library, entered once and left when the last holder lets go.
class VstModule {
  public:
    ~VstModule();
    // The module at `path`: a `.vst3` bundle folder (its Contents/x86_64-linux/<name>.so) or a library file,
    // opened by absolute path. Null and `error` set when it cannot be loaded. One module object per path.
    static std::shared_ptr<VstModule> load(const std::string& path, std::string& error);

    Steinberg::IPluginFactory* factory() const { return m_factory; }

    struct ClassDescription {
        std::array<char, 16> cid{};
        std::string name;
        std::string category;
        std::string subCategories;
    };
    // The factory's classes in factory order, with their subcategories where the factory tells them.
    std::vector<ClassDescription> classes() const;

  private:
    void* m_handle = nullptr;
    Steinberg::IPluginFactory* m_factory = nullptr;
    bool (*exit_)() = nullptr;
};

// True when the class is an audio module with the subcategory "Instrument".
bool isInstrumentClass(const VstModule::ClassDescription& description);

// The host context given to plug-ins; it names itself "My VST3 HostApplication".
Steinberg::Vst::IHostApplication* hostApplication();

// A growable stream in memory (component state handed to the controller).
class MemoryStream : public Steinberg::IBStream {
  public:
    virtual ~MemoryStream() = default;
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return ++m_references; }
    Steinberg::uint32 PLUGIN_API release() override;
    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 count, Steinberg::int32* done) override;
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 count, Steinberg::int32* done) override;
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override;

  private:
    std::atomic<Steinberg::uint32> m_references{1};
    std::vector<char> data_;
    std::size_t position_ = 0;
};

// A fixed-capacity event list. addEvent refuses an event once it is full; callers carry what did not fit.
class EventList : public Steinberg::Vst::IEventList {
  public:
    static constexpr int kCapacity = 256;
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::int32 PLUGIN_API getEventCount() override { return m_count; }
    Steinberg::tresult PLUGIN_API getEvent(Steinberg::int32 index, Steinberg::Vst::Event& e) override;
    Steinberg::tresult PLUGIN_API addEvent(Steinberg::Vst::Event& e) override;

    bool full() const { return m_count >= kCapacity; }
    int room() const { return kCapacity - m_count; }
    void clear() { m_count = 0; }

  private:
    std::array<Steinberg::Vst::Event, kCapacity> m_events{};
    int m_count = 0;
};

class ParameterValueQueue : public Steinberg::Vst::IParamValueQueue {
  public:
    static constexpr int kCapacity = 16;
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return m_id; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return m_count; }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& offset,
                                           Steinberg::Vst::ParamValue& value) override;
    // A full queue keeps its points and takes the newest value into its last point: the parameter ends the block
    // at the value last sent.
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 offset, Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) override;

    void reset(Steinberg::Vst::ParamID id)
    {
        m_id = id;
        m_count = 0;
    }

  private:
    Steinberg::Vst::ParamID m_id = 0;
    std::array<std::pair<Steinberg::int32, Steinberg::Vst::ParamValue>, kCapacity> m_points{};
    int m_count = 0;
};

class ParameterChanges : public Steinberg::Vst::IParameterChanges {
  public:
    static constexpr int kCapacity = 128;
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    Steinberg::int32 PLUGIN_API getParameterCount() override { return m_count; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) override;
    void clear() { m_count = 0; }

  private:
    std::array<ParameterValueQueue, kCapacity> m_queues{};
    int m_count = 0;
};

// The bus buffers of one component for up to `maxFrames` 32-bit frames: every audio bus in and out.
class ProcessBuffers {
  public:
    void prepare(Steinberg::Vst::IComponent& component, int maxFrames);
    Steinberg::Vst::ProcessData data;

  private:
    std::vector<Steinberg::Vst::AudioBusBuffers> m_inputs;
    std::vector<Steinberg::Vst::AudioBusBuffers> m_outputs;
    std::vector<std::vector<float>> m_channels;
    std::vector<float*> m_pointers;
};

} // namespace brovane::engine
