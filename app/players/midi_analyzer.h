#pragma once
// The MIDI analyser's state: every input the program sees, opened for listening (or why it did not open), the
// Bluetooth devices the system knows that are not among the inputs, the USB and Bluetooth devices the system itself
// sees, and a decoded log of the newest messages, with a text report to copy. One per open dialog; UI thread only.
#include "app/devices/ble_midi.h"
#include "app/devices/midi_in.h"
#include "app/devices/midi_log.h"
#include "app/shell/listeners.h"
#include "app/shell/task_runner.h"
#include "app/shell/text_params.h"
#include "app/shell/ui_thread.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::players {

struct PnpDevice {
    std::string deviceClass;
    std::string name;
    std::string status;
    friend bool operator==(const PnpDevice&, const PnpDevice&) = default;
};

struct AnalyzedMessage {
    std::chrono::milliseconds time{0};
    std::string source;
    devices::MidiMessage bytes;
};

// Two upper-case hexadecimal digits a byte, one blank between.
std::string hexBytes(const devices::MidiMessage& bytes);
// "Kanali 1 · Note On C4 (60) forca 100", "SysEx (4 bajte)", "Clock" ...
std::string describeMidiMessage(const devices::MidiMessage& bytes, const shell::Translator& translate);

// Every quoted field of each line; the header, lines of fewer than three fields and nameless devices left out.
// System audio and MIDI devices first, then by name.
std::vector<PnpDevice> parsePnpCsv(std::string_view text);
// What a device's class and status mean for MIDI, in the user's words.
std::string pnpDeviceHint(const PnpDevice& device, const shell::Translator& translate);
void sortPnpDevices(std::vector<PnpDevice>& devices);

// Where the system's device list is read from: the USB devices of sysfs and the Bluetooth devices BlueZ has
// stored.
struct PnpSources {
    std::filesystem::path usbDevices = "/sys/bus/usb/devices";
    std::filesystem::path bluetoothStore = "/var/lib/bluetooth";
};
// USB devices by their interfaces' class (audio "MEDIA", HID "HIDCLASS", serial "PORTS"; "OK" when a driver is
// bound) and the known Bluetooth devices ("BLUETOOTH"). Throws when the USB list cannot be read at all.
std::vector<PnpDevice> listPnpMidiDevices(const PnpSources& sources = {});

// The names of the Bluetooth library's raw device list: each line's part before its first tab, trimmed.
std::vector<std::string> bluetoothDeviceNames(std::string_view raw);
// The names that match no input: n matches input m when m holds n, or n holds m without its "bt: " (lower case).
std::vector<std::string> hiddenBluetoothNames(const std::vector<std::string>& names,
                                              const std::vector<std::string>& inputs);

class MidiAnalyzerState {
  public:
    static constexpr std::size_t kKeptMessages = 400;
    static constexpr std::size_t kShownMessages = 120;
    static constexpr std::chrono::milliseconds kRedraw{50};
    static constexpr std::chrono::milliseconds kBluetoothRedraw{1000};

    struct Devices {
        devices::MidiIn& in;
        devices::BleMidi& ble;
        devices::MidiLog& log;
    };
    using PnpLister = std::function<std::vector<PnpDevice>()>;

    MidiAnalyzerState(shell::UiThread& ui, shell::TaskRunner& tasks, const shell::Translator& translate,
                      Devices devices, PnpLister listPnp = {});
    ~MidiAnalyzerState();
    MidiAnalyzerState(const MidiAnalyzerState&) = delete;
    MidiAnalyzerState& operator=(const MidiAnalyzerState&) = delete;

    // Closes the inputs, lists them again and opens each; reads the system's device list anew.
    void scan();
    // Lets every input go (the input layer closes a port when its last listener leaves).
    void closeAnalyzerInputs();
    void clear();
    void setHideClock(bool hide);
    // A message as an input's listener hands it over.
    void capture(const std::string& source, const devices::MidiMessage& bytes);

    const std::vector<std::string>& inputs() const { return m_inputs; }
    // Why input i did not open; none when it opened.
    std::optional<std::string> inputError(int input) const;
    const std::vector<std::string>& hiddenBluetooth() const { return m_hiddenBluetooth; }
    const std::optional<std::vector<PnpDevice>>& pnpDevices() const { return m_pnp; }
    const std::deque<AnalyzedMessage>& messages() const { return m_messages; }
    int messageCount() const { return m_messageCount; }
    bool hideClock() const { return m_hideClock; }
    // The Bluetooth state of input i's port (0 connecting, -1 not connected yet), none for other ports.
    std::optional<int> bleInputState(int input) const;
    std::optional<std::string> bleInputStatus(int input) const;
    std::string midiAnalyzerReport() const;

    // Redraws, at most every 50 ms for messages and every second while a Bluetooth input is listed.
    [[nodiscard]] shell::Subscription subscribe(std::function<void()> listener)
    {
        return m_changes.subscribe(std::move(listener));
    }

  private:
    void scheduleRedraw();

    shell::UiThread& m_ui;
    shell::TaskRunner& m_tasks;
    const shell::Translator& m_translate;
    Devices m_devices;
    PnpLister m_listPnp;
    std::vector<std::string> m_inputs;
    std::vector<devices::MidiInputSubscription> m_subscriptions;
    std::map<int, std::string> m_inputErrors;
    std::vector<std::string> m_hiddenBluetooth;
    std::optional<std::vector<PnpDevice>> m_pnp;
    std::deque<AnalyzedMessage> m_messages;
    int m_messageCount = 0;
    bool m_hideClock = true;
    std::chrono::steady_clock::time_point m_started;
    shell::UiThread::TimerId m_redraw = 0;
    shell::UiThread::TimerId m_bluetoothTimer = 0;
    int m_scan = 0; // a device list read for an earlier scan is not shown
    shell::Listeners<> m_changes;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// Opens the MIDI connection log with the desktop's viewer, when the log exists; false otherwise.
bool openMidiLogInNotepad(const std::filesystem::path& logFile);

} // namespace brovane::players
