#include "app/synth_engine/mixer_strip.h"
#include "app/synth_model/factory_strip_presets.h"

#include <gtest/gtest.h>

#include <set>

namespace brovane::synth_model {
namespace {

using synth_engine::insertKindIndex;
using synth_engine::MixerStrip;

// A strip far from every default, so that a preset that leaves something out shows it.
MixerStrip busyStrip()
{
    MixerStrip strip;
    strip.applyJson({{"low", 9.0},
                     {"mid", -9.0},
                     {"midF", 5000.0},
                     {"high", 7.0},
                     {"cut", 300.0},
                     {"insert", "ring"},
                     {"amount", 0.9},
                     {"speed", 0.9},
                     {"insert2", "tape"},
                     {"amount2", 0.1},
                     {"speed2", 0.1},
                     {"insert3", "vowel"},
                     {"amount3", 0.7},
                     {"speed3", 0.7}});
    return strip;
}

TEST(FactoryStripPresets, EveryPresetReadsWholeAndReplacesTheStripWithoutAThirdInsert)
{
    std::set<std::string> names;
    for (const auto& preset : factoryStripPresets()) {
        SCOPED_TRACE(preset.name);
        EXPECT_TRUE(names.insert(preset.name).second) << "named twice";
        EXPECT_LE(preset.colour, 0xFFFFFFu);
        ASSERT_TRUE(preset.values.is_object());
        for (const char* kindKey : {"insert", "insert2"}) {
            if (preset.values.contains(kindKey)) {
                EXPECT_NE(insertKindIndex(preset.values[kindKey].get<std::string>()), 0) << "unknown kind";
            }
        }
        MixerStrip strip = busyStrip();
        ASSERT_NO_THROW(strip.applyJson(preset.values));
        EXPECT_EQ(strip.inserts[2].kind, "none");
        EXPECT_DOUBLE_EQ(strip.low, preset.values.value("low", 0.0));
        EXPECT_DOUBLE_EQ(strip.midF, preset.values.value("midF", 1000.0));
        EXPECT_DOUBLE_EQ(strip.cut, preset.values.value("cut", 0.0));
        EXPECT_EQ(strip.inserts[1].kind, preset.values.value("insert2", std::string("none")));
        EXPECT_DOUBLE_EQ(strip.inserts[1].speed, preset.values.value("speed2", 0.4));
    }
}

TEST(FactoryStripPresets, TheCleanPresetIsTheDefaultStripAndNamesAreFoundExactly)
{
    const auto* clean = findFactoryStripPreset("Pastër");
    ASSERT_NE(clean, nullptr);
    EXPECT_EQ(clean, &factoryStripPresets().front());
    MixerStrip strip = busyStrip();
    strip.applyJson(clean->values);
    EXPECT_TRUE(strip.isNeutral());
    EXPECT_FALSE(strip.hasInsert());
    EXPECT_DOUBLE_EQ(strip.midF, 1000.0);
    EXPECT_DOUBLE_EQ(strip.inserts[2].amount, 0.5);

    const auto* bass = findFactoryStripPreset("Bas i fortë");
    ASSERT_NE(bass, nullptr);
    strip.applyJson(bass->values);
    EXPECT_DOUBLE_EQ(strip.low, 4.0);
    EXPECT_DOUBLE_EQ(strip.mid, -2.0);
    EXPECT_DOUBLE_EQ(strip.midF, 400.0);
    EXPECT_EQ(strip.inserts[0].kind, "comp");
    EXPECT_EQ(strip.inserts[1].kind, "none");
    EXPECT_EQ(bass->colour, 0x3949ABu);

    EXPECT_EQ(findFactoryStripPreset("pastër"), nullptr);
    EXPECT_EQ(findFactoryStripPreset(""), nullptr);
}

} // namespace
} // namespace brovane::synth_model
