#include "app/convert/pcm_bank_file.h"

#include "app/formats/korf_record.h"
#include "app/formats/oc31.h"

#include <algorithm>

namespace brovane::convert {

namespace {

// The entry's own chunk when it is already what the template's tag around its body makes (same tag, the body
// compressed or not like the template's), so that large sample bodies are not copied once more.
formats::SharedBytes unchangedChunk(const formats::KorfListingEntry& templateEntry,
                                    const formats::KorfListingEntry& entry, const formats::SharedBytes& body)
{
    const formats::ByteView templateChunk = templateEntry.chunk.view();
    const formats::ByteView chunk = entry.chunk.view();
    const bool sameTag = templateChunk.size() >= 4 && chunk.size() >= 8 &&
                         std::equal(chunk.begin(), chunk.begin() + 4, templateChunk.begin());
    if (sameTag &&
        formats::isOc31Block(formats::storedChunkBody(templateEntry).view()) == formats::isOc31Block(body.view())) {
        return entry.chunk;
    }
    return formats::SharedBytes(formats::makeKorfChunk(templateChunk, body.view()));
}

} // namespace

formats::ByteVector buildPcmBankFile(const std::vector<PcmBankItem>& items, std::uint8_t bank,
                                     const formats::KorfListingEntry& templateEntry, const SampleBodyConverter& convert)
{
    formats::KorfContainer container = formats::emptyKorfContainer();
    container.items.reserve(items.size());
    for (const auto& [entry, slot] : items) {
        const std::string name = formats::korfEntryName(entry).substr(0, kPcmBankNameMax);
        const formats::KorfEntry named = templateEntry.withName(name);
        formats::KorfEntry placed;
        placed.record = formats::SharedBytes(formats::patchKorfRecord(named.record.view(), bank, slot));
        const formats::SharedBytes body = formats::storedChunkBody(entry);
        placed.chunk =
            convert ? formats::SharedBytes(formats::makeKorfChunk(templateEntry.chunk.view(), convert(body.view())))
                    : unchangedChunk(templateEntry, entry, body);
        container.items.push_back(formats::KorfItem{{std::move(placed)}});
    }
    return container.encode();
}

} // namespace brovane::convert
