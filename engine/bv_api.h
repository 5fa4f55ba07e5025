#pragma once
// The C interface of brovane_vst that this library answers: the output device and its mix, the four PCM stream
// rings, and audio file decoding. Callers bind these functions by name at run time.
//
// Conventions: texts in are NUL-terminated UTF-16; texts out go into a caller-owned UTF-16 buffer whose capacity
// counts the NUL (a null buffer or a capacity below 1 receives nothing, otherwise at most capacity - 1 units and a
// NUL). Ring indices run 0..3; a bad index is rejected without effect. Nothing is thrown across these functions.

#include <cstdint>

#if defined(_WIN32)
#define BV_EXPORT extern "C" __declspec(dllexport)
#else
#define BV_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Fills `frames` interleaved 16-bit stereo frames; called on the device's thread, at most 4096 frames at a time.
using BvRenderCallback = void (*)(void* context, std::int16_t* buffer, std::int32_t frames);

// Output device and mix.
BV_EXPORT std::int32_t bv_audio_config(const char16_t* device, std::int32_t sampleRate, std::int32_t bufferFrames,
                                       std::int32_t bitDepth, std::int32_t exclusive);
BV_EXPORT std::int32_t bv_asio_count();
BV_EXPORT std::int32_t bv_asio_name(std::int32_t index, char16_t* buffer, std::int32_t capacity);
BV_EXPORT std::int32_t bv_asio_on();
BV_EXPORT std::int32_t bv_asio_frames();
BV_EXPORT std::int32_t bv_asio_panel();
BV_EXPORT std::int32_t bv_exclusive();
BV_EXPORT std::int32_t bv_rate();
BV_EXPORT float bv_latency();
BV_EXPORT std::int32_t bv_pull_frames();
BV_EXPORT std::int32_t bv_since_pull_us();
BV_EXPORT float bv_peak();
BV_EXPORT void bv_master(float gain);
BV_EXPORT void bv_silent(std::int32_t on);
BV_EXPORT std::int32_t bv_fast_engine(BvRenderCallback callback, void* context);

// PCM streams.
BV_EXPORT std::int32_t bv_stream_open();
BV_EXPORT std::int32_t bv_stream_write(std::int32_t ring, const std::int16_t* frames, std::int32_t count);
BV_EXPORT std::int32_t bv_stream_fill(std::int32_t ring);
BV_EXPORT std::int32_t bv_stream_under(std::int32_t ring);
BV_EXPORT void bv_stream_close(std::int32_t ring);

// Audio file decoding. The sample block belongs to the caller until bv_free.
BV_EXPORT std::int32_t bv_decode(const char16_t* path, float** samples, std::int64_t* frames,
                                 std::int32_t* sampleRate, std::int32_t* channels, char16_t* error,
                                 std::int32_t capacity);
BV_EXPORT void bv_free(float* samples);
