#pragma once
// The second reader behind AudioFileReader: the containers the first codec library cannot open (MP4/M4A with
// AAC or ALAC, ASF with WMA, CAF, raw ADTS AAC), decoded by FFmpeg to interleaved floats at the file's own rate
// and channel count.

#include "platform/media.h"

#include <cstdint>
#include <filesystem>

namespace brovane::platform::ffmpeg_audio {

struct Input;

struct Opened {
    Input* input = nullptr; // set only when result is Opened
    AudioFileReader::OpenResult result = AudioFileReader::OpenResult::CannotOpen;
    int sampleRate = 0;
    int channels = 0;
};

Opened open(const std::filesystem::path& path);
void close(Input* input);
// Up to `frames` frames; 0 at the end; -1 when the data cannot be decoded.
std::int64_t readFloats(Input* input, float* samples, std::int64_t frames);

} // namespace brovane::platform::ffmpeg_audio
