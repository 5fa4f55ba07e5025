// An open set's Sounds heard through the built-in synth's MIDI port once the set's index is published: its own
// samples at their pitch and the drum layer's level, and its General MIDI stand-in on the fallback port.
#include "app/devices/tests/audio_fakes.h"
#include "app/devices/virtual_outputs.h"
#include "app/merge/set_sound_index.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/published_sets.h"
#include "app/synth_model/set_sound_source.h"
#include "testing/set_sound_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brovane::devices {
namespace {

namespace bt = brovane::testing;

formats::SoundAddress addressOf(const merge::ResourceIndex& index, int bank)
{
    for (const auto& [address, sound] : index.userSoundsByAddress())
        if (sound->bank() == bank)
            return address;
    ADD_FAILURE() << "no sound in bank " << bank;
    return {};
}

struct PublishedSet {
    explicit PublishedSet(merge::ResourceIndexPtr index)
    {
        merge::publishSetSoundIndex(index);
        merge::publishKstSoundIndex(nullptr);
        auto services = synth_model::publishedSetServices();
        services.gmProgramForSoundName = [](const std::string& name) { return name == "Piano" ? 1 : 0; };
        synth_engine::installSynthEngineServices(std::move(services));
    }
    ~PublishedSet()
    {
        synth_engine::installSynthEngineServices({});
        merge::publishSetSoundIndex(nullptr);
        merge::publishKstSoundIndex(nullptr);
    }
};

TEST(SynthSetSounds, HeardThroughTheSynthPort)
{
    bt::SetFixture f{bt::sampleFixtureResources(bt::ResourceLayout::Pa4X),
                     {{"Piano", 9, 0, {bt::fixtureId(0x05, 0x31, 0x200)}}}};
    std::vector<std::vector<bt::Layer>> keys(128);
    keys[36] = {{127, bt::fixtureId(0x05, 0x31, 0x100), 0, 0, 0}}; // the Kick at 0 dB
    for (int k = 60; k < 80; ++k)
        keys[static_cast<std::size_t>(k)] = {{127, std::nullopt, 48, 0, 0, 0x00ABCD}};
    f.drumKits = {{0, bt::drumKitData(keys)}};
    const auto index = f.build();
    const PublishedSet published(index);
    // Nothing is published before: no set source at all.
    const auto sources = synth_engine::openSetSoundSources();
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_TRUE(sources[0]->isSetSource());

    auto fallback = std::make_unique<test::RecordingPort>();
    test::RecordingPort* gm = fallback.get();
    SynthMidiPort port(std::make_unique<synth_engine::SynthEngine>(sources, 48000), nullptr, std::move(fallback),
                       false);
    auto& engine = *port.access();
    const auto select = [&](int channel, const formats::SoundAddress& a) {
        const auto cc = static_cast<std::uint8_t>(0xB0 | channel);
        port.send({cc, 0, static_cast<std::uint8_t>(a.msb)});
        port.send({cc, 32, static_cast<std::uint8_t>(a.lsb)});
        port.send({static_cast<std::uint8_t>(0xC0 | channel), static_cast<std::uint8_t>(a.program)});
    };

    select(0, addressOf(*index, 9));
    EXPECT_EQ(gm->messages.back(), (MidiMessage{0xC0, 1})); // the General MIDI stand-in
    const std::size_t gmBefore = gm->messages.size();
    port.send({0x90, 70, 100});
    ASSERT_EQ(engine.voices.size(), 1u);
    // The shared sample (root key 57, 44100 Hz) at key 70.
    EXPECT_NEAR(engine.voices[0].step, std::pow(2.0, 13 / 12.0) * 44100 / 48000, 1e-9);
    EXPECT_EQ(gm->messages.size(), gmBefore); // the set played it: nothing for the fallback

    select(9, addressOf(*index, 11));
    EXPECT_EQ(gm->messages.back(), (MidiMessage{0xC9, 0}));
    port.send({0x99, 36, 127});
    ASSERT_EQ(engine.voices.size(), 2u);
    EXPECT_NEAR(engine.voices[1].zone->gain, std::pow(10.0, -0.3), 1e-9);
    EXPECT_NEAR(engine.voices[1].step, 44100.0 / 48000, 1e-9); // at its recorded pitch
    // A key of the shared placeholder sample: silent, counted nowhere.
    const int fallbackBefore = engine.fallbackNotes;
    port.send({0x99, 70, 127});
    EXPECT_EQ(engine.voices.size(), 2u);
    EXPECT_EQ(engine.fallbackNotes, fallbackBefore);
}

} // namespace
} // namespace brovane::devices
