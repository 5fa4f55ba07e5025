// The synth window's settings popup: what its switches store, and what the window re-applies after the Audio / MIDI
// and Breath / AT dialogs close.
#include "app/synth_screen/synth_screen_state.h"

#include "app/shell/failure_text.h"

namespace brovane::synth_screen {

std::string SynthScreenState::audioSignature() const
{
    std::string signature;
    for (const char* key : {"audioOut", "sampleRate", "bufferFrames", "bitDepth", "exclusiveAudio"}) {
        const shell::Json value = context_.settings.get(key);
        if (!signature.empty())
            signature += '|';
        signature += value.is_string() ? value.get<std::string>() : value.dump();
    }
    return signature;
}

void SynthScreenState::openAudioMidiSettings(const std::function<void()>& showDialog)
{
    const std::string audioBefore = audioSignature();
    const shell::Json inputBefore = context_.settings.get("midiIn");
    const std::weak_ptr<bool> alive = m_mounted;
    if (showDialog)
        showDialog();
    const auto m = alive.lock();
    if (!m || !*m)
        return;
    if (engineOn() && audioSignature() != audioBefore) {
        // A new device, rate, buffer or bit depth takes a whole restart; it reopens the inputs too.
        setEngineOn(false);
        setEngineOn(true);
    }
    else if (engineOn()) {
        if (context_.settings.get("midiIn") != inputBefore) {
            m_midiInputs.close();
            m_midiInputs.reopen();
        }
        try {
            syncNativeEngine(context_.settings.getBool("synthFast"));
        }
        catch (const std::exception& e) {
            // The outside engine could not take the sounds: the built-in renderer keeps playing.
            const shell::FailureText failure = shell::describeFailure(e);
            m_play.showStatus({"Gabim: {e}", {}, {{"e", {failure.source, failure.params}}}});
        }
    }
    setStateAndNotify({});
}

void SynthScreenState::openControllerSettings(const std::function<void()>& showDialog)
{
    // The dialog saves at most once a second while a value is dragged; its first change saves at once.
    m_play.lastControllerSave.reset();
    if (showDialog)
        showDialog();
    saveSettings();
}

void SynthScreenState::setMasterOnCc7(bool on)
{
    synth_model::SynthMidiMap map = m_play.midiMap();
    map.masterOnCc7 = on;
    m_play.saveMidiMap(map);
    setStateAndNotify({});
}

} // namespace brovane::synth_screen
