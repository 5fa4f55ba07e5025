#pragma once
// The library's state for its Bluetooth MIDI half: one `Port` per open handle in `portTable`, the message tap, the
// backend the rules run on, and the listing and connection steps that the exports and the workers share.
#include "ble/ble_api.h"
#include "ble/packet_parser.h"
#include "platform/bluetooth/bluetooth.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace brovane::ble {

namespace bt = platform::bluetooth;

struct Port {
    std::u16string id;
    BlePortCallback callback = nullptr;
    // Fields below up to the parser state are guarded by libraryLock.
    std::shared_ptr<bt::MidiInputPort> midiInPort;
    std::atomic<std::int32_t> state{0};
    std::atomic<bool> closing{false};
    std::shared_ptr<bt::LeDevice> device;
    std::shared_ptr<bt::GattCharacteristic> characteristic;
    std::uint64_t notifyToken = 0;
    // Only the notification handler of the one live connection reads and writes it.
    ParserState parser;
    bool pairingTried = false;
    std::mutex noteLock;
    std::u16string notes[2]; // 0: the MIDI port path, 1: the direct path

    void setNote(int slot, std::u16string text);
};

struct Library {
    std::mutex libraryLock;
    std::map<std::int32_t, std::shared_ptr<Port>> portTable;
    std::int32_t nextHandle = 1;
    std::atomic<BleMessageTap> messageTap{nullptr};
};
Library& library();

// The backend and clock every rule runs on: the system's, unless a test installed its own before the first use.
bt::Backend& backend();
bt::Clock& clock();
void useBackend(bt::Backend* backend, bt::Clock* clock);

// Hands one message to the tap, then to the port's callback.
void deliverMessage(std::int32_t handle, const Port& port, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);

// Listing.
bool buildDeviceList(std::u16string& text);
bool hasMidiService(const std::u16string& id);
void startAdvertisementWatcher();
void onAdvertisement(const bt::Advertisement& advertisement);

// Connection.
void connectionWorker(std::int32_t handle, std::shared_ptr<Port> port);
bool openMidiInPort(std::int32_t handle, const std::shared_ptr<Port>& port);
std::u16string findBleDeviceForPort(const Port& port);
bool connectDirect(std::int32_t handle, const std::shared_ptr<Port>& port, const std::u16string& bleId);
void closeDirect(Port& port);
bool waitWhileOpen(const Port& port, int ms);
std::u16string gattStatusName(bt::GattStatus status);

// Connection workers still running, for tests that wait for one to end.
int runningWorkers();

} // namespace brovane::ble
