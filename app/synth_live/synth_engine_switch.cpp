/*
 * Starts and stops the window's SynthEngine together with its audio output. A start waits for the
 * sound library, opens the output, moves the engine into a MIDI port and then replays the window's
 * state into it through optional hooks; a stop shuts the sources that feed the engine before the
 * port. The shared silenced flag lets the output keep running while another renderer makes the
 * sound, and a short timer keeps that flag current and empties the ring of retired zones. A failed
 * start is undone and kept as an error text for the window.
 */
#include "app/synth_live/synth_engine_switch.h"

#include "app/shell/translate.h"
#include "app/synth_engine/controller_response.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/set_synth_sounds.h"
#include "platform/wave_out.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace brovane::synth_live {

std::uint32_t chosenOutputDevice(const std::optional<std::string>& saved, const std::vector<std::string>& devices)
{
    if (saved) {
        // The position in the list is the device number: "B" in {"A", "B"} gives 1. A saved name
        // that is no longer listed falls through to the system's default mapper.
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
    : m_settings(settings), m_hooks(std::move(hooks)), m_audio(std::move(audio)), ui_(ui)
{
}

SynthEngineSwitch::~SynthEngineSwitch()
{
    // The listener captures this, so it must not outlive the object.
    if (m_loadingListener != 0)
        synth_model::synthLibraryLoading().removeListener(m_loadingListener);
    stopFollowing();
    m_silenced->store(true);
    if (port_)
        port_->close();
}

void SynthEngineSwitch::refreshOtherRenderer()
{
    // Without a port the flag stays true, as start and stop leave it. A missing hook counts as no
    // other renderer, so the output is heard.
    if (port_)
        m_silenced->store(m_hooks.otherRendererActive && m_hooks.otherRendererActive(), std::memory_order_release);
}

void SynthEngineSwitch::stopFollowing()
{
    if (m_follow != 0 && ui_ != nullptr)
        ui_->cancel(m_follow);
    // Zero means no timer, which makes a repeated call harmless.
    m_follow = 0;
}

void SynthEngineSwitch::rebuild() const
{
    if (windowOpen() && m_hooks.rebuild)
        m_hooks.rebuild();
}

void SynthEngineSwitch::setEngineOn(bool on)
{
    if (on) {
        start();
        return;
    }
    // Every hook is optional, and calling an empty std::function would throw.
    const auto step = [](const std::function<void()>& f) {
        if (f)
            f();
    };
    // Drops a start still waiting for the library, which would otherwise turn the synth on again
    // after the user's stop.
    if (m_loadingListener != 0) {
        synth_model::synthLibraryLoading().removeListener(m_loadingListener);
        m_loadingListener = 0;
    }
    step(m_hooks.disconnectBridge);
    step(m_hooks.stopRecording);
    step(m_hooks.cancelPreviewTimer);
    step(m_hooks.closeMidiInputs);
    // Has to come before the port closes: the session keeps a reference to the SynthEngine that
    // the port owns, and its close still writes to it.
    step(m_hooks.closeNativeSession);
    stopFollowing();
    m_silenced->store(true);
    if (port_) {
        port_->close();
        port_.reset();
    }
    // The engine is gone: nothing hands in any more.
    if (m_retired)
        m_retired->drain();
    step(m_hooks.clearHeldKeys);
    rebuild();
}

void SynthEngineSwitch::start()
{
    synth_model::LoadingFlag& loading = synth_model::synthLibraryLoading();
    if (loading.value()) {
        // Repeated starts during loading share one listener.
        if (m_loadingListener == 0)
            m_loadingListener = loading.addListener([this](bool stillLoading) {
                if (stillLoading)
                    return;
                synth_model::synthLibraryLoading().removeListener(m_loadingListener);
                m_loadingListener = 0;
                // Things may have changed during the wait: the window may be closed or a port
                // already open.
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
        const std::uint32_t device = chosenOutputDevice(m_settings.getText("audioOut"), m_audio.list());
        // The DAW's rate, when there is one, wins over the saved setting.
        std::optional<int> dawRate = m_hooks.dawSampleRate ? m_hooks.dawSampleRate() : std::nullopt;
        const int rate = dawRate ? *dawRate : static_cast<int>(m_settings.getInt("sampleRate"));
        engine = std::make_unique<synth_engine::SynthEngine>(synth_engine::SoundSourceList{m_partSlots}, rate);
        engine->loadGovernorOn = true;
        // The ring is emptied by the timer below, which needs a UI thread; without one the engine
        // gets no ring. The same ring serves later starts.
        if (ui_ != nullptr) {
            if (!m_retired)
                m_retired = std::make_shared<synth_engine::ZoneRetireRing>();
            engine->retireZonesTo(m_retired);
        }
        const shell::Json controllers = m_settings.get("synthControllers");
        // A setting that is missing or not an object is read as an empty object.
        engine->controllerResponse =
            synth_engine::ControllerResponse::fromJson(controllers.is_object() ? controllers : shell::Json::object());
        // Made while engine still points to the object. The later move into the port changes the
        // owner but not the address, so the guard stays valid.
        auto guard = std::make_shared<synth_model::EngineGuard>(*engine);

        output = m_audio.open(static_cast<int>(m_settings.getInt("bitDepth")), device,
                              static_cast<int>(m_settings.getInt("bufferFrames")), rate);
        if (!output)
            throw std::runtime_error("no audio output");
        // Output starts silent and stays so until the port exists and refreshOtherRenderer() has
        // found out who makes the sound.
        m_silenced->store(true);
        output->start(devices::guardedEngineRender(guard, m_silenced), devices::renderGateOf(guard));
        // From here the port owns the engine and shares the output, so the catch below closes the
        // port; before this point it closes the output itself.
        port_ = std::make_unique<devices::SynthMidiPort>(std::move(engine), output, nullptr, false, guard);
        refreshOtherRenderer();
        if (ui_ != nullptr && m_follow == 0)
            m_follow = ui_->startRepeating(followInterval, [this] {
                refreshOtherRenderer();
                if (m_retired)
                    m_retired->drain();
            });

        const int parts = m_hooks.partCount ? m_hooks.partCount() : 0;
        for (int j = 0; j < parts; ++j) {
            const auto channel = static_cast<std::uint8_t>(partChannel(j));
            // Part j starts on program j; the masks keep data bytes within 7 bits. Controller 7 is
            // volume and 10 is pan, with 100 and the centre 64 when no hook answers.
            port_->send({static_cast<std::uint8_t>(0xC0 | channel), static_cast<std::uint8_t>(j & 0x7F)});
            const int volume = m_hooks.partVolume ? m_hooks.partVolume(j) : 100;
            const int pan = m_hooks.partPan ? m_hooks.partPan(j) : 64;
            port_->send({static_cast<std::uint8_t>(0xB0 | channel), 7, static_cast<std::uint8_t>(volume & 0x7F)});
            port_->send({static_cast<std::uint8_t>(0xB0 | channel), 10, static_cast<std::uint8_t>(pan & 0x7F)});
            if (m_hooks.pushPartToEngine)
                m_hooks.pushPartToEngine(j);
        }
        if (m_hooks.pushScaleToEngine)
            m_hooks.pushScaleToEngine();
        if (m_hooks.pushEffectsToEngine)
            m_hooks.pushEffectsToEngine();
        if (m_hooks.isoPadsHeld && m_hooks.isoPadsHeld() && m_hooks.resoundIsoPads)
            m_hooks.resoundIsoPads();
        // A level without a hook keeps the engine's own value.
        changeSettings([this](synth_model::EngineSettings& s) {
            if (m_hooks.masterLevel)
                s.masterVolume = m_hooks.masterLevel();
            if (m_hooks.harmonyVolume)
                s.harmonyLevel = m_hooks.harmonyVolume();
            if (m_hooks.isoPadVolume)
                s.isoPadLevel = m_hooks.isoPadVolume();
        });
        // Comes after parts, scale, effects and levels, because a native session copies the
        // engine's settings as it opens.
        if (m_hooks.syncNativeEngine)
            m_hooks.syncNativeEngine(m_settings.getBool("synthFast"));
        if (m_hooks.reopenMidiInputs)
            m_hooks.reopenMidiInputs();
        if (m_hooks.startBridgeWatcher)
            m_hooks.startBridgeWatcher();
        // Clears the error of an earlier failed start only once everything above has succeeded.
        m_errorText.reset();
        m_errorCause.reset();
        if (m_hooks.requestFocus)
            m_hooks.requestFocus();
    }
    catch (const std::exception& e) {
        // Nothing of a failed start keeps running: no engine, no port, no open output.
        stopFollowing();
        m_silenced->store(true);
        if (port_) {
            port_->close();
            port_.reset();
        }
        else if (output) {
            output->close();
        }
        // An error of the program's own (a zone the outside engine refused) shows in the user's language too.
        m_errorCause = e.what();
        // The cause is translated first and then put into the translated sentence in place of "e".
        m_errorText = shell::translate(engineFailedText, {{"e", shell::translate(*m_errorCause)}});
    }
    // Reached after success and failure alike, so the window shows either the running synth or the
    // error; the early returns above skip it.
    rebuild();
}

} // namespace brovane::synth_live
