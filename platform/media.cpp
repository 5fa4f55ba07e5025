/*
 * Writes and reads audio files through libsndfile, with FFmpeg taking over for AAC and WMA output
 * and for input that libsndfile refuses. A writer goes through create, setOutputType,
 * setInputType, beginWriting, writeSamples and finish in that order; its codec handle writes into
 * the descriptor of a temporary file, which finish() commits over the target. A reader keeps one
 * of two handles, and whether the FFmpeg one is set decides which library serves a read. Bytes in
 * memory are decoded in one call, through callbacks that stand in for a file.
 */
#include "platform/media.h"

#include "platform/ffmpeg_audio.h"
#include "platform/ffmpeg_encode.h"

#include <sndfile.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace brovane::platform {
namespace {

namespace fs = std::filesystem;

// libsndfile writes MP3 through LAME and FLAC through libFLAC; AAC and WMA go through FFmpeg's own encoders.
constexpr std::uint32_t kNoEncoder = ENOSYS;

const std::uint32_t kPcmRates[] = {8000,  11025, 12000, 16000, 22050,  24000, 32000,
                                   44100, 48000, 88200, 96000, 176400, 192000};

// The bitrates (kbit/s) of each MPEG layer III family, chosen by the sample rate.
const std::uint32_t kMpeg1Rates[] = {32000, 44100, 48000};
const std::uint32_t kMpeg1Bitrates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
const std::uint32_t kMpeg2Rates[] = {16000, 22050, 24000};
const std::uint32_t kMpeg2Bitrates[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
const std::uint32_t kMpeg25Rates[] = {8000, 11025, 12000};
const std::uint32_t kMpeg25Bitrates[] = {8, 16, 24, 32, 40, 48, 56, 64};

// Adds one entry for each mix of rate, one or two channels and bitrate. A bitrate in kbit/s times
// 125 gives bytes per second, so 128 is stored as 16000; beginWriting() divides by 125 to get the
// 128 back.
void addMp3Types(std::vector<AudioOutputType>& out, const auto& rates, const auto& bitrates)
{
    for (std::uint32_t rate : rates)
        for (std::uint32_t channels = 1; channels <= 2; ++channels)
            for (std::uint32_t kbps : bitrates)
                out.push_back({rate, channels, kbps * 125, 0});
}

// Zero means success to the callers, so a failure that arrives without a code of its own is
// reported as EIO.
std::uint32_t failureCode(int code)
{
    return code != 0 ? static_cast<std::uint32_t>(code) : static_cast<std::uint32_t>(EIO);
}

// Answers 0 for the codecs that FFmpeg writes; setOutputType() refuses a zero format. A FLAC depth
// other than 24 is written as 16 bits.
int sndfileFormat(AudioCodec codec, const AudioOutputType& type)
{
    switch (codec) {
    case AudioCodec::Mp3:
        return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    case AudioCodec::Flac:
        return SF_FORMAT_FLAC | (type.bitsPerSample == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
    case AudioCodec::Pcm:
        return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    case AudioCodec::Aac:
    case AudioCodec::Wma:
        break;
    }
    return 0;
}

// The encoder picks its bitrate from a compression level in 0..1 that runs linearly from the family's highest
// bitrate down to its lowest, cutting the fraction; aim a quarter above the wanted value so the cut lands on it.
double mp3CompressionLevel(std::uint32_t sampleRate, std::uint32_t kbps)
{
    double highest = 64.0, lowest = 8.0;
    if (sampleRate >= 32000) {
        highest = 320.0;
        lowest = 32.0;
    }
    else if (sampleRate >= 16000) {
        // The lowest bitrate stays 8 here, as in the family below 16000 Hz.
        highest = 160.0;
    }
    // For 128 kbit/s at 44100 Hz this is (320 - 128 - 0.25) / 288, about 0.6658; the encoder's 320
    // - 0.6658 * 288 gives 128.25, cut to 128. At the highest bitrate the quarter makes the value
    // negative, and the clamp brings it back to 0.
    return std::clamp((highest - static_cast<double>(kbps) - 0.25) / (highest - lowest), 0.0, 1.0);
}

} // namespace

bool hasAudioEncoder(AudioCodec codec)
{
    return audioOutputTypes(codec).code == 0;
}

AudioOutputTypes audioOutputTypes(AudioCodec codec)
{
    AudioOutputTypes result;
    switch (codec) {
    case AudioCodec::Mp3:
        addMp3Types(result.types, kMpeg25Rates, kMpeg25Bitrates);
        addMp3Types(result.types, kMpeg2Rates, kMpeg2Bitrates);
        addMp3Types(result.types, kMpeg1Rates, kMpeg1Bitrates);
        break;
    case AudioCodec::Flac:
        // The data rate given for FLAC is that of the uncompressed samples: 44100 Hz, two channels
        // and 24 bits give 264600 bytes per second.
        for (std::uint32_t rate : kPcmRates)
            for (std::uint32_t channels = 1; channels <= 2; ++channels)
                for (std::uint32_t bits : {16u, 24u})
                    result.types.push_back({rate, channels, rate * channels * bits / 8, bits});
        break;
    case AudioCodec::Pcm:
        for (std::uint32_t rate : kPcmRates)
            for (std::uint32_t channels = 1; channels <= 2; ++channels)
                result.types.push_back({rate, channels, rate * channels * 2, 16});
        break;
    case AudioCodec::Aac:
    case AudioCodec::Wma:
        // What FFmpeg offers is asked at run time, and an empty list counts as having no encoder.
        // hasAudioEncoder() rests on the code set here.
        result.types = ffmpeg_encode::outputTypes(codec);
        if (result.types.empty())
            result.code = kNoEncoder;
        break;
    }
    return result;
}

AudioFileWriter::~AudioFileWriter()
{
    discard();
}

// Drops an unfinished file and leaves the writer ready for create(). The codec handles go first
// because closing them may still write to the descriptor that m_out owns; m_out is then released
// without a commit, so the target keeps what it had.
void AudioFileWriter::discard()
{
    if (file_ != nullptr) {
        sf_close(static_cast<SNDFILE*>(file_));
        file_ = nullptr;
    }
    ffmpeg_encode::discard(m_encoded);
    m_encoded = nullptr;
    m_out.reset();
    m_writing = false;
}

std::uint32_t AudioFileWriter::create(const fs::path& target)
{
    discard();
    if (target.empty() || !target.has_filename())
        return ENOENT;
    struct stat info {};
    // stat follows symbolic links, so a link to a folder is refused too. A stat that fails, as for
    // a target that does not exist yet, is no obstacle here.
    if (::stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return EISDIR;

    // The file writer reports failure by throwing, while this class answers with codes, so the
    // exception is translated here and again in finish().
    try {
        m_out.emplace(target);
    }
    catch (const fs::filesystem_error& error) {
        return failureCode(error.code().value());
    }
    return 0;
}

std::uint32_t AudioFileWriter::setOutputType(AudioCodec codec, const AudioOutputType& type)
{
    if (!m_out)
        return EBADF;
    if (codec == AudioCodec::Aac || codec == AudioCodec::Wma) {
        // The type must equal an offered one in rate, channels and data rate; bitsPerSample is not
        // compared. The codec and type are stored only after the check, so a refused call leaves
        // the earlier choice in place.
        const auto offered = ffmpeg_encode::outputTypes(codec);
        const bool listed = std::any_of(offered.begin(), offered.end(), [&type](const AudioOutputType& t) {
            return t.sampleRate == type.sampleRate && t.channels == type.channels &&
                   t.averageBytesPerSecond == type.averageBytesPerSecond;
        });
        if (!listed)
            return EINVAL;
        m_codec = codec;
        m_outputType = type;
        return 0;
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(type.sampleRate);
    info.channels = static_cast<int>(type.channels);
    info.format = sndfileFormat(codec, type);
    if (info.format == 0 || type.sampleRate == 0 || type.sampleRate > 655350 || type.channels == 0 ||
        !sf_format_check(&info))
        return EINVAL;
    m_codec = codec;
    m_outputType = type;
    return 0;
}

std::uint32_t AudioFileWriter::setInputType(std::uint32_t sampleRate, std::uint32_t channels,
                                            std::uint32_t bitsPerSample)
{
    if (!m_out)
        return EBADF;
    // Nothing here resamples or mixes channels, so the input has to match the chosen output in
    // both. That makes setOutputType() a step that must come first.
    if (sampleRate != m_outputType.sampleRate || channels != m_outputType.channels ||
        (bitsPerSample != 16 && bitsPerSample != 24))
        return EINVAL;
    // A nonzero value also marks this step as done: beginWriting() refuses to start while it is 0.
    m_inputBits = bitsPerSample;
    return 0;
}

std::uint32_t AudioFileWriter::beginWriting()
{
    if (!m_out || m_inputBits == 0)
        return EBADF;
    if (m_codec == AudioCodec::Aac || m_codec == AudioCodec::Wma) {
        std::uint32_t failure = 0;
        m_encoded = ffmpeg_encode::begin(m_out->descriptor(), m_codec, m_outputType, failure);
        if (m_encoded == nullptr)
            return failure != 0 ? failure : static_cast<std::uint32_t>(EIO);
        m_writing = true;
        return 0;
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(m_outputType.sampleRate);
    info.channels = static_cast<int>(m_outputType.channels);
    info.format = sndfileFormat(m_codec, m_outputType);
    // The descriptor stays the safe writer's, which flushes it to disk before the rename.
    SNDFILE* file = sf_open_fd(m_out->descriptor(), SFM_WRITE, &info, SF_FALSE);
    // Without a handle to ask, sf_error(nullptr) gives the error of the failed open.
    if (file == nullptr)
        return failureCode(sf_error(nullptr));
    // Stored before the MP3 settings are tried, so that if one is refused discard() still closes
    // the handle. m_writing is then still false, and writeSamples() and finish() answer EBADF.
    file_ = file;
    if (m_codec == AudioCodec::Mp3) {
        int mode = SF_BITRATE_MODE_CONSTANT;
        double level = mp3CompressionLevel(m_outputType.sampleRate, m_outputType.averageBytesPerSecond / 125);
        // The level first: the mode is refused until a level is set, and applies the level again.
        if (sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) != SF_TRUE ||
            sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof mode) != SF_TRUE)
            return failureCode(sf_error(file));
    }
    m_writing = true;
    return 0;
}

std::uint32_t AudioFileWriter::writeSamples(const std::int32_t* samples, std::size_t frames)
{
    if (!m_writing)
        return EBADF;
    if (frames == 0)
        return 0;
    // One frame holds a sample for each channel: 1000 stereo frames are 2000 values. The scratch
    // buffer is a member so that its memory is reused from one chunk to the next.
    const std::size_t count = frames * m_outputType.channels;
    m_scratch.resize(count);
    // The codec library takes full-scale 32-bit integers.
    const int shift = m_inputBits == 16 ? 16 : 8;
    // The sample moves to the top of the 32 bits: 32767 at 16 bits becomes 2147418112, and 8388607
    // at 24 bits becomes 2147483392. The shift is done unsigned so that negative samples keep
    // their bit pattern without shifting a signed value; -1 at 16 bits becomes -65536.
    for (std::size_t i = 0; i < count; ++i)
        m_scratch[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(samples[i]) << shift);
    if (m_encoded != nullptr)
        return ffmpeg_encode::write(m_encoded, m_scratch.data(), frames);
    auto* file = static_cast<SNDFILE*>(file_);
    const sf_count_t written = sf_writef_int(file, m_scratch.data(), static_cast<sf_count_t>(frames));
    // A short write counts as failure even when the library names no error; failureCode() then
    // answers EIO.
    if (written != static_cast<sf_count_t>(frames))
        return failureCode(sf_error(file));
    return 0;
}

std::uint32_t AudioFileWriter::finish()
{
    if (!m_writing)
        return EBADF;
    // Cleared before anything can fail, so finish() runs at most once for each beginWriting() and
    // no samples are accepted after it. If a later step fails, m_out stays set until discard()
    // releases it.
    m_writing = false;
    int closed = 0;
    // The codec has to be closed before the commit, since closing writes out what the encoder
    // still holds and completes the headers. The pointer is cleared so that discard() does not
    // release the handle a second time.
    if (m_encoded != nullptr) {
        closed = static_cast<int>(ffmpeg_encode::finish(m_encoded));
        m_encoded = nullptr;
    }
    else {
        closed = sf_close(static_cast<SNDFILE*>(file_));
        file_ = nullptr;
    }
    // Returning before the commit leaves the target as it was.
    if (closed != 0)
        return failureCode(closed);
    try {
        m_out->commit();
    }
    catch (const fs::filesystem_error& error) {
        return failureCode(error.code().value());
    }
    m_out.reset();
    return 0;
}

} // namespace brovane::platform

namespace brovane::platform {
namespace {

// Reads four bytes, lowest first: 24 08 00 00 in hexadecimal is 2084. The top byte is widened to
// unsigned before its shift because a value of 0x80 or more would not fit a signed int.
std::uint32_t le32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// True for a RIFF WAVE file whose format tag names an encoding the codec library cannot decode (the library itself
// calls such a file malformed).
bool wavWithoutDecoder(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char head[12] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    // RF64 is the variant of RIFF for large files and has the same "WAVE" mark at byte 8. A file
    // too short for the twelve bytes is no WAVE file.
    if (in.gcount() < 12 || std::memcmp(head + 8, "WAVE", 4) != 0 ||
        (std::memcmp(head, "RIFF", 4) != 0 && std::memcmp(head, "RF64", 4) != 0))
        return false;
    // Walk the chunks to "fmt " within the first 64 KiB.
    for (std::uint32_t offset = 12; offset < 65536;) {
        unsigned char chunk[8];
        in.seekg(offset);
        in.read(reinterpret_cast<char*>(chunk), sizeof chunk);
        if (in.gcount() < 8)
            return false;
        const std::uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // The buffer holds 40 bytes, so a longer chunk is read only in part and a shorter one
            // leaves zeros behind it. Two bytes are the least that give a format tag.
            unsigned char fmt[40] = {};
            in.read(reinterpret_cast<char*>(fmt), std::min<std::uint32_t>(size, sizeof fmt));
            if (in.gcount() < 2)
                return false;
            std::uint16_t tag = static_cast<std::uint16_t>(fmt[0] | (fmt[1] << 8));
            // Tag 0xFFFE says that the real encoding stands in the subformat, whose first two
            // bytes are at 24 and 25; hence the 26 bytes asked for. With a shorter chunk the tag
            // stays 0xFFFE, which the list below contains, so the answer is false.
            if (tag == 0xFFFE && size >= 26 && in.gcount() >= 26)
                tag = static_cast<std::uint16_t>(fmt[24] | (fmt[25] << 8)); // the subformat's leading tag
            static constexpr std::uint16_t kDecodable[] = {0x0001, 0x0002, 0x0003, 0x0006, 0x0007, 0x0011,
                                                           0x0031, 0x0040, 0x0050, 0x0055, 0xFFFE};
            return std::find(std::begin(kDecodable), std::end(kDecodable), tag) == std::end(kDecodable);
        }
        offset += 8 + size + (size & 1);
    }
    return false;
}

} // namespace

AudioFileReader::~AudioFileReader()
{
    close();
}

// Releases whichever handle is set and clears both, so it can run again from the destructor or the
// next open(). The rate, channels and sample kind of the last file remain.
void AudioFileReader::close()
{
    if (file_ != nullptr) {
        sf_close(static_cast<SNDFILE*>(file_));
        file_ = nullptr;
    }
    ffmpeg_audio::close(m_second);
    m_second = nullptr;
}

AudioFileReader::OpenResult AudioFileReader::open(const std::filesystem::path& path)
{
    close();
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        // Asked before FFmpeg gets its turn: a WAVE file with an unlisted encoding is answered
        // with NoDecoder and is not passed on.
        if (wavWithoutDecoder(path))
            return OpenResult::NoDecoder;
        // A file the codec library cannot open at all may still be one the second reader takes; if that one
        // cannot open it either, the file stays unopened as before.
        const ffmpeg_audio::Opened second = ffmpeg_audio::open(path);
        if (second.result != OpenResult::Opened)
            return second.result;
        // From here on a set m_second sends both read methods to FFmpeg, while file_ stays null.
        m_second = second.input;
        m_sampleRate = second.sampleRate;
        m_channels = second.channels;
        m_kind = SampleKind::Float;
        m_bits = 32;
        return OpenResult::Opened;
    }
    // Kept before the checks, so a file refused as NotAudio is still closed by close().
    file_ = file;
    if (info.samplerate < 1 || info.channels < 1)
        return OpenResult::NotAudio;
    m_sampleRate = info.samplerate;
    m_channels = info.channels;
    // Integer PCM is delivered as integers at its own depth; every other encoding as floats.
    const int encoding = info.format & SF_FORMAT_SUBMASK;
    // Zero stands for an encoding that is not integer PCM. A 24-bit file gives Integer and 24; a
    // float or a compressed one gives Float and 32.
    const int integerBits = encoding == SF_FORMAT_PCM_S8 || encoding == SF_FORMAT_PCM_U8 ? 8
                            : encoding == SF_FORMAT_PCM_16                               ? 16
                            : encoding == SF_FORMAT_PCM_24                               ? 24
                            : encoding == SF_FORMAT_PCM_32                               ? 32
                                                                                         : 0;
    m_kind = integerBits != 0 ? SampleKind::Integer : SampleKind::Float;
    m_bits = integerBits != 0 ? integerBits : 32;
    return OpenResult::Opened;
}

namespace {

// A short read is the end of the file unless the codec library reports an error.
template <typename T>
std::int64_t readFrames(void* handle, T* samples, std::int64_t frames, sf_count_t (*read)(SNDFILE*, T*, sf_count_t))
{
    auto* file = static_cast<SNDFILE*>(handle);
    // No file is open, or the last open() failed: reading then answers -1 and not the 0 that means
    // the end.
    if (file == nullptr)
        return -1;
    const sf_count_t got = read(file, samples, frames);
    if (got < frames && sf_error(file) != SF_ERR_NO_ERROR)
        return -1;
    return got;
}

} // namespace

std::int64_t AudioFileReader::readIntegers(std::int32_t* samples, std::int64_t frames)
{
    // Without a second reader the library converts to 32-bit integers itself, and a missing handle
    // is caught in readFrames().
    if (m_second == nullptr)
        return readFrames<int>(file_, samples, frames, &sf_readf_int);
    // The second reader's floats at full 32-bit scale, as the codec library gives a float source.
    std::vector<float> floats(static_cast<std::size_t>(std::max<std::int64_t>(frames, 0)) *
                              static_cast<std::size_t>(m_channels));
    const std::int64_t got = ffmpeg_audio::readFloats(m_second, floats.data(), frames);
    // With a count of 0 or below the loop does not run, and the count is returned as it came.
    for (std::int64_t i = 0; i < got * m_channels; ++i) {
        const double value = floats[static_cast<std::size_t>(i)];
        // 0.5 becomes 1073741824, while 1.0 would give 2147483648, one too many, and is held at
        // 2147483647. The sum is done in double because a float cannot hold that limit exactly.
        // NaN and infinity become 0, since converting NaN to an integer is undefined.
        samples[i] = std::isfinite(value)
                         ? static_cast<std::int32_t>(std::clamp(value * 2147483648.0, -2147483648.0, 2147483647.0))
                         : 0;
    }
    return got;
}

std::int64_t AudioFileReader::readFloats(float* samples, std::int64_t frames)
{
    if (m_second != nullptr)
        return ffmpeg_audio::readFloats(m_second, samples, frames);
    return readFrames<float>(file_, samples, frames, &sf_readf_float);
}

namespace {

// The codec library reads the bytes through these calls, never past their end.
struct MemoryFile {
    // Borrowed from the caller of decodeAudioBytes(), not copied.
    const std::uint8_t* data = nullptr;
    sf_count_t size = 0;
    // Stays within 0..size: memorySeek() clamps it and memoryRead() advances it by no more than
    // what is left.
    sf_count_t position = 0;
};

sf_count_t memoryLength(void* user)
{
    return static_cast<MemoryFile*>(user)->size;
}

sf_count_t memorySeek(sf_count_t offset, int whence, void* user)
{
    auto* file = static_cast<MemoryFile*>(user);
    // SEEK_SET falls to the base of 0. In 100 bytes, an offset of -10 from the end leads to 90,
    // and a seek to 200 stops at 100.
    const sf_count_t base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? file->size : 0;
    file->position = std::clamp<sf_count_t>(base + offset, 0, file->size);
    return file->position;
}

sf_count_t memoryRead(void* target, sf_count_t count, void* user)
{
    auto* file = static_cast<MemoryFile*>(user);
    const sf_count_t n = std::clamp<sf_count_t>(count, 0, file->size - file->position);
    if (n == 0)
        return 0; // no bytes left, or none at all (an empty buffer may have no address)
    std::memcpy(target, file->data + file->position, static_cast<std::size_t>(n));
    file->position += n;
    return n;
}

// The library's callback table has a place for writing; the file is opened for reading, and this
// accepts no bytes.
sf_count_t memoryWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t memoryTell(void* user)
{
    return static_cast<MemoryFile*>(user)->position;
}

} // namespace

std::optional<DecodedAudio> decodeAudioBytes(const std::uint8_t* bytes, std::size_t size)
{
    // The library keeps a pointer to this object and calls back into it, so it has to live until
    // sf_close() below.
    MemoryFile memory{bytes, static_cast<sf_count_t>(size), 0};
    SF_VIRTUAL_IO io{&memoryLength, &memorySeek, &memoryRead, &memoryWrite, &memoryTell};
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &memory);
    if (file == nullptr)
        return std::nullopt;
    std::optional<DecodedAudio> decoded;
    // A header may claim more frames than the bytes hold: the samples are read as they come, never sized from it.
    if (info.samplerate >= 1 && info.channels >= 1) {
        decoded.emplace();
        decoded->sampleRate = info.samplerate;
        decoded->channels = info.channels;
        // Room for 4096 frames, which is 8192 floats in stereo. The read counts in frames, so the
        // count is multiplied by the channels before it is used as a length.
        std::vector<float> block(static_cast<std::size_t>(4096) * static_cast<std::size_t>(info.channels));
        for (;;) {
            const sf_count_t got = sf_readf_float(file, block.data(), 4096);
            if (got <= 0)
                break;
            decoded->samples.insert(decoded->samples.end(), block.begin(),
                                    block.begin() + static_cast<std::ptrdiff_t>(got * info.channels));
        }
        // The loop ends the same way at the end of the data and on an error; this tells them
        // apart. After an error the samples already read are dropped, so the caller gets no
        // partial result.
        if (sf_error(file) != SF_ERR_NO_ERROR)
            decoded.reset();
    }
    sf_close(file);
    return decoded;
}

} // namespace brovane::platform
