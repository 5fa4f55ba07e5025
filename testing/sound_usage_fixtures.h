// A Pa4X set whose styles, Pads and Keyboard Sets call USER Sounds that share multisamples and samples, with a Drum
// Kit whose key table layers drum samples on keys 36, 38 and 42: the fixture of the usage graph and of the delete
// with resources.
#pragma once

#include "app/formats/sound_address.h"
#include "testing/merge_resource_fixtures.h"

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace brovane::testing {

// A Drum Kit's data: a key table of 128 keys of one layer each; the keys in the map layer that drum-sample id, the
// others none.
Bytes drumKitKeyData(const std::map<int, Id8>& layers);

// The addresses of the usage fixture.
inline constexpr formats::SoundAddress kUsagePiano{121, 64, 0};
inline constexpr formats::SoundAddress kUsagePad{121, 64, 1};
inline constexpr formats::SoundAddress kUsageLead{121, 64, 2};
inline constexpr formats::SoundAddress kUsageSpare{121, 64, 3};
inline constexpr formats::SoundAddress kUsageKit{120, 64, 0};
inline constexpr formats::SoundAddress kUsageFactory{121, 0, 5};

struct UsageSetOptions {
    bool unreadableStyle = false;  // a fourth style "Broken" whose data does not decode
    bool kitOnKeyboardSet = false; // the second Keyboard Set plays the Drum Kit on Upper 1
};

// SOUND/USER01.PCG: "Piano" (multisample Piano), "Pad" (Pad), "Lead" (Piano), "Spare" (none); SOUND/USERDK01.PCG:
// "Kit" (keys 36 Kick, 38 Snare, 42 Hat). Samples: RAM01 "Piano C4", "Shared A3"; RAM02 "Kick", "Unused" (Hat plays
// it). Drum samples Kick, Nothing (no sample), Snare (Shared A3), Hat (Unused).
// STYLE/USER01.STY: "Alpha" (Kit on the drum track, playing 36 and 38, and Piano), "Beta" (Lead), "Gamma" (Pad).
// PAD/USER01.PAD: "Hit" (Piano). KEYBOARDSET/USER01.PRF: "Live" (Lead on Upper 1 and 2), "Other" (factory Sounds).
FileTree usageSetFiles(const UsageSetOptions& options = {});
// The usage set with PCM/RAM03.PCM holding two samples ("Stray 1", "Stray 2") that no multisample file row names.
FileTree usageSetWithStraySamples(const UsageSetOptions& options = {});

// A full set for the benchmarks: `styleBanks` style banks of 48 styles, the first `callers` of them calling `sound` on
// their bass track (the others a factory Sound), 10 Pad banks and 12 Keyboard Set banks of 48 entries each, every
// eighth entry calling `sound`. No resource files.
FileTree fullUsageSet(int styleBanks, int callers, formats::SoundAddress sound);
FixtureResources usageResources();

} // namespace brovane::testing
