#include "app/analysis/memory_optimizer.h"

#include "app/formats/hashing.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"
#include "app/merge/element_listing.h"
#include "app/merge/set_sound_usage.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace brovane::analysis {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
constexpr std::size_t kCompactRecordSize = 24;
constexpr std::size_t kCompactKindByte = 18;
constexpr std::size_t kLongKindByte = 38;
constexpr std::size_t kMinimumSampleBody = 82;

bool endsWithKst(const fs::path& path)
{
    std::string text = shell::upperAscii(path.generic_string());
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text.ends_with(".KST");
}

std::uint8_t recordKind(formats::ByteView record)
{
    const std::size_t at = record.size() == kCompactRecordSize ? kCompactKindByte : kLongKindByte;
    if (record.size() <= at)
        throw std::out_of_range("directory record too short");
    return record[at];
}

SampleRow rowOf(const formats::PcmSampleRef& sample)
{
    return {formats::korfEntryName(sample.entry), merge::pathBaseName(sample.path), sample.size};
}

std::uint64_t sizeOf(const std::vector<SampleRow>& rows)
{
    std::uint64_t bytes = 0;
    for (const SampleRow& row : rows)
        bytes += row.size;
    return bytes;
}

} // namespace

std::uint64_t MemoryScanResult::duplicateBytes() const
{
    std::uint64_t bytes = 0;
    for (const auto& group : duplicateGroups)
        for (std::size_t i = 1; i < group.size(); ++i)
            bytes += group[i].size;
    return bytes;
}

std::uint64_t MemoryScanResult::noSoundBytes() const
{
    return sizeOf(noSoundSamples);
}

std::uint64_t MemoryScanResult::noStyleBytes() const
{
    return sizeOf(noStyleSamples);
}

bool isPa5xSetFolder(const fs::path& setPath)
{
    if (endsWithKst(setPath))
        return true;
    const fs::path style = setPath / "STYLE";
    if (!fs::is_directory(style))
        return false;
    for (const fs::directory_entry& entry : fs::directory_iterator(style))
        if (entry.is_directory())
            return true;
    return false;
}

std::string pcmAudioKey(formats::ByteView body)
{
    const std::size_t prefix = formats::pcmBodyPrefixLength(body);
    const std::size_t header = formats::pcmHeaderLength(body);
    const std::size_t n = body.size() > header ? body.size() - header : 0;
    std::uint64_t hash = kFnvOffset;
    for (std::size_t j = 0; j < n; ++j) {
        std::size_t k = j;
        if (prefix == 8)
            k = j % 2 == 0 ? (j + 1 < n ? j + 1 : j) : j - 1;
        hash = (hash ^ body[header + k]) * kFnvPrime;
    }
    const auto value = static_cast<std::int64_t>(hash);
    char digits[24];
    if (value < 0)
        std::snprintf(digits, sizeof digits, "-%llx", static_cast<unsigned long long>(0 - hash));
    else
        std::snprintf(digits, sizeof digits, "%llx", static_cast<unsigned long long>(hash));
    return "a" + std::to_string(n) + ":" + digits;
}

std::map<std::string, std::string> readPcmAudioKeys(const fs::path& setPath)
{
    std::map<std::string, std::string> keys;
    const fs::path folder = setPath / "PCM";
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return keys;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error) && shell::upperAscii(it->path().extension().string()) == ".PCM")
            files.push_back(it->path());
    for (const fs::path& file : files) {
        try {
            const formats::KorfListing listing = formats::readKorfListing(formats::readFileBytes(file));
            for (const formats::KorfEntry& entry : listing.entries) {
                if (recordKind(entry.record.view()) != formats::kPcmRecordKind)
                    continue;
                const formats::ByteView chunk = entry.chunk.view();
                if (chunk.size() < 8 + kMinimumSampleBody)
                    continue;
                const formats::ByteView body = chunk.subspan(8);
                const std::size_t p = formats::pcmBodyPrefixLength(body);
                keys[formats::hexOfBytes(body.subspan(p, formats::kPcmIdSize))] = pcmAudioKey(body);
            }
        }
        catch (const std::exception&) {
            // The samples of this file keep their content keys.
        }
    }
    return keys;
}

std::string sampleContentKey(const formats::PcmSampleRef& sample, const std::map<std::string, std::string>& audioKeys)
{
    if (const auto found = audioKeys.find(sample.idHex()); found != audioKeys.end())
        return found->second;
    return sample.contentKey;
}

MemoryScanResult scanSetMemory(const std::string& setPath)
{
    MemoryScanResult result;
    result.setPath = setPath;
    const bool pa5x = isPa5xSetFolder(setPath);
    result.kind = pa5x ? "Pa5X" : "Pa4X";
    const merge::ResourceIndexPtr index = merge::readResourceIndexOfFolder(setPath);
    const auto audioKeys = readPcmAudioKeys(setPath);
    const merge::SoundUsageGraph usage = pa5x ? merge::kstSoundUsage(index, formats::readKstDocument(setPath))
                                              : merge::setSoundUsage(index, formats::readSetDocument(setPath));

    std::map<std::string, std::size_t> groupOfKey;
    std::vector<std::vector<const formats::PcmSampleRef*>> groups;
    for (const formats::PcmSampleRef& sample : index->samples) {
        const auto [at, added] = groupOfKey.emplace(sampleContentKey(sample, audioKeys), groups.size());
        if (added)
            groups.emplace_back();
        groups[at->second].push_back(&sample);
        result.totalBytes += sample.size;
    }
    result.sampleCount = index->samples.size();
    result.soundCount = index->sounds.size();

    std::set<const formats::PcmSampleRef*> freeable;
    std::vector<std::pair<std::uint64_t, std::size_t>> byExcess;
    for (const auto& group : groups) {
        if (group.size() < 2)
            continue;
        freeable.insert(group.begin() + 1, group.end());
        byExcess.emplace_back((group.size() - 1) * group.front()->size, byExcess.size());
        result.duplicateGroups.emplace_back();
        for (const formats::PcmSampleRef* sample : group)
            result.duplicateGroups.back().push_back(rowOf(*sample));
    }
    std::stable_sort(byExcess.begin(), byExcess.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::vector<SampleRow>> sorted;
    sorted.reserve(byExcess.size());
    for (const auto& [excess, at] : byExcess)
        sorted.push_back(std::move(result.duplicateGroups[at]));
    result.duplicateGroups = std::move(sorted);

    for (const std::string& path : index->unreadPaths())
        if (merge::isResourcePath(path))
            result.unreadFiles.push_back(path);
    if (!result.unreadFiles.empty()) {
        for (const formats::PcmSampleRef* sample : freeable)
            result.freeable += sample->size;
        return result;
    }
    for (const merge::SampleScanRow& row : usage.orphanSamples(merge::SampleScanKind::noSound)) {
        result.noSoundSamples.push_back(rowOf(*row.sample));
        freeable.insert(row.sample);
    }
    for (const merge::SampleScanRow& row : usage.orphanSamples(merge::SampleScanKind::noStyle))
        result.noStyleSamples.push_back(rowOf(*row.sample));
    for (const formats::PcmSampleRef* sample : freeable)
        result.freeable += sample->size;
    return result;
}

std::string unreadFilesNote(const MemoryScanResult& result)
{
    if (result.unreadFiles.empty())
        return {};
    return shell::translate("Samplerat pa Sound nuk numërohen: nuk u lexuan {files}",
                            {{"files", shell::joined(result.unreadFiles, ", ")}});
}

std::string memoryReportText(const MemoryScanResult& result)
{
    using shell::formatMemorySize;
    std::string text = "Brovane · Memoria e setit " + result.setPath + " (" + result.kind + ")\n";
    text += "Samples: " + std::to_string(result.sampleCount) + " · " + formatMemorySize(result.totalBytes) +
            " · Sounds: " + std::to_string(result.soundCount) + "\n";
    text += "Të përsëritura: " + std::to_string(result.duplicateGroups.size()) + " grupe, " +
            formatMemorySize(result.duplicateBytes()) + " tepër\n";
    text += "Pa asnjë Sound: " + std::to_string(result.noSoundSamples.size()) + ", " +
            formatMemorySize(result.noSoundBytes()) + "\n";
    text += "Me Sound, por pa stil që i luan: " + std::to_string(result.noStyleSamples.size()) + ", " +
            formatMemorySize(result.noStyleBytes()) + "\n";
    if (!result.unreadFiles.empty())
        text += unreadFilesNote(result) + "\n";
    text += "\n";
    for (const auto& group : result.duplicateGroups) {
        text += "= " + formatMemorySize(group.front().size) + ": ";
        for (std::size_t i = 0; i < group.size(); ++i)
            text += (i ? "  =  " : "") + group[i].name + " (" + group[i].fileName + ")";
        text += "\n";
    }
    text += "\n";
    for (const SampleRow& row : result.noSoundSamples)
        text += "pa Sound: " + row.name + " (" + row.fileName + ") " + formatMemorySize(row.size) + "\n";
    return text;
}

} // namespace brovane::analysis
