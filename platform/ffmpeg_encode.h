#pragma once
// The writer behind AudioFileWriter for the codecs the first codec library lacks: AAC in an MP4 (.m4a) container
// and WMA in ASF, through FFmpeg's native "aac" and "wmav2" encoders, written through a descriptor the caller owns.
#include "platform/media.h"

#include <cstdint>
#include <vector>

namespace brovane::platform::ffmpeg_encode {

struct Output;

// The output types the encoder takes: its rates, mono and stereo, and the bitrates offered for it; empty when
// FFmpeg has no such encoder or container here.
std::vector<AudioOutputType> outputTypes(AudioCodec codec);
// Starts the file on `fd` (left open); null with a failure code.
Output* begin(int fd, AudioCodec codec, const AudioOutputType& type, std::uint32_t& code);
// Interleaved full-scale 32-bit integers.
std::uint32_t write(Output* output, const std::int32_t* samples, std::size_t frames);
// Encodes what is buffered, writes the trailer and frees the output.
std::uint32_t finish(Output* output);
void discard(Output* output);

} // namespace brovane::platform::ffmpeg_encode
