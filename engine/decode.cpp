/*
 * Turns an audio file into one growing block of float samples. decodeAudioFile opens the reader,
 * copies its format into the result and rejects formats it can't convert, then reads step by step:
 * float data goes straight into the block, integer data through a scratch buffer and a scale.
 * Before a step, ensureCapacity makes room, with grownDecodeCapacity choosing the size. A failure
 * is told by a non-empty result.error, so the caller must test that before using the samples.
 */
#include "engine/decode.h"

#include "platform/media.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace brovane::engine {
namespace {

constexpr char16_t kCannotOpen[] = u"Skedari nuk u hap ose Windows nuk e njeh këtë format audio.";
constexpr char16_t kNoAudio[] = u"Skedari nuk përmban zë.";
constexpr char16_t kNoCodec[] = u"Ky format nuk mund të deshifrohet: mungon kodeku në Windows.";
constexpr char16_t kUnknownFormat[] = u"Formati i zërit pas deshifrimit nuk njihet.";
constexpr char16_t kInterrupted[] = u"Deshifrimi u ndërpre: skedari mund të jetë i dëmtuar.";
constexpr char16_t kTooLong[] = u"Skedari është shumë i gjatë ose s'ka memorie të mjaftueshme.";
constexpr char16_t kNoSamples[] = u"Skedari nuk ka asnjë mostër zëri.";

// Frames read per step: enough to keep the codec library's overhead small, small enough to stay in cache.
constexpr std::int64_t kStepFrames = 16384;

bool ensureCapacity(DecodeResult& result, std::int64_t needed)
{
    if (needed <= result.capacity)
        return true;
    const std::int64_t capacity = grownDecodeCapacity(result.capacity, needed);
    if (capacity < needed)
        return false;
    // The new pointer is held apart from result.samples because a failed realloc returns null and
    // leaves the old block allocated, which the caller still has to free. On the first call
    // samples is null and realloc acts as malloc.
    void* grown = std::realloc(result.samples, static_cast<std::size_t>(capacity) * sizeof(float));
    if (grown == nullptr)
        return false;
    result.samples = static_cast<float*>(grown);
    result.capacity = capacity;
    return true;
}

} // namespace

std::int64_t grownDecodeCapacity(std::int64_t capacity, std::int64_t needed)
{
    std::int64_t grown = std::max(2 * capacity, kFirstDecodeCapacity);
    // With capacity 1048576 and needed 5000000 this starts at 2097152 and doubles twice, to
    // 8388608.
    while (grown < needed && grown < kMaxDecodedSamples)
        grown *= 2;
    // The result can be smaller than needed when needed is above 2^30; ensureCapacity tests for
    // that and refuses.
    return std::min(grown, kMaxDecodedSamples);
}

void decodeAudioFile(const std::filesystem::path& path, DecodeResult& result)
{
    platform::AudioFileReader reader;
    switch (reader.open(path)) {
    case platform::AudioFileReader::OpenResult::Opened:
        break;
    case platform::AudioFileReader::OpenResult::CannotOpen:
        result.error = kCannotOpen;
        return;
    case platform::AudioFileReader::OpenResult::NoDecoder:
        result.error = kNoCodec;
        return;
    case platform::AudioFileReader::OpenResult::NotAudio:
        result.error = kNoAudio;
        return;
    }
    result.sampleRate = reader.sampleRate();
    result.channels = reader.channels();
    result.isFloat = reader.sampleKind() == platform::AudioFileReader::SampleKind::Float;
    result.bitsPerSample = reader.bitsPerSample();
    const int bits = result.bitsPerSample;
    // At least one channel is required here because the limit and the room below are divided by
    // it.
    if (result.sampleRate < 1 || result.channels < 1 ||
        !(result.isFloat ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32))) {
        result.error = kUnknownFormat;
        return;
    }

    const std::int64_t channels = result.channels;
    std::vector<std::int32_t> integers;
    if (!result.isFloat)
        integers.resize(static_cast<std::size_t>(kStepFrames * channels));
    // Rounded down to whole frames: with 6 channels the limit is 1073741820, four samples below
    // 2^30.
    const std::int64_t limit = kMaxDecodedSamples / channels * channels;
    for (;;) {
        if (result.count >= limit) {
            // At the limit: the file fits only when nothing follows.
            std::int32_t probe[64];
            float probeFloats[64];
            // The probe holds one frame of up to 64 channels; a wider frame counts as more data
            // without being read.
            const std::int64_t more = channels > 64    ? 1
                                      : result.isFloat ? reader.readFloats(probeFloats, 1)
                                                       : reader.readIntegers(probe, 1);
            if (more != 0)
                result.error = kTooLong;
            break;
        }
        // Grow as samples arrive, never from what a header claims.
        if (!ensureCapacity(result, std::min(result.count + kStepFrames * channels, limit))) {
            result.error = kTooLong;
            return;
        }
        // Near the limit the room can be less than a full step, so the last read is shortened to
        // whole frames that fit.
        const std::int64_t room = (result.capacity - result.count) / channels;
        const std::int64_t want = std::min(kStepFrames, room);
        float* out = result.samples + result.count;
        std::int64_t got = 0;
        if (result.isFloat) {
            got = reader.readFloats(out, want);
            if (got > 0) {
                // NaN and infinities become silence, so the block holds finite values only.
                for (std::int64_t i = 0; i < got * channels; ++i) {
                    if (!std::isfinite(out[i]))
                        out[i] = 0.0f;
                }
            }
        }
        else {
            got = reader.readIntegers(integers.data(), want);
            // Integers are scaled by 2^-31 whatever the file's bit depth: -2147483648 becomes -1.0
            // and 1073741824 becomes 0.5.
            constexpr float kScale = 1.0f / 2147483648.0f;
            for (std::int64_t i = 0; i < got * channels; ++i)
                out[i] = static_cast<float>(integers[static_cast<std::size_t>(i)]) * kScale;
        }
        // A failed read leaves count as it was, so it covers just the steps that succeeded.
        if (got < 0) {
            result.error = kInterrupted;
            return;
        }
        if (got == 0)
            break;
        result.count += got * channels;
    }
    if (result.count == 0)
        result.error = kNoSamples;
}

} // namespace brovane::engine
