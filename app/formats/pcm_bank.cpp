#include "app/formats/pcm_bank.h"

#include "app/formats/hashing.h"
#include "app/formats/kmp_file.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace brovane::formats {

namespace {

constexpr std::uint8_t kPcmPrefix[8] = {0, 0, 0, 8, 0, 0, 0, 0x42};

[[noreturn]] void throwShortData() { throw KorgFormatException("PCM sample data shorter than its frame count"); }

} // namespace

std::size_t pcmBodyPrefixLength(ByteView body)
{
    return body.size() >= 16 && std::memcmp(body.data(), kPcmPrefix, 8) == 0 ? 8 : 0;
}

std::size_t pcmHeaderLength(ByteView body) { return pcmBodyPrefixLength(body) == 8 ? 82 : 66; }

std::string PcmSampleHeader::idHex() const { return hexOfBytes(id); }

PcmSampleHeader readPcmSampleHeader(ByteView body)
{
    PcmSampleHeader h;
    h.prefixLength = pcmBodyPrefixLength(body);
    h.dataOffset = pcmHeaderLength(body);
    if (body.size() < h.dataOffset) {
        throw KorgFormatException("PCM sample header truncated");
    }
    const std::uint8_t* p = body.data() + h.prefixLength;
    std::copy(p, p + 8, h.id.begin());
    h.channelByte = p[8];
    h.formatByte = p[9];
    h.sampleRate = readBe32(p + 10);
    h.frameCount = readBe32(p + 14);
    h.loopStart = readBe32(p + 50);
    h.loopEnd = readBe32(p + 54);
    h.dataLength = body.size() - h.dataOffset;
    return h;
}

std::optional<DecodedSample> decodePcmSampleBody(ByteView body, std::optional<PredictorCoefficients> coefficients)
{
    const PcmSampleHeader h = readPcmSampleHeader(body);
    if (!h.canDecode()) {
        return std::nullopt;
    }
    DecodedSample out;
    out.sampleRate = h.sampleRate;
    out.channels = h.channelCount();
    out.loopStart = h.loopStart;
    out.loopEnd = h.loopEnd;
    const auto channels = static_cast<std::uint64_t>(out.channels);
    const ByteView data = body.subspan(h.dataOffset);
    if (h.is16Bit()) {
        if (std::uint64_t{h.frameCount} * channels * 2 > data.size()) {
            throwShortData();
        }
        const std::size_t count = static_cast<std::size_t>(h.frameCount * channels);
        out.samples.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t a = data[2 * i];
            const std::uint8_t b = data[2 * i + 1];
            out.samples[i] = static_cast<std::int16_t>(h.littleEndian() ? (b << 8) | a : (a << 8) | b);
        }
        return out;
    }
    if (std::uint64_t{h.frameCount} * channels > data.size()) {
        throwShortData();
    }
    const PredictorCoefficients pair = coefficients.value_or(kDefaultPredictor);
    if (out.channels == 1) {
        out.samples = decodePredictive8(data, h.frameCount, pair);
        return out;
    }
    ByteVector left(h.frameCount);
    ByteVector right(h.frameCount);
    for (std::size_t j = 0; j < h.frameCount; ++j) {
        left[j] = data[2 * j];
        right[j] = data[2 * j + 1];
    }
    const auto l = decodePredictive8(left, h.frameCount, pair);
    const auto r = decodePredictive8(right, h.frameCount, pair);
    out.samples.resize(std::size_t{h.frameCount} * 2);
    for (std::size_t j = 0; j < h.frameCount; ++j) {
        out.samples[2 * j] = l[j];
        out.samples[2 * j + 1] = r[j];
    }
    return out;
}

std::vector<std::int16_t> mixToMono(const DecodedSample& sample)
{
    if (sample.channels <= 1) {
        return sample.samples;
    }
    const auto channels = static_cast<std::size_t>(sample.channels);
    std::vector<std::int16_t> mono(sample.samples.size() / channels);
    for (std::size_t j = 0; j < mono.size(); ++j) {
        int sum = 0;
        for (std::size_t c = 0; c < channels; ++c) {
            sum += sample.samples[j * channels + c];
        }
        mono[j] = static_cast<std::int16_t>(sum / sample.channels);
    }
    return mono;
}

std::size_t PcmSampleRef::prefixLength() const { return pcmBodyPrefixLength(storedChunkBody(entry)); }

ByteView PcmSampleRef::idBytes() const
{
    const SharedBytes body = storedChunkBody(entry);
    const std::size_t p = pcmBodyPrefixLength(body);
    // The bytes live in the entry's shared storage, which outlives this call.
    return ByteView(body.data() + p, 8);
}

std::string PcmSampleRef::idHex() const { return hexOfBytes(idBytes()); }

PcmSampleHeader PcmSampleRef::header() const { return readPcmSampleHeader(storedChunkPayload(entry)); }

std::vector<PcmSampleRef> listPcmSamples(const SharedBytes& file, const std::string& path)
{
    const KorfListing listing = readKorfListing(file);
    std::vector<PcmSampleRef> samples;
    for (const auto& entry : listing.entries) {
        if (korfRecordKind(entry.record) != kPcmRecordKind) {
            continue;
        }
        const SharedBytes body = storedChunkBody(entry);
        const std::size_t p = pcmBodyPrefixLength(body);
        if (body.size() < p + 8) {
            continue;
        }
        PcmSampleRef ref;
        ref.path = path;
        ref.entry = entry;
        ref.size = body.size();
        ref.name = korfEntryName(entry);
        ref.contentKey = contentKey(body.view().subspan(p + 8));
        samples.push_back(std::move(ref));
    }
    return samples;
}

std::optional<DecodedSample> decodePcmSample(const PcmSampleRef& sample,
                                             std::optional<PredictorCoefficients> coefficients)
{
    return decodePcmSampleBody(storedChunkPayload(sample.entry), coefficients);
}

void checkSampleConsistency(const KmpFile& kmp, const std::vector<PcmSampleRef>& samples)
{
    const std::size_t wantedPrefix = kmp.layout == &pa5xKmpLayout() ? 8 : 0;
    std::map<std::string, const PcmSampleRef*> seen;
    for (const auto& sample : samples) {
        const std::string id = sample.idHex();
        if (!seen.emplace(id, &sample).second) {
            throw KorgFormatException("Sample id " + id + " appears twice");
        }
        if (sample.prefixLength() != wantedPrefix) {
            throw KorgFormatException("PCM bank " + sample.path + " is not in the " + kmp.layout->name +
                                      " form of RAM.KMP");
        }
    }
}

SampleMemoryUsage SampleMemoryUsage::of(const std::vector<PcmSampleRef>* samples,
                                        std::optional<std::int64_t> capacityBytes)
{
    SampleMemoryUsage usage;
    usage.capacityBytes = capacityBytes;
    if (samples) {
        for (const auto& sample : *samples) {
            usage.usedBytes += static_cast<std::int64_t>(sample.size);
        }
    }
    return usage;
}

} // namespace brovane::formats
