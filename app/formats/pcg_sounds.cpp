/*
 * Lists the Sound records of one container file and answers questions about them from the bank and
 * slot held in each record. Those two numbers lead to the drum kit tests and to the address by
 * which usageLines finds a Sound's users. soundLabel works the other way, from an address to a
 * text for display.
 */
#include "app/formats/pcg_sounds.h"

#include "app/formats/bank_tables.h"
#include "app/formats/factory_sounds.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"

#include <algorithm>
#include <cctype>

namespace brovane::formats {

int SoundEntry::bank() const
{
    return korfRecordBank(entry.record);
}
int SoundEntry::slot() const
{
    return korfRecordSlot(entry.record);
}

bool SoundEntry::isUserDrumKit() const
{
    // Bank 11 decides alone; for other banks the file name does, so "SOUND/UserDk01.PCG" becomes
    // "USERDK01.PCG" and matches.
    if (bank() == 11) {
        return true;
    }
    const auto slash = path.find_last_of("/\\");
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    // The unsigned char parameter matters: toupper is undefined for the negative values a signed
    // char can hold.
    std::transform(file.begin(), file.end(), file.begin(), [](unsigned char c) { return std::toupper(c); });
    return file.starts_with("USERDK");
}

bool SoundEntry::isDrumKit() const
{
    return isUserDrumKit() || isDrumKitBank(bank());
}

std::vector<SoundEntry> listSoundEntries(const SharedBytes& file, const std::string& path)
{
    try {
        const KorfListing listing = readKorfListing(file);
        std::vector<SoundEntry> sounds;
        for (const auto& entry : listing.entries) {
            if (korfRecordKind(entry.record) == kSoundRecordKind) {
                // The path is kept in each entry because isUserDrumKit reads it later.
                sounds.push_back(SoundEntry{entry, chunkPayload(entry), path});
            }
        }
        return sounds;
    }
    catch (const KorgFormatException& e) {
        throw e.inFile(path);
    }
}

std::optional<SoundAddress> userSoundAddress(const SoundEntry& sound)
{
    return userSoundAddress(sound.bank(), sound.slot());
}

std::vector<std::string> usageLines(const SoundEntry& sound, const std::vector<SoundUser>& users)
{
    std::vector<std::string> lines;
    const auto address = userSoundAddress(sound);
    if (!address) {
        // An empty result therefore means either no user address or no users.
        return lines;
    }
    for (const auto& user : users) {
        if (user.addresses.contains(*address)) {
            lines.push_back(user.line);
        }
    }
    return lines;
}

std::string soundLabel(const std::optional<SoundAddress>& address,
                       const std::function<std::optional<std::string>(const SoundAddress&)>& userSoundName,
                       const std::string& model, const LabelTranslator& translate)
{
    if (!address) {
        return translate("—", {});
    }
    // Calling an empty std::function would throw; a lookup without a result falls through to the
    // factory names.
    if (userSoundName) {
        if (const auto name = userSoundName(*address)) {
            return *name;
        }
    }
    if (const FactorySound* factory = factorySoundInfo(address->msb, address->lsb, address->program, model)) {
        return translate("Fabrikë: {n}", {{"n", factory->name}});
    }
    return translate("Fabrikë {a}", {{"a", address->toText()}});
}

} // namespace brovane::formats
