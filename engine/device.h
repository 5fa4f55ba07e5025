#pragma once
// The output device's life: opened when a ring (or a plug-in) needs it, on an audio thread of its own, closed when
// nothing needs it, reopened when its configuration changes.

#include "engine/engine_state.h"
#include "platform/audio.h"

#include <future>
#include <vector>

namespace brovane::engine {

// 0 when the device runs (or already ran); else the open status, and the device is stopped.
int ensureDeviceRunning(EngineState& state);
// Stops the device and joins its thread.
void closeDevice(EngineState& state);
// True when a ring is open or a slot holds a plug-in.
bool deviceNeeded(EngineState& state);
// Stores the configuration; reopens the device when it runs (or ended on its own) and the configuration changed,
// or when its thread ended on its own. Returns the open status, or 0 when nothing was opened.
int applyDeviceConfig(EngineState& state, const DeviceConfig& config);
// The device's thread: opens, reports the status, runs until told to stop or until the device goes away.
void audioThreadMain(EngineState& state, DeviceConfig config, std::promise<int> status);

// Microseconds since the device last asked for frames, capped at 2^30; -1 when it is not running or has not asked
// since it opened.
std::int32_t sinceLastPullUs(const EngineState& state);

// The shared-endpoint arithmetic, kept as the endpoint layers on other systems need it.
struct ExclusiveCandidate {
    int containerBits = 0;
    int validBits = 0;
    bool isFloat = false;
    platform::AudioSampleFormat sampleFormat = platform::AudioSampleFormat::Float32;
};
// The formats an exclusive stream tries, in order, for the wanted bit depth.
std::vector<ExclusiveCandidate> exclusiveCandidates(int bitDepth);
// The engine period of a low-latency shared stream in frames, from the wanted buffer and the endpoint's
// fundamental, minimum and maximum periods; 0 when the fundamental is 0.
int sharedEnginePeriod(int bufferFrames, int fundamental, int minPeriod, int maxPeriod);
// The buffer duration (100-ns units) of an exclusive stream: the larger of the endpoint's minimum period and the
// wanted buffer's duration.
long long exclusiveBufferDuration(long long minimumPeriod, int bufferFrames, int sampleRate);
// The frames a classic shared stream keeps queued: the larger of the wanted buffer and the default period.
int sharedTargetFrames(int bufferFrames, long long defaultPeriod, int sampleRate);

} // namespace brovane::engine
