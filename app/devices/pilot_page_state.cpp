#include "app/devices/pilot_page_state.h"

#include "app/shell/text_helpers.h"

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
    return {"Gabim: {e}", {{"e", error.what()}}, {}, {}};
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

PilotPageState::PilotPageState(shell::PageContext& context, PilotPorts ports) : context_(context), ports_(ports)
{
    Json map = context_.settings.get(pilotSettingsKey);
    if (!map.is_object()) {
        map = Json::object();
    }
    model_ = TercaHarmonizer::fromSettings(map);
    if (const auto it = map.find("tuneTonic"); it != map.end() && it->is_number()) {
        tuneTonic_ = pitchClassOf(static_cast<long long>(std::clamp(it->get<double>(), -1e9, 1e9)));
    }
    if (const auto it = map.find("tunePreset"); it != map.end() && it->is_string()) {
        tunePreset_ = it->get<std::string>();
    }
    if (const auto it = map.find("autoSend"); it != map.end() && it->is_boolean()) {
        autoSend_ = it->get<bool>();
    }
    if (const auto it = map.find("in"); it != map.end() && it->is_string()) {
        inName_ = it->get<std::string>();
    }
    if (const auto it = map.find("out"); it != map.end() && it->is_string()) {
        outName_ = it->get<std::string>();
    }
    storedPorts_ = inName_.has_value() || outName_.has_value();
    refreshPorts();
}

void PilotPageState::setShown(bool shown)
{
    shown_ = shown;
    watchDevices(shown || wanted_);
}

void PilotPageState::watchDevices(bool on)
{
    if (!on) {
        if (deviceWatch_) {
            deviceWatch_->close();
            deviceWatch_.reset();
        }
        return;
    }
    if (deviceWatch_) {
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    deviceWatch_ = ports_.in.subscribeDeviceChanges([this, alive] {
        if (!alive.expired()) {
            devicesChanged();
        }
    });
}

PilotPageState::~PilotPageState()
{
    *alive_ = false;
    if (deviceWatch_) {
        deviceWatch_->close();
    }
    disconnect();
}

void PilotPageState::send(const MidiMessage& message)
{
    if (output_) {
        output_->send(message);
    }
}

void PilotPageState::releaseHarmony()
{
    if (!output_) {
        return;
    }
    for (const auto& off : model_.releaseAll()) {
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
    if (subscription_) {
        subscription_->close();
        subscription_.reset();
    }
    if (output_) {
        output_->close();
        output_.reset();
    }
    openInAt_ = -1;
    openOutAt_ = -1;
}

void PilotPageState::refreshPorts()
{
    inputs_ = ports_.in.devices();
    outputs_ = ports_.outputs.listMidiOutputs();
}

void PilotPageState::open()
{
    disconnect();
    refreshPorts();
    if (outName_) {
        if (const auto it = std::find(outputs_.begin(), outputs_.end(), *outName_); it != outputs_.end()) {
            output_ = ports_.outputs.openMidiOutput(static_cast<std::size_t>(it - outputs_.begin()));
            openOutAt_ = static_cast<int>(it - outputs_.begin());
        }
    }
    if (inName_) {
        if (const auto it = std::find(inputs_.begin(), inputs_.end(), *inName_); it != inputs_.end()) {
            std::weak_ptr<bool> alive = alive_;
            subscription_ =
                ports_.in.listen(static_cast<int>(it - inputs_.begin()), [this, alive](const MidiMessage& message) {
                    if (!alive.expired()) {
                        onMidiMessage(message);
                    }
                });
            openInAt_ = static_cast<int>(it - inputs_.begin());
        }
    }
}

// "U lidh" only when both directions are: an output alone plays the harmony into the keyboard but hears nothing.
void PilotPageState::setConnectionStatus(bool again)
{
    if (!output_) {
        status_ = PageText{chooseOutputText, {}, {}, {}};
    }
    else if (subscription_) {
        status_ =
            PageText{again ? "U rilidh: {i} → {o}" : "U lidh: {i} → {o}", {{"i", *inName_}, {"o", *outName_}}, {}, {}};
    }
    else if (inName_) {
        status_ = PageText{"Vetëm drejt organos: {o}. MIDI IN \"{i}\" nuk gjendet; lidhet vetë kur të kthehet.",
                           {{"i", *inName_}, {"o", *outName_}},
                           {},
                           {}};
    }
    else {
        status_ = PageText{"Vetëm drejt organos: {o}. Zgjidh MIDI IN (nga organoja) që programi të dëgjojë organon.",
                           {{"o", *outName_}},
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
        status_ = errorText(error);
    }
}

void PilotPageState::connect()
{
    wanted_ = true;
    watchDevices(true);
    openAndTell(false);
    saveSettings();
    rebuild();
}

void PilotPageState::devicesChanged()
{
    refreshPorts();
    if (!wanted_) {
        rebuild();
        return;
    }
    const auto at = [](const std::vector<std::string>& list, const std::optional<std::string>& name) {
        const auto it = name ? std::find(list.begin(), list.end(), *name) : list.end();
        return it == list.end() ? -1 : static_cast<int>(it - list.begin());
    };
    const int inAt = at(inputs_, inName_);
    const int outAt = at(outputs_, outName_);
    std::vector<std::string> gone;
    if (inName_ && inAt < 0 && subscription_) {
        // Its device went: nothing comes through it any more.
        subscription_->close();
        subscription_.reset();
        openInAt_ = -1;
        gone.push_back(*inName_);
    }
    if (outName_ && outAt < 0 && output_) {
        // The notes it sounded went with the device: forgotten, not sent.
        (void)model_.releaseAll();
        output_->close();
        output_.reset();
        openOutAt_ = -1;
        gone.push_back(*outName_);
    }
    if (!gone.empty()) {
        status_ = PageText{"U shkëput: {p} nuk gjendet më. Lidhet sërish vetë kur të kthehet.",
                           {{"p", shell::joined(gone, ", ")}},
                           {},
                           {}};
        rebuild();
        return;
    }
    const bool inWhole = !inName_ || inAt < 0 || (subscription_ && inAt == openInAt_);
    const bool outWhole = !outName_ || outAt < 0 || (output_ && outAt == openOutAt_);
    if (inWhole && outWhole) {
        rebuild();
        return;
    }
    // A chosen port came back or moved: both are opened anew, the harmony's notes released first.
    openAndTell(true);
    rebuild();
}

void PilotPageState::onMidiMessage(const MidiMessage& message)
{
    if (message.size() >= 3 && (message[0] & 0xF0) == 0x90 && message[2] > 0) {
        lastNote_ = message[1];
    }
    const int before = model_.changeCount;
    const auto results = model_.process(message);
    try {
        for (const auto& result : results) {
            send(result);
        }
    }
    catch (const std::exception& error) {
        status_ = errorText(error);
        rebuild();
    }
    if (model_.changeCount != before && shown_) {
        if (model_.centsChanged) {
            model_.centsChanged = false;
            tunePreset_ = context_.translate("E jotja");
            if (autoSend_) {
                sendTuning(true);
            }
        }
        saveSettings();
        rebuild();
    }
}

void PilotPageState::sendTuning(bool silent)
{
    if (!output_) {
        if (!silent) {
            status_ = PageText{chooseOutputText, {}, {}, {}};
            rebuild();
        }
        return;
    }
    try {
        output_->send(buildTuningMessage(model_.cents));
        status_ = PageText{"Akordimi u dërgua te organoja.", {}, {}, {}};
    }
    catch (const std::exception& error) {
        status_ = errorText(error);
    }
    rebuild();
}

void PilotPageState::panic()
{
    if (!output_) {
        return;
    }
    try {
        releaseHarmony();
        sendMidiPanic(*output_);
        status_ = PageText{"Të gjitha notat u shuan.", {}, {}, {}};
    }
    catch (const std::exception& error) {
        status_ = errorText(error);
    }
    rebuild();
}

void PilotPageState::saveSettings()
{
    Json map = model_.toSettings();
    map["tuneTonic"] = tuneTonic_;
    map["tunePreset"] = tunePreset_;
    map["autoSend"] = autoSend_;
    map["in"] = inName_ ? Json(*inName_) : Json();
    map["out"] = outName_ ? Json(*outName_) : Json();
    context_.settings.set(pilotSettingsKey, std::move(map));
    context_.settings.save();
}

void PilotPageState::tuningChanged()
{
    saveSettings();
    if (autoSend_) {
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
        status_ = errorText(error);
    }
    change(model_);
    saveSettings();
    rebuild();
}

void PilotPageState::setMicroScan(bool running)
{
    model_.switchMicroScan(running);
    status_ = running ? std::optional<PageText>(PageText{"Scan i mikrotunerit: shtyp notat te organoja.", {}, {}, {}})
                      : std::nullopt;
    rebuild();
}

void PilotPageState::setAutoSend(bool on)
{
    autoSend_ = on;
    saveSettings();
    rebuild();
}

void PilotPageState::chooseTuneTonic(int pitchClass)
{
    tuneTonic_ = pitchClassOf(pitchClass);
    model_.cents = maqamCentsTable(tunePreset_, tuneTonic_);
    tuningChanged();
}

void PilotPageState::choosePreset(std::string_view preset)
{
    tunePreset_ = std::string(preset);
    if (const MaqamPreset* found = synth_model::findMaqamPreset(preset); found != nullptr && found->tonic) {
        tuneTonic_ = *found->tonic;
    }
    model_.cents = maqamCentsTable(tunePreset_, tuneTonic_);
    tuningChanged();
}

void PilotPageState::tapCell(int pitchClass)
{
    int& cents = model_.cents[static_cast<std::size_t>(pitchClassOf(pitchClass))];
    cents = tappedCents(cents);
    tuningChanged();
}

void PilotPageState::nudgeCell(int pitchClass, int delta)
{
    int& cents = model_.cents[static_cast<std::size_t>(pitchClassOf(pitchClass))];
    cents = std::clamp(cents + delta, -63, 63);
    tuningChanged();
}

void PilotPageState::resetTuning()
{
    model_.cents.assign(12, 0);
    tunePreset_ = "Equal";
    tuningChanged();
}

void PilotPageState::setHarmonyScan(bool running)
{
    model_.switchHarmonyScan(running);
    rebuild();
}

void PilotPageState::dragLevel(double level)
{
    model_.level = std::clamp(static_cast<int>(std::lround(level)), 1, 127);
    rebuild();
}

} // namespace brovane::devices
