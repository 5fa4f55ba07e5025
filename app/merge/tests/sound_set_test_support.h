// Shared helpers of the merge's resource tests: a resource index built from a file tree, and a small set of USER
// Sounds with the resources they call.
#pragma once

#include "app/formats/hashing.h"
#include "app/merge/resource_index.h"

#include "testing/merge_resource_fixtures.h"

#include <string>
#include <utility>
#include <vector>

namespace brovane::merge::test {

inline std::string hex(const testing::Id8& id)
{
    return formats::hexOfBytes(id);
}

// The index of the files; with inMemory it also holds the bytes of every file.
inline ResourceIndexPtr indexOf(const testing::FileTree& files, bool inMemory = true)
{
    ResourceIndexBuilder builder;
    ResourceIndexOptions options;
    for (const auto& [path, bytes] : files) {
        builder.addFile(path, SharedBytes(bytes));
        if (inMemory)
            options.files[path] = SharedBytes(bytes);
    }
    return builder.build(std::move(options));
}

// Pa4X resources with Piano (multisample 0) and Pad (multisample 1) in USER01 and a Drum Kit (drum sample 0) in
// USERDK01.
inline testing::ResourceSetSpec pianoPadKitSet()
{
    testing::ResourceSetSpec spec;
    spec.resources = testing::sampleFixtureResources(testing::ResourceLayout::Pa4X);
    const auto& r = spec.resources;
    spec.sounds = {{"Piano", 9, 0, {r.multisamples[0].id}},
                   {"Pad", 9, 1, {r.multisamples[1].id}},
                   {"Kit", 11, 0, {r.drumSamples[0].id}}};
    return spec;
}

// Every Sound of an index, in index order: what a plan asks for when it copies them all.
inline std::vector<const SoundEntry*> allSounds(const ResourceIndex& index)
{
    std::vector<const SoundEntry*> sounds;
    for (const SoundEntry& sound : index.sounds)
        sounds.push_back(&sound);
    return sounds;
}

// A Pa4X resource set of one sample that no Sound plays, "Held", in slot 40 of RAM01.PCM.
inline testing::ResourceSetSpec heldSampleSet(bool compactSamples = false)
{
    testing::ResourceSetSpec spec;
    spec.resources.layout = testing::ResourceLayout::Pa4X;
    spec.compactSamples = compactSamples;
    testing::FixtureSample held;
    held.name = "Held";
    held.id = testing::fixtureId(0x51, 0x00, 1);
    held.audio.assign(40, 5);
    held.slot = 40;
    spec.resources.samples = {held};
    return spec;
}

} // namespace brovane::merge::test
