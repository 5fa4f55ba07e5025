// Sets of USER resources for the merge's resource tests and benchmarks: the .PCG, RAM.KMP and .PCM files of a set as
// a file tree, small ones from a description and large ones generated.
#pragma once

#include "app/formats/sound_address.h"
#include "testing/pa4x_resource_fixtures.h"
#include "testing/scratch_folder.h"

#include <cstdint>

namespace brovane::testing {

struct ResourceSetSpec {
    FixtureResources resources;
    std::vector<FixtureSound> sounds;
    bool compactSounds = false;  // .PCG banks with 24-byte records
    bool compactSamples = false; // .PCM banks with 24-byte records
};

// "SOUND/<USER bank file>" per bank of the sounds, "MULTISMP/RAM.KMP" when there are multisamples or drum samples,
// "PCM/RAMnn.PCM" per PCM file (nn = file number + 1).
FileTree resourceSetFiles(const ResourceSetSpec& spec);

// The Pa4X multisample payload of the resources, written in one pass (fit for tens of thousands of rows; no drum
// samples).
Bytes pa4xKmpPayloadOf(const FixtureResources& resources);

// A Pa4X set of `sounds` Sounds spread over the 12 USER Sound banks (64 a bank), Sound i calling multisample i of
// `zones` zones, zone z playing its own sample of `frames` 16-bit frames; `extraSamples` unused samples more.
// Resources whose number is a multiple of `variantEvery` (from 1; 0 for none) get content and ids of their own
// from `variant`, so two sets built with different variants share the others byte for byte.
struct LargeResourceSetOptions {
    int sounds = 768;
    int zones = 18;
    int extraSamples = 176;
    std::size_t frames = 256;
    int variantEvery = 0;
    std::uint8_t variant = 0;
};
FileTree largeResourceSet(const LargeResourceSetOptions& options);
// The multisample id of Sound i of a large set (its id in the shared form).
Id8 largeSetMultisampleId(int sound, std::uint8_t variant);

// A Pa4X resource set at the edge of what a Pa4X holds: `sounds` USER Sounds and `drumKits` USER Drum Kits, 128 a
// bank in bank order, calling nothing unless `soundSamples` gives Sound i a multisample of that many samples of its
// own. Every sample is 8-bit mono with two frames of data; `statedFrames` (in sample order) lets a sample's header
// state more frames than that, so that a few samples fill the sample memory.
struct LimitResourceSetOptions {
    int sounds = 0;
    int drumKits = 0;
    std::vector<int> soundSamples;
    std::vector<std::uint32_t> statedFrames;
};
FileTree limitResourceSet(const LimitResourceSetOptions& options);

// A Pa4X set whose USER resources hold one of every fault the set check names: three Sounds at one place (two
// calling a multisample left out for a key-map fault, one calling multisamples the set lacks), zones whose samples'
// bank file is gone, a sample bank named for another bank, two samples at one place, a sample whose header states
// more frames than it holds and a Sound bank that does not read.
FileTree userResourceFaultSet();
// The addresses Sound i and Drum Kit i of a limit set answer at.
formats::SoundAddress limitSetSoundAddress(int sound);
formats::SoundAddress limitSetDrumKitAddress(int kit);

} // namespace brovane::testing
