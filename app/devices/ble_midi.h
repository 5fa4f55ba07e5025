#pragma once
// The program's side of the Bluetooth MIDI library (brovane_ble): finding and loading it, turning its device text
// into Bluetooth MIDI inputs, opening and closing a device whose messages arrive on the UI thread, the outside
// engine's tap, and a connection's note and state. A missing library or export switches Bluetooth MIDI off.
#include "app/devices/midi_out_port.h"
#include "app/shell/ui_thread.h"
#include "platform/dynlib.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace brovane::devices {

struct BleDeviceEntry {
    std::string label; // "BT: " + the display name
    std::string id;
    bool operator==(const BleDeviceEntry&) const = default;
};

// Lines of "name<TAB>id"; a line without exactly two fields or without a Bluetooth sign is dropped. The name loses
// a trailing "(Bluetooth MIDI IN)" unless nothing else is left.
std::vector<BleDeviceEntry> parseBleDeviceList(std::string_view text);

// The library's device texts, as lines of "name<TAB>id": the (name, id) of each line of exactly two fields, as they
// stand.
std::vector<std::pair<std::string_view, std::string_view>> nameIdLines(std::string_view text);
bool isBleMidiDevice(std::string_view name, std::string_view id);

// BROVANE_BLE_DLL when set, else libbrovane_ble.so beside the executable. Only an absolute path is ever loaded,
// so no library search path can put another library in its place.
std::optional<std::filesystem::path> defaultBleLibraryPath();

// The one rule both bindings of the library load it by: an absolute path to a file that exists and loads. Which
// exports each binding needs is its own check.
bool openBleLibrary(platform::DynamicLibrary& library, const std::filesystem::path& path);

struct BleNativeCallback;

class BleMidi {
  public:
    using Handler = std::function<void(const MidiMessage&)>;

    struct OpenDevice {
        std::int64_t handle = 0;
        std::shared_ptr<BleNativeCallback> callback;
    };

    // The library is looked for at `libraryPath` on first use.
    BleMidi(shell::UiThread& ui, std::optional<std::filesystem::path> libraryPath);
    ~BleMidi();
    BleMidi(const BleMidi&) = delete;
    BleMidi& operator=(const BleMidi&) = delete;

    // The loaded library, or null; decided once.
    const platform::DynamicLibrary* library();
    bool available() { return library() != nullptr; }

    std::vector<BleDeviceEntry> devices() { return parseBleDeviceList(rawDeviceList()); }
    // The cached device text, else a listing on the calling thread (not cached).
    std::string rawDeviceList();
    // The device text from the library; the empty text on any failure. May take seconds.
    std::string queryDeviceList();
    // The next rawDeviceList() asks the library again.
    void forgetDeviceList();
    // Lists in the "ble-list" worker and hands the new text (also cached) to `done` on the UI thread; keeps the
    // cached text when the worker cannot run.
    void refresh(std::function<void(const std::string&)> done);

    // Opens a device; `handler` gets each message on the UI thread: two bytes for program change and channel
    // pressure, three for the others. None without the library or when the device does not open.
    std::optional<OpenDevice> open(const std::string& id, Handler handler);
    void close(const OpenDevice& device);

    // Lets the outside engine's sink receive every message natively; false without library, sink or export.
    // Registered once; never undone.
    bool tapEngine(void* sink);
    std::string noteText(std::int64_t handle);
    int state(std::int64_t handle);

  private:
    void startWorker();
    void workerLoop();

    shell::UiThread& ui_;
    std::optional<std::filesystem::path> m_libraryPath;
    std::once_flag m_decided;
    platform::DynamicLibrary library_;
    bool m_loaded = false;
    std::optional<std::string> m_cached;
    bool tapped_ = false;

    std::mutex m_workerMutex;
    std::condition_variable m_workerWake;
    std::deque<std::function<void(const std::string&)>> m_requests;
    bool m_stopping = false;
    std::thread m_worker;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace brovane::devices
