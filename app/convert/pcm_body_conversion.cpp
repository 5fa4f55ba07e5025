#include "app/convert/pcm_body_conversion.h"

#include "app/formats/kmp_file.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/pcm_bank.h"
#include "app/formats/predictive8.h"
#include "app/formats/sample_conversion.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

namespace brovane::convert {

using formats::ByteVector;
using formats::ByteView;

namespace {

constexpr std::size_t kHeaderSize = 66;
constexpr std::size_t kPa5xHeaderAt = 8;
constexpr std::size_t kPa5xDataAt = 82;
// Bodies are converted a block at a time through a scratch that stays in cache, so that every byte of a large
// sample is read once and written once.
constexpr std::size_t kBlock = std::size_t{1} << 14;

// The bytes of every pair swapped: a whole block in one loop of fixed length, which the compiler turns into vector
// code, and the rest a pair at a time.
void swapBlock(const std::uint8_t* from, std::uint8_t* to)
{
    for (std::size_t i = 0; i < kBlock; i += 2) {
        std::uint16_t pair;
        std::memcpy(&pair, from + i, 2);
        pair = static_cast<std::uint16_t>((pair >> 8) | (pair << 8));
        std::memcpy(to + i, &pair, 2);
    }
}

// The bytes with every pair swapped; a last odd byte stays as it is.
void appendSwappedPairs(ByteView bytes, ByteVector& out)
{
    std::array<std::uint8_t, kBlock> scratch;
    std::size_t i = 0;
    for (; i + kBlock <= bytes.size(); i += kBlock) {
        swapBlock(bytes.data() + i, scratch.data());
        out.insert(out.end(), scratch.begin(), scratch.end());
    }
    for (; i + 1 < bytes.size(); i += 2) {
        out.push_back(bytes[i + 1]);
        out.push_back(bytes[i]);
    }
    if (i < bytes.size())
        out.push_back(bytes.back());
}

std::int16_t mix(int left, int right)
{
    // Integer division truncates toward zero, as the mix is defined.
    return static_cast<std::int16_t>((left + right) / 2);
}

void appendMonoHeader(ByteView body, ByteVector& out, bool decoded)
{
    const std::size_t at = out.size();
    formats::appendBytes(out, body.subspan(kPa5xHeaderAt, kHeaderSize));
    out[at + 8] = 1;
    if (decoded)
        out[at + 9] = 16;
}

// One frame of a stereo 16-bit body (little-endian, left then right) mixed to big-endian mono.
void mixFrame(const std::uint8_t* frame, std::uint8_t* to)
{
    std::uint16_t value;
    if constexpr (std::endian::native == std::endian::little) {
        // The frame's byte order is the machine's: whole words, which the compiler turns into vector code.
        std::int16_t pair[2];
        std::memcpy(pair, frame, 4);
        value = static_cast<std::uint16_t>(mix(pair[0], pair[1]));
    }
    else {
        const auto left = static_cast<std::int16_t>(frame[0] | (frame[1] << 8));
        const auto right = static_cast<std::int16_t>(frame[2] | (frame[3] << 8));
        value = static_cast<std::uint16_t>(mix(left, right));
    }
    to[0] = static_cast<std::uint8_t>(value >> 8);
    to[1] = static_cast<std::uint8_t>(value & 0xFF);
}

constexpr std::size_t kBlockFrames = kBlock / 2;

// A whole block in one loop of fixed length.
void mixBlock(const std::uint8_t* frames, std::uint8_t* to)
{
    for (std::size_t k = 0; k < kBlockFrames; ++k)
        mixFrame(frames + 4 * k, to + 2 * k);
}

void appendMixedFrames(const std::uint8_t* frames, std::size_t count, ByteVector& out)
{
    std::array<std::uint8_t, kBlock> scratch;
    std::size_t j = 0;
    for (; j + kBlockFrames <= count; j += kBlockFrames) {
        mixBlock(frames + 4 * j, scratch.data());
        out.insert(out.end(), scratch.begin(), scratch.end());
    }
    for (; j < count; ++j) {
        mixFrame(frames + 4 * j, scratch.data());
        out.insert(out.end(), scratch.begin(), scratch.begin() + 2);
    }
}

// The frame count of a stereo Pa5X body, checked against its data before anything is sized from it.
std::uint64_t stereoFrames(ByteView body)
{
    const std::uint64_t frames = formats::readBe32(body.data() + 22);
    const std::uint64_t needed = kPa5xDataAt + frames * (body[17] == 16 ? 4 : 2);
    if (body.size() < needed)
        throw formats::KorgFormatException("PCM sample data shorter than its frame count");
    return frames;
}

void requirePa4xHeader(ByteView body)
{
    if (body.size() < kHeaderSize)
        throw std::out_of_range("PCM sample body of " + std::to_string(body.size()) + " bytes, under its header");
}

void requirePa5xHead(ByteView body)
{
    if (body.size() < kPa5xDataAt)
        throw std::out_of_range("PCM sample body of " + std::to_string(body.size()) + " bytes, under its head");
}

} // namespace

std::size_t pa4xPcmSampleToPa5xSize(ByteView body)
{
    requirePa4xHeader(body);
    return body.size() + 16;
}

void appendPa4xPcmSampleAsPa5x(ByteView body, ByteVector& out)
{
    requirePa4xHeader(body);
    out.insert(out.end(), {0, 0, 0, 8, 0, 0, 0, 0x42});
    formats::appendBytes(out, body.first(kHeaderSize));
    out.insert(out.end(), {1, 0, 0, 8});
    formats::appendBe32(out, static_cast<std::uint32_t>(body.size() - kHeaderSize));
    // 16-bit data change byte order; 8-bit codes, which the Pa4X keeps with each pair of frames swapped, come into
    // frame order. Either way every byte pair swaps.
    appendSwappedPairs(body.subspan(kHeaderSize), out);
}

ByteVector pa4xPcmSampleToPa5x(ByteView body)
{
    ByteVector out;
    out.reserve(pa4xPcmSampleToPa5xSize(body));
    appendPa4xPcmSampleAsPa5x(body, out);
    return out;
}

std::size_t pa5xPcmSampleToPa4xSize(ByteView body)
{
    requirePa5xHead(body);
    if (body[16] != 2)
        return body.size() - 16;
    return kHeaderSize + 2 * stereoFrames(body);
}

void appendPa5xPcmSampleAsPa4x(ByteView body, ByteVector& out)
{
    requirePa5xHead(body);
    const std::uint8_t channels = body[16];
    const std::uint8_t depth = body[17];
    if (channels != 2) {
        formats::appendBytes(out, body.subspan(kPa5xHeaderAt, kHeaderSize));
        appendSwappedPairs(body.subspan(kPa5xDataAt), out);
        return;
    }
    const std::uint64_t frames = stereoFrames(body);
    appendMonoHeader(body, out, depth != 16);
    if (depth == 16) {
        appendMixedFrames(body.data() + kPa5xDataAt, frames, out);
        return;
    }
    ByteVector leftCodes(frames);
    ByteVector rightCodes(frames);
    for (std::size_t j = 0; j < frames; ++j) {
        leftCodes[j] = body[kPa5xDataAt + 2 * j];
        rightCodes[j] = body[kPa5xDataAt + 2 * j + 1];
    }
    // Pa5X rows hold no coefficient pair: its compressed samples decode with the fixed one.
    const auto left = formats::decodePredictive8(leftCodes, frames);
    const auto right = formats::decodePredictive8(rightCodes, frames);
    for (std::size_t j = 0; j < frames; ++j) {
        const auto value = static_cast<std::uint16_t>(mix(left[j], right[j]));
        out.push_back(static_cast<std::uint8_t>(value >> 8));
        out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    }
}

ByteVector pa5xPcmSampleToPa4x(ByteView body)
{
    ByteVector out;
    out.reserve(pa5xPcmSampleToPa4xSize(body));
    appendPa5xPcmSampleAsPa4x(body, out);
    return out;
}

LinearPa4xSample pa4xSampleToLinear(ByteView sampleRow, ByteView body)
{
    const formats::KmpLayout& layout = formats::pa4xKmpLayout();
    if (sampleRow.size() < layout.sampleRowSize)
        throw std::out_of_range("Pa4X sample row of " + std::to_string(sampleRow.size()) + " bytes");
    LinearPa4xSample out{ByteVector(sampleRow.begin(), sampleRow.end()), ByteVector(body.begin(), body.end())};
    if (!formats::readPcmSampleHeader(body).isCompressed())
        return out;
    const formats::PredictorCoefficients stored = *formats::kmpSampleRowCoefficients(layout, sampleRow);
    out.body = formats::decompressPcmSampleBody(body, formats::predictorForRow(stored.c1, stored.c2));
    formats::setKmpSampleRowFormat(layout, out.row, false);
    return out;
}

} // namespace brovane::convert
