#include "app/convert/conversion_banks.h"

#include "app/convert/pcm_body_conversion.h"
#include "app/formats/kmp_file.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/merge/resource_index.h"
#include "app/shell/text_helpers.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <tuple>

namespace brovane::convert {

namespace fs = std::filesystem;
using formats::ByteVector;
using formats::ByteView;
using formats::SharedBytes;

ByteVector buildPa5xPcmBankFile(const std::vector<formats::KorfListingEntry>& entries,
                                const formats::KorfListingEntry& templateEntry)
{
    formats::KorfContainer container = formats::emptyKorfContainer();
    container.items.reserve(entries.size());
    std::vector<formats::KorfChunkWriter> chunks;
    chunks.reserve(entries.size());
    for (const auto& entry : entries) {
        const ByteView record = entry.record.view();
        const int bank = formats::korfRecordBank(record);
        const int slot = formats::korfRecordSlot(record);
        const std::string name = formats::korfEntryName(entry).substr(0, kPa5xPcmBankNameMax);
        const formats::KorfEntry named = templateEntry.withName(name);
        formats::KorfEntry placed;
        placed.record = SharedBytes(formats::patchKorfRecord(
            named.record.view(), bank < 0 ? std::nullopt : std::optional(static_cast<std::uint8_t>(bank)),
            slot < 0 ? std::nullopt : std::optional(static_cast<std::uint8_t>(slot))));
        // Each body is converted once, straight into the bank.
        const SharedBytes body = formats::storedChunkBody(entry);
        const std::size_t size = pa4xPcmSampleToPa5xSize(body.view());
        chunks.push_back({8 + size, [body, size, &templateEntry](ByteVector& out) {
                              formats::appendKorfChunkHead(out, templateEntry.chunk.view(), size, false);
                              appendPa4xPcmSampleAsPa5x(body.view(), out);
                          }});
        container.items.push_back(formats::KorfItem{{std::move(placed)}});
    }
    return formats::encodeKorfContainerWith(container, chunks);
}

void requireFullKmpTemplate(const formats::KorfListingEntry& templateEntry)
{
    if (formats::isCompactKorfRecord(templateEntry.record.view()))
        throw formats::KorgFormatException("Shablloni i KMP-së duhet në formatin e plotë");
}

ByteVector buildKmpBankFile(const formats::KorfListingEntry& templateEntry, ByteView kmpBytes)
{
    requireFullKmpTemplate(templateEntry);
    formats::KorfContainer container = formats::emptyKorfContainer();
    formats::KorfEntry entry;
    entry.record = templateEntry.record;
    ByteVector chunk = formats::packKorfChunk(templateEntry, kmpBytes);
    // The chunk's version says which sample rows it holds: a template of the other row form must not lend its own.
    if (const std::uint16_t id = templateEntry.chunkId(); formats::isKmpChunkId(id)) {
        const formats::KmpLayout& layout = formats::detectKmpPayloadLayout(kmpBytes);
        const bool shortRows = &layout == &formats::pa600KmpLayout();
        if (shortRows != (id == formats::kKmpChunkIdShortSampleRows)) {
            const std::uint16_t own = formats::kmpChunkIdOf(layout);
            chunk[0] = static_cast<std::uint8_t>(own >> 8);
            chunk[1] = static_cast<std::uint8_t>(own & 0xFF);
        }
    }
    entry.chunk = SharedBytes(std::move(chunk));
    container.items.push_back(formats::KorfItem{{std::move(entry)}});
    return container.encode();
}

SharedBytes setKmpSampleLocations(const SharedBytes& kmpBytes, const SampleLocations& locations)
{
    if (locations.empty())
        return kmpBytes;
    formats::KmpFile file = formats::parseKmpFileChecked(kmpBytes.view());
    for (auto& row : file.sampleRows) {
        const auto found = locations.find(formats::kmpSampleRowIdHex(*file.layout, row));
        if (found != locations.end())
            formats::placeKmpSampleRow(*file.layout, row, found->second.first, found->second.second);
    }
    return SharedBytes(file.toBytes());
}

std::vector<formats::KmpZone> zonesWithMissingSample(const merge::ResourceIndex& index)
{
    std::vector<formats::KmpZone> missing;
    if (!index.kmpFile)
        return missing;
    std::set<std::tuple<std::string, int, int>> places;
    for (const auto& sample : index.samples) {
        const ByteView record = sample.entry.record.view();
        places.emplace(sample.idHex(), formats::korfRecordBank(record), formats::korfRecordSlot(record));
    }
    const formats::KmpLayout& layout = *index.kmpFile->layout;
    for (const formats::KmpZone* zone : index.kmpFile->sampleEntries()) {
        if (!zone->sampleIndex)
            continue;
        const auto& row = zone->sample;
        const auto place = std::make_tuple(formats::kmpSampleRowIdHex(layout, row),
                                           static_cast<int>(row.at(layout.samplePcmBankOffset)),
                                           static_cast<int>(row.at(layout.samplePcmSlotOffset)));
        if (!places.contains(place))
            missing.push_back(*zone);
    }
    return missing;
}

std::optional<formats::KorfListingEntry> findTemplateEntry(const fs::path& folder, const std::string& upperExt)
{
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error)))
        return std::nullopt;
    // Sorted, so the same folder always gives the same template whatever order the file system lists it in; links
    // are neither followed into folders nor read as files, so nothing outside the folder is taken.
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file(error) && !it->is_symlink(error) &&
            shell::upperAscii(it->path().extension().string()) == upperExt)
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        formats::KorfListing listing;
        try {
            listing = formats::readKorfListing(formats::readKorfFileBytes(file));
        }
        catch (const formats::KorgFormatException&) {
            continue;
        }
        if (listing.entries.empty())
            continue;
        const auto full = std::find_if(listing.entries.begin(), listing.entries.end(), [](const auto& entry) {
            return !formats::isCompactKorfRecord(entry.record.view());
        });
        if (full != listing.entries.end())
            return *full;
    }
    return std::nullopt;
}

} // namespace brovane::convert
