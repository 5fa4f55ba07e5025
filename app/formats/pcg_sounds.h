// The USER Sounds and Drum Kits of a set's .PCG banks: one container entry (record kind 4) each.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/korf_types.h"
#include "app/formats/sound_address.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::formats {

inline constexpr std::uint8_t kSoundRecordKind = 4;

struct SoundEntry {
    KorfEntry entry;
    ByteVector data;  // the chunk's payload, OC31-decoded when stored compressed
    std::string path; // its .PCG bank, relative to the set folder; empty when none

    std::string name() const { return korfEntryName(entry); }
    int bank() const;
    int slot() const;
    // Bank byte 11, or a bank file whose name starts with "USERDK" in any case.
    bool isUserDrumKit() const;
    // A USER Drum Kit, or a bank whose Bank Select MSB is 120.
    bool isDrumKit() const;
};

// The Sounds of a bank file in directory order. Errors of readKorfListing and decodeOc31.
std::vector<SoundEntry> listSoundEntries(const SharedBytes& file, const std::string& path);

// The USER bank address of the entry's bank and slot bytes; none outside the USER bank table.
std::optional<SoundAddress> userSoundAddress(const SoundEntry& sound);

// Something that calls Sounds (a style, Pad or Keyboard Set of a set), as the line that names it and the addresses
// it calls.
struct SoundUser {
    std::string line;
    std::set<SoundAddress> addresses;
};
// The lines of the users that call the Sound, in the given order; empty when the Sound has no USER address.
std::vector<std::string> usageLines(const SoundEntry& sound, const std::vector<SoundUser>& users);

// Turns a source text and its "{name}" parameters into the shown text: the text is looked up first and filled in
// after, so a filled-in name never stops the lookup.
using LabelTranslator =
    std::function<std::string(std::string_view source, const std::vector<std::pair<std::string, std::string>>&)>;

// The label of an address: "—" for none; the USER sound's name when `userSoundName` finds one; "Fabrikë: {n}" with
// the factory sound's name (the given model's catalogue first); else "Fabrikë {a}" with the address as text. The
// texts pass through `translate` with their parameters; a USER sound's own name is shown as it is.
std::string soundLabel(const std::optional<SoundAddress>& address,
                       const std::function<std::optional<std::string>(const SoundAddress&)>& userSoundName,
                       const std::string& model, const LabelTranslator& translate);

} // namespace brovane::formats
