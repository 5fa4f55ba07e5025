/*
 * Answers the Bluetooth backend calls from data a test sets beforehand, and runs a clock whose
 * time moves only when told. Most backend calls first pass through record(), which logs them and
 * may hold them at a gate, and only then read the script under the mutex. Lookups copy the
 * device's script into the LeDevice they return, and that copy travels on to its services and
 * characteristics. Those objects share the owner's log, handler maps and mutex by reference, so
 * the ScriptedBluetooth must outlive them. Callbacks given by the code under test run without the
 * mutex held.
 */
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
    std::lock_guard lock(m_mutex);
    return m_now;
}

// Passes without real delay unless held. Time moves only after the wait is over, so a held sleeper
// sees the old time until it is let go. From the initial 1'000'000'000 ns, sleepMs(20) leads to
// 1'020'000'000 and adds 20 to the slept total.
void ScriptedClock::sleepMs(int ms)
{
    std::unique_lock lock(m_mutex);
    ++m_sleepers;
    m_changed.notify_all();
    // The wait gives up the mutex, which is what lets hold(), allow() and sleepers() run
    // meanwhile. Without a hold the condition is true at once.
    m_changed.wait(lock, [&] { return !held_ || m_permits > 0; });
    // A permit is used up only while the hold lasts; a sleeper freed by the end of the hold takes
    // none.
    if (held_) {
        --m_permits;
    }
    --m_sleepers;
    m_now += static_cast<std::int64_t>(ms) * 1'000'000;
    m_slept += ms;
    lock.unlock();
    // As the sleep takes no real time, a polling loop gives other threads a chance to run here,
    // with the mutex already released.
    std::this_thread::yield();
}

// Moves the time without counting as sleep, so sleptMs() stays the same. Sleepers are not woken,
// since they wait for permits and not for a time.
void ScriptedClock::advanceMs(std::int64_t ms)
{
    std::lock_guard lock(m_mutex);
    m_now += ms * 1'000'000;
}

void ScriptedClock::hold(bool held)
{
    std::lock_guard lock(m_mutex);
    held_ = held;
    // Permits left from before must not let sleeps through a new hold. Calling hold(true) again
    // therefore also drops permits not yet used.
    m_permits = 0;
    m_changed.notify_all();
}

void ScriptedClock::allow(int sleeps)
{
    std::lock_guard lock(m_mutex);
    m_permits += sleeps;
    m_changed.notify_all();
}

int ScriptedClock::sleepers()
{
    std::lock_guard lock(m_mutex);
    return m_sleepers;
}

std::int64_t ScriptedClock::sleptMs()
{
    std::lock_guard lock(m_mutex);
    return m_slept;
}

// An open port. The token, not the id, names its handler, because the same id can be opened
// several times and closing one handle must leave the others registered.
class ScriptedPortHandle final : public MidiInputPort {
  public:
    ScriptedPortHandle(ScriptedBluetooth& owner, std::u16string id, std::uint64_t token)
        : m_owner(owner), m_id(std::move(id)), m_token(token)
    {
    }
    void close() override
    {
        std::lock_guard lock(m_owner.m_mutex);
        for (auto it = m_owner.m_portHandlers.begin(); it != m_owner.m_portHandlers.end(); ++it) {
            if (it->second.first == m_token) {
                m_owner.m_portHandlers.erase(it);
                break;
            }
        }
        // Appended directly because record() would lock the mutex already held here; gates
        // therefore do not apply to this entry. A second close finds no handler but is logged
        // again.
        m_owner.log_.push_back("closePort " + narrow(m_id));
    }

  private:
    ScriptedBluetooth& m_owner;
    std::u16string m_id;
    std::uint64_t m_token;
};

// Works on its own copy of the script, so a later changeDevice() does not alter its answers. Value
// handlers live in the owner under the device id, which is how notify() finds them.
class ScriptedCharacteristic final : public GattCharacteristic {
  public:
    ScriptedCharacteristic(ScriptedBluetooth& owner, ScriptedDevice script)
        : m_owner(owner), m_script(std::move(script))
    {
    }
    Call readValue(int /*limitMs*/) override
    {
        m_owner.record("read " + narrow(m_script.info.id));
        return Call::ok();
    }
    std::uint64_t addValueHandler(ValueHandler handler) override
    {
        std::lock_guard lock(m_owner.m_mutex);
        const std::uint64_t token = m_owner.m_nextToken++;
        m_owner.m_valueHandlers.emplace(m_script.info.id, std::make_pair(token, std::move(handler)));
        return token;
    }
    void removeValueHandler(std::uint64_t token) override
    {
        std::lock_guard lock(m_owner.m_mutex);
        for (auto it = m_owner.m_valueHandlers.begin(); it != m_owner.m_valueHandlers.end(); ++it) {
            if (it->second.first == token) {
                m_owner.m_valueHandlers.erase(it);
                break;
            }
        }
    }
    Call enableNotifications(int /*limitMs*/, GattStatus& status) override
    {
        m_owner.record("notify " + narrow(m_script.info.id));
        // Set whatever the call's outcome, so a script can combine a completed call with a GATT
        // error.
        status = m_script.notifyStatus;
        return m_script.notifyCall;
    }

  private:
    ScriptedBluetooth& m_owner;
    ScriptedDevice m_script;
};

class ScriptedService final : public GattService {
  public:
    ScriptedService(ScriptedBluetooth& owner, ScriptedDevice script) : m_owner(owner), m_script(std::move(script)) {}
    Call characteristics(const std::u16string& uuid, int /*limitMs*/, GattStatus& status,
                         std::vector<std::shared_ptr<GattCharacteristic>>& found) override
    {
        m_owner.record("characteristics " + narrow(m_script.info.id));
        status = m_script.characteristicStatus;
        // The list stays as it was for another UUID or a missing characteristic, while the
        // scripted outcome is still returned. The status does not decide whether one is found.
        if (m_script.characteristicCall.isDone() && m_script.hasCharacteristic && uuid == midiCharacteristicUuid) {
            found.push_back(std::make_shared<ScriptedCharacteristic>(m_owner, m_script));
        }
        return m_script.characteristicCall;
    }

  private:
    ScriptedBluetooth& m_owner;
    ScriptedDevice m_script;
};

class ScriptedLeDevice final : public LeDevice {
  public:
    ScriptedLeDevice(ScriptedBluetooth& owner, ScriptedDevice script) : m_owner(owner), m_script(std::move(script)) {}
    std::u16string id() override { return m_script.info.id; }
    Call maintainConnection(int /*limitMs*/) override { return Call::ok(); }
    Call services(const std::u16string& uuid, bool cached, int /*limitMs*/, GattStatus& status,
                  std::vector<std::shared_ptr<GattService>>& found) override
    {
        // The two prefixes differ from their first letter, so a gate or count on "services " does
        // not match cached queries.
        m_owner.record(std::string(cached ? "cachedServices " : "services ") + narrow(m_script.info.id));
        const Call call = cached ? m_script.cachedServiceCall : m_script.serviceCall;
        status = cached ? m_script.cachedServiceStatus : m_script.serviceStatus;
        if (call.isDone() && m_script.hasService && uuid == midiServiceUuid) {
            found.push_back(std::make_shared<ScriptedService>(m_owner, m_script));
        }
        return call;
    }
    Call isConnected(bool& connected) override
    {
        std::lock_guard lock(m_owner.m_mutex);
        const auto it = m_owner.m_connected.find(m_script.info.id);
        // Read from the owner at each call and not from the copied script, so setConnected() also
        // affects devices already handed out. A device never mentioned there counts as connected.
        connected = it == m_owner.m_connected.end() || it->second;
        return Call::ok();
    }
    Call pairingState(bool& paired, bool& canPair) override
    {
        // Comes from the copy made at lookup; pair() does not update it.
        paired = m_script.paired;
        canPair = m_script.canPair;
        return Call::ok();
    }
    Call pair(int /*limitMs*/, const PairingRequest& request, PairingResult& result) override
    {
        m_owner.record("pair " + narrow(m_script.info.id));
        result = m_script.pairResult;
        for (const auto& [requester, kind] : m_script.pairingRequests) {
            // Called without the mutex, so the callback may use the owner. The loop goes on after
            // a refusal, so each scripted request gets an answer in the record.
            const bool accepted = request(requester, kind);
            {
                std::lock_guard lock(m_owner.m_mutex);
                m_owner.m_pairingAnswers.push_back(accepted);
            }
            // Only a refusal for this device's own id changes the result. With requests from its
            // own id and another one, refusing just the other records true, false and keeps the
            // scripted result.
            if (!accepted && requester == m_script.info.id) {
                result = PairingResult::rejected;
            }
        }
        return Call::ok();
    }
    void close() override { m_owner.record("closeDevice " + narrow(m_script.info.id)); }

  private:
    ScriptedBluetooth& m_owner;
    ScriptedDevice m_script;
};

void ScriptedBluetooth::addPort(ScriptedPort port)
{
    std::lock_guard lock(m_mutex);
    m_ports.push_back(std::move(port));
}

void ScriptedBluetooth::setPortListFails(bool fails)
{
    std::lock_guard lock(m_mutex);
    m_portListFails = fails;
}

void ScriptedBluetooth::addDevice(ScriptedDevice device)
{
    std::lock_guard lock(m_mutex);
    m_devices.push_back(std::move(device));
}

// The change runs under the mutex, so it must not call back into this object. Entries sharing the
// id are all changed, and devices already looked up keep their old copy.
void ScriptedBluetooth::changeDevice(const std::u16string& id, const std::function<void(ScriptedDevice&)>& change)
{
    std::lock_guard lock(m_mutex);
    for (ScriptedDevice& device : m_devices) {
        if (device.info.id == id) {
            change(device);
        }
    }
}

void ScriptedBluetooth::setConnected(const std::u16string& id, bool connected)
{
    std::lock_guard lock(m_mutex);
    m_connected[id] = connected;
}

void ScriptedBluetooth::setLeListCall(Call call)
{
    std::lock_guard lock(m_mutex);
    m_leListCall = call;
}

void ScriptedBluetooth::setWatcherStarts(bool starts)
{
    std::lock_guard lock(m_mutex);
    m_watcherStarts = starts;
}

bool ScriptedBluetooth::advertise(const Advertisement& advertisement)
{
    std::function<void(const Advertisement&)> received;
    {
        std::lock_guard lock(m_mutex);
        // Copied so that the callback runs unlocked and may itself call this object, even
        // stopWatcher().
        received = m_received;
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
        std::lock_guard lock(m_mutex);
        // Both callbacks are taken out before the call, so a second stop does nothing and the
        // stopped callback can start a new watcher without having it cleared afterwards.
        stopped = std::move(m_stopped);
        m_received = nullptr;
        m_stopped = nullptr;
    }
    if (stopped) {
        stopped();
    }
}

void ScriptedBluetooth::sendPortMessage(const std::u16string& id, const std::vector<std::uint8_t>& bytes)
{
    callHandlers(m_portHandlers, id, bytes);
}

void ScriptedBluetooth::notify(const std::u16string& deviceId, const std::vector<std::uint8_t>& bytes)
{
    callHandlers(m_valueHandlers, deviceId, bytes);
}

// Copies the matching handlers under the mutex, then calls them in the order they were added. A
// handler may thus remove itself or others, but one removed after the copy was made still receives
// these bytes.
void ScriptedBluetooth::callHandlers(const HandlerMap& map, const std::u16string& id,
                                     const std::vector<std::uint8_t>& bytes)
{
    std::vector<ValueHandler> handlers;
    {
        std::lock_guard lock(m_mutex);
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
    std::lock_guard lock(m_mutex);
    m_gates[prefix] = 0;
}

// Takes the exact prefix given to gate(). A call matching two gates, such as "read " and "read a",
// goes on only when both are gone.
void ScriptedBluetooth::release(const std::string& prefix)
{
    std::lock_guard lock(m_mutex);
    m_gates.erase(prefix);
    m_changed.notify_all();
}

// Counts the whole log, including entries from before this call, so `wanted` is a running total:
// to await a second read after one already logged, pass 2.
bool ScriptedBluetooth::waitFor(const std::string& prefix, std::size_t wanted)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] {
        return static_cast<std::size_t>(std::count_if(log_.begin(), log_.end(), [&](const std::string& entry) {
                   return entry.starts_with(prefix);
               })) >= wanted;
    });
}

std::vector<std::string> ScriptedBluetooth::log()
{
    std::lock_guard lock(m_mutex);
    return log_;
}

// Matches by prefix, so "read a1" also counts "read a10".
std::size_t ScriptedBluetooth::count(const std::string& prefix)
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(
        std::count_if(log_.begin(), log_.end(), [&](const std::string& entry) { return entry.starts_with(prefix); }));
}

std::vector<bool> ScriptedBluetooth::pairingAnswers()
{
    std::lock_guard lock(m_mutex);
    return m_pairingAnswers;
}

int ScriptedBluetooth::openPortHandlers(const std::u16string& id)
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_portHandlers.count(id));
}

int ScriptedBluetooth::valueHandlers(const std::u16string& deviceId)
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_valueHandlers.count(deviceId));
}

int ScriptedBluetooth::watchersStarted()
{
    std::lock_guard lock(m_mutex);
    return m_watchersStarted;
}

// The entry is logged before the wait, so waitFor() can tell that a call has reached its gate.
// Callers must not hold the mutex, which is locked here and given up while waiting.
void ScriptedBluetooth::record(const std::string& entry)
{
    std::unique_lock lock(m_mutex);
    log_.push_back(entry);
    m_changed.notify_all();
    m_changed.wait(lock, [&] {
        return std::none_of(m_gates.begin(), m_gates.end(),
                            [&](const auto& gate) { return entry.starts_with(gate.first); });
    });
}

Call ScriptedBluetooth::midiInputs(std::vector<DeviceInfo>& found)
{
    record("midiInputs");
    // Locked only after record() returns, so script changes made while the call stood at a gate
    // still shape its answer. The other backend calls follow the same order.
    std::lock_guard lock(m_mutex);
    if (m_portListFails) {
        return Call::failure(0x80004005);
    }
    for (const ScriptedPort& port : m_ports) {
        found.push_back(port.info);
    }
    return Call::ok();
}

Call ScriptedBluetooth::openMidiInput(const std::u16string& id, int /*limitMs*/, PortMessageHandler handler,
                                      std::shared_ptr<MidiInputPort>& port)
{
    record("openPort " + narrow(id));
    std::lock_guard lock(m_mutex);
    const auto it =
        std::find_if(m_ports.begin(), m_ports.end(), [&](const ScriptedPort& p) { return p.info.id == id; });
    if (it == m_ports.end()) {
        // An unknown id completes without a port, and the caller's pointer is left untouched.
        return Call::ok();
    }
    // With `exists` false and a completed `open`, this also reports success without a port. The
    // handler is registered only past this point.
    if (!it->open.isDone() || !it->exists) {
        return it->open;
    }
    const std::uint64_t token = m_nextToken++;
    m_portHandlers.emplace(id, std::make_pair(token, std::move(handler)));
    port = std::make_shared<ScriptedPortHandle>(*this, id, token);
    return Call::ok();
}

Call ScriptedBluetooth::midiInputInfo(const std::u16string& id, int /*limitMs*/, DeviceInfo& info)
{
    record("portInfo " + narrow(id));
    std::lock_guard lock(m_mutex);
    const auto it =
        std::find_if(m_ports.begin(), m_ports.end(), [&](const ScriptedPort& p) { return p.info.id == id; });
    if (it == m_ports.end()) {
        // Unlike opening, asking about an unknown port ends in a timeout.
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
    std::lock_guard lock(m_mutex);
    if (!m_leListCall.isDone()) {
        return m_leListCall;
    }
    for (const ScriptedDevice& device : m_devices) {
        if (!pairedOnly || device.paired) {
            found.push_back(device.info);
        }
    }
    return Call::ok();
}

Call ScriptedBluetooth::leDeviceFromId(const std::u16string& id, int /*limitMs*/, std::shared_ptr<LeDevice>& device)
{
    record("deviceFromId " + narrow(id));
    std::lock_guard lock(m_mutex);
    for (const ScriptedDevice& script : m_devices) {
        if (script.info.id == id) {
            if (script.lookup.isDone()) {
                // The device gets a copy of the script as it is now. The first entry with this id
                // decides, even when its lookup fails.
                device = std::make_shared<ScriptedLeDevice>(*this, script);
            }
            return script.lookup;
        }
    }
    return Call::ok();
}

Call ScriptedBluetooth::leDeviceFromAddress(std::uint64_t address, int /*limitMs*/, std::shared_ptr<LeDevice>& device)
{
    // The address is logged in decimal: 0x10 appears as "deviceFromAddress 16".
    record("deviceFromAddress " + std::to_string(address));
    std::lock_guard lock(m_mutex);
    for (const ScriptedDevice& script : m_devices) {
        // Zero is the default address of a scripted device, so it must not match those that were
        // given none.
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
    std::lock_guard lock(m_mutex);
    if (!m_watcherStarts) {
        return false;
    }
    ++m_watchersStarted;
    // Replaces the callbacks of a watcher still running without calling its stopped callback. A
    // refused start above leaves them and the count unchanged.
    m_received = std::move(received);
    m_stopped = std::move(stopped);
    return true;
}

} // namespace brovane::platform::bluetooth
