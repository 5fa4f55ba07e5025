// One worker per open handle: the MIDI input port when the id names one (tried in every third attempt), else a
// direct connection to the device's BLE-MIDI characteristic, supervised and made again when it drops, with one
// pairing attempt for an advertising device that refuses notifications.
#include "ble/port.h"
#include "ble/text.h"

#include <algorithm>

namespace brovane::ble {

namespace {

// connectionWorker drives a handle from open to close. Once openMidiInPort succeeds the worker
// ends and the port delivers by itself; otherwise findBleDeviceForPort or the id itself names a
// device for connectDirect, whose work closeDirect undoes after a drop. Both routes hand their
// messages to deliverMessage. They store their platform objects in the Port under the library
// lock, after checking closing once more. Note 0 tells how the port route went, note 1 how the
// direct one did.
constexpr int midiPortLimitMs = 10000;
constexpr int portInfoLimitMs = 5000;
constexpr int leListLimitMs = 8000;
constexpr int deviceLimitMs = 10000;
constexpr int sessionLimitMs = 5000;
constexpr int serviceLimitMs = 15000;
constexpr int characteristicLimitMs = 10000;
constexpr int readLimitMs = 3000;
constexpr int notifyLimitMs = 10000;
constexpr int pairLimitMs = 20000;
constexpr int supervisionPollMs = 500;
// Misses must come in a row: six polls 500 ms apart mean about three seconds without a connection,
// plus the time the checks take, before the device is given up.
constexpr int supervisionMisses = 6;
constexpr int retryPauseMs = 3000;
constexpr int pauseSliceMs = 50;

// Views, not strings: detached workers may still read them while the process ends.
constexpr std::u16string_view gattPrefix = u"BLEGATT:";
// Follows gattPrefix in the id of an advertising device. buildDeviceList writes both prefixes as
// literals of its own, so a change here must be made there too.
constexpr std::u16string_view addressPrefix = u"ADDR:";

std::atomic<int> workers{0};

// A failed call's note: the platform's code, or the step's own time-out text.
std::u16string failureNote(const bt::Call& call, const std::u16string& timeoutNote)
{
    // Only a failed call has a code worth showing; any other call that is not done gets the
    // time-out text.
    return call.status == bt::Call::Status::failed ? hresultText(call.code) : timeoutNote;
}

bool isZero(const bt::Guid& guid)
{
    return std::all_of(guid.begin(), guid.end(), [](std::uint8_t b) { return b == 0; });
}

} // namespace

int runningWorkers()
{
    return workers.load();
}

std::u16string gattStatusName(bt::GattStatus status)
{
    switch (status) {
    case bt::GattStatus::success:
        return u"ok";
    case bt::GattStatus::unreachable:
        return u"unreachable";
    case bt::GattStatus::protocolError:
        return u"protocol error";
    case bt::GattStatus::accessDenied:
        return u"access denied";
    }
    return u"?";
}

// Sleeps in slices of 50 ms so that a close is noticed within about one slice. The result is false
// once the port is closing. A time that is no multiple of the slice is cut down: 120 ms gives two
// slices, 100 ms.
bool waitWhileOpen(const Port& port, int ms)
{
    for (int slice = 0; slice < ms / pauseSliceMs; ++slice) {
        if (port.closing.load()) {
            return false;
        }
        clock().sleepMs(pauseSliceMs);
    }
    return !port.closing.load();
}

// True means the port is open and stored in the record; on false, note 0 has the reason unless the
// handle was closed meanwhile.
bool openMidiInPort(std::int32_t handle, const std::shared_ptr<Port>& port)
{
    try {
        std::shared_ptr<bt::MidiInputPort> opened;
        // The handler keeps the record alive as long as the port may call it.
        const std::shared_ptr<Port> self = port;
        const bt::Call call = backend().openMidiInput(
            port->id, midiPortLimitMs,
            [self, handle](const std::uint8_t* bytes, std::size_t size) {
                if (self->closing.load() || size < 1 || size > 3) {
                    return; // system exclusive is not passed on
                }
                // Bytes the message does not have are passed as 0: the two bytes C0 05 arrive as
                // status C0, data 5 and 0.
                deliverMessage(handle, *self, bytes[0], size > 1 ? bytes[1] : 0, size > 2 ? bytes[2] : 0);
            },
            opened);
        if (!call.isDone()) {
            port->setNote(0, failureNote(call, u"timeout"));
            return false;
        }
        if (!opened) {
            port->setNote(0, u"null");
            return false;
        }
        std::shared_ptr<bt::MidiInputPort> dropped;
        {
            std::lock_guard lock(library().libraryLock);
            // Opening can take up to ten seconds, so the handle may have been closed since.
            // Resetting opened marks it as stored; if it is still set after this block, the port
            // has no owner and must be closed here. Both closes wait until the lock is released.
            if (!port->closing.load()) {
                dropped = std::move(port->midiInPort);
                port->midiInPort = opened;
                port->setNote(0, u"ok");
                opened.reset();
            }
        }
        if (dropped) {
            dropped->close();
        }
        if (opened) {
            opened->close(); // closed meanwhile: nothing is stored in a closed record
            return false;
        }
        return true;
    }
    catch (...) {
        port->setNote(0, u"error");
        return false;
    }
}

// A device with the port's container id wins at once; failing that, the first device whose name
// matches the port's is taken. The result is empty when nothing fits or the device list fails, and
// connectDirect then notes that there is no device.
std::u16string findBleDeviceForPort(const Port& port)
{
    bt::Guid container{};
    std::u16string portName;
    try {
        bt::DeviceInfo info;
        if (backend().midiInputInfo(port.id, portInfoLimitMs, info).isDone()) {
            container = info.containerId;
            portName = normalizePortName(info.name);
        }
    }
    catch (...) {
        // The lookup may have thrown between the two assignments, so both are cleared, and no
        // half-filled answer is used for matching.
        container = {};
        portName.clear();
    }
    try {
        std::vector<bt::DeviceInfo> devices;
        if (!backend().leDevices(false, leListLimitMs, devices).isDone()) {
            return {};
        }
        std::u16string candidate;
        for (const bt::DeviceInfo& device : devices) {
            // Without the zero check, a port whose lookup failed would match the first device that
            // has no container id either.
            if (!isZero(container) && device.containerId == container) {
                return device.id;
            }
            if (!portName.empty() && candidate.empty() && lowercaseText(device.name) == portName) {
                candidate = device.id;
            }
        }
        return candidate;
    }
    catch (...) {
        return {};
    }
}

namespace {

// The one pairing attempt of a handle opened by address. Only a confirm-only request of the device being paired is
// accepted: a PIN or passkey request, or a request of another device, is refused.
void tryPairing(const std::shared_ptr<Port>& port, bt::LeDevice& device)
{
    try {
        bool paired = false;
        bool canPair = false;
        // Nothing to do for a device that is paired already or cannot pair; the note of the
        // refused notifications then stays.
        if (!device.pairingState(paired, canPair).isDone() || paired || !canPair) {
            return;
        }
        const std::u16string deviceId = device.id();
        // Captures a copy of the id, not the device, so the request handler does not depend on the
        // device object's lifetime.
        const bt::PairingRequest request = [deviceId](const std::u16string& requester, bt::PairingKind kind) {
            return requester == deviceId && kind == bt::PairingKind::confirmOnly;
        };
        bt::PairingResult result = bt::PairingResult::failed;
        if (device.pair(pairLimitMs, request, result).isDone()) {
            // An existing pairing counts as success too. Nothing is retried here: connectDirect
            // still returns false, and the worker's next round connects again.
            const bool ok = result == bt::PairingResult::paired || result == bt::PairingResult::alreadyPaired;
            port->setNote(1, ok ? u"paired, retrying" : u"pairing refused");
        }
    }
    catch (...) {
    }
}

} // namespace

// Goes through device, service, characteristic and notifications in that order, and a step that
// fails writes its reason to note 1 and ends the attempt. Only when notifications are on does the
// record take over the device, the characteristic and the handler's token.
bool connectDirect(std::int32_t handle, const std::shared_ptr<Port>& port, const std::u16string& bleId)
{
    std::shared_ptr<bt::LeDevice> device;
    try {
        if (bleId.empty()) {
            port->setNote(1, u"no BLE device");
            return false;
        }
        const bool addressForm = bleId.starts_with(addressPrefix);
        const bt::Call found =
            addressForm
                ? backend().leDeviceFromAddress(
                      parseHexAddress(std::u16string_view(bleId).substr(addressPrefix.size())), deviceLimitMs, device)
                : backend().leDeviceFromId(bleId, deviceLimitMs, device);
        if (!found.isDone()) {
            port->setNote(1, failureNote(found, u"device timeout"));
            return false;
        }
        // A call can be done and still yield no device, so this is checked apart from the call's
        // own status.
        if (!device) {
            port->setNote(1, addressForm ? u"device not in range" : u"device null");
            return false;
        }
        // Every early return below leaves the device to the platform again.
        struct CloseUnlessKept {
            std::shared_ptr<bt::LeDevice>& device;
            bool keep = false;
            ~CloseUnlessKept()
            {
                // keep is set only after the record holds the device. The inner try is needed
                // because an exception leaving a destructor would end the process.
                if (!keep && device) {
                    try {
                        device->close();
                    }
                    catch (...) {
                    }
                }
            }
        } closer{device};

        // Holding the connection is a wish, not a condition: its result is dropped and an
        // exception does not stop the attempt.
        try {
            (void)device->maintainConnection(sessionLimitMs);
        }
        catch (...) {
        }

        // Starts as unreachable, so a call that leaves it unset is not taken for a success.
        bt::GattStatus status = bt::GattStatus::unreachable;
        std::vector<std::shared_ptr<bt::GattService>> services;
        const bt::Call serviceCall = device->services(bt::midiServiceUuid, false, serviceLimitMs, status, services);
        if (!serviceCall.isDone()) {
            port->setNote(1, failureNote(serviceCall, u"service timeout"));
            return false;
        }
        // The call and the GATT answer fail separately: the call may be done while the device's
        // answer is still a refusal.
        if (status != bt::GattStatus::success) {
            port->setNote(1, u"service " + gattStatusName(status));
            return false;
        }
        if (services.empty()) {
            port->setNote(1, u"no MIDI service");
            return false;
        }
        std::vector<std::shared_ptr<bt::GattCharacteristic>> characteristics;
        status = bt::GattStatus::unreachable;
        const bt::Call characteristicCall = services.front()->characteristics(
            bt::midiCharacteristicUuid, characteristicLimitMs, status, characteristics);
        if (!characteristicCall.isDone()) {
            port->setNote(1, failureNote(characteristicCall, u"characteristic timeout"));
            return false;
        }
        if (status != bt::GattStatus::success || characteristics.empty()) {
            port->setNote(1, u"characteristic " + gattStatusName(status));
            return false;
        }
        const std::shared_ptr<bt::GattCharacteristic> characteristic = characteristics.front();
        // The value is not used, and a read that fails or throws does not end the attempt.
        try {
            (void)characteristic->readValue(readLimitMs);
        }
        catch (...) {
        }

        const std::shared_ptr<Port> self = port;
        // Added before notifications are enabled, so that the first packet already finds its
        // receiver. The handler holds a share of the record, and the parser state lives there to
        // last from one packet to the next.
        const std::uint64_t token = characteristic->addValueHandler([self, handle](const std::uint8_t* bytes,
                                                                                   std::size_t size) {
            if (self->closing.load()) {
                return;
            }
            parseBleMidiPacket(bytes, size, self->parser, [&](std::uint8_t s, std::uint8_t data1, std::uint8_t data2) {
                deliverMessage(handle, *self, s, data1, data2);
            });
        });
        bt::GattStatus notify = bt::GattStatus::unreachable;
        // A call that timed out or failed counts as unreachable, whatever it left in notify.
        if (!characteristic->enableNotifications(notifyLimitMs, notify).isDone()) {
            notify = bt::GattStatus::unreachable;
        }
        if (notify == bt::GattStatus::success) {
            std::lock_guard lock(library().libraryLock);
            // The steps above can take many seconds, so closing is checked again before anything
            // is stored. On this return the lock is released before closer closes the device,
            // since the guard is in the inner scope.
            if (port->closing.load()) {
                characteristic->removeValueHandler(token);
                return false;
            }
            port->device = device;
            port->characteristic = characteristic;
            port->notifyToken = token;
            port->setNote(1, u"ok");
            closer.keep = true;
            return true;
        }
        characteristic->removeValueHandler(token);
        port->setNote(1, u"notify " + gattStatusName(notify));
        // Set before the attempt, so that a pairing that throws or is refused is not tried again
        // for this handle. Devices opened by id are never paired here.
        if (addressForm && !port->pairingTried) {
            port->pairingTried = true;
            tryPairing(port, *device);
        }
        return false;
    }
    catch (...) {
        port->setNote(1, u"error");
        return false;
    }
}

void closeDirect(Port& port)
{
    std::shared_ptr<bt::LeDevice> device;
    std::shared_ptr<bt::GattCharacteristic> characteristic;
    std::uint64_t token = 0;
    {
        // The objects are moved out under the lock and released after it, so the platform calls do
        // not hold up other handles. A second call finds nulls and does nothing.
        std::lock_guard lock(library().libraryLock);
        device = std::move(port.device);
        characteristic = std::move(port.characteristic);
        token = port.notifyToken;
        port.notifyToken = 0;
    }
    try {
        if (characteristic) {
            characteristic->removeValueHandler(token);
        }
    }
    catch (...) {
    }
    // A try of its own, so the device is closed even when removing the handler throws.
    try {
        if (device) {
            device->close();
        }
    }
    catch (...) {
    }
}

void connectionWorker(std::int32_t handle, std::shared_ptr<Port> port)
{
    // Counts the worker for as long as it runs, whichever return or exception ends it.
    struct Count {
        Count() { workers.fetch_add(1); }
        ~Count() { workers.fetch_sub(1); }
    } counted;
    try {
        const bool portMode = !port->id.starts_with(gattPrefix);
        std::uint64_t attempt = 0;
        while (!port->closing.load()) {
            if (portMode) {
                // Rounds 0, 3 and 6 try the port first; rounds 1, 2, 4 and 5 go straight to the
                // direct route, and a failed port try falls through to it in the same round.
                if (attempt % 3 == 0 && openMidiInPort(handle, port)) {
                    port->state.store(1);
                    return; // the port delivers by itself from here on
                }
                ++attempt;
            }
            if (port->closing.load()) {
                return;
            }
            // In port mode the device is looked up anew in each round, so one that appears later
            // is still found.
            const std::u16string bleId = portMode ? findBleDeviceForPort(*port) : port->id.substr(gattPrefix.size());
            if (connectDirect(handle, port, bleId)) {
                port->state.store(1);
                int misses = 0;
                while (!port->closing.load() && misses < supervisionMisses) {
                    clock().sleepMs(supervisionPollMs);
                    std::shared_ptr<bt::LeDevice> device;
                    {
                        std::lock_guard lock(library().libraryLock);
                        device = port->device;
                    }
                    // The record no longer holds the device, so there is nothing left to
                    // supervise.
                    if (!device) {
                        break;
                    }
                    bool connected = false;
                    try {
                        // A check that fails or throws counts as a miss, just like a clear answer
                        // that the device is gone.
                        if (!device->isConnected(connected).isDone()) {
                            connected = false;
                        }
                    }
                    catch (...) {
                        connected = false;
                    }
                    // One good answer wipes the earlier misses: five misses and then a connection
                    // start again from 0.
                    misses = connected ? 0 : misses + 1;
                }
                closeDirect(*port);
                if (port->closing.load()) {
                    return;
                }
                port->setNote(1, u"disconnected");
                // The new connection must not continue a message the old one left half read. It is
                // reset only after closeDirect has removed the handler that uses it.
                port->parser = ParserState{};
            }
            // Reached after a failed attempt and after a drop. The handle stays open, and its
            // state returns to 1 when a later round succeeds.
            port->state.store(-1);
            if (!waitWhileOpen(*port, retryPauseMs)) {
                return;
            }
        }
    }
    catch (...) {
        // An exception that gets this far ends the worker, so the state stays at -1 and no further
        // round follows.
        port->state.store(-1);
    }
}

} // namespace brovane::ble
