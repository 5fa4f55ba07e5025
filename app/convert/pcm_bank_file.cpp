#include "app/convert/pcm_bank_file.h"

#include "app/formats/korf_record.h"

namespace brovane::convert {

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
            formats::SharedBytes(convert ? formats::makeKorfChunk(templateEntry.chunk.view(), convert(body.view()))
                                         : formats::makeKorfChunk(templateEntry.chunk.view(), body.view()));
        container.items.push_back(formats::KorfItem{{std::move(placed)}});
    }
    return container.encode();
}

} // namespace brovane::convert
