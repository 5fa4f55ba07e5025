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

namespace {
// How soon the output falls silent once a bridge link or a native session makes the sound.
constexpr auto followInterval = std::chrono::milliseconds(5);
} // namespace

SynthEngineSwitch::SynthEngineSwitch(const shell::AppSettings& settings, SynthWindowHooks hooks, AudioDevices audio,
                                     shell::UiThread* ui)
    : settings_(settings), hooks_(std::move(hooks)), audio_(std::move(audio)), ui_(ui)
{
}

SynthEngineSwitch::~SynthEngineSwitch()
{
    if (loadingListener_ != 0)
        synth_model::synthLibraryLoading().removeListener(loadingListener_);
    stopFollowing();
    silenced_->store(true);
    if (port_)
        port_->close();
}

void SynthEngineSwitch::refreshOtherRenderer()
{
    if (port_)
        silenced_->store(hooks_.otherRendererActive && hooks_.otherRendererActive(), std::memory_order_release);
}

void SynthEngineSwitch::stopFollowing()
{
    if (follow_ != 0 && ui_ != nullptr)
        ui_->cancel(follow_);
    follow_ = 0;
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
    stopFollowing();
    silenced_->store(true);
    if (port_) {
        port_->close();
        port_.reset();
    }
    // The engine is gone: nothing hands in any more.
    if (retired_)
        retired_->drain();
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
    // The engine outlives its output whatever happens: the output may render it on the render thread until closed.
    std::unique_ptr<synth_engine::SynthEngine> engine;
    std::shared_ptr<devices::AudioOutput> output;
    try {
        const std::uint32_t device = chosenOutputDevice(settings_.getText("audioOut"), audio_.list());
        std::optional<int> dawRate = hooks_.dawSampleRate ? hooks_.dawSampleRate() : std::nullopt;
        const int rate = dawRate ? *dawRate : static_cast<int>(settings_.getInt("sampleRate"));
        engine = std::make_unique<synth_engine::SynthEngine>(synth_engine::SoundSourceList{partSlots_}, rate);
        engine->loadGovernorOn = true;
        if (ui_ != nullptr) {
            if (!retired_)
                retired_ = std::make_shared<synth_engine::ZoneRetireRing>();
            engine->retireZonesTo(retired_);
        }
        const shell::Json controllers = settings_.get("synthControllers");
        engine->controllerResponse =
            synth_engine::ControllerResponse::fromJson(controllers.is_object() ? controllers : shell::Json::object());
        auto guard = std::make_shared<synth_model::EngineGuard>(*engine);

        output = audio_.open(static_cast<int>(settings_.getInt("bitDepth")), device,
                             static_cast<int>(settings_.getInt("bufferFrames")), rate);
        if (!output)
            throw std::runtime_error("no audio output");
        silenced_->store(true);
        output->start(devices::guardedEngineRender(guard, silenced_), devices::renderGateOf(guard));
        port_ = std::make_unique<devices::SynthMidiPort>(std::move(engine), output, nullptr, false, guard);
        refreshOtherRenderer();
        if (ui_ != nullptr && follow_ == 0)
            follow_ = ui_->startRepeating(followInterval, [this] {
                refreshOtherRenderer();
                if (retired_)
                    retired_->drain();
            });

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
        changeSettings([this](synth_model::EngineSettings& s) {
            if (hooks_.masterLevel)
                s.masterVolume = hooks_.masterLevel();
            if (hooks_.harmonyVolume)
                s.harmonyLevel = hooks_.harmonyVolume();
            if (hooks_.isoPadVolume)
                s.isoPadLevel = hooks_.isoPadVolume();
        });
        if (hooks_.syncNativeEngine)
            hooks_.syncNativeEngine(settings_.getBool("synthFast"));
        if (hooks_.reopenMidiInputs)
            hooks_.reopenMidiInputs();
        if (hooks_.startBridgeWatcher)
            hooks_.startBridgeWatcher();
        errorText_.reset();
        errorCause_.reset();
        if (hooks_.requestFocus)
            hooks_.requestFocus();
    }
    catch (const std::exception& e) {
        // Nothing of a failed start keeps running: no engine, no port, no open output.
        stopFollowing();
        silenced_->store(true);
        if (port_) {
            port_->close();
            port_.reset();
        }
        else if (output) {
            output->close();
        }
        // An error of the program's own (a zone the outside engine refused) shows in the user's language too.
        errorCause_ = e.what();
        errorText_ = shell::translate(engineFailedText, {{"e", shell::translate(*errorCause_)}});
    }
    rebuild();
}

} // namespace brovane::synth_live
