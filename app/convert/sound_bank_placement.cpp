#include "app/convert/sound_bank_placement.h"

#include "app/formats/bank_tables.h"
#include "app/formats/korf_record.h"
#include "app/shell/text_helpers.h"

#include <algorithm>
#include <filesystem>
#include <span>

namespace brovane::convert {

namespace {

std::span<const int> candidateBanks(bool drumKit)
{
    if (drumKit)
        return kDrumKitCandidateBanks;
    return kSoundCandidateBanks;
}

} // namespace

bool isFreeSlot(const UsedSlots& used, int bank, int slot)
{
    const auto found = used.find(bank);
    return found == used.end() || !found->second.contains(slot);
}

bool hasBankSelectOf(int bank, const ConvertedSound& sound)
{
    const formats::UserBank* row = formats::pa4xBankSelect(bank);
    return row && row->msb == sound.oldAddress.msb && row->lsb == sound.oldAddress.lsb;
}

std::pair<int, int> soundEntryBankSlot(const formats::SoundEntry& sound)
{
    const formats::ByteView record = sound.entry.record.view();
    return {formats::korfRecordBank(record), formats::korfRecordSlot(record)};
}

int entryBankNumber(const formats::KorfListingEntry& entry)
{
    return formats::korfRecordBank(entry.record.view());
}

bool hasUpperExtension(const std::string& file, const std::string& upperExtension)
{
    return shell::upperAscii(std::filesystem::path(file).extension().string()) == upperExtension;
}

bool isPcmFile(const std::string& file)
{
    return hasUpperExtension(file, ".PCM");
}

bool isKmpFile(const std::string& file)
{
    return hasUpperExtension(file, ".KMP");
}

bool isStyleBankFile(const std::string& file)
{
    return hasUpperExtension(file, ".STY");
}

const std::regex& userPcgFilePattern()
{
    static const std::regex pattern(R"(^USER(DK)?(\d+)\.PCG$)", std::regex::icase);
    return pattern;
}

std::optional<formats::SoundAddress> pa5xUserSoundAddress(const std::string& bankFile, int slot)
{
    const std::string name = std::filesystem::path(bankFile).filename().string();
    std::smatch match;
    // A long run of digits is no bank number the keyboard writes; refusing it keeps the LSB in range.
    if (!std::regex_match(name, match, userPcgFilePattern()) || match[2].length() > 3)
        return std::nullopt;
    const int n = std::stoi(match[2].str());
    return formats::SoundAddress{match[1].matched ? formats::kDrumKitBankMsb : formats::kSoundBankMsb, 63 + n, slot};
}

void placeUserSound(UsedSlots& used, SoundBankPlacement& placement, int bank, const ConvertedSound& sound, int slot)
{
    used[bank].insert(slot);
    PlacedSound placed;
    placed.slot = static_cast<std::uint8_t>(slot);
    placed.record =
        formats::makeCompactKorfRecord(sound.source, static_cast<std::uint8_t>(bank), static_cast<std::uint8_t>(slot));
    placed.record[16] = 0;
    placed.record[17] = 0;
    placed.chunk = sound.chunk;
    placement.banks[bank].push_back(std::move(placed));
    const formats::UserBank* row = formats::pa4xBankSelect(bank);
    placement.remap[sound.oldAddress] = formats::SoundAddress{row ? row->msb : 0, row ? row->lsb : 0, slot};
}

void placeConvertedSounds(const std::vector<ConvertedSound>& sounds, UsedSlots& used, SoundBankPlacement& placement)
{
    std::vector<const ConvertedSound*> left;
    for (const auto& sound : sounds) {
        const auto banks = candidateBanks(sound.isDrumKit);
        const auto own =
            std::find_if(banks.begin(), banks.end(), [&](int bank) { return hasBankSelectOf(bank, sound); });
        const int slot = sound.oldAddress.program;
        if (own != banks.end() && slot >= 0 && slot < kBankSlots && isFreeSlot(used, *own, slot))
            placeUserSound(used, placement, *own, sound, slot);
        else
            left.push_back(&sound);
    }
    for (const ConvertedSound* sound : left) {
        const std::string name = formats::korfEntryName(sound->source);
        bool placed = false;
        for (const int bank : candidateBanks(sound->isDrumKit)) {
            int slot = 0;
            while (slot < kBankSlots && !isFreeSlot(used, bank, slot))
                ++slot;
            if (slot == kBankSlots)
                continue;
            placeUserSound(used, placement, bank, *sound, slot);
            placement.moved.push_back(name);
            placed = true;
            break;
        }
        if (!placed)
            placement.notPassed.push_back(name);
    }
}

} // namespace brovane::convert
