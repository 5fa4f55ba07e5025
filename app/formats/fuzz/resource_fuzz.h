// Fuzz cases of the multisample file and the PCM sample readers, shared by the libFuzzer entries and the test that
// replays the seeds.
#pragma once

#include "app/formats/kmp_file.h"
#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/oc31.h"
#include "app/formats/pcm_bank.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace brovane::formats {

// True when the reader that keeps key-map faults refuses only what the checked reader refuses too, agrees with it
// where no multisample has a key-map fault, and writes back the very input when its multisamples use every zone row.
inline bool kmpKeyMapFaultsKeptCase(ByteView input)
{
    const auto checkedRefuses = [&] {
        try {
            parseKmpFileChecked(input);
        }
        catch (const KorgFormatException&) {
            return true;
        }
        return false;
    };
    KmpFile kept;
    try {
        kept = parseKmpFileKeepingKeyMapFaults(input, kmpChunkIdOf(detectKmpPayloadLayout(input)));
    }
    catch (const KorgFormatException&) {
        return checkedRefuses();
    }
    bool faults = false;
    std::size_t zonesUsed = 0;
    for (const auto& multisample : kept.multisamples) {
        faults |= !multisampleKeyMapProblems(multisample).empty();
        zonesUsed += multisample.zones.size();
    }
    if (faults != checkedRefuses())
        return false;
    return zonesUsed != kept.zoneRows.size() || bytesEqual(kept.toBytes(), input);
}

// True when the bytes either read as a multisample file whose every helper is safe and which writes back to bytes
// that read again to the same file (to the very input when its multisamples use every zone row), or are refused with
// the format error.
inline bool kmpFileFuzzCase(const std::uint8_t* data, std::size_t size)
{
    const ByteView input(data, size);
    if (!kmpKeyMapFaultsKeptCase(input)) {
        return false;
    }
    KmpFile file;
    try {
        file = parseKmpFileChecked(input);
    }
    catch (const KorgFormatException&) {
        return true;
    }
    if (file.layout != &detectKmpPayloadLayout(input)) {
        return false;
    }
    std::size_t zonesUsed = 0;
    for (const auto& multisample : file.multisamples) {
        (void)multisample.name();
        (void)multisample.idHex();
        (void)multisample.sampleIds();
        for (int key = 0; key < 128; ++key) {
            const int zone = multisample.zoneOfKey(key);
            if (zone != 255 && static_cast<std::size_t>(zone) >= multisample.zones.size()) {
                return false; // the reader refuses such key maps
            }
        }
        for (const auto& zone : multisample.zones) {
            if (zone.sample.size() != file.layout->sampleRowSize ||
                (zone.sampleIndex && *zone.sampleIndex >= file.sampleRows.size())) {
                return false;
            }
            (void)zone.topKey();
            (void)zone.rootKey();
        }
        zonesUsed += multisample.zones.size();
    }
    for (const auto& drum : file.drumSamples) {
        if (drum.samples.empty() || drum.samples.size() > 2 || file.drumSampleById(drum.idHex()) == nullptr) {
            return false;
        }
        (void)drum.name();
        (void)drum.sampleIds();
    }
    (void)file.sampleCoefficientsById();
    const ByteVector written = file.toBytes();
    if (zonesUsed == file.zoneRows.size() && !bytesEqual(written, input)) {
        return false;
    }
    if (&detectKmpPayloadLayout(written) != file.layout) {
        // Dropping unused zone rows made a file the size of another layout's: the layouts cannot be told apart then.
        return true;
    }
    try {
        const KmpFile again = parseKmpFileChecked(written);
        return again.toBytes() == written && again.multisamples.size() == file.multisamples.size() &&
               again.sampleRows == file.sampleRows && again.drumSamples.size() == file.drumSamples.size();
    }
    catch (const KorgFormatException&) {
        return false; // what the writer builds must read
    }
}

// The input is a sample chunk body; its first byte, when odd, asks for decoding with the coefficients in the bytes
// at 1..4 of a body that starts at 5. True when the body either decodes to exactly frame count x channels samples
// (16-bit data back to their very bytes), reports a format it cannot decode, or is refused with the format error.
inline bool pcmSampleBodyFuzzCase(const std::uint8_t* data, std::size_t size)
{
    ByteView body(data, size);
    std::optional<PredictorCoefficients> coefficients;
    if (size >= 5 && (data[0] & 1) != 0) {
        coefficients = PredictorCoefficients{static_cast<std::int16_t>(readBe16(data + 1)),
                                             static_cast<std::int16_t>(readBe16(data + 3))};
        body = body.subspan(5);
    }
    PcmSampleHeader header;
    std::optional<DecodedSample> decoded;
    try {
        header = readPcmSampleHeader(body);
        decoded = decodePcmSampleBody(body, coefficients);
    }
    catch (const KorgFormatException&) {
        return true;
    }
    if (header.dataOffset + header.dataLength != body.size() || decoded.has_value() != header.canDecode()) {
        return false;
    }
    if (!decoded) {
        return true;
    }
    const std::size_t channels = static_cast<std::size_t>(header.channelCount());
    if (decoded->channels != header.channelCount() || decoded->sampleRate != header.sampleRate ||
        decoded->samples.size() != std::size_t{header.frameCount} * channels ||
        mixToMono(*decoded).size() != header.frameCount) {
        return false;
    }
    if (header.is16Bit()) {
        for (std::size_t i = 0; i < decoded->samples.size(); ++i) {
            const auto v = static_cast<std::uint16_t>(decoded->samples[i]);
            const std::uint8_t* p = body.data() + header.dataOffset + 2 * i;
            const std::uint16_t stored =
                header.littleEndian() ? static_cast<std::uint16_t>(p[0] | (p[1] << 8)) : readBe16(p);
            if (v != stored) {
                return false;
            }
        }
    }
    return true;
}

// True when the bytes either list as a sample bank whose every sample reads its header and decodes (or is refused
// with the format error), or are refused with the format error.
inline bool pcmBankFuzzCase(const std::uint8_t* data, std::size_t size)
{
    const SharedBytes bytes = SharedBytes::copyOf(ByteView(data, size));
    std::vector<PcmSampleRef> samples;
    try {
        samples = listPcmSamples(bytes, "RAM01.PCM");
    }
    catch (const KorgFormatException&) {
        return true;
    }
    std::int64_t total = 0;
    for (const auto& sample : samples) {
        if (sample.path != "RAM01.PCM" || sample.idHex().size() != 16 || sample.contentKey.empty()) {
            return false;
        }
        total += static_cast<std::int64_t>(sample.size);
        const SharedBytes body = storedChunkBody(sample.entry);
        if (isOc31Block(body) && readLe32(body.data() + 4) > (4u << 20)) {
            continue; // declares more than a fuzz run should spend memory on
        }
        try {
            const PcmSampleHeader header = sample.header();
            const auto decoded = decodePcmSample(sample);
            if (decoded && decoded->samples.size() != std::size_t{header.frameCount} * decoded->channels) {
                return false;
            }
        }
        catch (const KorgFormatException&) {
        }
    }
    return SampleMemoryUsage::of(&samples, std::nullopt).usedBytes == total;
}

} // namespace brovane::formats
