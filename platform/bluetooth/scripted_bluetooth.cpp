#include "platform/bluetooth/scripted_bluetooth.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace brovane::platform::bluetooth {

std::string narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) {
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return out;
}

std::int64_t ScriptedClock::nowNs()
{
    std::lock_guard lock(mutex_);
    return now_;
}

void ScriptedClock::sleepMs(int ms)
{
    std::unique_lock lock(mutex_);
    ++sleepers_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_ || permits_ > 0; });
    if (held_) {
        --permits_;
    }
    --sleepers_;
    now_ += static_cast<std::int64_t>(ms) * 1'000'000;
    slept_ += ms;
    lock.unlock();
    std::this_thread::yield();
}

void ScriptedClock::advanceMs(std::int64_t ms)
{
    std::lock_guard lock(mutex_);
    now_ += ms * 1'000'000;
}

void ScriptedClock::hold(bool held)
{
    std::lock_guard lock(mutex_);
    held_ = held;
    permits_ = 0;
    changed_.notify_all();
}

void ScriptedClock::allow(int sleeps)
{
    std::lock_guard lock(mutex_);
    permits_ += sleeps;
    changed_.notify_all();
}

int ScriptedClock::sleepers()
{
    std::lock_guard lock(mutex_);
    return sleepers_;
}

std::int64_t ScriptedClock::sleptMs()
{
    std::lock_guard lock(mutex_);
    return slept_;
}

class ScriptedPortHandle final : public MidiInputPort {
  public:
    ScriptedPortHandle(ScriptedBluetooth& owner, std::u16string id, std::uint64_t token)
        : owner_(owner), id_(std::move(id)), token_(token)
    {
    }
    void close() override
    {
        std::lock_guard lock(owner_.mutex_);
        for (auto it = owner_.portHandlers_.begin(); it != owner_.portHandlers_.end(); ++it) {
            if (it->second.first == token_) {
                owner_.portHandlers_.erase(it);
                break;
            }
        }
        owner_.log_.push_back("closePort " + narrow(id_));
    }

  private:
    ScriptedBluetooth& owner_;
    std::u16string id_;
    std::uint64_t token_;
};

class ScriptedCharacteristic final : public GattCharacteristic {
  public:
    ScriptedCharacteristic(ScriptedBluetooth& owner, ScriptedDevice script) : owner_(owner), script_(std::move(script))
    {
    }
    Call readValue(int /*limitMs*/) override
    {
        owner_.record("read " + narrow(script_.info.id));
        return Call::ok();
    }
    std::uint64_t addValueHandler(ValueHandler handler) override
    {
        std::lock_guard lock(owner_.mutex_);
        const std::uint64_t token = owner_.nextToken_++;
        owner_.valueHandlers_.emplace(script_.info.id, std::make_pair(token, std::move(handler)));
        return token;
    }
    void removeValueHandler(std::uint64_t token) override
    {
        std::lock_guard lock(owner_.mutex_);
        for (auto it = owner_.valueHandlers_.begin(); it != owner_.valueHandlers_.end(); ++it) {
            if (it->second.first == token) {
                owner_.valueHandlers_.erase(it);
                break;
            }
        }
    }
    Call enableNotifications(int /*limitMs*/, GattStatus& status) override
    {
        owner_.record("notify " + narrow(script_.info.id));
        status = script_.notifyStatus;
        return script_.notifyCall;
    }

  private:
    ScriptedBluetooth& owner_;
    ScriptedDevice script_;
};

class ScriptedService final : public GattService {
  public:
    ScriptedService(ScriptedBluetooth& owner, ScriptedDevice script) : owner_(owner), script_(std::move(script)) {}
    Call characteristics(const std::u16string& uuid, int /*limitMs*/, GattStatus& status,
                         std::vector<std::shared_ptr<GattCharacteristic>>& found) override
    {
        owner_.record("characteristics " + narrow(script_.info.id));
        status = script_.characteristicStatus;
        if (script_.characteristicCall.isDone() && script_.hasCharacteristic && uuid == midiCharacteristicUuid) {
            found.push_back(std::make_shared<ScriptedCharacteristic>(owner_, script_));
        }
        return script_.characteristicCall;
    }

  private:
    ScriptedBluetooth& owner_;
    ScriptedDevice script_;
};

class ScriptedLeDevice final : public LeDevice {
  public:
    ScriptedLeDevice(ScriptedBluetooth& owner, ScriptedDevice script) : owner_(owner), script_(std::move(script)) {}
    std::u16string id() override { return script_.info.id; }
    Call maintainConnection(int /*limitMs*/) override { return Call::ok(); }
    Call services(const std::u16string& uuid, bool cached, int /*limitMs*/, GattStatus& status,
                  std::vector<std::shared_ptr<GattService>>& found) override
    {
        owner_.record(std::string(cached ? "cachedServices " : "services ") + narrow(script_.info.id));
        const Call call = cached ? script_.cachedServiceCall : script_.serviceCall;
        status = cached ? script_.cachedServiceStatus : script_.serviceStatus;
        if (call.isDone() && script_.hasService && uuid == midiServiceUuid) {
            found.push_back(std::make_shared<ScriptedService>(owner_, script_));
        }
        return call;
    }
    Call isConnected(bool& connected) override
    {
        std::lock_guard lock(owner_.mutex_);
        const auto it = owner_.connected_.find(script_.info.id);
        connected = it == owner_.connected_.end() || it->second;
        return Call::ok();
    }
    Call pairingState(bool& paired, bool& canPair) override
    {
        paired = script_.paired;
        canPair = script_.canPair;
        return Call::ok();
    }
    Call pair(int /*limitMs*/, const PairingRequest& request, PairingResult& result) override
    {
        owner_.record("pair " + narrow(script_.info.id));
        result = script_.pairResult;
        for (const auto& [requester, kind] : script_.pairingRequests) {
            const bool accepted = request(requester, kind);
            {
                std::lock_guard lock(owner_.mutex_);
                owner_.pairingAnswers_.push_back(accepted);
            }
            if (!accepted && requester == script_.info.id) {
                result = PairingResult::rejected;
            }
        }
        return Call::ok();
    }
    void close() override { owner_.record("closeDevice " + narrow(script_.info.id)); }

  private:
    ScriptedBluetooth& owner_;
    ScriptedDevice script_;
};

void ScriptedBluetooth::addPort(ScriptedPort port)
{
    std::lock_guard lock(mutex_);
    ports_.push_back(std::move(port));
}

void ScriptedBluetooth::setPortListFails(bool fails)
{
    std::lock_guard lock(mutex_);
    portListFails_ = fails;
}

void ScriptedBluetooth::addDevice(ScriptedDevice device)
{
    std::lock_guard lock(mutex_);
    devices_.push_back(std::move(device));
}

void ScriptedBluetooth::changeDevice(const std::u16string& id, const std::function<void(ScriptedDevice&)>& change)
{
    std::lock_guard lock(mutex_);
    for (ScriptedDevice& device : devices_) {
        if (device.info.id == id) {
            change(device);
        }
    }
}

void ScriptedBluetooth::setConnected(const std::u16string& id, bool connected)
{
    std::lock_guard lock(mutex_);
    connected_[id] = connected;
}

void ScriptedBluetooth::setLeListCall(Call call)
{
    std::lock_guard lock(mutex_);
    leListCall_ = call;
}

void ScriptedBluetooth::setWatcherStarts(bool starts)
{
    std::lock_guard lock(mutex_);
    watcherStarts_ = starts;
}

bool ScriptedBluetooth::advertise(const Advertisement& advertisement)
{
    std::function<void(const Advertisement&)> received;
    {
        std::lock_guard lock(mutex_);
        received = received_;
    }
    if (!received) {
        return false;
    }
    received(advertisement);
    return true;
}

void ScriptedBluetooth::stopWatcher()
{
    std::function<void()> stopped;
    {
        std::lock_guard lock(mutex_);
        stopped = std::move(stopped_);
        received_ = nullptr;
        stopped_ = nullptr;
    }
    if (stopped) {
        stopped();
    }
}

void ScriptedBluetooth::sendPortMessage(const std::u16string& id, const std::vector<std::uint8_t>& bytes)
{
    callHandlers(portHandlers_, id, bytes);
}

void ScriptedBluetooth::notify(const std::u16string& deviceId, const std::vector<std::uint8_t>& bytes)
{
    callHandlers(valueHandlers_, deviceId, bytes);
}

void ScriptedBluetooth::callHandlers(const HandlerMap& map, const std::u16string& id,
                                     const std::vector<std::uint8_t>& bytes)
{
    std::vector<ValueHandler> handlers;
    {
        std::lock_guard lock(mutex_);
        for (auto [it, end] = map.equal_range(id); it != end; ++it) {
            handlers.push_back(it->second.second);
        }
    }
    // Outside the lock, as the system's handlers run.
    for (const auto& handler : handlers) {
        handler(bytes.data(), bytes.size());
    }
}

void ScriptedBluetooth::gate(const std::string& prefix)
{
    std::lock_guard lock(mutex_);
    gates_[prefix] = 0;
}

void ScriptedBluetooth::release(const std::string& prefix)
{
    std::lock_guard lock(mutex_);
    gates_.erase(prefix);
    changed_.notify_all();
}

bool ScriptedBluetooth::waitFor(const std::string& prefix, std::size_t wanted)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
        return static_cast<std::size_t>(std::count_if(log_.begin(), log_.end(), [&](const std::string& entry) {
                   return entry.starts_with(prefix);
               })) >= wanted;
    });
}

std::vector<std::string> ScriptedBluetooth::log()
{
    std::lock_guard lock(mutex_);
    return log_;
}

std::size_t ScriptedBluetooth::count(const std::string& prefix)
{
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(log_.begin(), log_.end(), [&](const std::string& entry) { return entry.starts_with(prefix); }));
}

std::vector<bool> ScriptedBluetooth::pairingAnswers()
{
    std::lock_guard lock(mutex_);
    return pairingAnswers_;
}

int ScriptedBluetooth::openPortHandlers(const std::u16string& id)
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(portHandlers_.count(id));
}

int ScriptedBluetooth::valueHandlers(const std::u16string& deviceId)
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(valueHandlers_.count(deviceId));
}

int ScriptedBluetooth::watchersStarted()
{
    std::lock_guard lock(mutex_);
    return watchersStarted_;
}

void ScriptedBluetooth::record(const std::string& entry)
{
    std::unique_lock lock(mutex_);
    log_.push_back(entry);
    changed_.notify_all();
    changed_.wait(lock, [&] {
        return std::none_of(gates_.begin(), gates_.end(),
                            [&](const auto& gate) { return entry.starts_with(gate.first); });
    });
}

Call ScriptedBluetooth::midiInputs(std::vector<DeviceInfo>& found)
{
    record("midiInputs");
    std::lock_guard lock(mutex_);
    if (portListFails_) {
        return Call::failure(0x80004005);
    }
    for (const ScriptedPort& port : ports_) {
        found.push_back(port.info);
    }
    return Call::ok();
}

Call ScriptedBluetooth::openMidiInput(const std::u16string& id, int /*limitMs*/, PortMessageHandler handler,
                                      std::shared_ptr<MidiInputPort>& port)
{
    record("openPort " + narrow(id));
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(ports_.begin(), ports_.end(), [&](const ScriptedPort& p) { return p.info.id == id; });
    if (it == ports_.end()) {
        return Call::ok();
    }
    if (!it->open.isDone() || !it->exists) {
        return it->open;
    }
    const std::uint64_t token = nextToken_++;
    portHandlers_.emplace(id, std::make_pair(token, std::move(handler)));
    port = std::make_shared<ScriptedPortHandle>(*this, id, token);
    return Call::ok();
}

Call ScriptedBluetooth::midiInputInfo(const std::u16string& id, int /*limitMs*/, DeviceInfo& info)
{
    record("portInfo " + narrow(id));
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(ports_.begin(), ports_.end(), [&](const ScriptedPort& p) { return p.info.id == id; });
    if (it == ports_.end()) {
        return Call::timeout();
    }
    if (it->infoCall && !it->infoCall->isDone()) {
        return *it->infoCall;
    }
    info = it->info;
    return Call::ok();
}

Call ScriptedBluetooth::leDevices(bool pairedOnly, int /*limitMs*/, std::vector<DeviceInfo>& found)
{
    record(pairedOnly ? "pairedDevices" : "leDevices");
    std::lock_guard lock(mutex_);
    if (!leListCall_.isDone()) {
        return leListCall_;
    }
    for (const ScriptedDevice& device : devices_) {
        if (!pairedOnly || device.paired) {
            found.push_back(device.info);
        }
    }
    return Call::ok();
}

Call ScriptedBluetooth::leDeviceFromId(const std::u16string& id, int /*limitMs*/, std::shared_ptr<LeDevice>& device)
{
    record("deviceFromId " + narrow(id));
    std::lock_guard lock(mutex_);
    for (const ScriptedDevice& script : devices_) {
        if (script.info.id == id) {
            if (script.lookup.isDone()) {
                device = std::make_shared<ScriptedLeDevice>(*this, script);
            }
            return script.lookup;
        }
    }
    return Call::ok();
}

Call ScriptedBluetooth::leDeviceFromAddress(std::uint64_t address, int /*limitMs*/, std::shared_ptr<LeDevice>& device)
{
    record("deviceFromAddress " + std::to_string(address));
    std::lock_guard lock(mutex_);
    for (const ScriptedDevice& script : devices_) {
        if (script.address == address && address != 0) {
            if (script.lookup.isDone()) {
                device = std::make_shared<ScriptedLeDevice>(*this, script);
            }
            return script.lookup;
        }
    }
    return Call::ok();
}

bool ScriptedBluetooth::startWatcher(std::function<void(const Advertisement&)> received, std::function<void()> stopped)
{
    record("startWatcher");
    std::lock_guard lock(mutex_);
    if (!watcherStarts_) {
        return false;
    }
    ++watchersStarted_;
    received_ = std::move(received);
    stopped_ = std::move(stopped);
    return true;
}

} // namespace brovane::platform::bluetooth
