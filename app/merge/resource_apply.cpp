#include "app/merge/resource_apply.h"

#include "app/formats/sample_readers.h"

#include "app/formats/bank_tables.h"
#include "app/formats/hashing.h"
#include "app/formats/kmp_file.h"
#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/sample_conversion.h"
#include "app/formats/set_folder.h"
#include "app/formats/sound_layout.h"
#include "app/merge/resource_identity.h"
#include "app/merge/set_relative_path.h"
#include "app/merge/style_bank_ops.h"
#include "app/merge/style_sound_remap.h"
#include "app/shell/text_helpers.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace brovane::merge {

using formats::KorfContainer;
using formats::KorfEntry;
using formats::KorfItem;
using formats::KorgFormatException;

namespace {

using shell::inQuotes;
using shell::joined;
using shell::upperAscii;

std::string fileNameOf(const std::string& path)
{
    const auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// A rebuilt bank is read back before it is staged: the same entries, in order, with the same records and chunks
// (hence the same slot bytes, names and payloads) as the container it was built from.
void verifyRebuiltBank(const std::string& path, const SharedBytes& bytes, const KorfContainer& built)
{
    const formats::KorfListing listing = formats::readKorfListing(bytes);
    std::vector<const KorfEntry*> expected;
    for (const KorfItem& item : built.items)
        for (const KorfEntry& entry : item.entries)
            expected.push_back(&entry);
    bool same = listing.entries.size() == expected.size();
    for (std::size_t i = 0; same && i < expected.size(); ++i) {
        const KorfEntry& read = listing.entries[i];
        const KorfEntry& meant = *expected[i];
        same = formats::korfRecordSlot(read.record) == formats::korfRecordSlot(meant.record) &&
               formats::korfEntryName(read) == formats::korfEntryName(meant) &&
               formats::bytesEqual(formats::storedChunkBody(read), formats::storedChunkBody(meant));
    }
    if (!same)
        throw KorgFormatException(std::string(kRebuiltBankDiffers) + path, {"rebuilt directory and chunks", {}, path});
}

ByteVector encodeInItsForm(const KorfContainer& container)
{
    return container.fromCompactDirectory ? container.encodeCompact() : container.encodeRebuilt();
}

const SampleCopyItem* sampleItemOfId(const ResourcePlan& plan, const std::string& idHex)
{
    for (const SampleCopyItem& item : plan.samples)
        if (item.sample->idHex() == idHex)
            return &item;
    return nullptr;
}

// The sample's chunk with 16-bit linear data: a compressed body decoded with the pair, a linear one as it is.
SharedBytes linearSampleChunk(const KorfEntry& sample, formats::PredictorCoefficients pair)
{
    const ByteVector body = formats::chunkPayload(sample);
    if (!formats::readPcmSampleHeader(body).isCompressed())
        return sample.chunk;
    return SharedBytes(formats::packKorfChunk(sample, formats::decompressPcmSampleBody(body, pair)));
}

// SET A's own spelling of a resource file its index went through, read or not: a file the index could not read is
// still SET A's, and a file built without its content must never take its place.
std::optional<std::string> indexedPathOfA(const ResourceIndexPtr& indexA, const std::string& path)
{
    if (indexA)
        for (const std::string& known : indexA->indexedPaths())
            if (formats::pathKey(known) == formats::pathKey(path))
                return known;
    return std::nullopt;
}

} // namespace

SetFileReader readerOfIndex(const ResourceIndexPtr& index)
{
    return [index](const std::string& path) {
        std::optional<SharedBytes> bytes = index ? index->readFile(path) : std::nullopt;
        if (!bytes)
            throw std::runtime_error("Skedari " + path + " mungon te A");
        return *bytes;
    };
}

SetFileReader readerOfFolder(const std::filesystem::path& folder)
{
    return [folder](const std::string& path) {
        const std::optional<std::string> confined = formats::confinedRelativePath(path);
        if (!confined)
            throw stagedPathOutsideError(path);
        return formats::readFileBytes(folder / *confined);
    };
}

std::string newPcmFilePath(int number)
{
    char name[24];
    std::snprintf(name, sizeof name, "RAM%02d.PCM", number + 1);
    return std::string("PCM/") + name;
}

bool setHasResourceFiles(const formats::SetDocument& document)
{
    static const std::vector<std::string> folders{"SOUND", "PCM", "MULTISMP", "DRUMKIT", "DRUM"};
    return std::any_of(document.files.begin(), document.files.end(), [](const formats::SetFileRef& file) {
        const std::string first = upperAscii(file.relativePath.substr(0, file.relativePath.find_first_of("/\\")));
        return file.relativePath.find_first_of("/\\") != std::string::npos &&
               std::find(folders.begin(), folders.end(), first) != folders.end();
    });
}

KorfContainer readKorfContainerVerified(const SharedBytes& bytes)
{
    KorfContainer container = formats::readKorfContainer(bytes);
    const ByteVector again = encodeInItsForm(container);
    if (!formats::bytesEqual(again, bytes.view()))
        throw KorgFormatException(std::string(kNotRewrittenIdentically));
    return container;
}

ByteVector rewriteSingleEntryFile(const SharedBytes& file, ByteView payload)
{
    const formats::KorfListing listing = formats::readKorfListing(file);
    if (listing.entries.size() != 1)
        throw shell::UserError("Skedari duhet të ketë vetëm një hyrje, ka {n}",
                               {{"n", std::to_string(listing.entries.size())}});
    const KorfEntry& entry = listing.entries.front();
    const ByteVector chunk = formats::packKorfChunk(entry, payload);
    if (formats::isCompactKorfRecord(entry.record))
        return formats::replaceKorfEntryChunk(file, entry, chunk);
    KorfContainer container = readKorfContainerVerified(file);
    container.items = {KorfItem{{KorfEntry{entry.record, SharedBytes(chunk)}}}};
    ByteVector out = encodeInItsForm(container);
    verifyRebuiltBank("RAM.KMP", SharedBytes::copyOf(out), container);
    return out;
}

SharedBytes locateSampleChunk(const PcmSampleRef& sample, const SharedBytes& fileBytes)
{
    return formats::locatePcmSampleChunk(sample, fileBytes);
}

KmpFile mergeKmpForPlan(const ResourcePlan& plan, const KmpFile* fileA, const KmpFile& fileB)
{
    // The merged file stays in SET A's layout: its chunk keeps its version, and rows of B in the other row length of
    // the same tables are converted as they come in.
    const formats::KmpLayout& layoutB = *fileB.layout;
    const formats::KmpLayout& layout = fileA != nullptr ? *fileA->layout : layoutB;
    if (!formats::kmpLayoutsShareTables(layout, layoutB))
        throw std::logic_error("KMP: rows of SET B cannot be written in the layout of SET A");
    KmpFile merged;
    merged.layout = &layout;
    merged.header = fileA != nullptr ? fileA->header : fileB.header;
    if (fileA != nullptr) {
        merged.sampleRows = fileA->sampleRows;
        merged.drumSampleRows = fileA->drumSampleRows;
        merged.multisamples = fileA->multisamples;
    }
    std::map<std::uint32_t, std::uint32_t> brought; // row of B -> row of the merged file
    const auto bringIn = [&](std::uint32_t rowOfB) {
        if (const auto known = brought.find(rowOfB); known != brought.end())
            return known->second;
        if (rowOfB >= fileB.sampleRows.size())
            throw KorgFormatException("KMP: indeksi i sample-it " + std::to_string(rowOfB),
                                      {"KMP T1 sample rows", {}, {}});
        const ByteVector& rowOfFileB = fileB.sampleRows[rowOfB];
        ByteVector row = formats::kmpSampleRowInLayout(layoutB, layout, rowOfFileB);
        if (const SampleCopyItem* item = sampleItemOfId(plan, formats::kmpSampleRowIdHex(layoutB, rowOfFileB))) {
            formats::placeKmpSampleRow(layout, row, item->bank, item->slot);
            if (item->match != nullptr)
                formats::setKmpSampleRowId(layout, row, item->match->idBytes());
            if (item->toLinear)
                formats::setKmpSampleRowFormat(layout, row, false);
        }
        const auto index = static_cast<std::uint32_t>(merged.sampleRows.size());
        merged.sampleRows.push_back(std::move(row));
        brought.emplace(rowOfB, index);
        return index;
    };
    for (const MultisampleCopyItem* item : plan.multisamplesToCopy()) {
        formats::Multisample copy = *item->multisample;
        copy.layout = &layout;
        for (formats::KmpZone& zone : copy.zones) {
            zone.layout = &layout;
            if (!zone.sampleIndex) {
                zone.sample = ByteVector(layout.sampleRowSize, 0);
                continue;
            }
            const std::uint32_t index = bringIn(*zone.sampleIndex);
            formats::setKmpZoneSample(zone, index, merged.sampleRows[index]);
        }
        merged.multisamples.push_back(std::move(copy));
    }
    for (const DrumSampleCopyItem* item : plan.drumSamplesToCopy()) {
        ByteVector row = item->drumSample->record;
        formats::renumberKmpDrumSampleRow(layout, row, bringIn);
        merged.drumSampleRows.push_back(std::move(row));
    }
    return merged;
}

const SoundEntry* findLongRecordTemplate(std::uint16_t chunkId, const ResourceIndex* indexA,
                                         const ResourceIndex* indexB)
{
    for (const ResourceIndex* index : {indexA, indexB}) {
        if (index == nullptr)
            continue;
        for (const SoundEntry& sound : index->sounds)
            if (!formats::isCompactKorfRecord(sound.entry.record) && sound.entry.chunk.size() >= 2 &&
                sound.entry.chunkId() == chunkId)
                return &sound;
    }
    return nullptr;
}

ByteVector longRecordFor(const KorfEntry& entry, const ResourceIndex* indexA, const ResourceIndex* indexB)
{
    if (!formats::isCompactKorfRecord(entry.record))
        return entry.record.toVector();
    const SoundEntry* found = findLongRecordTemplate(entry.chunkId(), indexA, indexB);
    if (found == nullptr)
        throw std::logic_error(inQuotes(formats::korfEntryName(entry)) +
                               ": mungon një Sound i njëjtit lloj për hyrjen e plotë");
    return KorfEntry{found->entry.record, entry.chunk}.withName(formats::korfEntryName(entry)).record.toVector();
}

ResourceFiles applyResourcePlan(const ResourceIndexPtr& indexA, const ResourceIndex& indexB, const ResourcePlan& plan,
                                const SetFileReader& readA, const SetFileReader& readB)
{
    if (!plan.problems.empty())
        throw std::logic_error("Plani i burimeve ka probleme: " + joined(plan.problems, "; "));
    ResourceFiles result;
    if (plan.soundsToCopy().empty())
        return result;

    // PCM files.
    std::map<std::string, SharedBytes> filesOfB; // each read once
    const auto fileOfB = [&](const std::string& path) {
        auto found = filesOfB.find(path);
        if (found == filesOfB.end())
            found = filesOfB.emplace(path, readB(path)).first;
        return found->second;
    };
    std::optional<KorfContainer> pcmTemplate;
    if (!indexB.samples.empty())
        pcmTemplate = formats::readKorfContainer(fileOfB(indexB.samples.front().path));
    std::map<int, std::string> pcmFilesOfA;
    if (indexA)
        for (const PcmSampleRef& sample : indexA->samples)
            pcmFilesOfA[formats::korfRecordBank(sample.entry.record)] = sample.path;
    std::vector<int> fileOrder;
    std::map<int, std::vector<const SampleCopyItem*>> groups;
    for (const SampleCopyItem* item : plan.samplesToCopy()) {
        if (!groups.contains(item->bank))
            fileOrder.push_back(item->bank);
        groups[item->bank].push_back(item);
    }
    for (const int number : fileOrder) {
        const auto existing = pcmFilesOfA.find(number);
        const std::optional<std::string> fileOfA =
            existing != pcmFilesOfA.end() ? existing->second : indexedPathOfA(indexA, newPcmFilePath(number));
        KorfContainer container;
        if (fileOfA) {
            container = readKorfContainerVerified(readA(*fileOfA));
        }
        else {
            if (!pcmTemplate)
                throw std::logic_error("S'ka asnjë skedar PCM te B për formën e skedarit të ri");
            container = formats::emptyKorfContainer();
            container.rootTag = pcmTemplate->rootTag;
            container.header = pcmTemplate->header;
            container.directoryHead = pcmTemplate->directoryHead;
            container.indexHead = pcmTemplate->indexHead;
            container.fromCompactDirectory = pcmTemplate->fromCompactDirectory;
        }
        for (const SampleCopyItem* item : groups[number]) {
            const PcmSampleRef& sample = *item->sample;
            SharedBytes chunk = locateSampleChunk(sample, fileOfB(sample.path));
            if (item->toLinear)
                chunk = linearSampleChunk(KorfEntry{sample.entry.record, chunk}, *item->toLinear);
            const auto bank = static_cast<std::uint8_t>(number);
            const auto slot = static_cast<std::uint8_t>(item->slot);
            // A bank file keeps one record form: the record takes the form of the file it joins (the Pa600 writes
            // 24-byte records beside long ones in other files of the same set).
            const bool compact = formats::isCompactKorfRecord(sample.entry.record);
            const KorfEntry source{sample.entry.record, chunk};
            const ByteVector record = compact == container.fromCompactDirectory
                                          ? formats::patchKorfRecord(sample.entry.record, bank, slot)
                                      : container.fromCompactDirectory
                                          ? formats::makeCompactKorfRecord(source, bank, slot)
                                          : formats::patchKorfRecord(formats::makeLongKorfRecord(source), bank, slot);
            KorfItem placed{{KorfEntry{SharedBytes(record), chunk}}};
            const auto after = std::find_if(container.items.begin(), container.items.end(),
                                            [&](const KorfItem& held) { return held.slot() > item->slot; });
            container.items.insert(after, std::move(placed));
        }
        const std::string path = fileOfA ? *fileOfA : newPcmFilePath(number);
        const SharedBytes bytes(encodeInItsForm(container));
        verifyRebuiltBank(path, bytes, container);
        result[path] = bytes;
    }

    // The multisample file.
    if (!plan.multisamplesToCopy().empty() || !plan.drumSamplesToCopy().empty()) {
        if (!indexB.kmpFile || !indexB.kmpPath)
            throw std::logic_error("SET B s'ka skedar multisample-sh");
        const KmpFile* fileA = indexA && indexA->kmpFile ? &*indexA->kmpFile : nullptr;
        const KmpFile merged = mergeKmpForPlan(plan, fileA, *indexB.kmpFile);
        const bool aHasFile = indexA && indexA->kmpPath;
        const std::string path = aHasFile ? *indexA->kmpPath : *indexB.kmpPath;
        if (!aHasFile && indexedPathOfA(indexA, path))
            throw KorgFormatException(std::string(kNotRewrittenIdentically), {"multisample file", {}, path});
        const SharedBytes old = aHasFile ? readA(path) : fileOfB(path);
        result[path] = SharedBytes(rewriteSingleEntryFile(old, merged.toBytes()));
    }

    // Sound banks.
    std::map<std::string, ByteVector> idMap; // multisample id of B -> the id the copy must call
    for (const MultisampleCopyItem& item : plan.multisamples)
        if (item.match != nullptr)
            idMap[item.multisample->idHex()] = ByteVector(item.match->idBytes().begin(), item.match->idBytes().end());
    std::vector<int> bankOrder;
    std::map<int, std::vector<const SoundCopyItem*>> banks;
    for (const SoundCopyItem* item : plan.soundsToCopy()) {
        if (!banks.contains(item->bank))
            bankOrder.push_back(item->bank);
        banks[item->bank].push_back(item);
    }
    for (const int bank : bankOrder) {
        const std::vector<const SoundCopyItem*>& items = banks[bank];
        std::optional<std::string> fileOfA;
        if (indexA)
            for (const SoundEntry& sound : indexA->sounds)
                if (sound.bank() == bank && !sound.path.empty()) {
                    fileOfA = sound.path;
                    break;
                }
        std::string path;
        if (fileOfA) {
            path = *fileOfA;
        }
        else {
            const auto own = std::find_if(items.begin(), items.end(),
                                          [bank](const SoundCopyItem* item) { return item->sound->bank() == bank; });
            if (own != items.end())
                path = "SOUND/" + fileNameOf((*own)->sound->path);
            else if (const auto name = formats::userPcgFile(bank))
                path = "SOUND/" + *name;
            else
                path = "SOUND/" + fileNameOf(items.front()->sound->path);
            fileOfA = indexedPathOfA(indexA, path);
            if (fileOfA)
                path = *fileOfA;
        }

        // An existing bank keeps its own root, header and directory form; a new one starts from the built-in heads.
        KorfContainer container;
        std::vector<KorfEntry> entries;
        if (fileOfA) {
            const SharedBytes old = readA(*fileOfA);
            container = readKorfContainerVerified(old);
            for (const KorfEntry& entry : formats::readKorfListing(old).entries)
                entries.push_back(entry);
        }
        else {
            container = formats::emptyKorfContainer();
            formats::setKorfDirectoryForm(container,
                                          std::any_of(items.begin(), items.end(), [](const SoundCopyItem* item) {
                                              return formats::isCompactKorfRecord(item->sound->entry.record);
                                          }));
        }
        for (const SoundCopyItem* item : items) {
            const SoundEntry& sound = *item->sound;
            SharedBytes chunk = sound.entry.chunk;
            if (item->rewrite || item->keys) {
                ByteVector data = sound.data;
                if (item->keys) {
                    const std::optional<DrumKitLayout> layout = findDrumKitLayout(data);
                    if (!layout)
                        throw std::logic_error(inQuotes(sound.name()) + ": tabela e tasteve të Drum Kit-it s'u gjet");
                    data = layout->clearUnusedKeys(data, *item->keys);
                }
                for (const std::size_t offset : indexB.resourceRefOffsets(data)) {
                    if (offset + formats::kResourceIdSize > data.size())
                        continue;
                    const auto found = idMap.find(formats::resourceIdHexAt(data, offset));
                    if (found != idMap.end())
                        formats::writeResourceId(data, offset, found->second);
                }
                chunk = SharedBytes(formats::packKorfChunk(sound.entry, data));
            }
            const ByteVector record =
                container.fromCompactDirectory
                    ? formats::makeCompactKorfRecord(sound.entry, static_cast<std::uint8_t>(bank),
                                                     static_cast<std::uint8_t>(item->slot))
                    : formats::patchKorfRecord(longRecordFor(sound.entry, indexA.get(), &indexB),
                                               static_cast<std::uint8_t>(bank), static_cast<std::uint8_t>(item->slot));
            entries.push_back(KorfEntry{SharedBytes(record), chunk});
        }
        std::stable_sort(entries.begin(), entries.end(), [](const KorfEntry& a, const KorfEntry& b) {
            return formats::korfRecordSlot(a.record) < formats::korfRecordSlot(b.record);
        });
        container.items.clear();
        for (KorfEntry& entry : entries)
            container.items.push_back(KorfItem{{std::move(entry)}});
        const SharedBytes bytes(encodeInItsForm(container));
        verifyRebuiltBank(path, bytes, container);
        result[path] = bytes;
    }
    return result;
}

void applyCopyWithResources(formats::SetDocument& setA, const StyleCopyPlan& plan, const ResourceIndex& indexB,
                            const SetFileReader& readA, const SetFileReader& readB, const ResourceIndexPtr& indexA)
{
    const SoundRemap map = plan.soundRemap();
    ResourceFiles files;
    if (plan.resources)
        files = applyResourcePlan(indexA, indexB, *plan.resources, readA, readB);
    std::vector<KorfItem> styles;
    for (const StyleCopyItem& item : plan.items)
        if (item.action != StyleCopyAction::skipDuplicate)
            styles.push_back(map.empty() ? item.style : remapStyleSounds(item.style, map).style);
    if (!plan.problems.empty())
        throw std::logic_error(plan.problemsText());
    std::size_t next = 0;
    for (const StyleCopyItem& item : plan.items) {
        if (item.action == StyleCopyAction::skipDuplicate)
            continue;
        formats::StyleBank& bank = bankFor(setA, item.target.bank);
        putStyleInBank(setA, bank, styles[next++], item.target.slot);
        bank.changed = true;
    }
    for (auto& [path, bytes] : files) {
        // A file the set has keeps its own spelling.
        std::string key = path;
        for (const formats::SetFileRef& file : setA.files)
            if (formats::pathKey(file.relativePath) == formats::pathKey(path))
                key = file.relativePath;
        for (const auto& staged : setA.fileBytes)
            if (formats::pathKey(staged.first) == formats::pathKey(path))
                key = staged.first;
        setA.fileBytes[key] = bytes;
    }
}

} // namespace brovane::merge
