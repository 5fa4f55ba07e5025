#pragma once
// The program's side of the audio capture in the Bluetooth library (brovane_ble): the inputs it lists, and an open
// input as a stream the caller polls on the UI thread for its level and its recorded frames. The library keeps the
// newest frames of each open input itself; nothing of it calls back into the program. A missing library, or one
// without the capture exports, switches capture off: no inputs, nothing opens.
#include "platform/dynlib.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::devices {

// The most frames one read asks for, and the size of the text the input list is read into (in UTF-16 units).
inline constexpr int captureReadFrames = 16384;
inline constexpr int captureListUnits = 16384;

struct CaptureDevice {
    std::string name;
    std::string id; // the endpoint id the library opens it by
    bool operator==(const CaptureDevice&) const = default;
};

// Lines of "name<TAB>id", both trimmed; a line without exactly two fields, or whose name is empty, is dropped.
std::vector<CaptureDevice> parseCaptureDeviceList(std::string_view text);

// The capture exports of one loaded copy of the library.
class CaptureLibrary {
  public:
    using List = std::int32_t (*)(char16_t*, std::int32_t);
    using Open = std::int32_t (*)(const char16_t*);
    using HandleCall = void (*)(std::int32_t);
    using Read = std::int32_t (*)(std::int32_t, float*, std::int32_t);
    using Peak = float (*)(std::int32_t);
    using Query = std::int32_t (*)(std::int32_t);

    // None when the path is not absolute, the file is missing or not a loadable library, or a capture export is
    // missing.
    static std::unique_ptr<CaptureLibrary> load(const std::filesystem::path& path);

    List list = nullptr;
    Open open = nullptr;
    HandleCall close = nullptr;
    HandleCall flush = nullptr;
    Read read = nullptr;
    Peak peak = nullptr;
    Query rate = nullptr;
    Query state = nullptr;

  private:
    platform::DynamicLibrary library_;
};

// The library at defaultBleLibraryPath(), decided once per run (a none is kept as well).
const CaptureLibrary* captureLibrary();
bool captureAvailable();

// One open input. Every call after close() answers as a closed stream does, without asking the library; the
// destructor closes. The library must outlive the stream.
class CaptureStream {
  public:
    CaptureStream(const CaptureLibrary& library, std::int32_t handle);
    ~CaptureStream();
    CaptureStream(const CaptureStream&) = delete;
    CaptureStream& operator=(const CaptureStream&) = delete;

    // Only the first call acts.
    void close();
    bool closed() const { return closed_; }
    std::int32_t handle() const { return m_handle; }

    // The loudest sample since the last call (which resets it); 0 when closed.
    float peak();
    // Up to min(frames, captureReadFrames) of the oldest frames waiting, left and right interleaved; empty when
    // closed, nothing waits or frames is 0 or less.
    std::vector<float> read(int frames);
    // Drops the frames waiting.
    void flush();
    // 0 when closed.
    int sampleRate();
    // The library's state of the input: -2 when closed.
    int state();

  private:
    const CaptureLibrary& library_;
    std::int32_t m_handle;
    std::vector<float> m_buffer; // reused by every read: room for the most frames one read asks for
    bool closed_ = false;
};

// The inputs in the library's order; empty without the library or when it cannot list them.
std::vector<CaptureDevice> listCaptureDevices(const CaptureLibrary* library = captureLibrary());

// Opens the input with `id`, or the default input for none. None without the library or when it refuses.
std::unique_ptr<CaptureStream> openCaptureStream(const std::optional<std::string>& id,
                                                 const CaptureLibrary* library = captureLibrary());

} // namespace brovane::devices
