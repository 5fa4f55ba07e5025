// MIDI input ports through the MIDI service of platform/midi, Bluetooth LE through BlueZ over D-Bus (sd-bus).
//
// Each thread that talks to BlueZ opens a bus connection of its own; a failed D-Bus call answers its negative errno
// as the failure code. Without a system bus or without BlueZ every Bluetooth LE call fails that way and the MIDI
// ports still answer.
#include "platform/bluetooth/system_bluetooth.h"

#include "platform/bluetooth/bluez.h"

#include "platform/midi/midi_system.h"
#include "platform/text.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

namespace brovane::platform::bluetooth {

namespace {

std::uint32_t errnoCode(int negativeErrno)
{
    return static_cast<std::uint32_t>(negativeErrno);
}

// The part of a full port name after the client name.
std::u16string shortPortName(const std::string& fullName)
{
    const std::size_t colon = fullName.find(':');
    return platform::utf8ToUtf16((colon == std::string::npos ? fullName : fullName.substr(colon + 1)).c_str());
}

// The library's own MIDI service, made at the first listing or open and kept to the end of the process: open ports
// of handles that were never closed still hold on to it while statics go.
midi::MidiSystem& portService()
{
    static midi::MidiSystem* const service = midi::makeTaggedMidiSystem("ble-").release();
    return *service;
}

struct PortContext {
    PortMessageHandler handler;
};

void onPortInput(midi::MidiInHandle /*handle*/, std::uint32_t message, std::uintptr_t instance, std::uintptr_t param1,
                 std::uintptr_t /*param2*/)
{
    if (message != midi::in_message::data) {
        return;
    }
    const std::vector<std::uint8_t> bytes = midi::unpackShortMessage(static_cast<std::uint32_t>(param1));
    if (!bytes.empty()) {
        reinterpret_cast<PortContext*>(instance)->handler(bytes.data(), bytes.size());
    }
}

class SystemMidiPort final : public MidiInputPort {
  public:
    SystemMidiPort(midi::MidiInHandle handle, std::unique_ptr<PortContext> context)
        : m_handle(handle), context_(std::move(context))
    {
    }
    ~SystemMidiPort() override { close(); }
    void close() override
    {
        std::lock_guard lock(m_mutex);
        if (m_handle != 0) {
            portService().inStop(m_handle);
            // Returns once no callback runs any more, so the context can go.
            portService().inClose(m_handle);
            m_handle = 0;
        }
    }

  private:
    std::mutex m_mutex;
    midi::MidiInHandle m_handle;
    std::unique_ptr<PortContext> context_;
};

// The MIDI service's input id of a port with this full name.
std::optional<std::uint32_t> inputIdOf(const std::string& fullName)
{
    midi::MidiSystem& system = portService();
    const std::uint32_t count = system.inGetNumDevs();
    for (std::uint32_t id = 0; id < count; ++id) {
        std::string name;
        if (system.inGetDevCaps(id, name) == midi::result::ok && name == fullName) {
            return id;
        }
    }
    return std::nullopt;
}

class SystemBackend final : public Backend {
  public:
    Call midiInputs(std::vector<DeviceInfo>& found) override
    {
        midi::MidiSystem& system = portService();
        const std::uint32_t count = system.inGetNumDevs();
        for (std::uint32_t id = 0; id < count; ++id) {
            std::string name;
            if (system.inGetDevCaps(id, name) == midi::result::ok) {
                found.push_back({platform::utf8ToUtf16(name.c_str()), shortPortName(name), {}});
            }
        }
        return Call::ok();
    }

    Call openMidiInput(const std::u16string& id, int /*limitMs*/, PortMessageHandler handler,
                       std::shared_ptr<MidiInputPort>& port) override
    {
        const std::optional<std::uint32_t> deviceId = inputIdOf(platform::utf16ToUtf8(id));
        if (!deviceId) {
            return Call::ok(); // no such port
        }
        auto context = std::make_unique<PortContext>();
        context->handler = std::move(handler);
        midi::MidiInHandle handle = 0;
        const midi::MidiResult opened =
            portService().inOpen(handle, *deviceId, &onPortInput, reinterpret_cast<std::uintptr_t>(context.get()));
        if (opened != midi::result::ok) {
            return Call::failure(0x80070000u | opened);
        }
        if (const midi::MidiResult started = portService().inStart(handle); started != midi::result::ok) {
            portService().inClose(handle);
            return Call::failure(0x80070000u | started);
        }
        port = std::make_shared<SystemMidiPort>(handle, std::move(context));
        return Call::ok();
    }

    Call midiInputInfo(const std::u16string& id, int /*limitMs*/, DeviceInfo& info) override
    {
        const std::string fullName = platform::utf16ToUtf8(id);
        if (!inputIdOf(fullName)) {
            return Call::failure(errnoCode(-ENOENT));
        }
        // Ports carry no container: a port finds its device by name.
        info = {id, shortPortName(fullName), {}};
        return Call::ok();
    }

    Call leDevices(bool pairedOnly, int limitMs, std::vector<DeviceInfo>& found) override
    {
        return m_bluez->devices(pairedOnly, limitMs, found);
    }

    Call leDeviceFromId(const std::u16string& id, int limitMs, std::shared_ptr<LeDevice>& device) override
    {
        if (!isBluezDevicePath(id)) {
            return Call::ok(); // no device has such an id
        }
        return m_bluez->deviceFromPath(id, limitMs, device);
    }

    Call leDeviceFromAddress(std::uint64_t address, int limitMs, std::shared_ptr<LeDevice>& device) override
    {
        if (address == 0) {
            return Call::ok(); // no device has the null address
        }
        return m_bluez->deviceFromAddress(address, limitMs, device);
    }

    bool startWatcher(std::function<void(const Advertisement&)> received, std::function<void()> stopped) override
    {
        return m_bluez->startWatcher(std::move(received), std::move(stopped));
    }

  private:
    std::unique_ptr<BluezLe> m_bluez = makeBluezLe();
};

} // namespace

bool isBluezDevicePath(const std::u16string& path)
{
    const std::u16string prefix = u"/org/bluez/hci";
    if (!path.starts_with(prefix)) {
        return false;
    }
    std::size_t i = prefix.size();
    const std::size_t digits = i;
    while (i < path.size() && path[i] >= u'0' && path[i] <= u'9') {
        ++i;
    }
    if (i == digits || path.substr(i, 5) != u"/dev_") {
        return false;
    }
    i += 5;
    for (int part = 0; part < 6; ++part) {
        for (int k = 0; k < 2; ++k, ++i) {
            if (i >= path.size()) {
                return false;
            }
            const char16_t c = path[i];
            if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) {
                return false;
            }
        }
        if (part < 5) {
            if (i >= path.size() || path[i] != u'_') {
                return false;
            }
            ++i;
        }
    }
    return i == path.size();
}

std::unique_ptr<Backend> makeSystemBackend()
{
    return std::make_unique<SystemBackend>();
}

namespace {
class SteadyClock final : public Clock {
  public:
    std::int64_t nowNs() override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void sleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};
} // namespace

Clock& steadyClock()
{
    static SteadyClock* const clock = new SteadyClock; // outlives the statics, as the workers that sleep on it may
    return *clock;
}

} // namespace brovane::platform::bluetooth
