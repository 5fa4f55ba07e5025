/*
 * Loads the brovane_ble library on first use, turns its device text into Bluetooth MIDI inputs and
 * carries the messages of opened devices to the UI thread. Opening a device reserves one of a
 * fixed number of process-wide slots and hands the library that slot's entry point; the entry
 * point posts each message, and the posted step checks that the device is still open before its
 * handler runs. Closing tells the library first and frees the slot afterwards. Listings asked for
 * through refresh() run one after another on a single worker thread, and their text reaches the
 * cache by a post to the UI thread.
 */
#include "app/devices/ble_midi.h"

#include "app/shell/text_helpers.h"
#include "platform/system.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <regex>
#include <utility>

namespace brovane::devices {

namespace fs = std::filesystem;

namespace {

using BleList = std::int32_t (*)(char16_t*, std::int32_t);
using BleCallback = void (*)(std::int32_t, std::int32_t, std::int32_t, std::int32_t);
using BleOpen = std::int64_t (*)(const char16_t*, BleCallback);
using BleClose = void (*)(std::int32_t);
using BleTap = void (*)(void*);
using BleNote = std::int32_t (*)(std::int32_t, char16_t*, std::int32_t);
using BleState = std::int32_t (*)(std::int32_t);

// Text the library hands out: asked for its length first, then copied into a buffer one unit longer.
template <class Call> std::string textOut(Call call)
{
    // The length leaves out the closing NUL: a text of 3 units is fetched into a buffer of 4, with
    // 4 passed as the capacity. Zero or a negative length gives the empty text.
    const std::int32_t length = call(nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::u16string buffer(static_cast<std::size_t>(length) + 1, u'\0');
    if (call(buffer.data(), length + 1) < 0) {
        return {};
    }
    return platform::utf16ToUtf8(buffer.c_str());
}

} // namespace

// One native callback the library may call from its own threads. The library's callback carries no context of
// ours, so each open device gets one of a fixed set of entry points, each bound to its own slot.
struct BleNativeCallback {
    shell::UiThread* ui = nullptr;
    BleMidi::Handler handler;
    std::int64_t handle = 0; // set on the UI thread before any posted message runs there
    // Cleared on close, so messages already posted at that moment are dropped instead of reaching
    // the handler.
    std::atomic<bool> alive{true};
    // Index into slotTable, written under slotMutex before the slot is published;
    // releaseCallback() finds the entry by it.
    std::size_t slot = 0;
};

namespace {

constexpr std::size_t callbackSlots = 64;
std::mutex slotMutex;
// Guarded by slotMutex and shared by every BleMidi object. A null entry is a free slot.
std::array<std::shared_ptr<BleNativeCallback>, callbackSlots> slotTable;

// Runs on the library's thread. Copying the shared_ptr under the lock keeps the callback alive
// through the posted step, even if close() empties the slot meanwhile.
template <std::size_t Slot>
void slotEntry(std::int32_t handle, std::int32_t status, std::int32_t data1, std::int32_t data2)
{
    std::shared_ptr<BleNativeCallback> callback;
    {
        std::lock_guard lock(slotMutex);
        callback = slotTable[Slot];
    }
    if (!callback) {
        return;
    }
    callback->ui->post([callback, handle, status, data1, data2] {
        // A message of a closed device, or one racing a reused slot, is dropped here.
        if (!callback->alive.load() || callback->handle != handle) {
            return;
        }
        const auto b0 = static_cast<std::uint8_t>(status & 0xFF);
        const auto b1 = static_cast<std::uint8_t>(data1 & 0xFF);
        const auto b2 = static_cast<std::uint8_t>(data2 & 0xFF);
        // The low four bits hold the MIDI channel, so they are masked off: status 0xC5 gives 0xC0,
        // a program change, which carries one data byte.
        const std::uint8_t kind = b0 & 0xF0;
        MidiMessage message = (kind == 0xC0 || kind == 0xD0) ? MidiMessage{b0, b1} : MidiMessage{b0, b1, b2};
        callback->handler(message);
    });
}

template <std::size_t... Slot>
constexpr std::array<BleCallback, callbackSlots> makeSlotEntries(std::index_sequence<Slot...>)
{
    return {&slotEntry<Slot>...};
}
// Entry i is slotEntry<i>, so the pointer handed to the library is what ties its calls to
// slotTable[i].
constexpr auto slotEntries = makeSlotEntries(std::make_index_sequence<callbackSlots>{});

void releaseCallback(const std::shared_ptr<BleNativeCallback>& callback)
{
    if (!callback) {
        return;
    }
    callback->alive.store(false);
    std::lock_guard lock(slotMutex);
    // The slot may already belong to a later device when a callback is released twice; comparing
    // first keeps that device's entry.
    if (slotTable[callback->slot] == callback) {
        slotTable[callback->slot].reset();
    }
}

} // namespace

// The views point into the given text, which must outlive the result. For "a\tb\nc\nd\te\tf" only
// (a, b) comes back: the second line has no tab and the third has two. A last line without a
// newline still counts.
std::vector<std::pair<std::string_view, std::string_view>> nameIdLines(std::string_view text)
{
    std::vector<std::pair<std::string_view, std::string_view>> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        const std::size_t tab = line.find('\t');
        if (tab != std::string_view::npos && line.find('\t', tab + 1) == std::string_view::npos) {
            lines.emplace_back(line.substr(0, tab), line.substr(tab + 1));
        }
    }
    return lines;
}

std::vector<BleDeviceEntry> parseBleDeviceList(std::string_view text)
{
    static const std::regex suffix(R"(\s*\(\s*bluetooth\s+midi\s+in\s*\)\s*$)", std::regex::icase);
    std::vector<BleDeviceEntry> entries;
    for (const auto& [name, id] : nameIdLines(text)) {
        // The check sees the name before its suffix is cut, because that suffix can be the only
        // Bluetooth sign. "Piano (Bluetooth MIDI IN)" passes here and is then shown as "BT:
        // Piano".
        if (!isBleMidiDevice(name, id)) {
            continue;
        }
        std::string display = shell::trimmed(std::regex_replace(std::string(name), suffix, ""));
        if (display.empty()) {
            display = shell::trimmed(name);
        }
        entries.push_back({"BT: " + display, shell::trimmed(id)});
    }
    return entries;
}

// The id is tried first and the name is the fallback. Both are lowercased, so the patterns here
// must stay in lower case.
bool isBleMidiDevice(std::string_view name, std::string_view id)
{
    const std::string lowId = shell::lowerAscii(id);
    if (lowId.starts_with("blegatt:") || lowId.find("03b80e5a-ede8-4b33-a751-6ce34ec4c700") != std::string::npos ||
        lowId.find("bthle") != std::string::npos || lowId.find(".ble") != std::string::npos ||
        lowId.find("bluetooth") != std::string::npos) {
        return true;
    }
    return shell::lowerAscii(name).find("bluetooth") != std::string::npos;
}

std::optional<fs::path> defaultBleLibraryPath()
{
    fs::path path;
    if (auto fromEnvironment = platform::environmentVariable("BROVANE_BLE_DLL")) {
        path = *fromEnvironment;
    }
    else {
        path = platform::executableFolder() / platform::sharedLibraryFileName("brovane_ble");
    }
    // A relative BROVANE_BLE_DLL gives none; it does not fall back to the library beside the
    // executable.
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    return path;
}

bool openBleLibrary(platform::DynamicLibrary& library, const fs::path& path)
{
    // The error_code form makes an unreadable or missing path answer false instead of throwing,
    // and the file is opened only after both checks pass.
    std::error_code ec;
    return path.is_absolute() && fs::is_regular_file(path, ec) && library.open(path.string());
}

BleMidi::BleMidi(shell::UiThread& ui, std::optional<fs::path> libraryPath)
    : ui_(ui), m_libraryPath(std::move(libraryPath))
{
}

BleMidi::~BleMidi()
{
    *alive_ = false;
    {
        std::lock_guard lock(m_workerMutex);
        // Set under the mutex so that the worker cannot miss the wake-up between testing its
        // condition and going to sleep.
        m_stopping = true;
    }
    m_workerWake.notify_all();
    if (m_worker.joinable()) {
        // The worker uses this object's members, so it has to end first. A listing in progress is
        // waited for, which can take as long as that listing does; requests still queued are
        // dropped without a reply.
        m_worker.join();
    }
}

const platform::DynamicLibrary* BleMidi::library()
{
    // The worker and the calling thread can both arrive here first, hence call_once. A failed load
    // is also final for this object.
    std::call_once(m_decided, [this] { m_loaded = m_libraryPath && openBleLibrary(library_, *m_libraryPath); });
    return m_loaded ? &library_ : nullptr;
}

std::string BleMidi::queryDeviceList()
{
    const platform::DynamicLibrary* lib = library();
    if (lib == nullptr) {
        return {};
    }
    const auto list = lib->function<BleList>("brovane_ble_list");
    if (list == nullptr) {
        return {};
    }
    return textOut([list](char16_t* buffer, std::int32_t capacity) { return list(buffer, capacity); });
}

std::string BleMidi::rawDeviceList()
{
    return m_cached ? *m_cached : queryDeviceList();
}

void BleMidi::forgetDeviceList()
{
    m_cached.reset();
}

void BleMidi::startWorker()
{
    // One thread serves all requests. It stays joinable until the destructor joins it, so later
    // calls return here.
    if (m_worker.joinable()) {
        return;
    }
    m_worker = std::thread([this] { workerLoop(); });
}

void BleMidi::workerLoop()
{
    for (;;) {
        std::function<void(const std::string&)> reply;
        {
            std::unique_lock lock(m_workerMutex);
            m_workerWake.wait(lock, [this] { return m_stopping || !m_requests.empty(); });
            if (m_stopping) {
                return;
            }
            reply = std::move(m_requests.front());
            m_requests.pop_front();
        }
        std::string text;
        try {
            text = queryDeviceList();
        }
        catch (...) {
            // An exception leaving the thread function would end the program. The empty text
            // stands in, so the request still gets its reply.
            text.clear();
        }
        // Called without the lock, so new requests can be queued while this one is answered.
        reply(text);
    }
}

void BleMidi::refresh(std::function<void(const std::string&)> done)
{
    if (!available()) {
        // The empty text is cached too, so rawDeviceList() does not ask again until the list is
        // forgotten. Here `done` runs before refresh() returns, unlike the normal path.
        m_cached = std::string();
        done(*m_cached);
        return;
    }
    try {
        startWorker();
    }
    catch (const std::system_error&) {
        done(m_cached.value_or(std::string()));
        return;
    }
    // The posted step holds only a weak reference. Once this object is destroyed the reference has
    // expired, and neither the cache nor `done` is touched.
    std::weak_ptr<bool> alive = alive_;
    {
        std::lock_guard lock(m_workerMutex);
        m_requests.push_back([this, alive, done = std::move(done)](const std::string& text) {
            ui_.post([this, alive, done, text] {
                if (alive.expired()) {
                    return;
                }
                m_cached = text;
                done(text);
            });
        });
    }
    m_workerWake.notify_one();
}

std::optional<BleMidi::OpenDevice> BleMidi::open(const std::string& id, Handler handler)
{
    const platform::DynamicLibrary* lib = library();
    if (lib == nullptr) {
        return std::nullopt;
    }
    const auto openFn = lib->function<BleOpen>("brovane_ble_open");
    if (openFn == nullptr) {
        return std::nullopt;
    }
    auto callback = std::make_shared<BleNativeCallback>();
    callback->ui = &ui_;
    callback->handler = std::move(handler);
    {
        std::lock_guard lock(slotMutex);
        // The slot is taken before the device is opened, since the library may call the entry
        // point before openFn returns. With all 64 slots in use the open gives none.
        const auto free = std::find(slotTable.begin(), slotTable.end(), nullptr);
        if (free == slotTable.end()) {
            return std::nullopt;
        }
        callback->slot = static_cast<std::size_t>(free - slotTable.begin());
        *free = callback;
    }
    const std::u16string wideId = platform::utf8ToUtf16(std::string(id).c_str());
    const std::int64_t handle = openFn(wideId.c_str(), slotEntries[callback->slot]);
    if (handle < 1) {
        releaseCallback(callback);
        return std::nullopt;
    }
    // Messages that arrived during openFn are only posted so far; they run on the UI thread after
    // this assignment and so pass the handle check.
    callback->handle = handle;
    return OpenDevice{handle, std::move(callback)};
}

void BleMidi::close(const OpenDevice& device)
{
    if (const platform::DynamicLibrary* lib = library()) {
        if (const auto closeFn = lib->function<BleClose>("brovane_ble_close")) {
            // The library closes the device while the slot is still taken, so no other device can
            // be given this entry point before the close call returns.
            closeFn(static_cast<std::int32_t>(device.handle));
        }
    }
    releaseCallback(device.callback);
}

bool BleMidi::tapEngine(void* sink)
{
    const platform::DynamicLibrary* lib = library();
    if (lib == nullptr || sink == nullptr) {
        return false;
    }
    // The first sink stays registered: a later call with a different one also answers true but
    // does not reach the library.
    if (tapped_) {
        return true;
    }
    const auto tap = lib->function<BleTap>("brovane_ble_tap");
    if (tap == nullptr) {
        return false;
    }
    tap(sink);
    tapped_ = true;
    return true;
}

std::string BleMidi::noteText(std::int64_t handle)
{
    const platform::DynamicLibrary* lib = library();
    if (lib == nullptr) {
        return {};
    }
    const auto note = lib->function<BleNote>("brovane_ble_note");
    if (note == nullptr) {
        return {};
    }
    const auto h = static_cast<std::int32_t>(handle);
    return textOut([note, h](char16_t* buffer, std::int32_t capacity) { return note(h, buffer, capacity); });
}

int BleMidi::state(std::int64_t handle)
{
    const platform::DynamicLibrary* lib = library();
    if (lib == nullptr) {
        // Without the library the answer is -2, but a library that lacks this export answers 1, so
        // callers can tell the two apart.
        return -2;
    }
    const auto stateFn = lib->function<BleState>("brovane_ble_state");
    if (stateFn == nullptr) {
        return 1;
    }
    return stateFn(static_cast<std::int32_t>(handle));
}

} // namespace brovane::devices
