/*
 * Backs a dialog that edits the synth's MIDI map: it builds the lists of choices, shows the stored
 * picks and writes changes back. Each edit copies the current map, changes the copy and passes it
 * to save(), which stores it and then tells the listeners. Learning has no flag of its own: it is
 * on while the play state's controllerLearn holds a function. That function points back at this
 * object, so it has to be cleared before the object dies.
 */
#include "app/synth_model/midi_map_dialog_state.h"

#include "app/shell/translator.h"

#include <algorithm>

namespace brovane::synth_model {

namespace {

bool holds(const std::vector<MidiMapDialogState::Entry>& entries, const std::string& value)
{
    return std::any_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry.value == value; });
}

} // namespace

MidiMapDialogState::MidiMapDialogState(SynthPlayState& play, const shell::Translator& translator)
    : m_play(play), translator_(translator)
{
}

MidiMapDialogState::~MidiMapDialogState()
{
    close();
}

// Parts count from 0 and labels from 1, so part 0 is "Upper 1".
std::string MidiMapDialogState::partName(int part) const
{
    return part == lowerPart ? "Lower" : "Upper " + std::to_string(part + 1);
}

std::vector<int> MidiMapDialogState::usableParts() const
{
    std::vector<int> parts;
    for (int part = 0; part < synthPartCount; ++part)
        if (part < m_play.uppersInUse || (part == lowerPart && m_play.lowerPartOn()))
            parts.push_back(part);
    return parts;
}

std::vector<MidiMapDialogState::Entry> MidiMapDialogState::roleEntries() const
{
    std::vector<Entry> entries{{"auto", translator_("Auto (tastiera)")}};
    for (const int part : usableParts())
        entries.push_back({"part:" + std::to_string(part), partName(part)});
    entries.push_back({"chords", translator_("Vetëm akorde (për harmoninë)")});
    entries.push_back({"iso", translator_("Iso (çdo notë ndez iso-n)")});
    entries.push_back({"off", translator_("Injoro")});
    return entries;
}

std::vector<MidiMapDialogState::Entry> MidiMapDialogState::controlEntries() const
{
    std::vector<Entry> entries;
    for (const auto& control : synthAssignableControls())
        entries.push_back({control, translator_(synthControlLabel(control))});
    for (const int part : usableParts())
        entries.push_back({"partVol:" + std::to_string(part), translator_("Volumi i {p}", {{"p", partName(part)}})});
    return entries;
}

// A role naming a part that is not in use now shows as "auto", but the map keeps it, so it shows
// again once the part is back.
std::string MidiMapDialogState::shownRole(int channel) const
{
    const auto role = map().roleOf(channel);
    return holds(roleEntries(), role) ? role : "auto";
}

std::string MidiMapDialogState::shownControl(int controller) const
{
    const auto it = map().ccs.find(controller);
    return it != map().ccs.end() && holds(controlEntries(), it->second) ? it->second : "master";
}

void MidiMapDialogState::save(const SynthMidiMap& map)
{
    // Stored before the listeners run, so that they read the new map.
    m_play.saveMidiMap(map);
    m_changed.notify();
}

void MidiMapDialogState::pickRole(int channel, const std::optional<std::string>& role)
{
    auto next = map();
    next.channels[channel] = role.value_or("auto");
    save(next);
}

void MidiMapDialogState::pickControl(int controller, const std::optional<std::string>& control)
{
    auto next = map();
    next.ccs[controller] = control.value_or("master");
    save(next);
}

void MidiMapDialogState::removeControl(int controller)
{
    auto next = map();
    next.ccs.erase(controller);
    save(next);
}

void MidiMapDialogState::toggleLearn()
{
    if (learning()) {
        m_play.controllerLearn = {};
    }
    else {
        // The next controller ends the learn. If it has no assignment yet, it gets "master" and
        // pickControl notifies through save(); if it has one, that stays and nothing is saved.
        m_play.controllerLearn = [this](int controller) {
            // Clearing the learn destroys this function: only the local copy of the dialog is used after it.
            MidiMapDialogState* dialog = this;
            dialog->m_play.controllerLearn = {};
            if (!dialog->map().ccs.contains(controller)) {
                dialog->pickControl(controller, "master");
                return;
            }
            dialog->m_changed.notify();
        };
    }
    m_changed.notify();
}

void MidiMapDialogState::reset()
{
    save(SynthMidiMap{});
}

void MidiMapDialogState::close()
{
    // With no learn waiting nobody is notified, so a second close(), or the destructor after one,
    // does nothing.
    if (!learning())
        return;
    m_play.controllerLearn = {};
    m_changed.notify();
}

} // namespace brovane::synth_model
