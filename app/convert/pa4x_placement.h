// Where the styles, pads and keyboard sets of a Pa5X set go in a Pa4X set, and which of its USER Sounds and samples
// come along when they do not all fit: made once per Pa5X to Pa4X set conversion, before anything is written, and
// read by the writer's later steps (styles, the Sound plan, sample banks, pads and keyboard sets).
#pragma once

#include "app/formats/kst_document.h"
#include "app/formats/pcg_sounds.h"
#include "app/merge/resource_index.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brovane::convert {

// What a Pa4X set holds, as the placement counts it (the check of a written set allows a little more sample room).
inline constexpr int kPa4xStyleBanks = 13;
inline constexpr int kPa4xPadBanks = 10;
inline constexpr int kPa4xKeyboardSetBanks = 12;
inline constexpr std::int64_t kPlacementSampleMemory = 0x60000000; // 1536 MiB of pa4xSampleFootprint
inline constexpr std::size_t kPlacementMaxSamples = 14000;
inline constexpr int kPlacementMaxSounds = 768; // Sounds that are not Drum Kits
inline constexpr int kPlacementMaxDrumKits = 384;

struct Pa4xPlacement {
    // The USER Sounds that pass, in the order they were admitted; none: every USER Sound of the Pa5X set passes.
    std::optional<std::vector<formats::SoundEntry>> usedSounds;
    std::optional<std::set<std::string>> keepMultisamples; // ids (lower-case hex); none: all
    std::optional<std::set<std::string>> keepDrumSamples;  // ids; none: all
    std::set<std::string> usedSampleIds;                   // the samples that pass
    std::map<std::string, std::string> styleBanks;         // style relative path -> bank file ("FAVORITE01.STY")
    std::map<std::string, std::string> padBanks;           // pad relative path -> ".PAD" bank file
    std::map<std::string, std::string> keyboardSetBanks;   // keyboard-set relative path -> ".PRF" bank file
    std::vector<std::string> messages;                     // for the conversion report, in the order made
    std::map<std::string, int> bankNumbers;                // bank file name in upper case -> bank number

    // True when every USER Sound passes or an admitted one has that bank and slot byte (how the Sound plan tells
    // the entries of the Pa5X set apart).
    bool keepsSound(int bank, int slot) const;
};

// The samples a USER Sound plays: those of every multisample its data names that the index holds (their ids are
// added to multisampleIds), and for a USER Drum Kit those of the drum samples its key table layers on keys 0..127
// that the index's multisample file lists (their ids added to drumSampleIds).
std::set<std::string> soundSampleIds(const merge::ResourceIndex& index, const formats::SoundEntry& sound,
                                     std::set<std::string>& multisampleIds, std::set<std::string>& drumSampleIds);

// The bytes the samples take in a Pa4X set: pa4xSampleFootprint summed over the ids the index holds (others count
// 0). std::out_of_range for a sample whose stored head is too short to hold the fields.
std::int64_t pa4xSampleBytes(const merge::ResourceIndex& index, const std::set<std::string>& sampleIds);

// soundSampleIds of the USER Sounds of one index, each worked out once (a plan or an accounting asks for the same
// Sounds many times), and the footprints of its samples.
class UserSoundResources {
  public:
    struct Needs {
        std::set<std::string> samples;
        std::set<std::string> multisamples;
        std::set<std::string> drumSamples;
    };

    explicit UserSoundResources(const merge::ResourceIndex& index) : m_index(index) {}

    const merge::ResourceIndex& index() const { return m_index; }
    const Needs& of(const formats::SoundEntry& sound);
    // The sample's footprint in a Pa4X; none when the index does not hold it.
    std::optional<std::int64_t> footprint(const std::string& sampleId) const;
    // The sum over the samples the index holds.
    std::int64_t bytes(const std::set<std::string>& sampleIds) const;

  private:
    const merge::ResourceIndex& m_index;
    std::map<const formats::SoundEntry*, Needs> m_needs;
};

// Banks for every readable style (13), pad (10) and keyboard set (12) by folder in compareKstFilePaths order, named
// by nameBankFiles (pads never keep folder names). When the Pa5X set's USER resources fit a Pa4X as a whole and
// oneBankOnly is not set, everything placed passes; otherwise styles, then pads, then keyboard sets, each in
// document order, pass one by one while the Sounds they bring in still fit (sample memory, 14000 samples, 768
// Sounds, 384 Drum Kits), and a summary is added to the messages. What gets no bank or does not fit is named in
// the messages; nothing is refused by an exception. The error of a keyboard-set archive that cannot be read or
// parsed passes through.
Pa4xPlacement planPa4xPlacement(const formats::KstDocument& kst, const merge::ResourceIndex& index,
                                bool keepFolderNames, bool oneBankOnly);

// The set with only its styles and the pads they name (pad names compared trimmed and in lower case), no keyboard
// sets; path, styles and counts as they are. The error of a style archive that cannot be read or parsed passes
// through.
formats::KstDocument narrowToStylesAndTheirPads(const formats::KstDocument& kst);

} // namespace brovane::convert
