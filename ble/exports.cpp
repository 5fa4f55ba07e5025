// The Bluetooth MIDI exports and the handle table. Nothing here runs when the library is loaded: the backend is
// made by the first listing or open.
#include "ble/port.h"
#include "ble/text.h"

#include <thread>

namespace brovane::ble {

void Port::setNote(int slot, std::u16string text)
{
    // Writing a note takes noteLock and not libraryLock; brovane_ble_note takes the same lock, so
    // it reads whole strings.
    std::lock_guard lock(noteLock);
    notes[slot] = std::move(text);
}

Library& library()
{
    // Kept to the end of the process: detached workers and event handlers may still use it while statics go.
    static Library* const instance = new Library;
    return *instance;
}

// The tap gets the bytes in one number, status lowest: 0x90, 0x3C, 0x64 becomes 0x643C90. Unlike
// the callback it gets no handle.
void deliverMessage(std::int32_t handle, const Port& port, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    // Loaded once, so a tap cleared by another thread between the test and the call can't make the
    // pointer null.
    if (const BleMessageTap tap = library().messageTap.load()) {
        tap(static_cast<std::uint32_t>(status) | static_cast<std::uint32_t>(data1) << 8 |
            static_cast<std::uint32_t>(data2) << 16);
    }
    port.callback(handle, status, data1, data2);
}

namespace {

// The shared copy keeps the port alive if a close erases its entry after the lock is released. An
// unknown handle gives null.
std::shared_ptr<Port> findPort(std::int32_t handle)
{
    Library& lib = library();
    std::lock_guard lock(lib.libraryLock);
    const auto it = lib.portTable.find(handle);
    return it == lib.portTable.end() ? nullptr : it->second;
}

} // namespace

} // namespace brovane::ble

using namespace brovane::ble;

BLE_EXPORT std::int32_t brovane_ble_list(char16_t* buffer, std::int32_t capacity)
{
    try {
        std::u16string text;
        bool built = false;
        // Each listing on a thread of its own, as the system's stack wants for its waits.
        std::thread([&] {
            // An exception leaving a thread's function would end the process, so it becomes a
            // false result here.
            try {
                built = buildDeviceList(text);
            }
            catch (...) {
                built = false;
            }
        }).join();
        return built ? copyTextOut(text, buffer, capacity) : -1;
    }
    catch (...) {
        return -1;
    }
}

// Returns the handle once the worker has started, not once it has connected; brovane_ble_state
// tells how that goes. Refusals and failures give -1.
BLE_EXPORT std::int64_t brovane_ble_open(const char16_t* id, BlePortCallback callback)
{
    if (id == nullptr || callback == nullptr) {
        return -1;
    }
    try {
        auto port = std::make_shared<Port>();
        port->id = id;
        port->callback = callback;
        backend(); // made here, before the handle exists, so a failure leaves no handle behind
        Library& lib = library();
        std::int32_t handle = 0;
        {
            std::lock_guard lock(lib.libraryLock);
            // The number advances only after the insert succeeded and stays used even when the
            // worker can't start, so a failed open leaves a gap.
            handle = lib.nextHandle;
            lib.portTable[handle] = port;
            ++lib.nextHandle;
        }
        try {
            // The worker holds its own share of the port, so a close can drop the table's share
            // while it runs.
            std::thread(connectionWorker, handle, port).detach();
        }
        catch (...) {
            std::lock_guard lock(lib.libraryLock);
            lib.portTable.erase(handle);
            return -1;
        }
        return handle;
    }
    catch (...) {
        return -1;
    }
}

BLE_EXPORT void brovane_ble_close(std::int32_t handle)
{
    try {
        Library& lib = library();
        std::shared_ptr<Port> port;
        std::shared_ptr<brovane::platform::bluetooth::MidiInputPort> midiIn;
        {
            std::lock_guard lock(lib.libraryLock);
            const auto it = lib.portTable.find(handle);
            if (it == lib.portTable.end()) {
                return;
            }
            // Lookup and erase share one lock, so of two closes racing on a handle only one goes
            // on.
            port = it->second;
            lib.portTable.erase(it);
            port->closing.store(true);
            // Taken out under libraryLock, which guards it, but closed after the release, so other
            // exports don't wait for that.
            midiIn = std::move(port->midiInPort);
        }
        if (midiIn) {
            midiIn->close();
        }
        closeDirect(*port);
    }
    catch (...) {
    }
}

BLE_EXPORT std::int32_t brovane_ble_state(std::int32_t handle)
{
    Library& lib = library();
    std::lock_guard lock(lib.libraryLock);
    const auto it = lib.portTable.find(handle);
    // -2 marks an unknown or closed handle, apart from the states a port itself can have.
    return it == lib.portTable.end() ? -2 : it->second->state.load();
}

BLE_EXPORT std::int32_t brovane_ble_note(std::int32_t handle, char16_t* buffer, std::int32_t capacity)
{
    try {
        const std::shared_ptr<Port> port = findPort(handle);
        if (!port) {
            return -1;
        }
        std::u16string text;
        {
            // With both notes set the text reads "MIDI port: a; direct: b"; with neither it is
            // empty, which is not an error.
            std::lock_guard lock(port->noteLock);
            if (!port->notes[0].empty()) {
                text = u"MIDI port: " + port->notes[0];
            }
            if (!port->notes[1].empty()) {
                if (!text.empty()) {
                    text += u"; ";
                }
                text += u"direct: " + port->notes[1];
            }
        }
        return copyTextOut(text, buffer, capacity);
    }
    catch (...) {
        return -1;
    }
}

BLE_EXPORT std::int32_t brovane_ble_decode(const std::uint8_t* packet, std::int32_t length, std::int32_t* out,
                                           std::int32_t capacity)
{
    if (packet == nullptr || length < 2) {
        return 0;
    }
    // Fresh for each call, so no running status or open system exclusive carries over between
    // calls.
    ParserState state;
    std::int32_t count = 0;
    parseBleMidiPacket(packet, static_cast<std::size_t>(length), state,
                       [&](std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
                           // The capacity counts numbers, not messages: with 5, the first message
                           // fits (0 + 3) and the second doesn't (3 + 3). Counting goes on, so the
                           // caller learns the size needed.
                           const std::int64_t at = 3 * static_cast<std::int64_t>(count);
                           if (out != nullptr && at + 3 <= capacity) {
                               out[at] = status;
                               out[at + 1] = data1;
                               out[at + 2] = data2;
                           }
                           ++count;
                       });
    return count;
}

BLE_EXPORT void brovane_ble_tap(BleMessageTap tap)
{
    // A delivery that has already loaded the old tap may still call it after this returns, so that
    // function must stay callable.
    library().messageTap.store(tap);
}
