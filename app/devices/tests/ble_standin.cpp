// A stand-in for the Bluetooth MIDI library: the exports the program binds, over a scripted device list, with
// messages fired from a thread of its own as the real library's connection workers do. The "standin_" exports let
// a test script it. Built a second time without the optional exports (note, state, tap).
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

using PortCallback = void (*)(std::int32_t handle, std::int32_t status, std::int32_t data1, std::int32_t data2);

std::mutex mutex;
std::u16string listText;
bool listFails = false;
std::u16string noteText;
std::map<std::int32_t, PortCallback> ports;
std::int32_t nextHandle = 1;
int tapCalls = 0;

std::int32_t copyTextOut(const std::u16string& text, char16_t* buffer, std::int32_t capacity)
{
    if (buffer != nullptr && capacity > 0) {
        const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(capacity - 1));
        text.copy(buffer, n);
        buffer[n] = 0;
    }
    return static_cast<std::int32_t>(text.size());
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) std::int32_t brovane_ble_list(char16_t* buffer, std::int32_t capacity)
{
    std::lock_guard lock(mutex);
    return listFails ? -1 : copyTextOut(listText, buffer, capacity);
}

__attribute__((visibility("default"))) std::int64_t brovane_ble_open(const char16_t* id, PortCallback callback)
{
    if (id == nullptr || callback == nullptr) {
        return -1;
    }
    std::lock_guard lock(mutex);
    if (std::u16string(id).find(u"refuse") != std::u16string::npos) {
        return -1;
    }
    const std::int32_t handle = nextHandle++;
    ports[handle] = callback;
    return handle;
}

__attribute__((visibility("default"))) void brovane_ble_close(std::int32_t handle)
{
    std::lock_guard lock(mutex);
    ports.erase(handle);
}

#ifndef BLE_STANDIN_PARTIAL
__attribute__((visibility("default"))) void brovane_ble_tap(void* /*tap*/)
{
    std::lock_guard lock(mutex);
    ++tapCalls;
}

__attribute__((visibility("default"))) std::int32_t brovane_ble_note(std::int32_t handle, char16_t* buffer,
                                                                     std::int32_t capacity)
{
    std::lock_guard lock(mutex);
    if (!ports.contains(handle)) {
        return -1;
    }
    return copyTextOut(noteText, buffer, capacity);
}

__attribute__((visibility("default"))) std::int32_t brovane_ble_state(std::int32_t handle)
{
    std::lock_guard lock(mutex);
    return ports.contains(handle) ? 1 : -2;
}
#endif

// Scripting.
__attribute__((visibility("default"))) void standin_set_list(const char16_t* text)
{
    std::lock_guard lock(mutex);
    listFails = text == nullptr;
    listText = text != nullptr ? text : u"";
}

__attribute__((visibility("default"))) void standin_set_note(const char16_t* text)
{
    std::lock_guard lock(mutex);
    noteText = text;
}

__attribute__((visibility("default"))) std::int32_t standin_last_handle()
{
    std::lock_guard lock(mutex);
    return nextHandle - 1;
}

__attribute__((visibility("default"))) int standin_tap_calls()
{
    std::lock_guard lock(mutex);
    return tapCalls;
}

// Calls the handle's callback from a thread of the library's own and returns once it has been called.
__attribute__((visibility("default"))) void standin_fire(std::int32_t handle, std::int32_t status, std::int32_t data1,
                                                         std::int32_t data2)
{
    PortCallback callback = nullptr;
    {
        std::lock_guard lock(mutex);
        const auto it = ports.find(handle);
        if (it == ports.end()) {
            return;
        }
        callback = it->second;
    }
    std::thread([=] { callback(handle, status, data1, data2); }).join();
}
}
