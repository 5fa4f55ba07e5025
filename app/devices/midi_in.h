#pragma once
// MIDI input: the list of inputs (system inputs first, then Bluetooth MIDI devices that are not also system
// inputs), each input opened once for all its listeners, every message delivered to the listeners on the UI
// thread, an input closed 2 seconds after its last listener left, and a watch that notices inputs and the system's
// outputs coming and going (at once where the MIDI service tells, else every 2 seconds), a device unplugged and
// plugged in again included. When an input's device goes, its listeners get a note-off for every note it left sounding.
// Every native step goes through the MIDI connection log.
#include "app/devices/ble_midi.h"
#include "app/devices/midi_log.h"
#include "app/devices/midi_out_port.h"
#include "app/shell/ui_thread.h"
#include "platform/midi/midi_system.h"

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::devices {

using MidiListener = std::function<void(const MidiMessage&)>;

class MidiIn;
struct InPort;

// One listener on one input; closing it (or dropping it) lets the input close when no listener is left.
class MidiInputSubscription {
  public:
    MidiInputSubscription() = default;
    MidiInputSubscription(MidiInputSubscription&& other) noexcept;
    MidiInputSubscription& operator=(MidiInputSubscription&& other) noexcept;
    ~MidiInputSubscription();

    void close();
    // True while the input this listener is on has other listeners too.
    bool portShared() const;
    // True while the input is open on the device it was opened on; false once that device went (even when a
    // device of the same name is back: that one is opened afresh by listening again).
    bool connected() const;

  private:
    friend class MidiIn;
    MidiInputSubscription(MidiIn& owner, std::shared_ptr<InPort> port, std::uint64_t listener);

    MidiIn* m_owner = nullptr;
    std::shared_ptr<InPort> port_;
    std::uint64_t m_listener = 0;
};

// A listener of device-list changes; the watch runs while at least one exists.
class DeviceChangeSubscription {
  public:
    DeviceChangeSubscription() = default;
    DeviceChangeSubscription(DeviceChangeSubscription&& other) noexcept;
    DeviceChangeSubscription& operator=(DeviceChangeSubscription&& other) noexcept;
    ~DeviceChangeSubscription();

    void close();

  private:
    friend class MidiIn;
    DeviceChangeSubscription(MidiIn& owner, std::uint64_t id) : m_owner(&owner), m_id(id) {}

    MidiIn* m_owner = nullptr;
    std::uint64_t m_id = 0;
};

// The outside engine's native input entry points, when it offers them.
platform::midi::MidiInProc engineInProcCallback();
void* engineInDataSink();

class MidiIn {
  public:
    // `system` none: no MIDI service here (no system inputs; opening one fails).
    MidiIn(platform::midi::MidiSystem* system, shell::UiThread& ui, MidiLog& log, BleMidi& ble);
    ~MidiIn();
    MidiIn(const MidiIn&) = delete;
    MidiIn& operator=(const MidiIn&) = delete;

    // The input names; the positions of this list are what listen() takes.
    std::vector<std::string> devices();
    // Opens the input at `position` unless it is open already and adds the listener. MidiStateError
    // "Hyrja MIDI nuk u hap (kodi N)" or "Pajisja Bluetooth MIDI nuk u hap (…)" when it does not open.
    MidiInputSubscription listen(int position, MidiListener listener);

    // "#position «name»", the name from the last listing ("?" past its end).
    std::string label(int position) const;
    // The input names of devices() joined with "|".
    std::string signature();

    DeviceChangeSubscription subscribeDeviceChanges(std::function<void()> listener);

    // Closes at once every open input that no listener is on any more, without its wait of 2 seconds, so the
    // inputs opened next are opened afresh. An input whose closing fails is left to the log; the others still close.
    void closeIdleMidiInputPorts();

    static std::array<std::uint8_t, 3> decode(std::uint32_t packed);
    static std::string_view mimName(std::uint32_t code);

    bool isOpen(int position) const { return m_openInputPorts.contains(position); }
    // The Bluetooth handle of the open input at `position`; none when it is closed or not a Bluetooth port.
    std::optional<std::int64_t> bleHandle(int position) const;

    // The delay of the last system message compared with the quickest one seen on its port, in ms.
    long long lastDelayMs = 0;
    // True only while listeners run for a message the outside engine has already received natively.
    bool viaEngineNow = false;
    // Hand incoming MIDI to the outside engine natively as well (the "synthFast" setting); read when an input opens.
    bool fastEngineInput = false;

  private:
    friend class MidiInputSubscription;
    friend class DeviceChangeSubscription;
    friend struct InPort;

    static void systemInEntry(platform::midi::MidiInHandle handle, std::uint32_t code, std::uintptr_t instance,
                              std::uintptr_t param1, std::uintptr_t param2);
    std::shared_ptr<InPort> openPort(int position);
    void closePort(const std::shared_ptr<InPort>& port);
    void unsubscribe(const std::shared_ptr<InPort>& port, std::uint64_t listener);
    void handleSystemMessage(InPort& port, std::uint32_t code, std::uintptr_t param1, std::uintptr_t param2);
    void handleBleMessage(InPort& port, const MidiMessage& message);
    void deliver(InPort& port, const MidiMessage& message);
    void dropDeviceChangeListener(std::uint64_t id);
    // After a listing: each open input is found again by its name (its position may have moved); one whose device
    // is no longer listed leaves the open inputs.
    void followOpenPorts();
    void startWatch();
    void stopWatch();
    void watchTick();
    void finishTick();
    // Lists again and tells the change listeners when the inputs or the system's outputs are not the ones seen
    // last, or an open input or output was cut from its device since.
    void compareSignature();
    // The signature, then the system's output names: what the watch compares.
    std::string watchedSignature();
    void serviceChanged();
    // The note-offs (and sustain pedal releases) for what the port's device left sounding, to its listeners.
    void releaseHeldNotes(InPort& port);

    platform::midi::MidiSystem* m_system;
    shell::UiThread& ui_;
    MidiLog& log_;
    BleMidi& m_ble;

    std::map<int, std::shared_ptr<InPort>> m_openInputPorts;
    // Open inputs whose devices went, kept until their last listener leaves.
    std::vector<std::shared_ptr<InPort>> m_lostPorts;
    std::vector<std::string> m_midiInputNames;
    platform::midi::MidiDeviceList m_systemInputs; // names and device ids of the last listing
    bool m_listed = false;
    std::vector<BleDeviceEntry> m_bleDeviceEntries;

    std::map<std::uint64_t, std::function<void()>> m_changeListeners;
    std::uint64_t m_nextChangeListener = 1;
    shell::UiThread::TimerId m_watchTimer = 0;
    std::optional<std::string> m_savedSignature;
    std::uint64_t m_ticks = 0;
    bool m_tickRunning = false;
    std::uint64_t m_serviceWatch = 0;
    bool m_portLost = false;        // an open input's device went since the last comparison
    std::uint64_t m_outputsCut = 0; // the service's count of cut outputs at the last comparison
    // What a device's closed input left sounding, by device name: its next input starts from it, so a listener
    // that closes and opens again still has those notes released when the device goes.
    struct Held {
        std::array<std::bitset<128>, 16> notes{};
        std::bitset<16> sustained;
    };
    std::map<std::string, Held> m_heldAtClose;
    std::shared_ptr<std::atomic<bool>> m_checkPosted = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace brovane::devices
