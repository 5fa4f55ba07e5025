// The MIDI service on Linux: JACK MIDI ports, reached through RtMidi for the data and through the JACK API for the
// port list and the connections.
//
// Device ids stay with their port for the life of the process: a port that goes away leaves its id behind (its
// name then cannot be read, so listings skip it) and a port that comes back gets its old id again, with another
// connection: an input or output opened on the port that went is joined to nothing, and the listing client hears every
// port registration, so the app can be told at once. Every open
// device is an RtMidi client with a port of its own, joined by name to the device's port, so no list position is
// ever used to pick a port.
#include "platform/midi/midi_system.h"

#include "platform/jack_client.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <rtmidi/RtMidi.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace brovane::platform::midi {
namespace {

// RtMidi reports failures to this callback instead of throwing once it is installed.
void recordRtMidiError(RtMidiError::Type type, const std::string& /*text*/, void* userData)
{
    if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) {
        return;
    }
    static_cast<std::atomic<bool>*>(userData)->store(true);
}

struct OutDevice {
    std::unique_ptr<RtMidiOut> port;
    std::atomic<bool> failed{false};
    std::string target;  // the device's port
    std::string ownPort; // the port of our own joined to it
    bool cut = false;    // counted in outputsCut
};

struct InDevice {
    MidiInHandle handle = 0;
    MidiInProc proc = nullptr;
    std::uintptr_t instance = 0;
    std::string source;  // the device's port
    std::string ownPort; // the port of our own joined to it
    std::unique_ptr<RtMidiIn> port;
    std::atomic<bool> failed{false};
    std::atomic<bool> started{false};
    std::atomic<std::int64_t> startNs{0};
};

std::int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs on JACK's process thread.
void onRtMidiInput(double /*deltaSeconds*/, std::vector<unsigned char>* message, void* userData)
{
    auto* device = static_cast<InDevice*>(userData);
    if (message == nullptr || message->empty() || !device->started.load()) {
        return;
    }
    const std::uint8_t status = (*message)[0];
    const std::size_t length = shortMessageLength(status);
    if (length == 0 || message->size() < length) {
        return; // system exclusive is only taken into buffers the caller adds, and none are added here
    }
    std::uint32_t packed = 0;
    for (std::size_t i = 0; i < length; ++i) {
        packed |= static_cast<std::uint32_t>((*message)[i]) << (8 * i);
    }
    const std::int64_t ms = (steadyNs() - device->startNs.load()) / 1'000'000;
    device->proc(device->handle, in_message::data, device->instance, packed,
                 static_cast<std::uintptr_t>(std::max<std::int64_t>(ms, 0)));
}

class JackMidiSystem final : public MidiSystem {
  public:
    // Clients are named with the tag, so a second service in the process (a native library's) never takes a
    // client name of the first; the ports of both are this process's own and left out of the lists.
    explicit JackMidiSystem(const std::string& clientTag = {})
        : m_ownPrefix("Brovane-" + std::to_string(::getpid()) + "-"), m_clientPrefix(m_ownPrefix + clientTag)
    {
    }

    ~JackMidiSystem() override
    {
        m_outs.clear();
        m_ins.clear();
        if (control_ != nullptr) {
            jack_client_close(control_);
        }
        std::lock_guard lock(m_watchMutex);
        m_watchers.clear();
    }

    std::uint32_t outGetNumDevs() override { return numDevs(m_outTable, JackPortIsInput); }
    MidiResult outGetDevCaps(std::uint32_t deviceId, std::string& name) override
    {
        return devCaps(m_outTable, JackPortIsInput, deviceId, name);
    }

    MidiResult outOpen(MidiOutHandle& handle, std::uint32_t deviceId) override
    {
        std::lock_guard lock(m_mutex);
        std::string target;
        if (const MidiResult r = liveName(m_outTable, JackPortIsInput, deviceId, target); r != result::ok) {
            return r;
        }
        const MidiOutHandle h = m_nextHandle++;
        const std::string client = m_clientPrefix + "o" + std::to_string(h);
        auto device = std::make_unique<OutDevice>();
        try {
            device->port = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, client);
            device->port->setErrorCallback(&recordRtMidiError, &device->failed);
            device->port->openVirtualPort("out");
        }
        catch (const RtMidiError&) {
            return result::noDriver;
        }
        if (device->failed.load()) {
            return result::noDriver;
        }
        if (jack_connect(control_, (client + ":out").c_str(), target.c_str()) != 0) {
            return result::badDeviceId;
        }
        awaitConnection(client + ":out", target);
        device->target = target;
        device->ownPort = client + ":out";
        m_outs[h] = std::move(device);
        handle = h;
        return result::ok;
    }

    MidiResult outShortMsg(MidiOutHandle handle, std::uint32_t packed) override
    {
        const std::vector<std::uint8_t> bytes = unpackShortMessage(packed);
        if (bytes.empty()) {
            return result::invalidParam;
        }
        std::lock_guard lock(m_mutex);
        return send(handle, bytes.data(), bytes.size());
    }

    MidiResult outPrepareHeader(MidiOutHandle handle, MidiHeader& header) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_outs.contains(handle)) {
            return result::invalidHandle;
        }
        if (header.data == nullptr || header.bufferLength == 0) {
            return result::invalidParam;
        }
        header.flags.fetch_or(headerPrepared);
        header.flags.fetch_and(~headerDone);
        return result::ok;
    }

    MidiResult outLongMsg(MidiOutHandle handle, MidiHeader& header) override
    {
        if ((header.flags.load() & headerPrepared) == 0) {
            return result::unprepared;
        }
        std::lock_guard lock(m_mutex);
        const MidiResult r = send(handle, header.data, header.bufferLength);
        if (r == result::ok) {
            header.flags.fetch_or(headerDone);
        }
        return r;
    }

    MidiResult outUnprepareHeader(MidiOutHandle /*handle*/, MidiHeader& header) override
    {
        header.flags.fetch_and(~headerPrepared);
        return result::ok;
    }

    MidiResult outReset(MidiOutHandle handle) override
    {
        // Turns every note off on all 16 channels.
        std::lock_guard lock(m_mutex);
        for (std::uint8_t channel = 0; channel < 16; ++channel) {
            const std::uint8_t allNotesOff[3] = {static_cast<std::uint8_t>(0xB0 | channel), 123, 0};
            if (const MidiResult r = send(handle, allNotesOff, 3); r != result::ok) {
                return r;
            }
        }
        return result::ok;
    }

    MidiResult outClose(MidiOutHandle handle) override
    {
        std::unique_ptr<OutDevice> device;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_outs.find(handle);
            if (it == m_outs.end()) {
                return result::invalidHandle;
            }
            device = std::move(it->second);
            m_outs.erase(it);
        }
        // RtMidi lets JACK drain what was queued before the port goes.
        device.reset();
        return result::ok;
    }

    std::uint32_t inGetNumDevs() override { return numDevs(m_inTable, JackPortIsOutput); }
    MidiResult inGetDevCaps(std::uint32_t deviceId, std::string& name) override
    {
        return devCaps(m_inTable, JackPortIsOutput, deviceId, name);
    }

    MidiResult inOpen(MidiInHandle& handle, std::uint32_t deviceId, MidiInProc callback,
                      std::uintptr_t instance) override
    {
        if (callback == nullptr) {
            return result::invalidParam;
        }
        InDevice* opened = nullptr;
        {
            std::lock_guard lock(m_mutex);
            std::string source;
            if (const MidiResult r = liveName(m_inTable, JackPortIsOutput, deviceId, source); r != result::ok) {
                return r;
            }
            const MidiInHandle h = m_nextHandle++;
            const std::string client = m_clientPrefix + "i" + std::to_string(h);
            auto device = std::make_unique<InDevice>();
            device->handle = h;
            device->proc = callback;
            device->instance = instance;
            try {
                device->port = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, client);
                device->port->setErrorCallback(&recordRtMidiError, &device->failed);
                device->port->ignoreTypes(true, false, false);
                device->port->setCallback(&onRtMidiInput, device.get());
                device->port->openVirtualPort("in");
            }
            catch (const RtMidiError&) {
                return result::noDriver;
            }
            if (device->failed.load()) {
                return result::noDriver;
            }
            if (jack_connect(control_, source.c_str(), (client + ":in").c_str()) != 0) {
                return result::badDeviceId;
            }
            awaitConnection(client + ":in", source);
            device->source = source;
            device->ownPort = client + ":in";
            opened = device.get();
            m_ins[h] = std::move(device);
            handle = h;
        }
        callback(opened->handle, in_message::open, instance, 0, 0);
        return result::ok;
    }

    MidiResult inStart(MidiInHandle handle) override
    {
        std::lock_guard lock(m_mutex);
        auto it = m_ins.find(handle);
        if (it == m_ins.end()) {
            return result::invalidHandle;
        }
        it->second->startNs.store(steadyNs());
        it->second->started.store(true);
        return result::ok;
    }

    MidiResult inStop(MidiInHandle handle) override { return stopInput(handle); }
    MidiResult inReset(MidiInHandle handle) override { return stopInput(handle); }

    bool inHearsDevice(MidiInHandle handle) override
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_ins.find(handle);
        if (it == m_ins.end() || !ensureControl()) {
            return false;
        }
        return joined(it->second->ownPort, it->second->source);
    }

    bool outReachesDevice(MidiOutHandle handle) override
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_outs.find(handle);
        return it != m_outs.end() && ensureControl() && joined(it->second->ownPort, it->second->target);
    }

    std::uint64_t outputsCut() override
    {
        std::lock_guard lock(m_mutex);
        if (!ensureControl()) {
            return m_outputsCut;
        }
        for (auto& [handle, device] : m_outs) {
            if (!device->cut && !joined(device->ownPort, device->target)) {
                device->cut = true;
                ++m_outputsCut;
            }
        }
        return m_outputsCut;
    }

    std::uint64_t watchDevices(std::function<void()> changed) override
    {
        {
            // The watch hears only what the listing client hears, so it is made now if it is not there yet.
            std::lock_guard lock(m_mutex);
            ensureControl();
        }
        std::lock_guard lock(m_watchMutex);
        const std::uint64_t id = m_nextWatch++;
        m_watchers[id] = std::move(changed);
        return id;
    }

    void unwatchDevices(std::uint64_t watch) override
    {
        std::lock_guard lock(m_watchMutex);
        m_watchers.erase(watch);
    }

    MidiResult inClose(MidiInHandle handle) override
    {
        std::unique_ptr<InDevice> device;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_ins.find(handle);
            if (it == m_ins.end()) {
                return result::invalidHandle;
            }
            device = std::move(it->second);
            m_ins.erase(it);
        }
        device->started.store(false);
        const MidiInProc proc = device->proc;
        const std::uintptr_t instance = device->instance;
        // Closing the client waits for JACK's process thread, so no data callback runs after this.
        device->port.reset();
        proc(handle, in_message::close, instance, 0, 0);
        return result::ok;
    }

  private:
    // A message sent through a connection the server's cycles do not run on yet goes nowhere: wait for it.
    void awaitConnection(const std::string& ownPort, const std::string& target)
    {
        if (jack_port_t* port = jack_port_by_name(control_, ownPort.c_str()); port != nullptr) {
            awaitJackConnection(control_, port, target.c_str());
        }
    }

    // Whether a port of our own is joined to the device's port. The server drops a port's connections before it
    // drops the port, so a device that went and came back under its name is not joined. Mutex held, control made.
    bool joined(const std::string& ownPort, const std::string& device)
    {
        const jack_port_t* own = jack_port_by_name(control_, ownPort.c_str());
        return own != nullptr && jack_port_connected_to(own, device.c_str()) != 0;
    }

    // The names of every port seen in one direction; the index is the device id.
    struct Table {
        std::vector<std::string> names;
    };

    static void onServerShutdown(void* self) { static_cast<JackMidiSystem*>(self)->m_serverGone.store(true); }

    // Runs on the listing client's notification thread, never on the process thread. Only the watch mutex is taken
    // here: the main mutex is held across server requests, whose answers may wait for this thread.
    static void onPortRegistration(jack_port_id_t /*port*/, int /*registered*/, void* arg)
    {
        auto* self = static_cast<JackMidiSystem*>(arg);
        std::lock_guard lock(self->m_watchMutex);
        for (const auto& [id, changed] : self->m_watchers) {
            changed();
        }
    }

    // The client used for listing and joining ports; made again after the server went away. Mutex held.
    bool ensureControl()
    {
        if (control_ != nullptr && m_serverGone.load()) {
            jack_client_close(control_);
            control_ = nullptr;
        }
        if (control_ == nullptr) {
            m_serverGone.store(false);
            control_ = jack_client_open((m_clientPrefix + "list").c_str(), JackNoStartServer, nullptr);
            if (control_ == nullptr) {
                return false;
            }
            jack_on_shutdown(control_, &JackMidiSystem::onServerShutdown, this);
            jack_set_port_registration_callback(control_, &JackMidiSystem::onPortRegistration, this);
            // Active only to hear registrations; the client has no ports and no process callback.
            jack_activate(control_);
        }
        return true;
    }

    // The MIDI ports of other clients with the given flag, in JACK's order. Mutex held.
    std::vector<std::string> currentPorts(unsigned long flags)
    {
        std::vector<std::string> names;
        if (!ensureControl()) {
            return names;
        }
        const char** ports = jack_get_ports(control_, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
        if (ports == nullptr) {
            return names;
        }
        for (std::size_t i = 0; ports[i] != nullptr; ++i) {
            std::string_view name(ports[i]);
            if (!name.starts_with(m_ownPrefix)) {
                names.emplace_back(name);
            }
        }
        jack_free(ports);
        return names;
    }

    std::uint32_t numDevs(Table& table, unsigned long flags)
    {
        std::lock_guard lock(m_mutex);
        for (auto& name : currentPorts(flags)) {
            if (std::find(table.names.begin(), table.names.end(), name) == table.names.end()) {
                table.names.push_back(std::move(name));
            }
        }
        return static_cast<std::uint32_t>(table.names.size());
    }

    MidiResult devCaps(Table& table, unsigned long flags, std::uint32_t deviceId, std::string& name)
    {
        std::lock_guard lock(m_mutex);
        return liveName(table, flags, deviceId, name);
    }

    // The port name behind a device id, when that port is there now. Mutex held.
    MidiResult liveName(Table& table, unsigned long flags, std::uint32_t deviceId, std::string& name)
    {
        if (deviceId >= table.names.size()) {
            return result::badDeviceId;
        }
        const std::vector<std::string> live = currentPorts(flags);
        if (std::find(live.begin(), live.end(), table.names[deviceId]) == live.end()) {
            return result::badDeviceId;
        }
        name = table.names[deviceId];
        return result::ok;
    }

    // Mutex held.
    MidiResult send(MidiOutHandle handle, const std::uint8_t* bytes, std::size_t size)
    {
        auto it = m_outs.find(handle);
        if (it == m_outs.end()) {
            return result::invalidHandle;
        }
        OutDevice& device = *it->second;
        device.failed.store(false);
        try {
            device.port->sendMessage(bytes, size);
        }
        catch (const RtMidiError&) {
            return result::error;
        }
        return device.failed.load() ? result::error : result::ok;
    }

    MidiResult stopInput(MidiInHandle handle)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_ins.find(handle);
        if (it == m_ins.end()) {
            return result::invalidHandle;
        }
        it->second->started.store(false);
        return result::ok;
    }

    const std::string m_ownPrefix;
    const std::string m_clientPrefix;
    std::mutex m_mutex;
    jack_client_t* control_ = nullptr;
    std::atomic<bool> m_serverGone{false};
    Table m_outTable;
    Table m_inTable;
    std::map<MidiOutHandle, std::unique_ptr<OutDevice>> m_outs;
    std::uint64_t m_outputsCut = 0;
    std::map<MidiInHandle, std::unique_ptr<InDevice>> m_ins;
    std::uint64_t m_nextHandle = 1;

    std::mutex m_watchMutex;
    std::map<std::uint64_t, std::function<void()>> m_watchers;
    std::uint64_t m_nextWatch = 1;
};

} // namespace

MidiSystem& systemMidi()
{
    static JackMidiSystem system;
    return system;
}

std::unique_ptr<MidiSystem> makeTaggedMidiSystem(const std::string& clientTag)
{
    return std::make_unique<JackMidiSystem>(clientTag);
}

} // namespace brovane::platform::midi
