#pragma once
// Brovane Synth as a VST 3 instrument: one MIDI input bus of 16 channels, one stereo output, 235 parameters with
// the MIDI controller mapping onto them, the state as text, and the editor view. The sound is the engine's Synth.

#include "plugins/common/frame.h"
#include "plugins/synth/presets.h"
#include "plugins/synth/voice_engine.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace brovane::plugins::synth::vst {

using Steinberg::tresult;
using Steinberg::Vst::ParamID;

// 14 parameters of each channel, the 11 global ones, then the modulation wheel and channel pressure of each channel.
inline constexpr int parameterCount = 267;
// A state text longer than this is cut after the piece of the stream that reaches it.
inline constexpr std::size_t maxStateBytes = 1048576;

// The parameter at `index` in the host's list: id, title, step count, default and flags.
Steinberg::Vst::ParameterInfo parameterInfo(int index);

// A note the editor's keyboard or pads played, for the audio thread.
struct EditorEvent {
    std::int32_t kind = 0; // 1 note on, else note off
    std::int32_t channel = 0;
    std::int32_t note = 0;
    std::int32_t velocity = 0;
};

class Synth : public common::Instrument, public synth::Synth {
  public:
    Synth() = default;
    ~Synth() override;

    // IPluginBase, for the component and the controller alike.
    tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    tresult PLUGIN_API terminate() override;

    // IComponent.
    tresult PLUGIN_API setActive(Steinberg::TBool state) override;
    // The component's and the controller's state are one text.
    tresult PLUGIN_API setState(Steinberg::IBStream* stream) override;
    tresult PLUGIN_API getState(Steinberg::IBStream* stream) override;

    // IAudioProcessor.
    Steinberg::uint32 PLUGIN_API getLatencySamples() override { return 0; }
    tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;
    tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
    Steinberg::uint32 PLUGIN_API getTailSamples() override { return Steinberg::Vst::kInfiniteTail; }

    // IEditController.
    Steinberg::int32 PLUGIN_API getParameterCount() override { return parameterCount; }
    tresult PLUGIN_API getParameterInfo(Steinberg::int32 index, Steinberg::Vst::ParameterInfo& info) override;
    tresult PLUGIN_API getParamStringByValue(ParamID id, Steinberg::Vst::ParamValue value,
                                             Steinberg::Vst::String128 text) override;
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(ParamID id) override;
    tresult PLUGIN_API setParamNormalized(ParamID id, Steinberg::Vst::ParamValue value) override;
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;

    // IMidiMapping.
    tresult PLUGIN_API getMidiControllerAssignment(Steinberg::int32 busIndex, Steinberg::int16 channel,
                                                   Steinberg::Vst::CtrlNumber controller, ParamID& id) override;

    // The editor's side of the note ring: false when it has no room. A note-on is taken only while room remains
    // for its note-off and for those of the `otherHeldNotes` notes the editor holds besides; an unread event is
    // never overwritten.
    bool postEditorEvent(const EditorEvent& event, int otherHeldNotes = 0);
    bool isProcessing() const { return processing.load(); }

  protected:
    // Renders the frames between two note events.
    virtual void renderBlockSlice(float* left, float* right, int frames) { renderSlice(left, right, frames); }

  private:
    void takeEditorEvents();

    std::array<EditorEvent, 64> editorEvents{};
    std::atomic<std::uint32_t> editorEventWrite{0};
    std::atomic<std::uint32_t> editorEventRead{0};
    std::atomic<bool> processing{false};
};

// The module's one class.
const common::PluginClass& synthClass();

} // namespace brovane::plugins::synth::vst
