// Which USER Sounds of SET B the styles being copied call, which of them SET A already holds identically, which
// addresses name no Sound at all, and which keys of each Drum Kit the styles play; and the lines the style copy plan
// adds to its notes about them.
#pragma once

#include "app/formats/korf_types.h"
#include "app/formats/set_document.h"
#include "app/formats/set_style.h"
#include "app/formats/sound_address.h"
#include "app/merge/resource_index.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace brovane::shell {
class AppSettings;
}

namespace brovane::merge {

class StyleMarks;

using formats::SoundAddress;
using StyleItemPtr = std::shared_ptr<const formats::KorfItem>;

struct SoundUse {
    const SoundEntry* sound = nullptr; // of SET B
    const SoundEntry* match = nullptr; // the identical Sound of SET A, or none
};

struct StyleSoundUsage {
    std::vector<std::pair<StyleItemPtr, std::vector<SoundUse>>> soundsByStyle; // in the order the styles were given
    std::set<SoundAddress> foreignAddresses;     // called in a USER bank, but no Sound of SET B answers there
    std::vector<const SoundEntry*> unusedSounds; // no style of SET B calls them, index order
    std::set<std::string> missingMultisamples;   // named by used Sounds, absent from SET B
    // The indexes the uses point into, kept alive with the usage: a plan holding it may outlive the sets it was
    // made for.
    ResourceIndexPtr source;
    ResourceIndexPtr target;

    // Each Sound once, in order of first use.
    std::vector<const SoundEntry*> usedSounds() const;
    std::vector<const SoundEntry*> soundsWithMatch() const;
    std::vector<const SoundEntry*> soundsToCopy() const;
    std::vector<SoundUse> allUses() const;
};

struct StyleSoundUsageOptions {
    ResourceIndexPtr targetIndex; // SET A's; none: no Sound has a match
    bool playedOnly = false;      // only the tracks that play notes, and the single-touch settings
    StyleMarks* marks = nullptr;  // the workspace's fingerprints, which spare decoding a style again
};

// `allStyles` are every style of SET B; `copied` the styles that travel.
StyleSoundUsage styleSoundUsage(const std::vector<StyleItemPtr>& allStyles, const ResourceIndexPtr& indexB,
                                const std::vector<StyleItemPtr>& copied, const StyleSoundUsageOptions& options = {});

// The first Sound of A identical to the Sound of B whose multisamples A all holds; none without an index of A.
const SoundEntry* identicalSoundInA(const SoundEntry& sound, const ResourceIndexPtr& indexA,
                                    const ResourceIndexPtr& indexB);

// The lines the style copy plan adds to its notes, in order, each only when it has something to say.
std::vector<std::string> styleUsageWarnings(const StyleSoundUsage& usage);

// When SET B's resources cannot be handled: one line per resource folder of SET B ("SOUND", "PCM", "MULTISMP",
// "DRUMKIT", "DRUM"), in the order they first occur among its files.
std::vector<std::string> userResourceFileWarnings(const formats::SetDocument& setB);

// True when (MSB, LSB) is the Bank Select pair of a USER bank.
bool isUserSoundBank(int msb, int lsb);

// The keys each element track's Sound is played on.
std::map<SoundAddress, std::set<int>> soundNotesUsed(const formats::SetStyle& style);
// The track is switched on and one of its patterns holds a note with a velocity above 0.
bool trackPlaysNotes(const formats::SetStyle& style, int element, int track);
// The Sounds of the tracks that play notes, then those of the single-touch settings.
std::set<SoundAddress> playedSoundAddresses(const formats::SetStyle& style);
// The Sounds of the style-level track settings, then those of the single-touch settings.
std::set<SoundAddress> settingsSoundAddresses(const formats::SetStyle& style);

// The merge settings that decide what travels with copied styles; both off without settings.
struct MergeResourceSettings {
    bool playedOnly = false;          // "mergePlayedOnly"
    bool usedDrumSamplesOnly = false; // "mergeUsedDrumSamplesOnly"
};
MergeResourceSettings mergeResourceSettings(const shell::AppSettings* settings);

} // namespace brovane::merge
