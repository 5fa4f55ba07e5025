#pragma once
// Writing compressed and uncompressed audio files.
//
// Shaped like a sink writer: the caller asks which output types an encoder offers, picks one, creates the file,
// states the PCM it will feed, writes it in chunks and finishes. Every step answers 0 on success or a nonzero
// failure code of the system or of the codec library, which callers show in their messages.
//
// A file is written under a temporary name beside the target and renamed over it only by finish(), so a failed
// or abandoned write never leaves a broken file at the target and never removes one that was there.

#include "platform/safe_file.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace brovane::platform {

enum class AudioCodec { Mp3, Aac, Wma, Flac, Pcm };

// One output type an encoder offers. averageBytesPerSecond is the nominal data rate; bitsPerSample is 0 for
// codecs without a fixed sample depth.
struct AudioOutputType {
    std::uint32_t sampleRate = 0;
    std::uint32_t channels = 0;
    std::uint32_t averageBytesPerSecond = 0;
    std::uint32_t bitsPerSample = 0;
};

struct AudioOutputTypes {
    std::vector<AudioOutputType> types;
    std::uint32_t code = 0;  // nonzero when the codec has no encoder here
};

// True when this system can write the codec.
bool hasAudioEncoder(AudioCodec codec);

// Every output type the codec's encoder offers, or a failure code when there is no encoder.
AudioOutputTypes audioOutputTypes(AudioCodec codec);

class AudioFileWriter {
public:
    AudioFileWriter() = default;
    ~AudioFileWriter();  // an unfinished file is removed
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // Opens the temporary file beside `target`. A target that is a folder is refused.
    std::uint32_t create(const std::filesystem::path& target);
    // The codec and one of the output types audioOutputTypes() offered for it.
    std::uint32_t setOutputType(AudioCodec codec, const AudioOutputType& type);
    // The PCM the caller feeds: the output type's rate and channels, 16 or 24 bits per sample.
    std::uint32_t setInputType(std::uint32_t sampleRate, std::uint32_t channels, std::uint32_t bitsPerSample);
    std::uint32_t beginWriting();
    // Interleaved samples at the input depth (−32768..32767 for 16 bits, −8388608..8388607 for 24).
    std::uint32_t writeSamples(const std::int32_t* samples, std::size_t frames);
    // Completes the file and renames it over the target.
    std::uint32_t finish();

private:
    void discard();

    std::optional<SafeFileWriter> out_;
    void* file_ = nullptr;  // the codec library's handle
    AudioCodec codec_ = AudioCodec::Pcm;
    AudioOutputType outputType_;
    std::uint32_t inputBits_ = 0;
    bool writing_ = false;
    std::vector<std::int32_t> scratch_;
};

}  // namespace brovane::platform
