// The everyday actions of the synth window's top bar: Panic, the live view, hiding the bar and the plug-in window.
#include "app/devices/engine_binding.h"
#include "app/devices/midi_devices.h"
#include "app/devices/virtual_outputs.h"
#include "app/synth_model/synth_set_folder.h"
#include "app/synth_screen/synth_screen_state.h"

namespace brovane::synth_screen {

void SynthScreenState::panic()
{
    m_partActions.forgetAudition();
    // Straight to the synth's port: a take keeps what was played, not the rescue.
    if (m_engineSwitch.port() != nullptr)
        for (int channel = 0; channel < 16; ++channel) {
            sendToPort({0xB0 | channel, 64, 0});
            sendToPort({0xB0 | channel, 120, 0});
        }
    m_play.soundingByKey.clear();
    setStateAndNotify([&] {
        m_play.heldKeys.clear();
        m_isoPads.forget();
        m_keyboard.forgetSustain();
        m_play.showStatus({"Të gjitha notat u ndalën."});
    });
    bumpKeys();
}

void SynthScreenState::toggleLiveMode()
{
    setStateAndNotify([&] {
        m_liveMode = !m_liveMode;
        if (m_liveMode && m_currentPart >= m_play.uppersInUse)
            m_currentPart = 0;
    });
}

bool SynthScreenState::compactTopBarShown() const
{
    return m_liveMode && context_.settings.getBool("synthHideTop");
}

std::string SynthScreenState::currentSynthSetName() const
{
    const auto path = context_.settings.getText("synthSetPath");
    if (!path || path->empty())
        return tr("Set i ri (pa ruajtur)");
    return synth_model::vexSynthSetName(*path);
}

bool SynthScreenState::toggleTopBarHidden()
{
    // The flip is in memory and on screen before the write, so a false return means the switch
    // changed but was not stored.
    setStateAndNotify([&] { context_.settings.set("synthHideTop", !context_.settings.getBool("synthHideTop")); });
    return saveSettings();
}

void SynthScreenState::openSynthPluginWindow()
{
    // Test runs load no plug-in of their own; a scripted host is theirs to use.
    if (!m_services.loadSynthPlugin && shell::testModeEnabled())
        return;
    auto& settings = context_.settings;
    // Loading may finish after the window has gone. The weak flag is tested before `this` or the
    // settings are touched.
    auto done = [this, alive = std::weak_ptr<bool>(m_mounted), &settings](std::optional<std::string> error) {
        const auto m = alive.lock();
        if (!m || !*m)
            return;
        if (error) {
            setStateAndNotify([&] { m_play.statusText = *error; });
            return;
        }
        shell::Json vst = settings.get("vst");
        if (!vst.is_object())
            vst = shell::Json::object();
        // Slot "0" takes the path and the class joined by "|"; other entries of an existing "vst"
        // object are kept.
        vst["0"] = devices::synthPluginPath().string() + "|" + devices::brovaneSynthPluginClass;
        settings.set("vst", std::move(vst));
        settings.set("midiOut", "Brovane VST");
        // On a failed write saveSettings has already put its message on the status line, and no
        // editor opens.
        if (!saveSettings())
            return;
        if (m_services.showPluginEditor)
            m_services.showPluginEditor(0);
        else
            devices::showVstEditor(0);
        setStateAndNotify([&] {
            m_play.showStatus({"U hap dritarja e plugin-it. Editori dhe Player-i tani dëgjohen me Brovane Synth."});
        });
    };
    if (m_services.loadSynthPlugin)
        m_services.loadSynthPlugin(std::move(done));
    else
        devices::loadSynthPlugin(context_.uiThread, devices::midiOutputs(), settings, std::move(done));
}

} // namespace brovane::synth_screen
