#include "app/convert/pcm_bank_file.h"

#include "app/convert/pcm_body_conversion.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/oc31.h"
#include "platform/safe_file.h"

#include <algorithm>

namespace brovane::convert {

namespace {

// The entry's own chunk when it is already what the template's tag around its body makes (same tag, the body
// compressed or not like the template's), so that large sample bodies are not rebuilt.
bool chunkFitsTemplate(const formats::KorfListingEntry& templateEntry, const formats::KorfListingEntry& entry)
{
    const formats::ByteView templateChunk = templateEntry.chunk.view();
    const formats::ByteView chunk = entry.chunk.view();
    const bool sameTag = templateChunk.size() >= 4 && chunk.size() >= 8 &&
                         std::equal(chunk.begin(), chunk.begin() + 4, templateChunk.begin());
    return sameTag && formats::isCompressedKorfEntry(templateEntry) == formats::isCompressedKorfEntry(entry);
}

// The template's tag around a body whose form the caller knows: a sample's first bytes may read "OC31" by chance.
formats::KorfChunkWriter chunkAround(const formats::KorfListingEntry& templateEntry, formats::SharedBytes body,
                                     bool bodyIsOc31)
{
    const std::size_t size = body.size();
    return {8 + size, [&templateEntry, body = std::move(body), size, bodyIsOc31](formats::ByteVector& out) {
                formats::appendKorfChunkHead(out, templateEntry.chunk.view(), size, bodyIsOc31);
                formats::appendBytes(out, body.view());
            }};
}

using ChunkOf = std::function<formats::KorfChunkWriter(const formats::KorfListingEntry&, const formats::SharedBytes&)>;

// A bank before it is encoded: one item per sample with the template's record named and placed, and what writes
// each chunk.
struct BankParts {
    formats::KorfContainer container;
    std::vector<formats::KorfChunkWriter> chunks;
};

BankParts bankParts(const std::vector<PcmBankItem>& items, std::uint8_t bank,
                    const formats::KorfListingEntry& templateEntry, const ChunkOf& chunkOf)
{
    BankParts parts{formats::emptyKorfContainer(), {}};
    parts.container.items.reserve(items.size());
    parts.chunks.reserve(items.size());
    for (const auto& [entry, slot] : items) {
        const std::string name = formats::korfEntryName(entry).substr(0, kPcmBankNameMax);
        const formats::KorfEntry named = templateEntry.withName(name);
        formats::KorfEntry placed;
        placed.record = formats::SharedBytes(formats::patchKorfRecord(named.record.view(), bank, slot));
        parts.chunks.push_back(chunkOf(entry, formats::storedChunkBody(entry)));
        parts.container.items.push_back(formats::KorfItem{{std::move(placed)}});
    }
    return parts;
}

formats::ByteVector buildBank(const std::vector<PcmBankItem>& items, std::uint8_t bank,
                              const formats::KorfListingEntry& templateEntry, const ChunkOf& chunkOf)
{
    const BankParts parts = bankParts(items, bank, templateEntry, chunkOf);
    return formats::encodeKorfContainerWith(parts.container, parts.chunks);
}

void writeBank(const std::filesystem::path& path, const std::vector<PcmBankItem>& items, std::uint8_t bank,
               const formats::KorfListingEntry& templateEntry, const ChunkOf& chunkOf)
{
    const BankParts parts = bankParts(items, bank, templateEntry, chunkOf);
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    platform::SafeFileWriter file(path);
    formats::streamKorfContainerWith(parts.container, parts.chunks,
                                     [&](formats::ByteView bytes) { file.write(bytes); });
    // A bank is staged for a save that moves it into the new set and flushes it there with the rest: its way to the
    // disk starts now, and nothing waits for it before that flush.
    file.commitUnflushed(true);
}

// The chunk of each sample: through the converter, else the entry's own chunk when it fits the template, else the
// template's tag around the stored body.
ChunkOf convertedChunks(const formats::KorfListingEntry& templateEntry, const SampleBodyConverter& convert)
{
    return [&templateEntry, &convert](const formats::KorfListingEntry& entry, const formats::SharedBytes& body) {
        if (convert)
            return chunkAround(templateEntry, formats::SharedBytes(convert(body.view())), false);
        if (chunkFitsTemplate(templateEntry, entry)) {
            const formats::SharedBytes chunk = entry.chunk;
            return formats::KorfChunkWriter{chunk.size(),
                                            [chunk](formats::ByteVector& out) { formats::appendBytes(out, chunk); }};
        }
        return chunkAround(templateEntry, body, formats::isCompressedKorfEntry(entry));
    };
}

// Each sample body converted as its chunk is written, straight into the output.
ChunkOf appendedChunks(const formats::KorfListingEntry& templateEntry, const SampleBodyAppender& convert)
{
    return [&templateEntry, &convert](const formats::KorfListingEntry&, const formats::SharedBytes& body) {
        const std::size_t size = convert.size(body.view());
        return formats::KorfChunkWriter{8 + size, [&templateEntry, &convert, body, size](formats::ByteVector& out) {
                                            formats::appendKorfChunkHead(out, templateEntry.chunk.view(), size, false);
                                            convert.append(body.view(), out);
                                        }};
    };
}

} // namespace

formats::ByteVector buildPcmBankFile(const std::vector<PcmBankItem>& items, std::uint8_t bank,
                                     const formats::KorfListingEntry& templateEntry, const SampleBodyConverter& convert)
{
    return buildBank(items, bank, templateEntry, convertedChunks(templateEntry, convert));
}

formats::ByteVector buildPcmBankFile(const std::vector<PcmBankItem>& items, std::uint8_t bank,
                                     const formats::KorfListingEntry& templateEntry, const SampleBodyAppender& convert)
{
    return buildBank(items, bank, templateEntry, appendedChunks(templateEntry, convert));
}

void writePcmBankFile(const std::filesystem::path& path, const std::vector<PcmBankItem>& items, std::uint8_t bank,
                      const formats::KorfListingEntry& templateEntry, const SampleBodyConverter& convert)
{
    writeBank(path, items, bank, templateEntry, convertedChunks(templateEntry, convert));
}

void writePcmBankFile(const std::filesystem::path& path, const std::vector<PcmBankItem>& items, std::uint8_t bank,
                      const formats::KorfListingEntry& templateEntry, const SampleBodyAppender& convert)
{
    writeBank(path, items, bank, templateEntry, appendedChunks(templateEntry, convert));
}

SampleBodyAppender pa5xBodiesAsPa4x()
{
    return {pa5xPcmSampleToPa4xSize, appendPa5xPcmSampleAsPa4x};
}

} // namespace brovane::convert
