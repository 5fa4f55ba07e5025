// The audio encoder: st_encoders and st_encode.

#include "platform/media.h"
#include "platform/text.h"
#include "stems_native/stems_api.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <vector>

using brovane::platform::copyText;
using brovane::platform::utf16ToUtf8;
using brovane::platform::withCode;

namespace brovane::stems_native {
namespace {

using platform::AudioCodec;
using platform::AudioOutputType;

// Encodes interleaved float audio to a file through the platform's audio writer. A format number
// picks the codec, the output types offered for it are narrowed to the exact rate and channel
// count, and the best scorer configures the writer. The samples are then turned into integers and
// written block by block. Each failing step yields a message and an empty text means success,
// which st_encode turns into 1 or 0 for its caller. Nothing is kept between calls.
constexpr int64_t kChunkFrames = 4096;

// Ids outside 1 to 4 are not refused but mean PCM. st_encoders uses the same mapping, so its bits
// and st_encode's format numbers agree.
AudioCodec codecForId(int32_t id)
{
    switch (id) {
    case 1:
        return AudioCodec::Mp3;
    case 2:
        return AudioCodec::Aac;
    case 3:
        return AudioCodec::Wma;
    case 4:
        return AudioCodec::Flac;
    default:
        return AudioCodec::Pcm;
    }
}

// FLAC prefers the deepest type; the other codecs the type nearest the requested bitrate, at 125 bytes per
// second for each kbit/s. Among equal scores the first offered wins.
int64_t score(AudioCodec codec, const AudioOutputType& type, int32_t bitrate)
{
    constexpr int64_t kBest = 1000000000;
    if (codec == AudioCodec::Flac)
        return type.bitsPerSample == 24 ? kBest : type.bitsPerSample == 16 ? kBest - 10 : kBest - 100;
    // A zero or negative bitrate counts as 1. At 192 the target is 24000, so a type of 24000 bytes
    // per second scores 1000000000 and one of 20000 scores 999996000.
    const int64_t wanted = 125 * static_cast<int64_t>(std::max(bitrate, 1));
    return kBest - std::llabs(static_cast<int64_t>(type.averageBytesPerSecond) - wanted);
}

// Clamped to full scale, rounded half to even; a value that is not a number is silence.
int32_t toPcm(float value, double fullScale)
{
    // This test comes first because clamp hands NaN through, and converting NaN to an integer is
    // undefined.
    if (std::isnan(value))
        return 0;
    const double clamped = std::clamp(static_cast<double>(value), -1.0, 1.0);
    // At 16 bits, 0.5 becomes 16383.5 and rounds to 16384; -1.0 becomes -32767, so -32768 is not
    // produced.
    return static_cast<int32_t>(std::nearbyint(clamped * fullScale));
}

// The empty text on success, else the first failure's message.
std::u16string encodeAudioFile(const std::u16string& path, int32_t format, const float* samples, int64_t frames,
                               int32_t sampleRate, int32_t channels, int32_t bitrate)
{
    const AudioCodec codec = codecForId(format);
    const platform::AudioOutputTypes offered = platform::audioOutputTypes(codec);
    if (offered.code != 0)
        return withCode(u"Koduesi nuk gjendet në këtë Windows", offered.code);

    const AudioOutputType* chosen = nullptr;
    int64_t best = -1;
    for (const AudioOutputType& type : offered.types) {
        // Both sides are compared as signed 64-bit values, so a negative request cannot match by
        // wrapping round.
        if (static_cast<int64_t>(type.sampleRate) != sampleRate || static_cast<int64_t>(type.channels) != channels)
            continue;
        const int64_t s = score(codec, type, bitrate);
        if (s > best) {
            best = s;
            chosen = &type;
        }
    }
    if (chosen == nullptr)
        return u"Koduesi nuk pranon këtë frekuencë/kanale";

    // The input depth follows the chosen type only for 24-bit FLAC; the rest is fed 16-bit
    // samples.
    const uint32_t bits = codec == AudioCodec::Flac && chosen->bitsPerSample == 24 ? 24 : 16;
    const double fullScale = bits == 24 ? 8388607.0 : 32767.0;

    platform::AudioFileWriter writer;
    // The writer's calls keep this order: create, output type, input type, begin, samples, finish.
    // A non-zero code ends the encode at once.
    if (uint32_t code = writer.create(utf16ToUtf8(path)))
        return withCode(u"Skedari nuk u krijua", code);
    if (uint32_t code = writer.setOutputType(codec, *chosen))
        return withCode(u"Formati i daljes u refuzua", code);
    if (uint32_t code = writer.setInputType(chosen->sampleRate, chosen->channels, bits))
        return withCode(u"Formati i hyrjes u refuzua", code);
    if (uint32_t code = writer.beginWriting())
        return withCode(u"Shkrimi nuk nisi", code);

    std::vector<int32_t> chunk;
    try {
        chunk.resize(static_cast<size_t>(kChunkFrames * channels));
    }
    catch (const std::exception&) {
        return u"Mungon memoria";
    }
    for (int64_t p = 0; p < frames; p += kChunkFrames) {
        // The last block may be short: 10000 frames go out as 4096, 4096 and 1808.
        const int64_t n = std::min(kChunkFrames, frames - p);
        const float* from = samples + p * channels;
        for (int64_t i = 0; i < n * channels; ++i)
            chunk[static_cast<size_t>(i)] = toPcm(from[i], fullScale);
        // The length is given in frames, not in single samples.
        if (uint32_t code = writer.writeSamples(chunk.data(), static_cast<size_t>(n)))
            return withCode(u"Shkrimi dështoi", code);
    }
    if (uint32_t code = writer.finish())
        return withCode(u"Mbyllja e skedarit dështoi", code);
    return {};
}

} // namespace
} // namespace brovane::stems_native

using namespace brovane::stems_native;

ST_EXPORT std::int32_t st_encoders()
{
    std::int32_t bits = 0;
    // The bit number is the id itself, so bit 0 stays clear: MP3 and FLAC alone give 2 + 16 = 18.
    for (std::int32_t id = 1; id <= 4; ++id)
        if (brovane::platform::hasAudioEncoder(codecForId(id)))
            bits |= 1 << id;
    return bits;
}

// A failed encode leaves the output path as it was: the writer works on a temporary sibling and renames it over
// the output only when the file is complete.
ST_EXPORT std::int32_t st_encode(const char16_t* path, std::int32_t format, const float* samples, std::int64_t frames,
                                 std::int32_t sampleRate, std::int32_t channels, std::int32_t bitrate, char16_t* error,
                                 std::int32_t capacity)
{
    // Bad arguments give -1 and leave the error buffer untouched, unlike 1, which comes with a
    // message.
    if (path == nullptr || samples == nullptr || frames < 1 || (channels != 1 && channels != 2))
        return -1;
    std::u16string message;
    try {
        message = encodeAudioFile(path, format, samples, frames, sampleRate, channels, bitrate);
    }
    catch (const std::exception&) {
        message = u"Mungon memoria";
    }
    if (message.empty())
        return 0;
    copyText(message, error, capacity);
    return 1;
}
