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
namespace ffmpeg_encode {
struct Output;
}

namespace ffmpeg_audio {
struct Input;
}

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
    std::uint32_t code = 0; // nonzero when the codec has no encoder here
};

// True when this system can write the codec.
bool hasAudioEncoder(AudioCodec codec);

// Every output type the codec's encoder offers, or a failure code when there is no encoder.
AudioOutputTypes audioOutputTypes(AudioCodec codec);

class AudioFileWriter {
  public:
    AudioFileWriter() = default;
    ~AudioFileWriter(); // an unfinished file is removed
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

    std::optional<SafeFileWriter> m_out;
    void* file_ = nullptr;                      // the codec library's handle
    ffmpeg_encode::Output* m_encoded = nullptr; // AAC and WMA go through FFmpeg instead
    AudioCodec m_codec = AudioCodec::Pcm;
    AudioOutputType m_outputType;
    std::uint32_t m_inputBits = 0;
    bool m_writing = false;
    std::vector<std::int32_t> m_scratch;
};

// Reading audio files: any container and encoding the codec library knows, delivered as left-justified 32-bit
// integers for integer PCM sources (a 16-bit value v arrives as v << 16, an 8-bit byte b as (b - 128) << 24) and
// as floats, unchanged, for everything else. What it cannot open (MP4/M4A with AAC or ALAC, WMA, CAF it refuses)
// goes to a second reader, FFmpeg, whose samples are always floats at the file's own rate and channel count.
class AudioFileReader {
  public:
    enum class OpenResult {
        Opened,
        CannotOpen, // missing, unreadable, or not an audio container
        NoDecoder,  // a known container whose encoding cannot be decoded here
        NotAudio,   // no audio stream, or a rate or channel count below 1
    };
    enum class SampleKind { Float, Integer };

    AudioFileReader() = default;
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    OpenResult open(const std::filesystem::path& path);
    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }
    SampleKind sampleKind() const { return m_kind; }
    // 8, 16, 24 or 32 for integer sources (the source's depth), 32 for float.
    int bitsPerSample() const { return m_bits; }

    // Up to `frames` frames; 0 at the end. -1 when reading failed.
    std::int64_t readIntegers(std::int32_t* samples, std::int64_t frames);
    std::int64_t readFloats(float* samples, std::int64_t frames);

  private:
    void close();

    void* file_ = nullptr;                   // the codec library's handle
    ffmpeg_audio::Input* m_second = nullptr; // the second reader's, when the codec library refused the file
    int m_sampleRate = 0;
    int m_channels = 0;
    SampleKind m_kind = SampleKind::Float;
    int m_bits = 32;
};

// A whole audio file held in memory, decoded: interleaved float samples at the file's rate.
struct DecodedAudio {
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples;
};
// Any container and encoding the codec library knows; none when the bytes are no audio it can decode.
std::optional<DecodedAudio> decodeAudioBytes(const std::uint8_t* bytes, std::size_t size);

} // namespace brovane::platform
