#include "app/devices/midi_outputs.h"

#include "app/devices/midi_errors.h"

#include <algorithm>

namespace brovane::devices {

namespace midi = platform::midi;

struct SharedMidiConnection {
    std::unique_ptr<MidiOutPort> port;
    std::string portName;
    int users = 0;
    shell::UiThread::TimerId idleTimer = 0;
};

MidiOutputs::MidiOutputs(Options options) : m_options(std::move(options)) {}

MidiOutputs::~MidiOutputs()
{
    if (m_shared && m_shared->idleTimer != 0 && m_options.ui != nullptr) {
        m_options.ui->cancel(m_shared->idleTimer);
    }
}

std::vector<std::string> MidiOutputs::listWinmmMidiOutputs()
{
    if (m_options.system == nullptr) {
        return {};
    }
    return midi::listOutputDevices(*m_options.system).names;
}

std::vector<std::string> MidiOutputs::listMidiOutputs()
{
    std::vector<std::string> names = listWinmmMidiOutputs();
    if (m_synthSlot) {
        names.push_back(m_synthSlot->first);
    }
    if (m_vstSlot) {
        names.push_back(m_vstSlot->first);
    }
    return names;
}

std::unique_ptr<MidiOutPort> MidiOutputs::openMidiOutput(std::size_t index)
{
    const midi::MidiDeviceList devices =
        m_options.system != nullptr ? midi::listOutputDevices(*m_options.system) : midi::MidiDeviceList{};
    const std::size_t systemCount = devices.names.size();
    if (index >= systemCount) {
        std::vector<std::string> names = devices.names;
        if (m_synthSlot) {
            names.push_back(m_synthSlot->first);
        }
        if (m_vstSlot) {
            names.push_back(m_vstSlot->first);
        }
        if (index < names.size()) {
            for (const auto* slot : {&m_synthSlot, &m_vstSlot}) {
                if (*slot && (*slot)->first == names[index]) {
                    return (*slot)->second();
                }
            }
        }
    }
    if (m_options.system == nullptr) {
        throw MidiUnsupportedError("MIDI vetëm në Windows");
    }
    // The device shown at that position, which after a device that could not be read is not the position itself.
    const std::optional<std::uint32_t> id = devices.idAt(index);
    midi::MidiOutHandle handle = 0;
    const midi::MidiResult r = id ? m_options.system->outOpen(handle, *id) : midi::result::badDeviceId;
    if (r != midi::result::ok) {
        throw MidiStateError("{f} dështoi ({n})", {{"f", "midiOutOpen"}, {"n", std::to_string(r)}});
    }
    return std::make_unique<MidiOutPort>(*m_options.system, handle);
}

void MidiOutputs::registerOutput(MidiOutputSlot slot, std::string name, MidiOutputOpener opener)
{
    (slot == MidiOutputSlot::synth ? m_synthSlot : m_vstSlot) = std::make_pair(std::move(name), std::move(opener));
}

void MidiOutputs::clearOutput(MidiOutputSlot slot)
{
    (slot == MidiOutputSlot::synth ? m_synthSlot : m_vstSlot).reset();
}

void MidiOutputs::installSynthOutputSource(std::optional<SynthOutputSource> source)
{
    m_synthSource = std::move(source);
}

void MidiOutputs::updateSynthMidiOutput()
{
    closeSharedMidiConnection();
    if (m_synthSource && m_synthSource->hasSounds && m_synthSource->open && m_synthSource->hasSounds()) {
        registerOutput(MidiOutputSlot::synth, brovaneSynthOutputName, m_synthSource->open);
    }
    else {
        clearOutput(MidiOutputSlot::synth);
    }
}

std::unique_ptr<SharedMidiOutput> MidiOutputs::acquireSharedMidiOutput()
{
    const std::vector<std::string> names = listMidiOutputs();
    const auto positionOf = [&](const std::string& name) -> std::optional<std::size_t> {
        const auto it = std::find(names.begin(), names.end(), name);
        if (it == names.end()) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(it - names.begin());
    };
    std::optional<std::size_t> position;
    if (const auto choice = m_options.midiOutChoice ? m_options.midiOutChoice() : std::nullopt) {
        position = positionOf(*choice);
    }
    if (!position && m_vstSlot) {
        position = positionOf(m_vstSlot->first);
    }
    if (!position && m_synthSlot) {
        position = positionOf(m_synthSlot->first);
    }
    const std::size_t index = position.value_or(0);
    const std::string portName = index < names.size() ? names[index] : std::string();

    if (m_shared && m_shared->portName != portName) {
        closeSharedMidiConnection();
    }
    if (!m_shared) {
        auto connection = std::make_shared<SharedMidiConnection>();
        connection->port = openMidiOutput(index);
        connection->portName = portName;
        m_shared = std::move(connection);
    }
    if (m_shared->idleTimer != 0) {
        m_options.ui->cancel(m_shared->idleTimer);
        m_shared->idleTimer = 0;
    }
    ++m_shared->users;
    return std::make_unique<SharedMidiOutput>(*this, m_shared);
}

void MidiOutputs::closeSharedMidiConnection()
{
    if (!m_shared) {
        return;
    }
    const std::shared_ptr<SharedMidiConnection> connection = std::move(m_shared);
    m_shared.reset();
    if (connection->idleTimer != 0) {
        m_options.ui->cancel(connection->idleTimer);
        connection->idleTimer = 0;
    }
    if (connection->users == 0) {
        connection->port->close();
    }
}

std::optional<std::string> MidiOutputs::sharedConnectionName() const
{
    if (!m_shared) {
        return std::nullopt;
    }
    return m_shared->portName;
}

void MidiOutputs::releaseLease(const std::shared_ptr<SharedMidiConnection>& connection)
{
    --connection->users;
    if (connection->users >= 1) {
        return;
    }
    if (connection == m_shared) {
        if (m_options.idleDelay.count() > 0) {
            std::weak_ptr<SharedMidiConnection> weak = connection;
            connection->idleTimer = m_options.ui->startOneShot(m_options.idleDelay, [this, weak] {
                const auto still = weak.lock();
                if (still && still == m_shared) {
                    still->idleTimer = 0; // fired: nothing to cancel
                    closeSharedMidiConnection();
                }
            });
            return;
        }
        m_shared.reset();
    }
    connection->port->close();
}

SharedMidiOutput::SharedMidiOutput(MidiOutputs& owner, std::shared_ptr<SharedMidiConnection> connection)
    : m_owner(&owner), m_connection(std::move(connection))
{
}

SharedMidiOutput::~SharedMidiOutput()
{
    try {
        release();
    }
    catch (...) {
        // A destructor cannot report it; the lease still counts as released.
    }
}

void SharedMidiOutput::send(const MidiMessage& message)
{
    if (m_released) {
        return;
    }
    m_connection->port->send(message);
}

void SharedMidiOutput::release()
{
    if (m_released) {
        return;
    }
    try {
        sendMidiPanic(*this);
    }
    catch (const MidiStateError&) {
        // The port refused the panic; the lease is released all the same.
    }
    m_released = true;
    markClosed();
    m_owner->releaseLease(m_connection);
}

} // namespace brovane::devices
