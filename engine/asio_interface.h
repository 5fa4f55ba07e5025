#pragma once
// The driver interface of ASIO as this engine calls it, declared here in our own terms: a driver is an object
// with a table of virtual functions in this order, released through release(). Results of type AsioError are 0
// (kAsioOk) on success; booleans are 1 or 0.

#include <cstdint>

namespace brovane::engine {

using AsioError = std::int32_t;
using AsioBool = std::int32_t;
inline constexpr AsioError kAsioOk = 0;

struct AsioBufferInfo {
    AsioBool isInput = 0;
    std::int32_t channelNumber = 0;
    void* buffers[2] = {nullptr, nullptr};
};

struct AsioChannelInfo {
    std::int32_t channel = 0;
    AsioBool isInput = 0;
    AsioBool isActive = 0;
    std::int32_t channelGroup = 0;
    std::int32_t sampleType = 0;
    char name[32] = {};
};

struct AsioTime; // passed through untouched

struct AsioCallbacks {
    void (*bufferSwitch)(std::int32_t bufferIndex, AsioBool directProcess);
    void (*sampleRateDidChange)(double sampleRate);
    std::int32_t (*asioMessage)(std::int32_t selector, std::int32_t value, void* message, double* opt);
    AsioTime* (*bufferSwitchTimeInfo)(AsioTime* time, std::int32_t bufferIndex, AsioBool directProcess);
};

class AsioDriver {
  public:
    virtual AsioBool init(void* systemHandle) = 0;
    virtual AsioError start() = 0;
    virtual AsioError stop() = 0;
    virtual AsioError getChannels(std::int32_t* inputs, std::int32_t* outputs) = 0;
    virtual AsioError getLatencies(std::int32_t* input, std::int32_t* output) = 0;
    virtual AsioError getBufferSize(std::int32_t* minimum, std::int32_t* maximum, std::int32_t* preferred,
                                    std::int32_t* granularity) = 0;
    virtual AsioError canSampleRate(double rate) = 0;
    virtual AsioError getSampleRate(double* rate) = 0;
    virtual AsioError setSampleRate(double rate) = 0;
    virtual AsioError getChannelInfo(AsioChannelInfo* info) = 0;
    virtual AsioError createBuffers(AsioBufferInfo* infos, std::int32_t channels, std::int32_t bufferSize,
                                    const AsioCallbacks* callbacks) = 0;
    virtual AsioError disposeBuffers() = 0;
    virtual AsioError controlPanel() = 0;
    virtual AsioError outputReady() = 0;
    virtual void release() = 0;

  protected:
    ~AsioDriver() = default;
};

// The entry point a driver library given by path exports.
using CreateTestAsioFunction = AsioDriver* (*)();

} // namespace brovane::engine
