#include "app/convert/kst_user_sounds.h"

#include "app/convert/pa5x_sound_conversion.h"
#include "app/convert/sound_bank_placement.h"
#include "app/formats/bank_tables.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/shell/user_error.h"

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <utility>

namespace brovane::convert {

namespace {

namespace fs = std::filesystem;

bool isSharedSoundChunk(std::uint16_t id)
{
    return id == 0x0700 || (id >= 0x1000 && id <= 0x1006);
}

// A Sound a Pa4X made (ids such as 0x1008 and 0x1009 reach a Pa5X set unchanged) goes back as it came; only the Pa5X's
// own form is converted.
bool travelsUnchanged(const formats::KorfListingEntry& entry)
{
    return isSharedSoundChunk(entry.chunkId()) || isPa4xSoundVersion(formats::storedChunkPayload(entry).view());
}

// The USER bank files below the folder, links left alone, in an order that does not depend on the file system; the
// other .PCG files go to `others` (their paths below the folder), in the same order.
std::vector<fs::path> userBankFiles(const fs::path& soundFolder, std::vector<std::string>& others)
{
    std::vector<fs::path> files;
    std::vector<fs::path> unnamed;
    for (auto it = fs::recursive_directory_iterator(soundFolder); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file() || it->is_symlink())
            continue;
        const std::string name = it->path().filename().string();
        if (std::regex_match(name, userPcgFilePattern()))
            files.push_back(it->path());
        else if (hasUpperExtension(name, ".PCG"))
            unnamed.push_back(it->path());
    }
    const auto byPath = [&](const fs::path& a, const fs::path& b) { return a.generic_string() < b.generic_string(); };
    std::sort(files.begin(), files.end(), byPath);
    std::sort(unnamed.begin(), unnamed.end(), byPath);
    for (const fs::path& file : unnamed)
        others.push_back(file.lexically_relative(soundFolder.parent_path()).generic_string());
    return files;
}

} // namespace

std::optional<formats::SharedBytes> pa4xSoundChunk(const formats::KorfListingEntry& entry)
{
    if (travelsUnchanged(entry))
        return entry.chunk;
    const formats::ByteVector payload = formats::chunkPayload(entry);
    const std::optional<formats::ByteVector> converted = pa5xSoundToPa4x(payload);
    if (!converted)
        return std::nullopt;
    formats::ByteVector chunk = formats::packKorfChunk(entry, *converted);
    chunk[0] = 0x10;
    chunk[1] = 0x05;
    return formats::SharedBytes(std::move(chunk));
}

SoundConversionPlan planKstUserSounds(const fs::path& kstFolder,
                                      const std::optional<std::vector<formats::SoundEntry>>& usedSounds)
{
    SoundConversionPlan plan;
    const fs::path soundFolder = kstFolder / "SOUND";
    if (!fs::is_directory(fs::symlink_status(soundFolder)))
        return plan;

    std::optional<std::set<std::pair<int, int>>> wanted;
    if (usedSounds) {
        wanted.emplace();
        for (const formats::SoundEntry& sound : *usedSounds)
            wanted->insert(soundEntryBankSlot(sound));
    }

    std::vector<ConvertedSound> candidates;
    for (const fs::path& file : userBankFiles(soundFolder, plan.unnumberedBanks)) {
        const std::string name = file.filename().string();
        formats::KorfListing listing;
        try {
            listing = formats::readKorfListing(formats::readKorfFileBytes(file));
        }
        catch (const formats::KorgFormatException& e) {
            plan.unreadBanks.push_back(file.lexically_relative(kstFolder).generic_string() + ": " +
                                       shell::translatedUserError(e));
            continue;
        }
        for (const formats::KorfListingEntry& entry : listing.entries) {
            const formats::ByteView record = entry.record.view();
            const int slot = formats::korfRecordSlot(record);
            if (wanted && !wanted->contains({formats::korfRecordBank(record), slot}))
                continue;
            const std::optional<formats::SoundAddress> address = pa5xUserSoundAddress(name, slot);
            if (!address)
                continue; // a bank number past three digits: no Bank Select pair answers at it
            const std::optional<formats::SharedBytes> chunk = pa4xSoundChunk(entry);
            if (!chunk) {
                plan.notConverted.push_back(formats::korfEntryName(entry));
                continue;
            }
            if (!travelsUnchanged(entry))
                plan.convertedFromPa5x.push_back(formats::korfEntryName(entry));
            candidates.push_back(ConvertedSound{address->msb == formats::kDrumKitBankMsb, *address, entry, *chunk});
        }
    }

    UsedSlots used;
    SoundBankPlacement placement;
    placeConvertedSounds(candidates, used, placement);
    plan.addressMap = std::move(placement.remap);
    plan.banks = std::move(placement.banks);
    plan.moved = std::move(placement.moved);
    plan.notConverted.insert(plan.notConverted.end(), placement.notPassed.begin(), placement.notPassed.end());
    return plan;
}

std::future<std::pair<Pa4xPlacement, SoundConversionPlan>>
loadKstConversionPlans(formats::KstDocument kst, bool keepFolderNames, bool oneBankOnly)
{
    return std::async(std::launch::async, [kst = std::move(kst), keepFolderNames, oneBankOnly] {
        const merge::ResourceIndexPtr index = merge::readResourceIndexOfFolder(kst.path);
        Pa4xPlacement placement = planPa4xPlacement(kst, *index, keepFolderNames, oneBankOnly);
        SoundConversionPlan sounds = planKstUserSounds(kst.path, placement.usedSounds);
        return std::make_pair(std::move(placement), std::move(sounds));
    });
}

} // namespace brovane::convert
