#pragma once
// The sound viewer's test doubles: a factory of private synths over an engine that records what it is told
// (app/viewers/tests/support/recording_synths.cpp), and a small Drum Kit whose keys show every kind of layer.
#include "app/viewers/sound_viewer.h"

#include "app/viewers/tests/resource_index_support.h"
#include "testing/drum_kit_table.h"
#include "testing/korf_builder.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace brovane::testing {

using Messages = std::vector<devices::MidiMessage>;
using formats::ByteVector;
using viewers::ViewerSynth;
using viewers::ViewerSynthFactory;

// Every synth the viewer opens: the oscillator it was opened for, its messages and the edited data handed to it.
struct RecordingSynths {
    std::vector<int> opened;
    Messages messages;
    std::vector<std::shared_ptr<ByteVector>> edited;
    std::optional<std::string> failure;

    // Opens each synth over an engine that keeps the messages in `messages`, or throws `failure` where one is set.
    ViewerSynthFactory factory();
};

inline formats::SoundEntry drumKitEntry(const ByteVector& data)
{
    KorfBankBuilder bank(KorfBankBuilder::Form::Long);
    bank.add(KorfRecordFields{"Kit", 4, 11, 0, 0x10, 0}, 0x1005, data);
    return formats::listSoundEntries(formats::SharedBytes(bank.build()), "SOUND/USERDK.PCG").at(0);
}

// Layout 32, key 36 with three layers up to 40, 90 and 127: an empty factory layer, a set sample the set lacks and a
// factory sample (bank 2, number 118, -1.5 dB, tune +5, decay -3); key 38 with two layers; key 127 without any.
struct SyntheticKit {
    ByteVector data;
    formats::SoundEntry sound;
    formats::DrumKitLayout layout;

    SyntheticKit()
    {
        data = drumKitTable(32, 20, {{36, {40, 90, 127}}, {38, {64, 127}}, {127, {}}});
        const auto first = *formats::findDrumKitLayout(data);
        data[first.keys[36][1].idOffset + 7] = 0x2F;
        const auto& rom = first.keys[36][2];
        data[rom.recordOffset + 1] = 2;
        data[rom.recordOffset + 3] = 118;
        first.writeLayerValues(data, rom, {-1.5, 0, 5, 0, -3});
        first.writeLayerValues(data, first.keys[36][1], {0, 0, 0, 0, 0});
        sound = drumKitEntry(data);
        layout = *formats::findDrumKitLayout(sound.data);
    }
};

// The fixture samples with a Sound of two oscillators (Piano, Pad), one calling a multisample the set lacks, one
// calling none, and a Drum Kit whose key 36 plays the drum sample Kick.
inline merge::ResourceIndexPtr oscillatorSet()
{
    ResourceSetSpec spec;
    spec.resources = sampleFixtureResources(ResourceLayout::Pa4X);
    const auto& ms = spec.resources.multisamples;
    spec.sounds = {
        {"Duo", 9, 0, {ms[0].id, ms[1].id}}, {"Ghost", 9, 1, {fixtureId(0x05, 0x31, 0x999)}}, {"Bare", 9, 2, {}}};
    auto files = resourceSetFiles(spec);
    ByteVector kit = drumKitTable(20, 20, {});
    const auto layout = *formats::findDrumKitLayout(kit);
    const auto& kick = spec.resources.drumSamples[0].id;
    std::copy(kick.begin(), kick.end(), kit.begin() + static_cast<std::ptrdiff_t>(layout.keys[36][0].idOffset));
    KorfBankBuilder kits(KorfBankBuilder::Form::Long);
    kits.add(KorfRecordFields{"Kit", 4, 11, 0, 0x10, 0}, 0x1005, kit, true);
    files["SOUND/USERDK01.PCG"] = kits.build();
    return viewers::test::indexOfFiles(files);
}

inline const formats::SoundEntry& soundNamed(const merge::ResourceIndex& index, const std::string& name)
{
    for (const auto& s : index.sounds)
        if (s.name() == name)
            return s;
    throw std::runtime_error("no Sound " + name);
}

} // namespace brovane::testing
