// USER resources of a set for tests, written byte by byte from the keyboard's layouts (not through the readers
// they test): PCM sample banks, the multisample file RAM.KMP and Sound banks, in the Pa4X and the Pa5X layout.
#pragma once

#include "testing/korf_builder.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace brovane::testing {

enum class ResourceLayout { Pa4X, Pa5X };

using Id8 = std::array<std::uint8_t, 8>;
Id8 fixtureId(std::uint8_t a, std::uint8_t b, std::uint32_t n);

struct FixtureSample {
    std::string name;
    Id8 id{};
    int channels = 1; // 2 only in the Pa5X layout
    bool compressed = false;
    std::uint32_t rate = 44100;
    std::vector<std::int16_t> audio; // interleaved; the data of a linear sample
    Bytes codes;                     // the codes of a compressed sample in frame order (interleaved per frame); a
                                     // Pa4X body stores each pair of them swapped
    std::int16_t c1 = 0;             // predictor coefficients written into its Pa4X row
    std::int16_t c2 = 0;
    std::uint8_t pcmBank = 0; // file RAMnn.PCM = bank + 1
    std::uint8_t slot = 0;
    std::uint8_t rootKey = 60;
    std::uint32_t statedFrames = 0; // the frame count its header states when not 0: more than its data hold

    std::uint32_t frames() const;
};

// The chunk body of one sample in the layout's form.
Bytes pcmSampleBody(ResourceLayout layout, const FixtureSample& sample);

struct FixtureDrumSample {
    std::string name;
    Id8 id{};
    int left = -1; // T1 indexes, -1 none
    int right = -1;
};

struct FixtureZone {
    int sample = -1; // T1 index, -1 plays no set sample
    std::uint8_t topKey = 127;
    std::uint8_t rootKey = 60;
};

struct FixtureMultisample {
    std::string name;
    Id8 id{};
    std::vector<FixtureZone> zones; // key map: each key goes to the first zone whose top key is not below it
};

struct FixtureResources {
    ResourceLayout layout = ResourceLayout::Pa4X;
    std::vector<FixtureSample> samples; // T1 order
    std::vector<FixtureDrumSample> drumSamples;
    std::vector<FixtureMultisample> multisamples;
};

// The RAM.KMP payload: header, T1 (every sample), T2, T3 (the zones multisample by multisample), T4.
Bytes kmpPayload(const FixtureResources& resources);
// The RAM.KMP container: one record "RAM" (kind 5, bank 1, slot 0), its payload OC31-compressed.
Bytes kmpContainer(const FixtureResources& resources);
// A .PCM bank with every sample whose pcmBank is `bank`, in T1 order; long records with the object id.
KorfBankBuilder::Built pcmBank(const FixtureResources& resources, std::uint8_t bank);

struct FixtureSound {
    std::string name;
    std::uint8_t bank = 9; // 11 and 20.. for Drum Kits
    std::uint8_t slot = 0;
    std::vector<Id8> calls; // multisample ids (Sounds) or drum-sample ids (Drum Kits), at oscillator positions
};
// Sound data of 313 + 200 x n + 23 bytes with the called ids at 313 + 200 x k.
Bytes soundData(const FixtureSound& sound);
// A .PCG bank of the sounds, their data OC31-compressed as the keyboard stores them.
Bytes pcgBank(const std::vector<FixtureSound>& sounds);
// The bank with the last single bit flipped (counted from its end) after which it still lists as a container but a
// Sound's data no longer decodes: a bank a set's index passes over. Fails the test when no bit does that.
Bytes pcgBankWithAnUndecodableSound(const Bytes& bank, const std::string& path);

// A small set of resources: three mono samples (one compressed, one shared by two multisamples, one unused), a
// drum sample, two multisamples; in the Pa5X layout the third sample is stereo.
FixtureResources sampleFixtureResources(ResourceLayout layout);

} // namespace brovane::testing
