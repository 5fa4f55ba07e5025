#pragma once
// Bluetooth LE MIDI devices and MIDI input ports as the Bluetooth MIDI library sees them: listings, lookups with
// time limits, GATT services and characteristics, notifications, connection status, pairing and the
// advertisement watcher, plus the clock its pauses and ages read. One interface, so the library's rules run the
// same on the system's stack and on the scripted stand-in of the tests.
//
// Every call that waits takes its limit in milliseconds and answers with a `Call`: done, timed out (the operation
// was cancelled) or failed with a platform code. No call keeps a lock of the caller; handlers run on threads of the
// backend.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brovane::platform::bluetooth {

struct Call {
    enum class Status { done, timedOut, failed };
    Status status = Status::done;
    std::uint32_t code = 0; // the platform's failure code when failed

    static Call ok() { return {}; }
    static Call timeout() { return {Status::timedOut, 0}; }
    static Call failure(std::uint32_t failureCode) { return {Status::failed, failureCode}; }
    bool isDone() const { return status == Status::done; }
};

// GATT outcomes, in the platform's numbering.
enum class GattStatus : std::int32_t { success = 0, unreachable = 1, protocolError = 2, accessDenied = 3 };

using Guid = std::array<std::uint8_t, 16>; // all zero: none

struct DeviceInfo {
    std::u16string id;
    std::u16string name;
    Guid containerId{};
};

// The raw bytes of one MIDI message of an input port.
using PortMessageHandler = std::function<void(const std::uint8_t* bytes, std::size_t size)>;
// The value bytes of one notification.
using ValueHandler = std::function<void(const std::uint8_t* bytes, std::size_t size)>;

class MidiInputPort {
  public:
    virtual ~MidiInputPort() = default;
    // After close returns no message handler call starts.
    virtual void close() = 0;
};

class GattCharacteristic {
  public:
    virtual ~GattCharacteristic() = default;
    virtual Call readValue(int limitMs) = 0;
    // Registers a handler for value changes; the token removes it again.
    virtual std::uint64_t addValueHandler(ValueHandler handler) = 0;
    virtual void removeValueHandler(std::uint64_t token) = 0;
    // Switches notifications on; `status` is set when the call is done.
    virtual Call enableNotifications(int limitMs, GattStatus& status) = 0;
};

class GattService {
  public:
    virtual ~GattService() = default;
    // The characteristics of this UUID, asked of the device (not a cache).
    virtual Call characteristics(const std::u16string& uuid, int limitMs, GattStatus& status,
                                 std::vector<std::shared_ptr<GattCharacteristic>>& found) = 0;
};

enum class PairingKind { confirmOnly, displayPin, providePin, confirmPinMatch, other };
enum class PairingResult : std::int32_t { paired = 0, alreadyPaired = 3, failed = 19, rejected = 17 };

// Asked for each pairing request that arrives while `pair` runs: true accepts it.
using PairingRequest = std::function<bool(const std::u16string& deviceId, PairingKind kind)>;

class LeDevice {
  public:
    virtual ~LeDevice() = default;
    virtual std::u16string id() = 0;
    // Keeps the link up while the device is in use; optional, a failure is not fatal.
    virtual Call maintainConnection(int limitMs) = 0;
    // The services of this UUID; `cached` allows the platform's cache instead of asking the device.
    virtual Call services(const std::u16string& uuid, bool cached, int limitMs, GattStatus& status,
                          std::vector<std::shared_ptr<GattService>>& found) = 0;
    virtual Call isConnected(bool& connected) = 0;
    virtual Call pairingState(bool& paired, bool& canPair) = 0;
    // Pairs with the confirm-only kind; every request that arrives meanwhile goes to `request`.
    virtual Call pair(int limitMs, const PairingRequest& request, PairingResult& result) = 0;
    virtual void close() = 0;
};

// One received advertisement.
struct Advertisement {
    std::uint64_t address = 0;
    std::vector<std::u16string> serviceUuids; // upper case
    std::u16string localName;
};

class Backend {
  public:
    virtual ~Backend() = default;

    // MIDI input ports, in the system's order; no time limit.
    virtual Call midiInputs(std::vector<DeviceInfo>& found) = 0;
    // The port with this id; `port` stays empty when there is none.
    virtual Call openMidiInput(const std::u16string& id, int limitMs, PortMessageHandler handler,
                               std::shared_ptr<MidiInputPort>& port) = 0;
    // Name and container of the device behind a MIDI input port.
    virtual Call midiInputInfo(const std::u16string& id, int limitMs, DeviceInfo& info) = 0;

    // Bluetooth LE devices: the paired ones, or every one the system knows.
    virtual Call leDevices(bool pairedOnly, int limitMs, std::vector<DeviceInfo>& found) = 0;
    // `device` stays empty when there is none.
    virtual Call leDeviceFromId(const std::u16string& id, int limitMs, std::shared_ptr<LeDevice>& device) = 0;
    virtual Call leDeviceFromAddress(std::uint64_t address, int limitMs, std::shared_ptr<LeDevice>& device) = 0;

    // Starts an active scan that hands every advertisement to `received` until the platform stops it, which it
    // reports through `stopped`. False when it could not start.
    virtual bool startWatcher(std::function<void(const Advertisement&)> received, std::function<void()> stopped) = 0;
};

// Steady time and sleeping, so tests can run seconds of pauses at once.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::int64_t nowNs() = 0;
    virtual void sleepMs(int ms) = 0;
};

Clock& steadyClock();

inline constexpr char16_t midiServiceUuid[] = u"03B80E5A-EDE8-4B33-A751-6CE34EC4C700";
inline constexpr char16_t midiCharacteristicUuid[] = u"7772E5DB-3868-4112-A1A9-F2669D106BF3";

} // namespace brovane::platform::bluetooth
