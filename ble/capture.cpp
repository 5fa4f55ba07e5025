// Capture exports. Handles start at 1 and are never reused; the table lock guards only the map and the counter.
#include "ble/capture.h"
#include "ble/ble_api.h"
#include "ble/text.h"
#include "platform/text.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

namespace brovane::ble {

namespace audio = platform;

namespace {

// Each open capture runs on its own worker thread, which opens the endpoint, converts its packets
// with convertFrame and writes them to the ring in its Cap. The exported functions find that Cap
// by handle and share three things with the worker: the ring under ringLock, and the atomics for
// state, peak and stop. Opening returns before the device is opened, so success or failure is
// learned by polling the state. Closing takes the entry out of the table, raises stop and joins
// the worker.
std::atomic<audio::CaptureSystem*> installedSystem{nullptr};

audio::CaptureSystem& captureSystem()
{
    // Loaded once into a local, so the null check and the use see the same pointer even if another
    // thread changes it in between.
    if (audio::CaptureSystem* installed = installedSystem.load()) {
        return *installed;
    }
    return audio::systemCapture();
}

std::mutex tableMutex;
std::map<std::int32_t, std::shared_ptr<Cap>> captureTable;
std::int32_t nextCaptureHandle = 1;

// The returned share keeps the Cap alive after the table lock is gone, so a read in progress
// survives a close of the same handle.
std::shared_ptr<Cap> findCapture(std::int32_t handle)
{
    std::lock_guard lock(tableMutex);
    const auto it = captureTable.find(handle);
    return it == captureTable.end() ? nullptr : it->second;
}

template <class T> T readSample(const std::uint8_t* at)
{
    // Copied byte by byte because a sample inside a packed frame need not be aligned for T.
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

float sampleAt(const std::uint8_t* at, audio::SampleForm form)
{
    switch (form) {
    case audio::SampleForm::float32:
        return readSample<float>(at);
    case audio::SampleForm::int16:
        return static_cast<float>(readSample<std::int16_t>(at)) * (1.0f / 32768.0f);
    case audio::SampleForm::int24: {
        std::int32_t value = at[0] | (at[1] << 8) | (at[2] << 16);
        // Bit 23 is the sign of a 24-bit sample and has to be carried into the upper byte. The
        // bytes FF FF FF give 16777215, less 16777216 is -1; the bytes 00 00 80 give -8388608,
        // which scales to -1.0.
        if (value & 0x800000) {
            value -= 0x1000000;
        }
        return static_cast<float>(value) * (1.0f / 8388608.0f);
    }
    case audio::SampleForm::int32:
        // Double holds every 32-bit integer exactly, so rounding happens only once, in the cast to
        // float.
        return static_cast<float>(static_cast<double>(readSample<std::int32_t>(at)) * (1.0 / 2147483648.0));
    default:
        return 0.0f;
    }
}

// Zero marks a form that cannot be converted; acceptedFormat relies on it to refuse such a stream.
int sampleBytes(audio::SampleForm form)
{
    switch (form) {
    case audio::SampleForm::int16:
        return 2;
    case audio::SampleForm::int24:
        return 3;
    case audio::SampleForm::float32:
    case audio::SampleForm::int32:
        return 4;
    default:
        return 0;
    }
}

// Holds its own share of the Cap. The state goes from 0 to 1 once the stream has started, and to
// -1 on a failure at any step.
void captureWorker(std::shared_ptr<Cap> cap)
{
    std::unique_ptr<audio::CaptureStream> stream;
    try {
        stream = captureSystem().open(cap->deviceId);
        if (!stream) {
            cap->state.store(-1);
            return;
        }
        const audio::CaptureFormat format = stream->format();
        if (!acceptedFormat(format)) {
            cap->state.store(-1);
            return;
        }
        {
            std::lock_guard lock(cap->ringLock);
            cap->sampleRate = format.sampleRate;
            // Rate times 60 floats is 30 seconds of two channels: 48000 gives 2880000 floats, or
            // 1440000 frames. The ring is not resized afterwards, so the capacity below holds for
            // the whole capture.
            cap->ring.assign(static_cast<std::size_t>(format.sampleRate) * 60, 0.0f);
            cap->readIndex = 0;
            cap->count = 0;
        }
        if (!stream->start()) {
            cap->state.store(-1);
            return;
        }
        cap->state.store(1);
        const std::uint64_t capacity = cap->ring.size() / 2;
        while (!cap->stop.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            audio::CapturePacket packet;
            // Drains all waiting packets after each pause, but looks at stop between them so that
            // a close need not wait for the whole backlog.
            while (!cap->stop.load() && stream->nextPacket(packet)) {
                // A silent packet still writes its frames, as zeros, so the recording keeps its
                // length in time.
                const bool silent = packet.silent || packet.data == nullptr;
                float running = cap->peak.load();
                {
                    std::lock_guard lock(cap->ringLock);
                    for (std::uint32_t i = 0; i < packet.frames; ++i) {
                        float left = 0.0f;
                        float right = 0.0f;
                        if (!silent) {
                            convertFrame(packet.data + static_cast<std::size_t>(i) * format.blockAlign, format, left,
                                         right);
                        }
                        const std::uint64_t at = (cap->readIndex + cap->count) % capacity;
                        cap->ring[2 * at] = left;
                        cap->ring[2 * at + 1] = right;
                        // When the ring is full, the write position equals readIndex, so the
                        // oldest frame has just been overwritten and the reader must move past it.
                        // With capacity 4, readIndex 1 and count 4, slot 1 is written and
                        // readIndex becomes 2.
                        if (cap->count < capacity) {
                            ++cap->count;
                        }
                        else {
                            cap->readIndex = (cap->readIndex + 1) % capacity;
                        }
                        running = std::max(running, std::max(std::fabs(left), std::fabs(right)));
                    }
                }
                cap->peak.store(running);
                stream->releasePacket();
            }
            // A lost endpoint is a failure, not a capture that goes on in silence; its frames stay readable.
            if (stream->lost()) {
                cap->state.store(-1);
                break;
            }
        }
        stream->stop();
    }
    catch (...) {
        cap->state.store(-1);
    }
}

} // namespace

// The pointer is stored without ownership; null goes back to the system's own. It is looked up
// when a worker opens its stream, so running captures keep the one they started with.
void useCaptureSystem(audio::CaptureSystem* system)
{
    installedSystem.store(system);
}

bool acceptedFormat(const audio::CaptureFormat& format)
{
    // The block size check keeps convertFrame inside the frame: stereo int24 needs at least 6
    // bytes. A rate above zero also keeps the ring's capacity from being zero, which the modulo
    // steps need.
    const int bytes = sampleBytes(format.form);
    return format.channels >= 1 && format.sampleRate > 0 && bytes > 0 && format.blockAlign >= bytes * format.channels;
}

// Expects a format that acceptedFormat has passed, and a pointer to the start of a whole frame.
void convertFrame(const std::uint8_t* frame, const audio::CaptureFormat& format, float& left, float& right)
{
    const int bytes = sampleBytes(format.form);
    left = sampleAt(frame, format.form);
    right = format.channels >= 2 ? sampleAt(frame + bytes, format.form) : left;
}

} // namespace brovane::ble

using namespace brovane::ble;

BLE_EXPORT std::int32_t brovane_cap_list(char16_t* buffer, std::int32_t capacity)
{
    try {
        std::vector<brovane::platform::CaptureEndpoint> endpoints;
        if (!captureSystem().endpoints(endpoints)) {
            return -1;
        }
        std::u16string text;
        for (const auto& endpoint : endpoints) {
            // A line needs both parts, the name to show and the id to open, so an endpoint lacking
            // either is left out.
            if (endpoint.name.empty() || endpoint.id.empty()) {
                continue;
            }
            text += brovane::platform::utf8ToUtf16(endpoint.name.c_str()) + u'\t' +
                    brovane::platform::utf8ToUtf16(endpoint.id.c_str()) + u'\n';
        }
        return copyTextOut(text, buffer, capacity);
    }
    catch (...) {
        return -1;
    }
}

BLE_EXPORT std::int32_t brovane_cap_open(const char16_t* deviceId)
{
    try {
        auto cap = std::make_shared<Cap>();
        cap->deviceId = deviceId != nullptr ? brovane::platform::utf16ToUtf8(deviceId) : std::string();
        std::int32_t handle = 0;
        {
            std::lock_guard lock(tableMutex);
            handle = nextCaptureHandle++;
            captureTable[handle] = cap;
        }
        try {
            // The entry is in the table before the thread starts; if the thread cannot be created,
            // it is taken out again and its handle number stays used up.
            cap->worker = std::thread(captureWorker, cap);
        }
        catch (...) {
            std::lock_guard lock(tableMutex);
            captureTable.erase(handle);
            return -1;
        }
        return handle;
    }
    catch (...) {
        return -1;
    }
}

// Removing the entry under the lock lets only one caller reach the join; a second close finds
// nothing. The join happens outside the lock, so other captures stay usable while this worker
// finishes.
BLE_EXPORT void brovane_cap_close(std::int32_t handle)
{
    std::shared_ptr<Cap> cap;
    {
        std::lock_guard lock(tableMutex);
        const auto it = captureTable.find(handle);
        if (it == captureTable.end()) {
            return;
        }
        cap = it->second;
        captureTable.erase(it);
    }
    cap->stop.store(true);
    if (cap->worker.joinable()) {
        cap->worker.join();
    }
}

// Drops only the unread frames; the peak, the state and the running worker are untouched.
BLE_EXPORT void brovane_cap_flush(std::int32_t handle)
{
    if (const auto cap = findCapture(handle)) {
        std::lock_guard lock(cap->ringLock);
        cap->count = 0;
        cap->readIndex = 0;
    }
}

// Counts are in frames, so the caller's buffer must hold two floats for each of maxFrames. Returns
// at once with what is there, possibly 0.
BLE_EXPORT std::int32_t brovane_cap_read(std::int32_t handle, float* frames, std::int32_t maxFrames)
{
    if (frames == nullptr || maxFrames <= 0) {
        return 0;
    }
    const auto cap = findCapture(handle);
    if (!cap) {
        return 0;
    }
    std::lock_guard lock(cap->ringLock);
    // The ring is empty until the worker has accepted a format; going on would divide by a
    // capacity of zero.
    if (cap->ring.empty()) {
        return 0;
    }
    const std::uint64_t capacity = cap->ring.size() / 2;
    const std::uint64_t n = std::min<std::uint64_t>(cap->count, static_cast<std::uint64_t>(maxFrames));
    for (std::uint64_t k = 0; k < n; ++k) {
        const std::uint64_t at = (cap->readIndex + k) % capacity;
        frames[2 * k] = cap->ring[2 * at];
        frames[2 * k + 1] = cap->ring[2 * at + 1];
    }
    // Frames read are used up. With capacity 4, readIndex 3, count 3 and maxFrames 2, slots 3 and
    // 0 are copied, then readIndex is 1 and count is 1.
    cap->readIndex = (cap->readIndex + n) % capacity;
    cap->count -= n;
    return static_cast<std::int32_t>(n);
}

// Reading takes the level and sets it back to 0, so two pollers of one handle would split the
// peaks between them.
BLE_EXPORT float brovane_cap_peak(std::int32_t handle)
{
    const auto cap = findCapture(handle);
    return cap ? cap->peak.exchange(0.0f) : 0.0f;
}

// Answers 0 for an unknown handle and also until the worker has accepted the endpoint's format, so
// callers should poll it after the open.
BLE_EXPORT std::int32_t brovane_cap_rate(std::int32_t handle)
{
    const auto cap = findCapture(handle);
    if (!cap) {
        return 0;
    }
    std::lock_guard lock(cap->ringLock);
    return static_cast<std::int32_t>(cap->sampleRate);
}

BLE_EXPORT std::int32_t brovane_cap_state(std::int32_t handle)
{
    const auto cap = findCapture(handle);
    return cap ? cap->state.load() : -2;
}
