/*
 * Turns listed samples and multisample rows into values a player can use: rates, mono audio and a
 * key table. The audio path first proves that the bank file's bytes still hold the listed sample,
 * then decodes the stored payload and mixes it down. The row readers check the row's length before
 * they touch a layout offset.
 */
#include "app/formats/sample_readers.h"

#include "app/formats/hashing.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"

#include <algorithm>

namespace brovane::formats {

std::uint32_t pcmSampleRate(const PcmSampleRef& sample)
{
    return sample.header().sampleRate;
}

SharedBytes locatePcmSampleChunk(const PcmSampleRef& sample, const SharedBytes& fileBytes)
{
    const auto unchanged = [&](const KorfEntry& entry) {
        const SharedBytes body = storedChunkBody(entry);
        // Lengths are compared first, so the content key is computed only for a body of the right
        // size.
        return body.size() == sample.size && contentKey(body.view().subspan(pcmBodyAfterId(body))) == sample.contentKey;
    };
    // Where the listing found it, without listing the file again; a file rewritten since is searched by id.
    if (const auto chunk = pcmSampleChunkAt(fileBytes, sample)) {
        if (unchanged(KorfEntry{sample.entry.record, *chunk}))
            return *chunk;
    }
    const int kind = korfRecordKind(sample.entry.record);
    const ByteView id = sample.idBytes();
    for (const KorfEntry& entry : readKorfListing(fileBytes).entries) {
        if (korfRecordKind(entry.record) != kind)
            continue;
        const std::optional<ByteView> bodyId = pcmBodyIdBytes(storedChunkBody(entry));
        if (!bodyId || !bytesEqual(*bodyId, id))
            continue;
        if (unchanged(entry))
            return entry.chunk;
        // The first entry of this kind and id decides: once its data differ, later entries with
        // the same id are not tried.
        break;
    }
    throw KorgFormatException(sample.path + ": sample \"" + sample.name + "\" ndryshoi në disk pas leximit",
                              {"PCM sample chunk", {}, sample.path});
}

std::optional<std::vector<std::int16_t>> pcmMonoSamples(const PcmSampleRef& sample, const SharedBytes& fileBytes,
                                                        std::optional<PredictorCoefficients> coefficients)
{
    // Tested before the search, so an undecodable format gives none even when the bank file has
    // changed.
    if (!sample.header().canDecode())
        return std::nullopt;
    const SharedBytes chunk = locatePcmSampleChunk(sample, fileBytes);
    const SharedBytes body = storedChunkPayload(KorfEntry{sample.entry.record, chunk});
    const std::optional<DecodedSample> decoded = decodePcmSampleBody(body, coefficients);
    if (!decoded)
        return std::nullopt;
    return mixToMono(*decoded);
}

std::array<std::uint8_t, 128> multisampleKeyMap(const Multisample& multisample)
{
    const std::size_t at = multisample.layout->keyMapOffset;
    if (multisample.record.size() < at + 128)
        throw std::out_of_range("multisample row ends before its key table");
    std::array<std::uint8_t, 128> keys{};
    std::copy_n(multisample.record.begin() + static_cast<std::ptrdiff_t>(at), 128, keys.begin());
    return keys;
}

int kmpZoneSampleRate(const KmpZone& zone)
{
    const std::size_t offset = zone.layout->sampleRateOffset;
    // An offset below 2 would wrap the unsigned subtraction below. With offset 40 the number fills
    // bytes 38 to 41, so the row needs at least 42 bytes.
    if (zoneIsFactory(zone) || offset < 2 || zone.sample.size() < offset + 2)
        return 0;
    return static_cast<int>(readBe32(zone.sample.data() + offset - 2));
}

} // namespace brovane::formats
