#include "app/viewers/keyboard_set_player.h"

#include "app/devices/virtual_outputs.h"
#include "app/formats/set_folder.h"
#include "app/players/midi_player.h"
#include "app/shell/translate.h"
#include "app/shell/user_error.h"
#include "app/synth_model/library_banks.h"
#include "app/synth_model/set_sound_source.h"
#include "app/synth_model/sound_font_file_name.h"
#include "app/viewers/pilot_notes.h"
#include "app/viewers/sound_viewer.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace brovane::viewers {

namespace {

constexpr int kLowerPart = 3;

std::uint8_t byte(int value)
{
    return static_cast<std::uint8_t>(value & 0x7F);
}

} // namespace

std::unique_ptr<devices::MidiOutPort> openKeyboardSetOutput(const merge::ResourceIndexPtr& resources,
                                                            const shell::AppSettings& settings)
{
    synth_engine::SoundSourceList sources;
    if (resources)
        sources.push_back(std::make_shared<synth_engine::SetSoundSource>(resources));
    for (const auto& bank : synth_model::loadedLibraryBanks())
        sources.push_back(bank);
    std::unique_ptr<devices::SynthMidiPort> synth = openPrivateSynth(sources, &settings);
    // The set's own addresses play its samples; the index outlives the port through this copy of its pointer.
    auto accepts = [resources](int msb, int lsb, int program) {
        return resources && resources->userSoundsByAddress().contains(formats::SoundAddress{msb, lsb, program});
    };
    return std::make_unique<devices::GmMappedMidiPort>(std::move(synth), std::move(accepts), settings);
}

KeyboardSetPlayerState::KeyboardSetPlayerState(std::string name, KeyboardSetParts parts,
                                               merge::ResourceIndexPtr resources)
    : m_name(std::move(name)), m_parts(parts), m_resources(std::move(resources))
{
    m_enabled = {hasSound(0), false, false, hasSound(kLowerPart)};
}

KeyboardSetPlayerState::~KeyboardSetPlayerState()
{
    closeDevices();
}

bool KeyboardSetPlayerState::hasSound(int part) const
{
    return part >= 0 && part < 4 && m_parts[static_cast<std::size_t>(part)].has_value();
}

const formats::SoundEntry* KeyboardSetPlayerState::userSound(int part) const
{
    return part >= 0 && part < 4 ? soundName(m_parts[static_cast<std::size_t>(part)]) : nullptr;
}

std::map<formats::SoundAddress, const formats::SoundEntry*> KeyboardSetPlayerState::soundNames() const
{
    return m_resources ? m_resources->userSoundsByAddress()
                       : std::map<formats::SoundAddress, const formats::SoundEntry*>{};
}

const formats::SoundEntry* KeyboardSetPlayerState::soundName(const std::optional<formats::SoundAddress>& address) const
{
    if (!address || !m_resources)
        return nullptr;
    const auto& sounds = m_resources->userSoundsByAddress();
    const auto found = sounds.find(*address);
    return found == sounds.end() ? nullptr : found->second;
}

bool KeyboardSetPlayerState::canSend() const
{
    if (m_sending || !m_resources)
        return false;
    for (int i = 0; i < 4; ++i)
        if (userSound(i))
            return true;
    return false;
}

void KeyboardSetPlayerState::sendSoundsToSynth(const SoundFontBuilder& build)
{
    if (!canSend() || !build)
        return;
    std::vector<formats::SoundEntry> sounds;
    std::set<const formats::SoundEntry*> seen;
    for (int i = 0; i < 4; ++i)
        if (const formats::SoundEntry* sound = userSound(i); sound && seen.insert(sound).second)
            sounds.push_back(*sound);
    m_sending = true;
    m_changes.notify();
    try {
        const int presets = build(m_resources, synth_model::soundFontFileName("KBD " + m_name), sounds);
        m_status = presets > 0
                       ? shell::translate(
                             "{n} {n|tingull kaloi|tinguj kaluan} te Brovane Synth me emrin dhe numrin e organos.",
                             {{"n", std::to_string(presets)}})
                       : shell::translate("Ky Sound s'ka samples USER për t'u dërguar.");
    }
    catch (const std::exception& e) {
        m_status = shell::userErrorText(e);
    }
    m_sending = false;
    m_changes.notify();
}

void KeyboardSetPlayerState::openSoundEditor(int part, const SoundEditorOpener& open)
{
    const formats::SoundEntry* sound = userSound(part);
    if (!sound || !open)
        return;
    allNotesOff();
    open(m_resources, *sound);
}

void KeyboardSetPlayerState::openDevices(const LeaseOpener& openOutput, const InputOpener& openInput)
{
    try {
        m_output = openOutput();
        for (int i = 0; i < 4; ++i) {
            if (!hasSound(i))
                continue;
            const formats::SoundAddress& sound = *m_parts[static_cast<std::size_t>(i)];
            const auto status = static_cast<std::uint8_t>(0xB0 | i);
            m_output->send({status, 0, byte(sound.msb)});
            m_output->send({status, 32, byte(sound.lsb)});
            m_output->send({static_cast<std::uint8_t>(0xC0 | i), byte(sound.program)});
            m_output->send({status, 7, byte(kPartVolume)});
        }
    }
    catch (const std::exception& e) {
        m_error = shell::userErrorSource(e);
        std::unique_ptr<players::MidiPlayer> noPlayer;
        players::stopAndRelease(noPlayer, m_output); // the first failure is the one shown
    }
    try {
        if (openInput) {
            PilotInput input = openInput([this](const devices::MidiMessage& message) { onMidiIn(message); });
            m_input = std::move(input.subscription);
            m_inputName = std::move(input.name);
        }
    }
    catch (const std::exception&) {
        // Without a pilot keyboard the on-screen keys still play: the dialog says "MIDI IN: s'u gjet".
        m_input.reset();
        m_inputName.reset();
    }
    m_changes.notify();
}

void KeyboardSetPlayerState::closeDevices()
{
    if (m_input) {
        m_input->close();
        m_input.reset();
    }
    allNotesOff();
    std::unique_ptr<players::MidiPlayer> noPlayer;
    if (auto failure = players::stopAndRelease(noPlayer, m_output))
        m_error = std::move(failure);
}

void KeyboardSetPlayerState::send(const devices::MidiMessage& message)
{
    if (!m_output)
        return;
    try {
        m_output->send(message);
    }
    catch (const std::exception& e) {
        m_error = shell::userErrorSource(e);
    }
}

void KeyboardSetPlayerState::setPartEnabled(int part, bool on)
{
    if (part < 0 || part >= 4 || (on && !hasSound(part)))
        return;
    allNotesOff();
    m_enabled[static_cast<std::size_t>(part)] = on;
    m_changes.notify();
}

void KeyboardSetPlayerState::setSplitOn(bool on)
{
    allNotesOff();
    m_splitOn = on;
    m_changes.notify();
}

void KeyboardSetPlayerState::moveSplitKey(int by)
{
    m_splitKey = std::clamp(m_splitKey + by, kLowestSplit, kHighestSplit);
    m_changes.notify();
}

std::vector<int> KeyboardSetPlayerState::partsForNote(int note) const
{
    std::vector<int> parts;
    for (int i = 0; i < 4; ++i) {
        if (!m_enabled[static_cast<std::size_t>(i)] || !hasSound(i))
            continue;
        const bool lower = i == kLowerPart;
        if (!m_splitOn || (!lower && note >= m_splitKey) || (lower && note < m_splitKey))
            parts.push_back(i);
    }
    return parts;
}

void KeyboardSetPlayerState::noteOn(int note, int velocity)
{
    const std::vector<int> parts = partsForNote(note);
    // Struck again before its release: the channels this press no longer uses are released first, else the split
    // moved in between would leave them sounding with nobody to stop them.
    if (const auto held = m_held.find(note); held != m_held.end())
        for (int i : held->second)
            if (std::find(parts.begin(), parts.end(), i) == parts.end())
                send({static_cast<std::uint8_t>(0x80 | i), byte(note), 0});
    for (int i : parts)
        send({static_cast<std::uint8_t>(0x90 | i), byte(note), byte(velocity)});
    m_held[note] = parts;
    m_pressed.insert(note);
    m_changes.notify();
}

void KeyboardSetPlayerState::noteOff(int note)
{
    // The note stops where it started, whatever the split or the parts are now.
    if (const auto found = m_held.find(note); found != m_held.end()) {
        const std::vector<int> parts = std::move(found->second);
        m_held.erase(found);
        for (int i : parts)
            send({static_cast<std::uint8_t>(0x80 | i), byte(note), 0});
    }
    m_pressed.erase(note);
    m_changes.notify();
}

void KeyboardSetPlayerState::allNotesOff()
{
    for (int i = 0; i < 4; ++i)
        send({static_cast<std::uint8_t>(0xB0 | i), 123, 0});
    m_held.clear();
}

void KeyboardSetPlayerState::onMidiIn(const devices::MidiMessage& message)
{
    if (dispatchPilotNote(
            message, [this](int note, int velocity) { noteOn(note, velocity); }, [this](int note) { noteOff(note); }))
        return;
    if (message.size() >= 3 && (message[0] & 0xF0) == 0xB0 && message[1] == 64)
        for (int i = 0; i < 4; ++i)
            send({static_cast<std::uint8_t>(0xB0 | i), 64, byte(message[2])});
}

} // namespace brovane::viewers
