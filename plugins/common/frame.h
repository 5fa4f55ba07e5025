#pragma once
// What both plug-in modules are built on: the class factory over a table of classes, the plug-in object that
// serves the component, processor, controller and MIDI mapping interfaces with one reference count, the instrument
// that both modules' objects are, the fixed-size editor view, and the copies of 8-bit text into the interfaces'
// text fields.

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"

#include <atomic>
#include <cstddef>
#include <span>

namespace brovane::plugins::common {

using Steinberg::FUnknown;
using Steinberg::tresult;
using Steinberg::uint32;

// Copies up to the first zero or until the field is full; the rest of the field is zeroed.
void copyText(const char* from, char* field, std::size_t size);
template <std::size_t N> void copyText(const char* from, char (&field)[N])
{
    copyText(from, field, N);
}
// Widens character by character, at most 127 of them; the field always ends in a zero.
void copyText(const char* from, Steinberg::Vst::String128 field);

// A class the factory makes. `create` returns the new object's FUnknown with one reference, or null.
struct PluginClass {
    Steinberg::TUID cid;
    const char* name;
    const char* subCategories;
    FUnknown* (*create)();
};

// The SDK version both modules name in their class records. The interface headers they are built on are of an
// earlier 3.7 release; the interfaces the modules use are the same in both.
inline constexpr const char* sdkVersionText = "VST 3.8.1";

struct ModuleDescription {
    const char* vendor;
    const char* url;
    const char* email;
    std::span<const PluginClass> classes;
};

// IPluginFactory2 over the module's classes. A static object: addRef and release give 1 and it never goes.
class Factory : public Steinberg::IPluginFactory2 {
  public:
    explicit Factory(const ModuleDescription& module) : m_module(module) {}
    virtual ~Factory() = default;

    tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API getFactoryInfo(Steinberg::PFactoryInfo* info) override;
    Steinberg::int32 PLUGIN_API countClasses() override;
    tresult PLUGIN_API getClassInfo(Steinberg::int32 index, Steinberg::PClassInfo* info) override;
    tresult PLUGIN_API createInstance(Steinberg::FIDString cid, Steinberg::FIDString iid, void** obj) override;
    tresult PLUGIN_API getClassInfo2(Steinberg::int32 index, Steinberg::PClassInfo2* info) override;

  private:
    const PluginClass* classAt(Steinberg::int32 index) const;
    const ModuleDescription& m_module;
};

// The module's factory, defined by each module; GetPluginFactory hands it out.
Factory& moduleFactory();

// One plug-in object with four bases and one count (1 when made). The controller is the component itself, so a
// host finds it through queryInterface.
class PluginObject : public Steinberg::Vst::IComponent,
                     public Steinberg::Vst::IAudioProcessor,
                     public Steinberg::Vst::IEditController,
                     public Steinberg::Vst::IMidiMapping {
  public:
    virtual ~PluginObject() = default;

    tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override;
    uint32 PLUGIN_API release() override;

    FUnknown* unknown() { return static_cast<Steinberg::Vst::IComponent*>(this); }
    uint32 referenceCount() const { return m_references.load(); }

  private:
    std::atomic<uint32> m_references{1};
};

// The editor view: a fixed-size child window of the host's X11 window. It keeps its plug-in object alive, and
// keeps the host's frame, whose run loop drives the editor's timer.
class View : public Steinberg::IPlugView {
  public:
    View(FUnknown* owner, int width, int height);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override;
    uint32 PLUGIN_API release() override;
    tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    tresult PLUGIN_API removed() override;
    tresult PLUGIN_API onWheel(float) override { return Steinberg::kResultFalse; }
    tresult PLUGIN_API onKeyDown(Steinberg::char16, Steinberg::int16, Steinberg::int16) override
    {
        return Steinberg::kResultFalse;
    }
    tresult PLUGIN_API onKeyUp(Steinberg::char16, Steinberg::int16, Steinberg::int16) override
    {
        return Steinberg::kResultFalse;
    }
    tresult PLUGIN_API getSize(Steinberg::ViewRect* size) override;
    tresult PLUGIN_API onSize(Steinberg::ViewRect*) override { return Steinberg::kResultOk; }
    tresult PLUGIN_API onFocus(Steinberg::TBool) override { return Steinberg::kResultOk; }
    tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;
    tresult PLUGIN_API canResize() override { return Steinberg::kResultFalse; }
    tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect*) override { return Steinberg::kResultFalse; }

    FUnknown* owner() const { return m_owner; }
    Steinberg::IPlugFrame* frame() const { return m_frame; }
    // The module's window while attached, else 0.
    unsigned long window() const { return m_window; }

  private:
    void closeWindow();

    FUnknown* m_owner;
    std::atomic<uint32> m_references{1};
    int m_width;
    int m_height;
    Steinberg::IPlugFrame* m_frame = nullptr;
    void* m_display = nullptr;
    unsigned long m_window = 0;
};

// The plug-in object of both instruments, with what they have alike: one MIDI input bus of 16 channels and one
// stereo output, nothing else; no separate controller class, no routing, every I/O mode and bus switch taken;
// 32-bit samples only; no component state for the controller; parameters whose plain values are their normalized
// ones and no parsing of typed values; the component handler not kept. The rest is each instrument's own.
class Instrument : public PluginObject {
  public:
    // IComponent.
    tresult PLUGIN_API getControllerClassId(Steinberg::TUID) override { return Steinberg::kResultFalse; }
    tresult PLUGIN_API setIoMode(Steinberg::Vst::IoMode) override { return Steinberg::kResultOk; }
    Steinberg::int32 PLUGIN_API getBusCount(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir) override;
    tresult PLUGIN_API getBusInfo(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                  Steinberg::int32 index, Steinberg::Vst::BusInfo& bus) override;
    tresult PLUGIN_API getRoutingInfo(Steinberg::Vst::RoutingInfo&, Steinberg::Vst::RoutingInfo&) override
    {
        return Steinberg::kResultFalse;
    }
    tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType, Steinberg::Vst::BusDirection, Steinberg::int32,
                                   Steinberg::TBool) override
    {
        return Steinberg::kResultOk;
    }

    // IAudioProcessor. True only for no inputs and one stereo output.
    tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                                          Steinberg::Vst::SpeakerArrangement* outputs,
                                          Steinberg::int32 numOuts) override;
    tresult PLUGIN_API getBusArrangement(Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                         Steinberg::Vst::SpeakerArrangement& arrangement) override;
    tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 size) override;

    // IEditController.
    tresult PLUGIN_API setComponentState(Steinberg::IBStream*) override { return Steinberg::kResultOk; }
    tresult PLUGIN_API getParamValueByString(Steinberg::Vst::ParamID, Steinberg::Vst::TChar*,
                                             Steinberg::Vst::ParamValue&) override
    {
        return Steinberg::kResultFalse;
    }
    Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain(Steinberg::Vst::ParamID,
                                                                 Steinberg::Vst::ParamValue value) override
    {
        return value;
    }
    Steinberg::Vst::ParamValue PLUGIN_API plainParamToNormalized(Steinberg::Vst::ParamID,
                                                                 Steinberg::Vst::ParamValue value) override
    {
        return value;
    }
    tresult PLUGIN_API setComponentHandler(Steinberg::Vst::IComponentHandler*) override { return Steinberg::kResultOk; }
};

// "editor" exactly, terminating zero included.
bool isEditorViewName(Steinberg::FIDString name);

} // namespace brovane::plugins::common
