#pragma once
// Audio inputs as a capture needs them: a list of endpoints, and a stream that runs in the endpoint's own format and
// hands over packets of whole frames, which the caller takes and releases one at a time. A stream whose device or
// sound server goes away says so through `lost`.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brovane::platform {

enum class SampleForm { float32, float64, int8, int16, int24, int32, other };

struct CaptureFormat {
    int channels = 0;
    std::uint32_t sampleRate = 0;
    SampleForm form = SampleForm::other;
    int blockAlign = 0; // bytes per frame
};

struct CaptureEndpoint {
    std::string name;
    std::string id;
};

struct CapturePacket {
    const std::uint8_t* data = nullptr; // null or `silent`: the packet is silence
    std::uint32_t frames = 0;
    bool silent = false;
};

class CaptureStream {
  public:
    virtual ~CaptureStream() = default;
    virtual CaptureFormat format() = 0;
    virtual bool start() = 0;
    // The next packet, when one is waiting; it stays valid until releasePacket.
    virtual bool nextPacket(CapturePacket& packet) = 0;
    virtual void releasePacket() = 0;
    virtual bool lost() = 0;
    virtual void stop() = 0;
};

class CaptureSystem {
  public:
    virtual ~CaptureSystem() = default;
    // False when the endpoints cannot be enumerated.
    virtual bool endpoints(std::vector<CaptureEndpoint>& found) = 0;
    // Empty id: the default input. Null when there is no such endpoint or it cannot be opened.
    virtual std::unique_ptr<CaptureStream> open(const std::string& id) = 0;
};

// The sound system's inputs (RtAudio on JACK).
CaptureSystem& systemCapture();

} // namespace brovane::platform
