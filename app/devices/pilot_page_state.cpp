#include "app/devices/pilot_page_state.h"

#include "app/shell/text_helpers.h"
#include "app/shell/user_error.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>

namespace brovane::devices {

using Json = nlohmann::ordered_json;

namespace {

constexpr const char* chooseOutputText = "Zgjidh MIDI OUT (drejt organos).";

int pitchClassOf(long long value)
{
    return static_cast<int>(((value % 12) + 12) % 12);
}

PageText errorText(const std::exception& error)
{
    return {"Gabim: {@e}", shell::nestedText("e", shell::userErrorSource(error)), {}, {}};
}

} // namespace

MidiMessage buildTuningMessage(const std::vector<int>& cents)
{
    MidiMessage message{0xF0, 0x7F, 0x7F, 0x08, 0x08, 0x03, 0x7F, 0x7F};
    for (std::size_t i = 0; i < 12; ++i) {
        const int offset = i < cents.size() ? std::clamp(cents[i], -63, 63) : 0;
        message.push_back(static_cast<std::uint8_t>(offset + 64));
    }
    message.push_back(0xF7);
    return message;
}

std::string pilotNoteName(int pitchClass)
{
    static const std::array<const char*, 12> names = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
    return names[static_cast<std::size_t>(pitchClassOf(pitchClass))];
}

std::string pilotNoteNameWithOctave(int note)
{
    const int octave = static_cast<int>(std::floor(note / 12.0)) - 1;
    return pilotNoteName(note) + std::to_string(octave);
}

std::string centsText(int cents)
{
    return cents >= 1 ? "+" + std::to_string(cents) : std::to_string(cents);
}

int tappedCents(int cents)
{
    if (cents == 0) {
        return -50;
    }
    return cents == -50 ? 50 : 0;
}

std::vector<SplitChoice> splitChoices(int split)
{
    std::vector<SplitChoice> choices{{"gjithë tastiera", -1, true}};
    bool listed = split < 0;
    for (int note = 36; note <= 84; note += 12) {
        choices.push_back({pilotNoteNameWithOctave(note), note, false});
        listed = listed || note == split;
    }
    if (!listed) {
        choices.push_back({pilotNoteNameWithOctave(split), split, false});
    }
    return choices;
}

std::string scaleChoiceText(const TercaHarmonizer& model, const std::string& name)
{
    if (name != scanScaleName) {
        return name;
    }
    std::string text = "Scan:";
    for (int degree : model.scanDegrees) {
        text += " " + pilotNoteName(model.tonic + degree);
    }
    return text;
}

PilotPageState::PilotPageState(shell::PageContext& context, PilotPorts ports) : context_(context), m_ports(ports)
{
    Json map = context_.settings.get(pilotSettingsKey);
    if (!map.is_object()) {
        map = Json::object();
    }
    m_model = TercaHarmonizer::fromSettings(map);
    if (const auto it = map.find("tuneTonic"); it != map.end() && it->is_number()) {
        m_tuneTonic = pitchClassOf(static_cast<long long>(std::clamp(it->get<double>(), -1e9, 1e9)));
    }
    if (const auto it = map.find("tunePreset"); it != map.end() && it->is_string()) {
        m_tunePreset = it->get<std::string>();
    }
    if (const auto it = map.find("autoSend"); it != map.end() && it->is_boolean()) {
        m_autoSend = it->get<bool>();
    }
    if (const auto it = map.find("in"); it != map.end() && it->is_string()) {
        m_inName = it->get<std::string>();
    }
    if (const auto it = map.find("out"); it != map.end() && it->is_string()) {
        m_outName = it->get<std::string>();
    }
    m_storedPorts = m_inName.has_value() || m_outName.has_value();
    refreshPorts();
}

void PilotPageState::setShown(bool shown)
{
    shown_ = shown;
    watchDevices(shown || m_wanted);
}

void PilotPageState::watchDevices(bool on)
{
    if (!on) {
        if (m_deviceWatch) {
            m_deviceWatch->close();
            m_deviceWatch.reset();
        }
        return;
    }
    if (m_deviceWatch) {
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    m_deviceWatch = m_ports.in.subscribeDeviceChanges([this, alive] {
        if (!alive.expired()) {
            devicesChanged();
        }
    });
}

PilotPageState::~PilotPageState()
{
    *alive_ = false;
    if (m_deviceWatch) {
        m_deviceWatch->close();
    }
    disconnect();
}

void PilotPageState::send(const MidiMessage& message)
{
    if (m_output) {
        m_output->send(message);
    }
}

void PilotPageState::releaseHarmony()
{
    if (!m_output) {
        return;
    }
    for (const auto& off : m_model.releaseAll()) {
        send(off);
    }
}

void PilotPageState::disconnect()
{
    try {
        releaseHarmony();
    }
    catch (const std::exception&) {
        // A port that refuses its note-offs is closed all the same, and its close silences it.
    }
    if (m_subscription) {
        m_subscription->close();
        m_subscription.reset();
    }
    if (m_output) {
        m_output->close();
        m_output.reset();
    }
    m_openInAt = -1;
    m_openOutAt = -1;
}

void PilotPageState::refreshPorts()
{
    m_inputs = m_ports.in.devices();
    m_outputs = m_ports.outputs.listMidiOutputs();
}

void PilotPageState::open()
{
    disconnect();
    refreshPorts();
    if (m_outName) {
        if (const auto it = std::find(m_outputs.begin(), m_outputs.end(), *m_outName); it != m_outputs.end()) {
            m_output = m_ports.outputs.openMidiOutput(static_cast<std::size_t>(it - m_outputs.begin()));
            m_openOutAt = static_cast<int>(it - m_outputs.begin());
        }
    }
    if (m_inName) {
        if (const auto it = std::find(m_inputs.begin(), m_inputs.end(), *m_inName); it != m_inputs.end()) {
            std::weak_ptr<bool> alive = alive_;
            m_subscription =
                m_ports.in.listen(static_cast<int>(it - m_inputs.begin()), [this, alive](const MidiMessage& message) {
                    if (!alive.expired()) {
                        onMidiMessage(message);
                    }
                });
            m_openInAt = static_cast<int>(it - m_inputs.begin());
        }
    }
}

// "U lidh" only when both directions are: an output alone plays the harmony into the keyboard but hears nothing.
void PilotPageState::setConnectionStatus(bool again)
{
    if (!m_output) {
        m_status = PageText{chooseOutputText, {}, {}, {}};
    }
    else if (m_subscription) {
        m_status = PageText{
            again ? "U rilidh: {i} → {o}" : "U lidh: {i} → {o}", {{"i", *m_inName}, {"o", *m_outName}}, {}, {}};
    }
    else if (m_inName) {
        m_status = PageText{"Vetëm drejt organos: {o}. MIDI IN \"{i}\" nuk gjendet; lidhet vetë kur të kthehet.",
                            {{"i", *m_inName}, {"o", *m_outName}},
                            {},
                            {}};
    }
    else {
        m_status = PageText{"Vetëm drejt organos: {o}. Zgjidh MIDI IN (nga organoja) që programi të dëgjojë organon.",
                            {{"o", *m_outName}},
                            {},
                            {}};
    }
}

void PilotPageState::openAndTell(bool again)
{
    try {
        open();
        setConnectionStatus(again);
    }
    catch (const std::exception& error) {
        m_status = errorText(error);
    }
}

void PilotPageState::connect()
{
    m_wanted = true;
    watchDevices(true);
    openAndTell(false);
    saveSettings();
    rebuild();
}

void PilotPageState::devicesChanged()
{
    refreshPorts();
    if (!m_wanted) {
        rebuild();
        return;
    }
    const auto at = [](const std::vector<std::string>& list, const std::optional<std::string>& name) {
        const auto it = name ? std::find(list.begin(), list.end(), *name) : list.end();
        return it == list.end() ? -1 : static_cast<int>(it - list.begin());
    };
    const int inAt = at(m_inputs, m_inName);
    const int outAt = at(m_outputs, m_outName);
    std::vector<std::string> gone;
    if (m_inName && inAt < 0 && m_subscription) {
        // Its device went: nothing comes through it any more.
        m_subscription->close();
        m_subscription.reset();
        m_openInAt = -1;
        gone.push_back(*m_inName);
    }
    if (m_outName && outAt < 0 && m_output) {
        // The notes it sounded went with the device: forgotten, not sent.
        (void)m_model.releaseAll();
        m_output->close();
        m_output.reset();
        m_openOutAt = -1;
        gone.push_back(*m_outName);
    }
    if (!gone.empty()) {
        m_status = PageText{"U shkëput: {p} nuk gjendet më. Lidhet sërish vetë kur të kthehet.",
                            {{"p", shell::joined(gone, ", ")}},
                            {},
                            {}};
        rebuild();
        return;
    }
    // The open ports follow their devices by name, so a port that only moved in the list stays as it is (opening
    // it anew would reset the keyboard's notes). A port whose device was unplugged and plugged in again reaches
    // nothing: it is opened anew.
    const bool inWhole = !m_inName || inAt < 0 || (m_subscription && m_subscription->connected());
    const bool outWhole = !m_outName || outAt < 0 || (m_output && m_output->reachesDevice());
    if (inWhole && outWhole) {
        m_openInAt = m_subscription ? inAt : -1;
        m_openOutAt = m_output ? outAt : -1;
        rebuild();
        return;
    }
    // A chosen port came back: both are opened anew, the harmony's notes released first. An output cut from its
    // device would send their note-offs nowhere: they go to the device that came back instead, which may still
    // sound what it had before it went.
    std::vector<MidiMessage> offs;
    if (m_output && !m_output->reachesDevice()) {
        offs = m_model.releaseAll();
    }
    openAndTell(true);
    try {
        for (const auto& off : offs) {
            send(off);
        }
    }
    catch (const std::exception& error) {
        m_status = errorText(error);
    }
    rebuild();
}

void PilotPageState::onMidiMessage(const MidiMessage& message)
{
    if (message.size() >= 3 && (message[0] & 0xF0) == 0x90 && message[2] > 0) {
        m_lastNote = message[1];
    }
    const int before = m_model.changeCount;
    const auto results = m_model.process(message);
    try {
        for (const auto& result : results) {
            send(result);
        }
    }
    catch (const std::exception& error) {
        m_status = errorText(error);
        rebuild();
    }
    if (m_model.changeCount != before && shown_) {
        if (m_model.centsChanged) {
            m_model.centsChanged = false;
            m_tunePreset = context_.translate("E jotja");
            if (m_autoSend) {
                sendTuning(true);
            }
        }
        saveSettings();
        rebuild();
    }
}

void PilotPageState::sendTuning(bool silent)
{
    if (!m_output) {
        if (!silent) {
            m_status = PageText{chooseOutputText, {}, {}, {}};
            rebuild();
        }
        return;
    }
    try {
        m_output->send(buildTuningMessage(m_model.cents));
        m_status = PageText{"Akordimi u dërgua te organoja.", {}, {}, {}};
    }
    catch (const std::exception& error) {
        m_status = errorText(error);
    }
    rebuild();
}

void PilotPageState::panic()
{
    if (!m_output) {
        return;
    }
    try {
        releaseHarmony();
        sendMidiPanic(*m_output);
        m_status = PageText{"Të gjitha notat u shuan.", {}, {}, {}};
    }
    catch (const std::exception& error) {
        m_status = errorText(error);
    }
    rebuild();
}

void PilotPageState::saveSettings()
{
    Json map = m_model.toSettings();
    map["tuneTonic"] = m_tuneTonic;
    map["tunePreset"] = m_tunePreset;
    map["autoSend"] = m_autoSend;
    map["in"] = m_inName ? Json(*m_inName) : Json();
    map["out"] = m_outName ? Json(*m_outName) : Json();
    context_.settings.set(pilotSettingsKey, std::move(map));
    context_.settings.save();
}

void PilotPageState::tuningChanged()
{
    saveSettings();
    if (m_autoSend) {
        sendTuning(true);
    }
    rebuild();
}

void PilotPageState::changeHarmony(const std::function<void(TercaHarmonizer&)>& change)
{
    try {
        releaseHarmony();
    }
    catch (const std::exception& error) {
        m_status = errorText(error);
    }
    change(m_model);
    saveSettings();
    rebuild();
}

void PilotPageState::setMicroScan(bool running)
{
    m_model.switchMicroScan(running);
    m_status = running ? std::optional<PageText>(PageText{"Scan i mikrotunerit: shtyp notat te organoja.", {}, {}, {}})
                       : std::nullopt;
    rebuild();
}

void PilotPageState::setAutoSend(bool on)
{
    m_autoSend = on;
    saveSettings();
    rebuild();
}

void PilotPageState::chooseTuneTonic(int pitchClass)
{
    m_tuneTonic = pitchClassOf(pitchClass);
    m_model.cents = maqamCentsTable(m_tunePreset, m_tuneTonic);
    tuningChanged();
}

void PilotPageState::choosePreset(std::string_view preset)
{
    m_tunePreset = std::string(preset);
    if (const MaqamPreset* found = synth_model::findMaqamPreset(preset); found != nullptr && found->tonic) {
        m_tuneTonic = *found->tonic;
    }
    m_model.cents = maqamCentsTable(m_tunePreset, m_tuneTonic);
    tuningChanged();
}

void PilotPageState::tapCell(int pitchClass)
{
    int& cents = m_model.cents[static_cast<std::size_t>(pitchClassOf(pitchClass))];
    cents = tappedCents(cents);
    tuningChanged();
}

void PilotPageState::nudgeCell(int pitchClass, int delta)
{
    int& cents = m_model.cents[static_cast<std::size_t>(pitchClassOf(pitchClass))];
    cents = std::clamp(cents + delta, -63, 63);
    tuningChanged();
}

void PilotPageState::resetTuning()
{
    m_model.cents.assign(12, 0);
    m_tunePreset = "Equal";
    tuningChanged();
}

void PilotPageState::setHarmonyScan(bool running)
{
    m_model.switchHarmonyScan(running);
    rebuild();
}

void PilotPageState::dragLevel(double level)
{
    m_model.level = std::clamp(static_cast<int>(std::lround(level)), 1, 127);
    rebuild();
}

} // namespace brovane::devices
