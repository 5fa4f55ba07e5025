/*
 * Binds the capture exports of the brovane_ble library and wraps an open input as a stream that
 * the caller polls. Loading succeeds only with the full set of exports, so the other code calls
 * the function pointers without testing them. Device text goes through the same line splitter as
 * the Bluetooth MIDI list, and a stream keeps a reference to the library that opened it.
 */
#include "app/devices/capture.h"

#include "app/devices/ble_midi.h"
#include "app/shell/text_helpers.h"
#include "platform/text.h"

#include <algorithm>
#include <mutex>

namespace brovane::devices {

namespace fs = std::filesystem;

std::vector<CaptureDevice> parseCaptureDeviceList(std::string_view text)
{
    std::vector<CaptureDevice> devices;
    // The pairs are views into `text`, so both fields are copied as they are trimmed. "  Mic \t
    // id1 " becomes {"Mic", "id1"}; an empty id is kept, while an empty name is not.
    for (const auto& [rawName, rawId] : nameIdLines(text)) {
        std::string name = shell::trimmed(rawName);
        if (!name.empty()) {
            devices.push_back({std::move(name), shell::trimmed(rawId)});
        }
    }
    return devices;
}

std::unique_ptr<CaptureLibrary> CaptureLibrary::load(const fs::path& path)
{
    auto library = std::unique_ptr<CaptureLibrary>(new CaptureLibrary);
    if (!openBleLibrary(library->library_, path)) {
        return nullptr;
    }
    // The pointers taken from here are valid only while library_ stays loaded, which is why both
    // live in one object.
    const platform::DynamicLibrary& lib = library->library_;
    library->list = lib.function<List>("brovane_cap_list");
    library->open = lib.function<Open>("brovane_cap_open");
    library->close = lib.function<HandleCall>("brovane_cap_close");
    library->flush = lib.function<HandleCall>("brovane_cap_flush");
    library->read = lib.function<Read>("brovane_cap_read");
    library->peak = lib.function<Peak>("brovane_cap_peak");
    library->rate = lib.function<Query>("brovane_cap_rate");
    library->state = lib.function<Query>("brovane_cap_state");
    if (!library->list || !library->open || !library->close || !library->flush || !library->read || !library->peak ||
        !library->rate || !library->state) {
        return nullptr;
    }
    return library;
}

const CaptureLibrary* captureLibrary()
{
    static std::once_flag decided;
    static std::unique_ptr<CaptureLibrary> library;
    // The first caller decides for the whole run. A failed load leaves the pointer null and is not
    // tried again.
    std::call_once(decided, [] {
        if (const auto path = defaultBleLibraryPath()) {
            library = CaptureLibrary::load(*path);
        }
    });
    return library.get();
}

bool captureAvailable()
{
    return captureLibrary() != nullptr;
}

// The buffer holds two floats per frame: 16384 frames make 32768 values.
CaptureStream::CaptureStream(const CaptureLibrary& library, std::int32_t handle)
    : library_(library), m_handle(handle), m_buffer(static_cast<std::size_t>(captureReadFrames) * 2, 0.0f)
{
}

CaptureStream::~CaptureStream()
{
    close();
}

void CaptureStream::close()
{
    if (closed_) {
        return;
    }
    closed_ = true;
    library_.close(m_handle);
    // Frees the memory early. read() tests closed_ before it uses the buffer, so the empty vector
    // is never handed to the library.
    m_buffer = {};
}

float CaptureStream::peak()
{
    return closed_ ? 0.0f : library_.peak(m_handle);
}

std::vector<float> CaptureStream::read(int frames)
{
    if (closed_ || frames <= 0) {
        return {};
    }
    // A request for 20000 frames asks for 16384, the most the buffer holds; the caller must read
    // again for the rest. A count of 100 frames then returns 200 values.
    const std::int32_t count = library_.read(m_handle, m_buffer.data(), std::min(frames, captureReadFrames));
    if (count <= 0) {
        return {};
    }
    // The library never hands back more than it was asked for; a count past the buffer is not trusted.
    const auto values = static_cast<std::size_t>(std::min(count, captureReadFrames)) * 2;
    return {m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(values)};
}

void CaptureStream::flush()
{
    if (!closed_) {
        library_.flush(m_handle);
    }
}

int CaptureStream::sampleRate()
{
    return closed_ ? 0 : library_.rate(m_handle);
}

int CaptureStream::state()
{
    return closed_ ? -2 : library_.state(m_handle);
}

std::vector<CaptureDevice> listCaptureDevices(const CaptureLibrary* library)
{
    if (library == nullptr) {
        return {};
    }
    std::u16string buffer(static_cast<std::size_t>(captureListUnits), u'\0');
    // The text is fetched in a single call with a fixed size, without asking for its length first.
    // Zero or less means no list.
    if (library->list(buffer.data(), captureListUnits) <= 0) {
        return {};
    }
    // A longer list arrives cut at the buffer's end; the text ends at its first NUL in any case.
    buffer.back() = u'\0';
    return parseCaptureDeviceList(platform::utf16ToUtf8(buffer.c_str()));
}

std::unique_ptr<CaptureStream> openCaptureStream(const std::optional<std::string>& id, const CaptureLibrary* library)
{
    if (library == nullptr) {
        return nullptr;
    }
    const std::u16string native = platform::utf8ToUtf16(id ? id->c_str() : "");
    const std::int32_t handle = library->open(native.c_str());
    // Valid handles start at 1. The stream made below takes over the handle and closes it in its
    // destructor.
    if (handle < 1) {
        return nullptr;
    }
    return std::make_unique<CaptureStream>(*library, handle);
}

} // namespace brovane::devices
