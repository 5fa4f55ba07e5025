// The MIDI map as the synth window keeps it, and the named controls that assigned controllers carry out.
#include "app/shell/translator.h"
#include "app/synth_model/synth_play_state.h"

#include <algorithm>
#include <utility>

namespace brovane::synth_model {

namespace {

// Keeps the controller assignments in the settings under this key and carries out the control
// names they lead to. The map is parsed once and then served from a cache that saving replaces. A
// controller value first goes to a waiting learn callback, if there is one, through
// learnController; applyControl turns a control name and value into MIDI, a level or a button
// action.
constexpr const char* mapKey = "synthMidiMap";

} // namespace

const SynthMidiMap& SynthPlayState::midiMap()
{
    if (!m_midiMapCache)
        m_midiMapCache = SynthMidiMap::fromJson(m_settings.get(mapKey));
    return *m_midiMapCache;
}

bool SynthPlayState::saveMidiMap(const SynthMidiMap& map)
{
    m_settings.set(mapKey, map.toJson());
    // The cache changes before the disk write, so a failed save still leaves the new map in use
    // and only the result tells.
    setStateAndNotify([&] { m_midiMapCache = map; });
    return saveSettings();
}

bool SynthPlayState::saveSettings()
{
    const bool saved = m_settings.save();
    if (!saved)
        setStateAndNotify([&] { showStatus({"Cilësimet nuk u ruajtën."}); });
    return saved;
}

StatusText settingsSaveStatus(const shell::AppSettings& settings)
{
    return {"Gabim: {e}", {}, {{"e", {"cilësimet nuk u ruajtën në {p}", {{"p", settings.file().string()}}}}}};
}

std::string settingsSaveError(const shell::Translator& translator, const shell::AppSettings& settings)
{
    return shownStatusText(settingsSaveStatus(settings), translator);
}

std::string SynthPlayState::settingsSaveError() const
{
    // The qualifier is needed: the member's own name hides the free function here.
    return synth_model::settingsSaveError(translator_, m_settings);
}

StatusText SynthPlayState::settingsSaveStatus() const
{
    return synth_model::settingsSaveStatus(m_settings);
}

bool SynthPlayState::learnController(int controller)
{
    if (!controllerLearn)
        return false;
    // Emptied before the call, so one learn takes one controller and the callback may set up the
    // next.
    const auto learn = std::exchange(controllerLearn, {});
    learn(controller);
    return true;
}

void SynthPlayState::applyControl(std::string_view control, int value)
{
    const double level = value / 127.0;
    const bool pressed = value >= 64;
    if (const auto part = indexAfterPrefix(control, "partVol:")) {
        if (*part >= 0 && *part < synthPartCount)
            emitMidi({0xB0 | partChannel(*part), 7, value});
        // A part number out of range ends here too, with nothing sent.
        return;
    }
    if (control == "master")
        setMasterVolume(level);
    else if (control == "harmony")
        SynthWindowLink::run(m_link.setHarmonyLevel, level);
    else if (control == "iso")
        SynthWindowLink::run(m_link.setIsoVolume, level);
    else if (control == "tercaScan")
        setHarmonyScaleScan(pressed);
    else if (control == "scalaScan")
        setScaleScan(pressed);
    else if (applySynthControl(control, value, m_link.djDecks ? m_link.djDecks() : nullptr))
        return;
    // Releases stop here, after the scans above, which need them to switch off again. A toggle
    // thus flips once per press: 127 then 0 changes it once. Transpose stays within an octave, so
    // transUp at 12 gives 13, held to 12.
    if (!pressed)
        return;
    // The buttons act once per press.
    if (control == "perfNext" || control == "perfPrev")
        SynthWindowLink::run(m_link.stepLiveItem, control == "perfNext" ? 1 : -1);
    else if (control == "split")
        setStateAndNotify([&] { splitOn = !splitOn; });
    else if (control == "harmonyOn")
        toggleHarmony();
    else if (control == "isoOn")
        toggleIso();
    else if (control == "scalaOn")
        toggleScala();
    else if (control == "tercaHold")
        SynthWindowLink::run(m_link.setTercaHold, !SynthWindowLink::ask(m_link.tercaHold));
    else if (control == "scalaHold")
        SynthWindowLink::run(m_link.setScalaHold, !SynthWindowLink::ask(m_link.scalaHold));
    else if (control == "transUp" || control == "transDown" || control == "transZero")
        SynthWindowLink::run(
            m_link.setTranspose,
            control == "transZero" ? 0 : std::clamp(transposeSemitones + (control == "transUp" ? 1 : -1), -12, 12));
}

} // namespace brovane::synth_model
