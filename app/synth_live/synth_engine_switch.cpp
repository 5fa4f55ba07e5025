#include "app/synth_live/synth_engine_switch.h"

#include "app/shell/translate.h"
#include "app/synth_engine/controller_response.h"
#include "app/synth_model/set_synth_sounds.h"
#include "platform/wave_out.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace brovane::synth_live {

std::uint32_t chosenOutputDevice(const std::optional<std::string>& saved, const std::vector<std::string>& devices)
{
    if (saved) {
        const auto found = std::find(devices.begin(), devices.end(), *saved);
        if (found != devices.end())
            return static_cast<std::uint32_t>(found - devices.begin());
    }
    return platform::kWaveMapper;
}

SynthEngineSwitch::SynthEngineSwitch(const shell::AppSettings& settings, SynthWindowHooks hooks, AudioDevices audio)
    : settings_(settings), hooks_(std::move(hooks)), audio_(std::move(audio))
{
}

SynthEngineSwitch::~SynthEngineSwitch()
{
    if (loadingListener_ != 0)
        synth_model::synthLibraryLoading().removeListener(loadingListener_);
    *rendering_ = nullptr;
    if (port_)
        port_->close();
}

void SynthEngineSwitch::rebuild() const
{
    if (windowOpen() && hooks_.rebuild)
        hooks_.rebuild();
}

void SynthEngineSwitch::setEngineOn(bool on)
{
    if (on) {
        start();
        return;
    }
    const auto step = [](const std::function<void()>& f) {
        if (f)
            f();
    };
    if (loadingListener_ != 0) {
        synth_model::synthLibraryLoading().removeListener(loadingListener_);
        loadingListener_ = 0;
    }
    step(hooks_.disconnectBridge);
    step(hooks_.stopRecording);
    step(hooks_.cancelPreviewTimer);
    step(hooks_.closeMidiInputs);
    step(hooks_.closeNativeSession);
    *rendering_ = nullptr;
    if (port_) {
        port_->close();
        port_.reset();
    }
    step(hooks_.clearHeldKeys);
    rebuild();
}

void SynthEngineSwitch::start()
{
    synth_model::LoadingFlag& loading = synth_model::synthLibraryLoading();
    if (loading.value()) {
        if (loadingListener_ == 0)
            loadingListener_ = loading.addListener([this](bool stillLoading) {
                if (stillLoading)
                    return;
                synth_model::synthLibraryLoading().removeListener(loadingListener_);
                loadingListener_ = 0;
                if (windowOpen() && !port_)
                    setEngineOn(true);
            });
        return;
    }
    if (port_)
        return;
    std::shared_ptr<devices::AudioOutput> output;
    try {
        const std::uint32_t device = chosenOutputDevice(settings_.getText("audioOut"), audio_.list());
        std::optional<int> dawRate = hooks_.dawSampleRate ? hooks_.dawSampleRate() : std::nullopt;
        const int rate = dawRate ? *dawRate : static_cast<int>(settings_.getInt("sampleRate"));
        auto engine = std::make_unique<synth_engine::SynthEngine>(synth_engine::SoundSourceList{partSlots_}, rate);
        synth_engine::SynthEngine* made = engine.get();

        output = audio_.open(static_cast<int>(settings_.getInt("bitDepth")), device,
                             static_cast<int>(settings_.getInt("bufferFrames")), rate);
        if (!output)
            throw std::runtime_error("no audio output");
        const auto rendering = rendering_;
        const auto otherActive = hooks_.otherRendererActive;
        output->start([rendering, otherActive](std::int16_t* samples, std::size_t count) {
            synth_engine::SynthEngine* e = *rendering;
            if (e && !(otherActive && otherActive()))
                e->render(samples, count);
            else
                std::memset(samples, 0, count * sizeof(std::int16_t));
        });
        *rendering_ = made;
        made->loadGovernorOn = true;
        const shell::Json controllers = settings_.get("synthControllers");
        made->controllerResponse =
            synth_engine::ControllerResponse::fromJson(controllers.is_object() ? controllers : shell::Json::object());
        port_ = std::make_unique<devices::SynthMidiPort>(std::move(engine), output, nullptr, false);

        const int parts = hooks_.partCount ? hooks_.partCount() : 0;
        for (int j = 0; j < parts; ++j) {
            const auto channel = static_cast<std::uint8_t>(partChannel(j));
            port_->send({static_cast<std::uint8_t>(0xC0 | channel), static_cast<std::uint8_t>(j & 0x7F)});
            const int volume = hooks_.partVolume ? hooks_.partVolume(j) : 100;
            const int pan = hooks_.partPan ? hooks_.partPan(j) : 64;
            port_->send({static_cast<std::uint8_t>(0xB0 | channel), 7, static_cast<std::uint8_t>(volume & 0x7F)});
            port_->send({static_cast<std::uint8_t>(0xB0 | channel), 10, static_cast<std::uint8_t>(pan & 0x7F)});
            if (hooks_.pushPartToEngine)
                hooks_.pushPartToEngine(j);
        }
        if (hooks_.pushScaleToEngine)
            hooks_.pushScaleToEngine();
        if (hooks_.pushEffectsToEngine)
            hooks_.pushEffectsToEngine();
        if (hooks_.isoPadsHeld && hooks_.isoPadsHeld() && hooks_.resoundIsoPads)
            hooks_.resoundIsoPads();
        if (hooks_.masterLevel)
            made->masterVolume = hooks_.masterLevel();
        if (hooks_.harmonyVolume)
            made->harmonyLevel = hooks_.harmonyVolume();
        if (hooks_.isoPadVolume)
            made->isoPadLevel = hooks_.isoPadVolume();
        if (hooks_.syncNativeEngine)
            hooks_.syncNativeEngine(settings_.getBool("synthFast"));
        if (hooks_.reopenMidiInputs)
            hooks_.reopenMidiInputs();
        if (hooks_.startBridgeWatcher)
            hooks_.startBridgeWatcher();
        errorText_.reset();
        if (hooks_.requestFocus)
            hooks_.requestFocus();
    }
    catch (const std::exception& e) {
        // Nothing of a failed start keeps running: no engine, no port, no open output.
        *rendering_ = nullptr;
        if (port_) {
            port_->close();
            port_.reset();
        }
        else if (output) {
            output->close();
        }
        errorText_ = shell::translate("VexSynth nuk u ndez: {e}", {{"e", e.what()}});
    }
    rebuild();
}

} // namespace brovane::synth_live
