#pragma once
// The control side of the test ASIO driver library: the test configures the next driver CreateTestAsio makes,
// steps it by hand or lets it switch buffers at real-time pace, and reads what it recorded.

#include <cstdint>

extern "C" {

// Steps of the driver that can be made to fail.
enum FakeAsioFailure : std::int32_t {
    kFakeAsioNoFailure = 0,
    kFakeAsioFailInit,
    kFakeAsioFailGetChannels,
    kFakeAsioFailSetRate,
    kFakeAsioFailGetBufferSize,
    kFakeAsioFailGetChannelInfo,
    kFakeAsioFailCreateBuffers,
    kFakeAsioFailStart,
};

struct FakeAsioSettings {
    std::int32_t outputs = 2;
    double rate = 48000.0;
    std::int32_t minimum = 64;
    std::int32_t maximum = 2048;
    std::int32_t preferred = 256;
    std::int32_t granularity = -1;
    std::int32_t sampleType = 19; // 32-bit float, little-endian
    std::int32_t failure = kFakeAsioNoFailure;
    std::int32_t realtime = 0; // 1: switch buffers on a thread of the driver at the pace of the rate
    std::int32_t outputReadyOk = 1;
    std::int32_t outputLatency = 0;
};

struct FakeAsioRecord {
    std::int32_t created = 0;
    std::int32_t released = 0;
    std::int32_t createBuffersCalls = 0;
    std::int32_t disposeCalls = 0;
    std::int32_t startCalls = 0;
    std::int32_t stopCalls = 0;
    std::int32_t panelCalls = 0;
    std::int32_t outputReadyCalls = 0;
    std::int32_t switches = 0;
    std::int32_t bufferSize = 0;
    std::int32_t channels = 0;
    double rateSet = 0.0;
    // The bytes of the two output channels' half-buffers after the last switch.
    unsigned char lastOutput[2][4096 * 8];
};

using FakeAsioConfigure = void (*)(const FakeAsioSettings* settings);
using FakeAsioRead = void (*)(FakeAsioRecord* record);
// Runs `count` buffer switches on the caller's thread; 0 when no driver has started buffers.
using FakeAsioStep = std::int32_t (*)(std::int32_t count);
// Sends a message to the host's message callback; its answer.
using FakeAsioMessage = std::int32_t (*)(std::int32_t selector, std::int32_t value);
}
