// The MIDI map as the synth window keeps it, and the named controls that assigned controllers carry out.
#include "app/synth_model/synth_play_state.h"

#include <algorithm>
#include <utility>

namespace brovane::synth_model {

namespace {

constexpr const char* mapKey = "synthMidiMap";

} // namespace

const SynthMidiMap& SynthPlayState::midiMap()
{
    if (!midiMapCache_)
        midiMapCache_ = SynthMidiMap::fromJson(settings_.get(mapKey));
    return *midiMapCache_;
}

bool SynthPlayState::saveMidiMap(const SynthMidiMap& map)
{
    settings_.set(mapKey, map.toJson());
    setStateAndNotify([&] { midiMapCache_ = map; });
    return saveSettings();
}

bool SynthPlayState::saveSettings()
{
    const bool saved = settings_.save();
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
    return synth_model::settingsSaveError(translator_, settings_);
}

StatusText SynthPlayState::settingsSaveStatus() const
{
    return synth_model::settingsSaveStatus(settings_);
}

bool SynthPlayState::learnController(int controller)
{
    if (!controllerLearn)
        return false;
    const auto learn = std::exchange(controllerLearn, {});
    learn(controller);
    return true;
}

void SynthPlayState::setMasterVolume(double volume)
{
    setStateAndNotify([&] { masterVolume = volume; });
    if (link_.changeEngineSettings)
        link_.changeEngineSettings([volume](EngineSettings& s) { s.masterVolume = volume; });
    else if (auto engine = link_.engine ? link_.engine() : EngineAccess())
        engine->masterVolume = volume; // an engine nobody else renders
}

void SynthPlayState::applyControl(std::string_view control, int value)
{
    const double level = value / 127.0;
    const bool pressed = value >= 64;
    if (const auto part = indexAfterPrefix(control, "partVol:")) {
        if (*part >= 0 && *part < synthPartCount)
            emitMidi({0xB0 | partChannel(*part), 7, value});
        return;
    }
    if (control == "master")
        setMasterVolume(level);
    else if (control == "harmony")
        SynthWindowLink::run(link_.setHarmonyLevel, level);
    else if (control == "iso")
        SynthWindowLink::run(link_.setIsoVolume, level);
    else if (control == "tercaScan")
        setHarmonyScaleScan(pressed);
    else if (control == "scalaScan")
        setScaleScan(pressed);
    else if (applySynthControl(control, value, link_.djDecks ? link_.djDecks() : nullptr))
        return;
    if (!pressed)
        return;
    // The buttons act once per press.
    if (control == "perfNext" || control == "perfPrev")
        SynthWindowLink::run(link_.stepLiveItem, control == "perfNext" ? 1 : -1);
    else if (control == "split")
        setStateAndNotify([&] { splitOn = !splitOn; });
    else if (control == "harmonyOn")
        toggleHarmony();
    else if (control == "isoOn")
        toggleIso();
    else if (control == "scalaOn")
        toggleScala();
    else if (control == "tercaHold")
        SynthWindowLink::run(link_.setTercaHold, !SynthWindowLink::ask(link_.tercaHold));
    else if (control == "scalaHold")
        SynthWindowLink::run(link_.setScalaHold, !SynthWindowLink::ask(link_.scalaHold));
    else if (control == "transUp" || control == "transDown" || control == "transZero")
        SynthWindowLink::run(
            link_.setTranspose,
            control == "transZero" ? 0 : std::clamp(transposeSemitones + (control == "transUp" ? 1 : -1), -12, 12));
}

} // namespace brovane::synth_model
