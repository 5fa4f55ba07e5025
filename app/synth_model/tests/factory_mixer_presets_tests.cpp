#include "app/synth_model/factory_mixer_presets.h"

#include "app/synth_engine/synth_effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace brovane::synth_model {
namespace {

using synth_engine::MasterBusSettings;
using synth_engine::SynthEffects;

// A preset value that the reader would clamp or replace would silently play something else than the table says.
TEST(FactoryMixerPresets, EveryBusPresetReadsBackAsWritten)
{
    std::set<std::string> names;
    for (const auto& preset : factoryBusPresets()) {
        SCOPED_TRACE(preset.name);
        EXPECT_TRUE(names.insert(preset.name).second);
        MasterBusSettings bus;
        bus.ceiling = -7; // a value no preset keeps: the read starts from the defaults
        ASSERT_NO_THROW(bus.applyJson(preset.values));
        const auto back = bus.toJson();
        for (const auto& [key, value] : preset.values.items()) {
            ASSERT_TRUE(back.contains(key)) << key;
            EXPECT_EQ(back[key], value) << key;
        }
        if (!preset.values.contains("ceiling")) {
            EXPECT_EQ(bus.ceiling, MasterBusSettings{}.ceiling);
        }
    }
    EXPECT_EQ(names.size(), 13u);
    ASSERT_NE(findFactoryBusPreset("Pa përpunim"), nullptr);
    EXPECT_TRUE(findFactoryBusPreset("Pa përpunim")->values.empty());
    EXPECT_EQ(findFactoryBusPreset("pa përpunim"), nullptr);
}

TEST(FactoryMixerPresets, EveryEffectsPresetIsPartialAndReadsBackAsWritten)
{
    std::set<std::string> names;
    const auto& sync = synth_engine::delaySyncTable();
    for (const auto& preset : factoryEffectsPresets()) {
        SCOPED_TRACE(preset.name);
        EXPECT_TRUE(names.insert(preset.name).second);
        EXPECT_LE(preset.colour, 0xFFFFFFu);
        const std::string note = preset.values.at("sync");
        EXPECT_TRUE(std::any_of(sync.begin(), sync.end(), [&](const auto& s) { return s.first == note; }));
        // A synced delay follows the tempo, so it carries no free time.
        EXPECT_EQ(preset.values.contains("delay"), note == "off");
        for (const char* kept : {"dlow", "dhigh", "bpm", "rate", "depth", "bus"})
            EXPECT_FALSE(preset.values.contains(kept)) << kept;

        SynthEffects fx;
        auto map = fx.toJson();
        for (const auto& [key, value] : preset.values.items())
            map[key] = value;
        ASSERT_NO_THROW(fx.applyJson(map));
        const auto back = fx.toJson();
        for (const auto& [key, value] : preset.values.items())
            EXPECT_EQ(back[key], value) << key;
    }
    EXPECT_EQ(names.size(), 14u);
    ASSERT_NE(findFactoryEffectsPreset("Katedrale"), nullptr);
    EXPECT_EQ(findFactoryEffectsPreset("Katedrale")->colour, 0x5E35B1u);
    EXPECT_EQ(findFactoryEffectsPreset("Nuk ekziston"), nullptr);
}

} // namespace
} // namespace brovane::synth_model
