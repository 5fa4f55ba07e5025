// Converted Pa5X Sounds placed into the USER Sound and Drum Kit banks of a Pa4X set: each keeps its bank and program
// where a candidate bank answers at its old Bank Select pair and that slot is free, else takes the lowest free slot
// of the first candidate bank with room. The old address of every placed Sound maps to its new one, for rewriting
// the styles that call it.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/korf_types.h"
#include "app/formats/pcg_sounds.h"
#include "app/formats/sound_address.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace brovane::convert {

// The USER banks a converted Sound may go to, in the order they are tried.
inline constexpr std::array<int, 6> kSoundCandidateBanks{9, 10, 12, 13, 24, 25};
inline constexpr std::array<int, 3> kDrumKitCandidateBanks{11, 20, 26};
inline constexpr int kBankSlots = 128;

struct ConvertedSound {
    bool isDrumKit = false;
    formats::SoundAddress oldAddress;
    formats::KorfListingEntry source; // its entry in the Pa5X bank
    formats::SharedBytes chunk;       // the converted chunk
};

struct PlacedSound {
    std::uint8_t slot = 0;
    formats::ByteVector record; // 24-byte compact record
    formats::SharedBytes chunk;
};

struct SoundBankPlacement {
    std::map<formats::SoundAddress, formats::SoundAddress> remap;
    std::map<int, std::vector<PlacedSound>> banks; // by bank number, in placing order
    std::vector<std::string> notPassed;
    std::vector<std::string> moved;
    std::vector<std::string> converted;
};

// Bank number -> the slots already taken in it.
using UsedSlots = std::map<int, std::set<int>>;

bool isFreeSlot(const UsedSlots& used, int bank, int slot);
// True when the Pa4X bank answers at the Sound's old Bank Select MSB and LSB.
bool hasBankSelectOf(int bank, const ConvertedSound& sound);
// The bank and slot bytes of the Sound's directory record.
std::pair<int, int> soundEntryBankSlot(const formats::SoundEntry& sound);
int entryBankNumber(const formats::KorfListingEntry& entry);

// The file's extension in upper case equals the given one (".PCM").
bool hasUpperExtension(const std::string& file, const std::string& upperExtension);
bool isPcmFile(const std::string& file);
bool isKmpFile(const std::string& file);
bool isStyleBankFile(const std::string& file);

// "USER" + optional "DK" + a number + ".PCG", any case: group 1 marks a Drum Kit bank, group 2 is the bank's number
// n, whose Sounds answer at Bank Select LSB 63 + n on the Pa5X side.
const std::regex& userPcgFilePattern();
// The address a Sound of a Pa5X USER bank file answers at: MSB 120 (Drum Kit) or 121, LSB 63 + n, its slot byte as
// program; none for a file name outside the pattern.
std::optional<formats::SoundAddress> pa5xUserSoundAddress(const std::string& bankFile, int slot);

// Places one Sound at the bank and slot: marks the slot used, adds its compact record (the source's name cut to 16
// characters, the bank and slot) and chunk to the bank, and maps its old address to the bank's Bank Select pair and
// the slot.
void placeUserSound(UsedSlots& used, SoundBankPlacement& placement, int bank, const ConvertedSound& sound, int slot);

// Every Sound placed as the set writer does: first those whose own bank and program are free, then the rest in their
// order at the lowest free slot of the first candidate bank with room (listed as moved), or listed as not passed.
void placeConvertedSounds(const std::vector<ConvertedSound>& sounds, UsedSlots& used, SoundBankPlacement& placement);

} // namespace brovane::convert
