#pragma once
// The C interface of brovane_vst: the output device and its mix, the four PCM stream rings, the 17 plug-in slots
// with their MIDI, editors and offline note rendering, and audio file decoding. Callers bind these functions by
// name at run time.
//
// Conventions: texts in are NUL-terminated UTF-16; texts out go into a caller-owned UTF-16 buffer whose capacity
// counts the NUL (a null buffer or a capacity below 1 receives nothing, otherwise at most capacity - 1 units and a
// NUL). Ring indices run 0..3, slot indices 0..16; a bad index is rejected without effect. Nothing is thrown across
// these functions.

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
// The output device's xruns as its sound system told them, counted on over every device opened since the library
// loaded (wrapping past 2^31 - 1); -1 while no device runs or the running one does not tell.
BV_EXPORT std::int32_t bv_xruns();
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

// Plug-in slots. bv_load returns 0, a failure code 1..7 with its text in the error buffer, or -1 for a bad slot.
BV_EXPORT std::int32_t bv_load(std::int32_t slot, const char16_t* path, const char16_t* className, char16_t* error,
                               std::int32_t capacity);
BV_EXPORT void bv_unload(std::int32_t slot);
BV_EXPORT std::int32_t bv_list(const char16_t* path, char16_t* buffer, std::int32_t capacity);
BV_EXPORT std::int32_t bv_name(std::int32_t slot, char16_t* buffer, std::int32_t capacity);
BV_EXPORT std::int32_t bv_program_name(std::int32_t slot, char16_t* buffer, std::int32_t capacity);

// Editor windows.
BV_EXPORT std::int32_t bv_show(std::int32_t slot);
BV_EXPORT std::int32_t bv_editor_open(std::int32_t slot);
BV_EXPORT void bv_close_editor(std::int32_t slot);

// MIDI: each argument is taken as its low byte.
BV_EXPORT void bv_midi(std::int32_t status, std::int32_t data1, std::int32_t data2);
BV_EXPORT void bv_all_off();

// Offline note rendering into totalFrames interleaved stereo floats: totalFrames, -1 bad arguments, -2 a slot that
// cannot render now, -3 the plug-in crashed during the render.
BV_EXPORT std::int32_t bv_render_note(std::int32_t slot, std::int32_t note, std::int32_t velocity,
                                      std::int32_t lengthFrames, std::int32_t totalFrames, std::int32_t sampleRate,
                                      float* out);
BV_EXPORT std::int32_t bv_render_note2(std::int32_t slot, std::int32_t note, std::int32_t velocity,
                                       std::int32_t lengthFrames, std::int32_t totalFrames, std::int32_t sampleRate,
                                       const std::int32_t* events, std::int32_t eventCount, float* out);

// Audio file decoding. The sample block belongs to the caller until bv_free.
BV_EXPORT std::int32_t bv_decode(const char16_t* path, float** samples, std::int64_t* frames, std::int32_t* sampleRate,
                                 std::int32_t* channels, char16_t* error, std::int32_t capacity);
BV_EXPORT void bv_free(float* samples);
