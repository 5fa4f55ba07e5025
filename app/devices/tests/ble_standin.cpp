// A stand-in for the Bluetooth MIDI library: the exports the program binds, over a scripted device list, with
// messages fired from a thread of its own as the real library's connection workers do, and the capture exports over
// scripted inputs whose frames and peak a test sets. The "standin_" exports let a test script it and count the calls
// it received. Built a second time without the optional exports (note, state, tap) and without capture.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace {

using PortCallback = void (*)(std::int32_t handle, std::int32_t status, std::int32_t data1, std::int32_t data2);

// Guards all the state below, because the exports are entered from the test's thread and from the
// binding's worker. It is not recursive, so code holding it must not call another export.
std::mutex mutex;
std::u16string listText;
bool listFails = false;
std::u16string noteText;
std::map<std::int32_t, PortCallback> ports;
// Handles count upwards from 1 and are not reused after a close, so a stale handle cannot match a
// newer port.
std::int32_t nextHandle = 1;
int tapCalls = 0;

struct Capture {
    std::deque<float> frames; // interleaved left/right
    // Handed out once: reading the peak sets it back to zero.
    float peak = 0.0f;
    std::int32_t rate = 48000;
    std::int32_t state = 1;
};
std::u16string captureList;
bool captureListFails = false;
std::map<std::int32_t, Capture> captures;
[[maybe_unused]] std::int32_t nextCapture = 1; // only the capture exports hand out handles
std::u16string lastCaptureId;
// Keyed by the export's short name, such as "read" for brovane_cap_read. Calls that fail or name
// an unknown handle are counted too.
std::map<std::string, int> captureCalls;

// Returns the full text length without the terminator, even when the copy was cut short, so a
// caller can detect that and ask again with a larger buffer. Ten characters into a capacity of 4
// copy 3, put the terminator at index 3 and return 10. A null buffer or zero capacity copies
// nothing and just gives the length. The caller must hold the mutex.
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
    // -1 marks a failed listing, which stays distinct from 0 for an empty one.
    return listFails ? -1 : copyTextOut(listText, buffer, capacity);
}

__attribute__((visibility("default"))) std::int64_t brovane_ble_open(const char16_t* id, PortCallback callback)
{
    if (id == nullptr || callback == nullptr) {
        return -1;
    }
    std::lock_guard lock(mutex);
    // Ids containing "refuse" let a test play a device that will not open. No handle number is
    // used up by it.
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
    // Closing an unknown or already closed handle changes nothing. Later fires for this handle
    // find no port and return without a call.
    ports.erase(handle);
}

#ifndef BLE_STANDIN_PARTIAL
__attribute__((visibility("default"))) void brovane_ble_tap(void* /*tap*/)
{
    std::lock_guard lock(mutex);
    // The pointer is ignored; a call with null would count like any other.
    ++tapCalls;
}

__attribute__((visibility("default"))) std::int32_t brovane_ble_note(std::int32_t handle, char16_t* buffer,
                                                                     std::int32_t capacity)
{
    std::lock_guard lock(mutex);
    if (!ports.contains(handle)) {
        return -1;
    }
    // One scripted note serves every open port; the handle just decides between the text and -1.
    return copyTextOut(noteText, buffer, capacity);
}

__attribute__((visibility("default"))) std::int32_t brovane_ble_state(std::int32_t handle)
{
    std::lock_guard lock(mutex);
    return ports.contains(handle) ? 1 : -2;
}
#endif

#ifndef BLE_STANDIN_PARTIAL
__attribute__((visibility("default"))) std::int32_t brovane_cap_list(char16_t* buffer, std::int32_t capacity)
{
    std::lock_guard lock(mutex);
    ++captureCalls["list"];
    return captureListFails ? -1 : copyTextOut(captureList, buffer, capacity);
}

__attribute__((visibility("default"))) std::int32_t brovane_cap_open(const char16_t* id)
{
    std::lock_guard lock(mutex);
    ++captureCalls["open"];
    // The id is recorded before the refusal check, so a test can read back what was asked for even
    // when the open failed.
    lastCaptureId = id != nullptr ? id : u"(null)";
    if (lastCaptureId.find(u"refuse") != std::u16string::npos) {
        // Refusal is 0 here, unlike the -1 of brovane_ble_open; real handles start at 1.
        return 0;
    }
    const std::int32_t handle = nextCapture++;
    captures[handle] = Capture{};
    return handle;
}

__attribute__((visibility("default"))) void brovane_cap_close(std::int32_t handle)
{
    std::lock_guard lock(mutex);
    ++captureCalls["close"];
    captures.erase(handle);
}

__attribute__((visibility("default"))) void brovane_cap_flush(std::int32_t handle)
{
    std::lock_guard lock(mutex);
    ++captureCalls["flush"];
    // Looked up first because captures[handle] on an unknown handle would create a new input.
    if (captures.contains(handle)) {
        captures[handle].frames.clear();
    }
}

__attribute__((visibility("default"))) std::int32_t brovane_cap_read(std::int32_t handle, float* frames,
                                                                     std::int32_t maxFrames)
{
    std::lock_guard lock(mutex);
    ++captureCalls["read"];
    const auto it = captures.find(handle);
    if (it == captures.end() || frames == nullptr || maxFrames <= 0) {
        return 0;
    }
    auto& waiting = it->second.frames;
    // Two floats make a frame. With 10 floats waiting and maxFrames 3, n is 3: six floats are
    // copied, four stay for the next read, and 3 is returned. The caller's buffer must have room
    // for 2 * maxFrames floats.
    const auto n = std::min<std::size_t>(waiting.size() / 2, static_cast<std::size_t>(maxFrames));
    std::copy_n(waiting.begin(), 2 * n, frames);
    waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(2 * n));
    return static_cast<std::int32_t>(n);
}

__attribute__((visibility("default"))) float brovane_cap_peak(std::int32_t handle)
{
    std::lock_guard lock(mutex);
    ++captureCalls["peak"];
    const auto it = captures.find(handle);
    // Taking the peak clears it, so a second read gives 0 until a test scripts a new one.
    return it == captures.end() ? 0.0f : std::exchange(it->second.peak, 0.0f);
}

__attribute__((visibility("default"))) std::int32_t brovane_cap_rate(std::int32_t handle)
{
    std::lock_guard lock(mutex);
    ++captureCalls["rate"];
    const auto it = captures.find(handle);
    return it == captures.end() ? 0 : it->second.rate;
}

__attribute__((visibility("default"))) std::int32_t brovane_cap_state(std::int32_t handle)
{
    std::lock_guard lock(mutex);
    ++captureCalls["state"];
    const auto it = captures.find(handle);
    // A newly opened input reports 1 until a test scripts another value; an unknown or closed
    // handle gives -2.
    return it == captures.end() ? -2 : it->second.state;
}
#endif

// Scripting.
__attribute__((visibility("default"))) void standin_cap_set_list(const char16_t* text)
{
    std::lock_guard lock(mutex);
    // A null text makes the listing fail, while an empty one is a working listing with no inputs.
    captureListFails = text == nullptr;
    captureList = text != nullptr ? text : u"";
}

// Frames the input with `handle` has waiting (interleaved left/right), its next peak, rate and state.
__attribute__((visibility("default"))) void standin_cap_script(std::int32_t handle, const float* frames,
                                                               std::int32_t count, float peak, std::int32_t rate,
                                                               std::int32_t state)
{
    std::lock_guard lock(mutex);
    // Creates the input if the handle is unknown. Opening an input stores a fresh Capture under
    // its handle, so anything scripted before the open is lost.
    Capture& capture = captures[handle];
    // count is in frames, so twice as many floats are read. Frames are added behind those still
    // waiting, while peak, rate and state replace the old values.
    capture.frames.insert(capture.frames.end(), frames, frames + 2 * count);
    capture.peak = peak;
    capture.rate = rate;
    capture.state = state;
}

__attribute__((visibility("default"))) int standin_cap_calls(const char* name)
{
    std::lock_guard lock(mutex);
    // A name that was not called yet is inserted with zero, so asking about it gives 0.
    return captureCalls[name];
}

__attribute__((visibility("default"))) std::int32_t standin_cap_last_id(char16_t* buffer, std::int32_t capacity)
{
    std::lock_guard lock(mutex);
    return copyTextOut(lastCaptureId, buffer, capacity);
}

__attribute__((visibility("default"))) void standin_set_list(const char16_t* text)
{
    std::lock_guard lock(mutex);
    // Null switches the listing to failure, and a later call with text switches it back.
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
    // The handle of the latest successful open, or 0 before the first one.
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
        // The lock covers just the lookup. The callback runs without it, so it may call exports
        // such as brovane_ble_close without locking the mutex twice.
        std::lock_guard lock(mutex);
        const auto it = ports.find(handle);
        if (it == ports.end()) {
            return;
        }
        callback = it->second;
    }
    // Joining makes messages fired one after another arrive in that order. It also blocks the
    // caller until the callback returns, so a callback that waited for the calling thread would
    // never finish.
    std::thread([=] { callback(handle, status, data1, data2); }).join();
}
}
