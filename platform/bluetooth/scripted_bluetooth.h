#pragma once
// A Bluetooth stand-in driven by a test: MIDI ports and LE devices with scripted answers, a log of every call,
// gates that hold a call until the test lets it go, and a clock whose sleeps pass at once.
#include "platform/bluetooth/bluetooth.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brovane::platform::bluetooth {

class ScriptedBluetooth;

struct ScriptedPort {
    DeviceInfo info;
    Call open = Call::ok();       // the lookup's outcome
    bool exists = true;           // false: the lookup completes without a port
    std::optional<Call> infoCall; // the device information lookup; unset: done
};

struct ScriptedDevice {
    DeviceInfo info;
    std::uint64_t address = 0;
    bool paired = false;
    bool canPair = true;
    Call lookup = Call::ok();
    // Service query; `cachedServices` is what the cached query answers.
    Call serviceCall = Call::ok();
    GattStatus serviceStatus = GattStatus::success;
    bool hasService = true;
    Call cachedServiceCall = Call::ok();
    GattStatus cachedServiceStatus = GattStatus::success;
    Call characteristicCall = Call::ok();
    GattStatus characteristicStatus = GattStatus::success;
    bool hasCharacteristic = true;
    Call notifyCall = Call::ok();
    GattStatus notifyStatus = GattStatus::success;
    // Pairing: the requests the device makes while pairing (device id, kind), and the result it ends with when
    // every request was accepted; a refused request ends it with `rejected`.
    std::vector<std::pair<std::u16string, PairingKind>> pairingRequests;
    PairingResult pairResult = PairingResult::paired;
};

class ScriptedClock final : public Clock {
  public:
    std::int64_t nowNs() override;
    void sleepMs(int ms) override;
    void advanceMs(std::int64_t ms);
    // While held, every sleep waits for a permit (`allow`) or for the hold to end; `sleepers` tells how many wait.
    void hold(bool held);
    void allow(int sleeps);
    int sleepers();
    std::int64_t sleptMs();

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::int64_t m_now = 1'000'000'000;
    std::int64_t m_slept = 0;
    bool held_ = false;
    int m_permits = 0;
    int m_sleepers = 0;
};

class ScriptedBluetooth final : public Backend {
  public:
    // Scripting; every call may come from any thread.
    void addPort(ScriptedPort port);
    void setPortListFails(bool fails);
    void addDevice(ScriptedDevice device);
    void changeDevice(const std::u16string& id, const std::function<void(ScriptedDevice&)>& change);
    void setConnected(const std::u16string& id, bool connected);
    void setLeListCall(Call call);
    void setWatcherStarts(bool starts);
    // Sends an advertisement to the running watcher; false without one.
    bool advertise(const Advertisement& advertisement);
    // Stops the watcher as the platform would.
    void stopWatcher();
    // Hands bytes to every open handler of a port or of a device's characteristic.
    void sendPortMessage(const std::u16string& id, const std::vector<std::uint8_t>& bytes);
    void notify(const std::u16string& deviceId, const std::vector<std::uint8_t>& bytes);

    // Calls whose log entry starts with `prefix` wait until `release` (or until a matching release came first).
    void gate(const std::string& prefix);
    void release(const std::string& prefix);
    // Waits (really) until the log holds at least `count` entries starting with `prefix`; false after 10 s.
    bool waitFor(const std::string& prefix, std::size_t count);
    std::vector<std::string> log();
    std::size_t count(const std::string& prefix);
    // Answers given to pairing requests, in order.
    std::vector<bool> pairingAnswers();
    int openPortHandlers(const std::u16string& id);
    int valueHandlers(const std::u16string& deviceId);
    int watchersStarted();

    // Backend.
    Call midiInputs(std::vector<DeviceInfo>& found) override;
    Call openMidiInput(const std::u16string& id, int limitMs, PortMessageHandler handler,
                       std::shared_ptr<MidiInputPort>& port) override;
    Call midiInputInfo(const std::u16string& id, int limitMs, DeviceInfo& info) override;
    Call leDevices(bool pairedOnly, int limitMs, std::vector<DeviceInfo>& found) override;
    Call leDeviceFromId(const std::u16string& id, int limitMs, std::shared_ptr<LeDevice>& device) override;
    Call leDeviceFromAddress(std::uint64_t address, int limitMs, std::shared_ptr<LeDevice>& device) override;
    bool startWatcher(std::function<void(const Advertisement&)> received, std::function<void()> stopped) override;

  private:
    friend class ScriptedLeDevice;
    friend class ScriptedPortHandle;
    friend class ScriptedCharacteristic;
    friend class ScriptedService;
    void record(const std::string& entry); // logs, then waits at a gate

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> log_;
    std::map<std::string, int> m_gates; // open gates; a negative count lets that many calls through
    std::vector<ScriptedPort> m_ports;
    bool m_portListFails = false;
    std::vector<ScriptedDevice> m_devices;
    std::map<std::u16string, bool> m_connected;
    Call m_leListCall = Call::ok();
    bool m_watcherStarts = true;
    int m_watchersStarted = 0;
    std::function<void(const Advertisement&)> m_received;
    std::function<void()> m_stopped;
    // Port messages and value changes share one handler type.
    using HandlerMap = std::multimap<std::u16string, std::pair<std::uint64_t, ValueHandler>>;
    void callHandlers(const HandlerMap& map, const std::u16string& id, const std::vector<std::uint8_t>& bytes);
    HandlerMap m_portHandlers;
    HandlerMap m_valueHandlers;
    std::uint64_t m_nextToken = 1;
    std::vector<bool> m_pairingAnswers;
};

std::string narrow(const std::u16string& text);

} // namespace brovane::platform::bluetooth
