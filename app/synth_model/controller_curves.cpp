// The player's expression on its way in: the keyboard's velocity curve, the aftertouch curve, the ribbon, and the
// stored settings of breath and aftertouch.
#include "app/synth_model/synth_play_state.h"

#include <algorithm>
#include <cmath>

namespace brovane::synth_model {

using Json = nlohmann::ordered_json;
using synth_engine::ControllerResponse;

namespace {

// readControllers loads the whole record from this key and updateControllerSettings writes the
// whole record back to it.
constexpr const char* controllersKey = "synthControllers";

// The record's reader refuses a value of the wrong kind; a stored map is read leniently here instead: such a
// value reads as its key's default, so the MIDI input never meets an exception.
Json lenient(Json stored)
{
    // A missing or non-map value turns into an empty map, so the lookups below and fromJson work
    // on an object whatever was stored.
    if (!stored.is_object())
        return Json::object();
    // Only the kind is checked, so a number outside its range still goes on to fromJson. Each key
    // is looked up afresh because an erase invalidates iterators into the ordered map.
    for (const char* key : {"velShape", "velMin", "velMax", "atGain", "atFloor"})
        if (const auto it = stored.find(key); it != stored.end() && !it->is_number())
            stored.erase(it);
    for (const char* key : {"source", "curve", "atCurve"})
        if (const auto it = stored.find(key); it != stored.end() && !it->is_string())
            stored.erase(it);
    return stored;
}

// The lenient pass covers only the keys it names; whatever else makes the reader throw ends here
// and gives the default record.
ControllerResponse readControllers(const shell::AppSettings& settings)
{
    try {
        return ControllerResponse::fromJson(lenient(settings.get(controllersKey)));
    }
    catch (const std::exception&) {
        return {};
    }
}

} // namespace

// The record is read from the settings on the first call and kept until reloadControllerResponse
// empties the cache. The reference points into that cache, so it must not be held across a reload.
const ControllerResponse& SynthPlayState::controllerResponse()
{
    if (!m_controllerResponseCache)
        m_controllerResponseCache = readControllers(m_settings);
    return *m_controllerResponseCache;
}

// The raw and shaped values are stored before notify, so a listener that rereads the readout finds
// the pair of this very note.
int SynthPlayState::keyboardVelocity(int velocity)
{
    const int shaped = controllerResponse().shapeVelocity(velocity);
    velocityReadout = {velocity, shaped};
    m_readout.notify();
    return shaped;
}

int SynthPlayState::applyControllerCurve(int pressure)
{
    const int shaped = controllerResponse().shapeAftertouch(pressure);
    aftertouchReadout = {pressure, shaped};
    m_readout.notify();
    return shaped;
}

// A mode that is unset or not recognised leaves `controller` at 0, which stands for pitch bend
// here, not for controller 0. The message goes to every part's channel, whether or not the part is
// on.
void SynthPlayState::applyRibbon(int value)
{
    const int v = std::clamp(value, 0, 127);
    const std::string mode = m_settings.getText("ribbonMode").value_or("pitch");
    int controller = 0;
    if (mode == "vibrato")
        controller = 1;
    else if (mode == "filter")
        controller = 74;
    else if (mode == "expression")
        controller = 11;
    // Bend has 8192 steps below the centre but 8191 above it, so the halves scale differently: 0
    // gives 0, 32 gives 4096, 64 stays at 8192 and 127 gives exactly 16383. It is sent low seven
    // bits first, so 4096 goes out as 0 and 32.
    int bend = 8192;
    if (v < 64)
        bend = 8192 + (v - 64) * 128;
    else if (v > 64)
        bend = static_cast<int>(std::lround(8192 + (v - 64) * 8191.0 / 63));
    bend = std::clamp(bend, 0, 16383);
    for (int part = 0; part < synthPartCount; ++part) {
        const int channel = partChannel(part);
        if (controller == 0)
            emitMidi({0xE0 | channel, bend & 0x7F, bend >> 7});
        else
            emitMidi({0xB0 | channel, controller, v});
    }
}

// The change is made to a record read afresh from the settings, stored, and only then reloaded,
// because the reload reads the settings again.
void SynthPlayState::updateControllerSettings(const std::function<void(ControllerResponse&)>& change)
{
    auto record = readControllers(m_settings);
    if (change)
        change(record);
    m_settings.set(controllersKey, record.toJson());
    const auto now = m_clock.now();
    // With no save time yet the file is written at once; a change up to 999 ms after the last
    // write stays in the settings until a later save.
    if (!lastControllerSave || now - *lastControllerSave > std::chrono::milliseconds(999)) {
        lastControllerSave = now;
        saveSettings();
    }
    reloadControllerResponse();
    if (synthRunning())
        SynthWindowLink::run(m_link.openBreathControllerInputs);
    setStateAndNotify({});
}

} // namespace brovane::synth_model
