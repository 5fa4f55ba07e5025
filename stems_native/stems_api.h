#pragma once
// The C interface of brovane_stems. Callers bind these functions by name at run time.
//
// Conventions of every function: texts in are NUL-terminated UTF-16; texts out go into a caller-owned UTF-16
// buffer whose capacity counts the NUL (a null buffer or a capacity below 1 receives nothing, otherwise at most
// capacity - 1 units and a NUL); a null session handle gives the bad-argument result; bad arguments never change
// the last-error text that st_error returns.

#include <cstdint>

#if defined(_WIN32)
#define ST_EXPORT extern "C" __declspec(dllexport)
#else
#define ST_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using StSession = void*;

// Model sessions.
ST_EXPORT StSession st_load(const char16_t* modelPath, const char16_t* runtimeFolder, const char16_t* cachePath,
                            std::int32_t optimise, std::int32_t threads);
ST_EXPORT void st_free(StSession session);
ST_EXPORT std::int32_t st_gpu(StSession session);
ST_EXPORT std::int32_t st_error(char16_t* buffer, std::int32_t capacity);
// The last error as its Albanian source text with placeholders ("Modeli nuk u hap: {f} ({e})") and their values, for
// the caller to translate: the source, then each name and its value, every part ending in a NUL. Answers the record's
// length in units; a buffer of fewer units receives nothing.
ST_EXPORT std::int32_t st_error_source(char16_t* buffer, std::int32_t capacity);

// Inference.
ST_EXPORT std::int64_t st_infer(StSession session, const float* input, const std::int64_t* shape, std::int32_t rank,
                                float* const* outputs, const std::int64_t* capacities, std::int64_t* counts,
                                std::int32_t outputCount);
ST_EXPORT std::int32_t st_run(StSession session, const float* input, float* output);
ST_EXPORT std::int64_t st_outputs(StSession session);
ST_EXPORT std::int32_t st_output_name(StSession session, std::int32_t index, char16_t* buffer, std::int32_t capacity);

// Segmented separation.
ST_EXPORT std::int32_t st_segment();
ST_EXPORT std::int32_t st_sources(StSession session);
ST_EXPORT std::int32_t st_separate(StSession session, const float* input, std::int64_t frames, float* output,
                                   float* progress, std::int32_t* cancel);

// Audio encoder.
ST_EXPORT std::int32_t st_encoders();
ST_EXPORT std::int32_t st_encode(const char16_t* path, std::int32_t format, const float* samples, std::int64_t frames,
                                 std::int32_t sampleRate, std::int32_t channels, std::int32_t bitrate, char16_t* error,
                                 std::int32_t capacity);
