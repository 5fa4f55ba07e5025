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

MidiOutputs::MidiOutputs(Options options) : options_(std::move(options)) {}

MidiOutputs::~MidiOutputs()
{
    if (shared_ && shared_->idleTimer != 0 && options_.ui != nullptr) {
        options_.ui->cancel(shared_->idleTimer);
    }
}

std::vector<std::string> MidiOutputs::listWinmmMidiOutputs()
{
    if (options_.system == nullptr) {
        return {};
    }
    return midi::listOutputDevices(*options_.system).names;
}

std::vector<std::string> MidiOutputs::listMidiOutputs()
{
    std::vector<std::string> names = listWinmmMidiOutputs();
    if (synthSlot_) {
        names.push_back(synthSlot_->first);
    }
    if (vstSlot_) {
        names.push_back(vstSlot_->first);
    }
    return names;
}

std::unique_ptr<MidiOutPort> MidiOutputs::openMidiOutput(std::size_t index)
{
    const midi::MidiDeviceList devices =
        options_.system != nullptr ? midi::listOutputDevices(*options_.system) : midi::MidiDeviceList{};
    const std::size_t systemCount = devices.names.size();
    if (index >= systemCount) {
        std::vector<std::string> names = devices.names;
        if (synthSlot_) {
            names.push_back(synthSlot_->first);
        }
        if (vstSlot_) {
            names.push_back(vstSlot_->first);
        }
        if (index < names.size()) {
            for (const auto* slot : {&synthSlot_, &vstSlot_}) {
                if (*slot && (*slot)->first == names[index]) {
                    return (*slot)->second();
                }
            }
        }
    }
    if (options_.system == nullptr) {
        throw MidiUnsupportedError("MIDI vetëm në Windows");
    }
    // The device shown at that position, which after a device that could not be read is not the position itself.
    const std::optional<std::uint32_t> id = devices.idAt(index);
    midi::MidiOutHandle handle = 0;
    const midi::MidiResult r = id ? options_.system->outOpen(handle, *id) : midi::result::badDeviceId;
    if (r != midi::result::ok) {
        throw MidiStateError("midiOutOpen dështoi (" + std::to_string(r) + ")");
    }
    return std::make_unique<MidiOutPort>(*options_.system, handle);
}

void MidiOutputs::registerOutput(MidiOutputSlot slot, std::string name, MidiOutputOpener opener)
{
    (slot == MidiOutputSlot::synth ? synthSlot_ : vstSlot_) = std::make_pair(std::move(name), std::move(opener));
}

void MidiOutputs::clearOutput(MidiOutputSlot slot)
{
    (slot == MidiOutputSlot::synth ? synthSlot_ : vstSlot_).reset();
}

void MidiOutputs::installSynthOutputSource(std::optional<SynthOutputSource> source)
{
    synthSource_ = std::move(source);
}

void MidiOutputs::updateSynthMidiOutput()
{
    closeSharedMidiConnection();
    if (synthSource_ && synthSource_->hasSounds && synthSource_->open && synthSource_->hasSounds()) {
        registerOutput(MidiOutputSlot::synth, brovaneSynthOutputName, synthSource_->open);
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
    if (const auto choice = options_.midiOutChoice ? options_.midiOutChoice() : std::nullopt) {
        position = positionOf(*choice);
    }
    if (!position && vstSlot_) {
        position = positionOf(vstSlot_->first);
    }
    if (!position && synthSlot_) {
        position = positionOf(synthSlot_->first);
    }
    const std::size_t index = position.value_or(0);
    const std::string portName = index < names.size() ? names[index] : std::string();

    if (shared_ && shared_->portName != portName) {
        closeSharedMidiConnection();
    }
    if (!shared_) {
        auto connection = std::make_shared<SharedMidiConnection>();
        connection->port = openMidiOutput(index);
        connection->portName = portName;
        shared_ = std::move(connection);
    }
    if (shared_->idleTimer != 0) {
        options_.ui->cancel(shared_->idleTimer);
        shared_->idleTimer = 0;
    }
    ++shared_->users;
    return std::make_unique<SharedMidiOutput>(*this, shared_);
}

void MidiOutputs::closeSharedMidiConnection()
{
    if (!shared_) {
        return;
    }
    const std::shared_ptr<SharedMidiConnection> connection = std::move(shared_);
    shared_.reset();
    if (connection->idleTimer != 0) {
        options_.ui->cancel(connection->idleTimer);
        connection->idleTimer = 0;
    }
    if (connection->users == 0) {
        connection->port->close();
    }
}

std::optional<std::string> MidiOutputs::sharedConnectionName() const
{
    if (!shared_) {
        return std::nullopt;
    }
    return shared_->portName;
}

void MidiOutputs::releaseLease(const std::shared_ptr<SharedMidiConnection>& connection)
{
    --connection->users;
    if (connection->users >= 1) {
        return;
    }
    if (connection == shared_) {
        if (options_.idleDelay.count() > 0) {
            std::weak_ptr<SharedMidiConnection> weak = connection;
            connection->idleTimer = options_.ui->startOneShot(options_.idleDelay, [this, weak] {
                const auto still = weak.lock();
                if (still && still == shared_) {
                    still->idleTimer = 0; // fired: nothing to cancel
                    closeSharedMidiConnection();
                }
            });
            return;
        }
        shared_.reset();
    }
    connection->port->close();
}

SharedMidiOutput::SharedMidiOutput(MidiOutputs& owner, std::shared_ptr<SharedMidiConnection> connection)
    : owner_(&owner), connection_(std::move(connection))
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
    if (released_) {
        return;
    }
    connection_->port->send(message);
}

void SharedMidiOutput::release()
{
    if (released_) {
        return;
    }
    try {
        sendMidiPanic(*this);
    }
    catch (const MidiStateError&) {
        // The port refused the panic; the lease is released all the same.
    }
    released_ = true;
    markClosed();
    owner_->releaseLease(connection_);
}

} // namespace brovane::devices
