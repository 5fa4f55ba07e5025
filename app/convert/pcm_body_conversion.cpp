#include "app/convert/pcm_body_conversion.h"

#include "app/formats/kmp_file.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/pcm_bank.h"
#include "app/formats/predictive8.h"
#include "app/formats/sample_conversion.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace brovane::convert {

using formats::ByteVector;
using formats::ByteView;

namespace {

constexpr std::size_t kHeaderSize = 66;
constexpr std::size_t kPa5xHeaderAt = 8;
constexpr std::size_t kPa5xDataAt = 82;

void swapPairsFrom(ByteVector& bytes, std::size_t from)
{
    for (std::size_t i = from; i + 1 < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
}

ByteVector monoHeader(ByteView body)
{
    ByteVector out(body.begin() + kPa5xHeaderAt, body.begin() + kPa5xHeaderAt + kHeaderSize);
    out[8] = 1;
    return out;
}

void appendMix(ByteVector& out, int left, int right)
{
    // Integer division truncates toward zero, as the mix is defined.
    const int mono = (left + right) / 2;
    const auto value = static_cast<std::uint16_t>(static_cast<std::int16_t>(mono));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

} // namespace

ByteVector pa4xPcmSampleToPa5x(ByteView body)
{
    if (body.size() < kHeaderSize)
        throw std::out_of_range("PCM sample body of " + std::to_string(body.size()) + " bytes, under its header");
    const std::size_t n = body.size();
    ByteVector out{0, 0, 0, 8, 0, 0, 0, 0x42};
    out.reserve(n + 16);
    formats::appendBytes(out, body.first(kHeaderSize));
    out.insert(out.end(), {1, 0, 0, 8});
    formats::appendBe32(out, static_cast<std::uint32_t>(n - kHeaderSize));
    formats::appendBytes(out, body.subspan(kHeaderSize));
    // 16-bit data change byte order; 8-bit codes, which the Pa4X keeps with each pair of frames swapped, come into
    // frame order. Either way every byte pair swaps.
    swapPairsFrom(out, kPa5xDataAt);
    return out;
}

ByteVector pa5xPcmSampleToPa4x(ByteView body)
{
    if (body.size() < kPa5xDataAt)
        throw std::out_of_range("PCM sample body of " + std::to_string(body.size()) + " bytes, under its head");
    const std::uint8_t channels = body[16];
    const std::uint8_t depth = body[17];
    if (channels != 2) {
        ByteVector out(body.begin() + kPa5xHeaderAt, body.begin() + kPa5xHeaderAt + kHeaderSize);
        formats::appendBytes(out, body.subspan(kPa5xDataAt));
        swapPairsFrom(out, kHeaderSize);
        return out;
    }
    const std::uint64_t frames = formats::readBe32(body.data() + 22);
    const std::uint64_t needed = kPa5xDataAt + frames * (depth == 16 ? 4 : 2);
    // Checked before the result is sized: the count comes from the file.
    if (body.size() < needed)
        throw formats::KorgFormatException("PCM sample data shorter than its frame count");
    ByteVector out = monoHeader(body);
    out.reserve(kHeaderSize + 2 * frames);
    if (depth == 16) {
        for (std::size_t j = 0; j < frames; ++j) {
            const std::uint8_t* frame = body.data() + kPa5xDataAt + 4 * j;
            const auto left = static_cast<std::int16_t>(frame[0] | (frame[1] << 8));
            const auto right = static_cast<std::int16_t>(frame[2] | (frame[3] << 8));
            appendMix(out, left, right);
        }
        return out;
    }
    out[9] = 16;
    ByteVector leftCodes(frames);
    ByteVector rightCodes(frames);
    for (std::size_t j = 0; j < frames; ++j) {
        leftCodes[j] = body[kPa5xDataAt + 2 * j];
        rightCodes[j] = body[kPa5xDataAt + 2 * j + 1];
    }
    // Pa5X rows hold no coefficient pair: its compressed samples decode with the fixed one.
    const auto left = formats::decodePredictive8(leftCodes, frames);
    const auto right = formats::decodePredictive8(rightCodes, frames);
    for (std::size_t j = 0; j < frames; ++j)
        appendMix(out, left[j], right[j]);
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
