#include "app/formats/gm_names.h"
#include "app/synth_model/gm_sound.h"

#include <gtest/gtest.h>

namespace brovane::synth_model {
namespace {

TEST(GmSoundFor, OverrideThenCatalogueThenDrumsThenUnchanged)
{
    shell::AppSettings settings{std::filesystem::path("unused.json")};
    settings.set("soundMap", shell::Json{{"121.0.1", "0.3.7"},
                                         {"121.13.0", "0.5.12"},
                                         {"121.13.1", "0.15552.4"},
                                         {"121.13.2", "3.15552.4"},
                                         {"8.0.1", "1.2"},
                                         {"8.0.2", "a.b.c"},
                                         {"8.0.3", "1.2.3.4"},
                                         {"8.0.4", "1.2.300"},
                                         {"8.0.5", " 1.2.3"},
                                         {"8.0.6", "0.99999.3"},
                                         {"8.0.7", "0..3"},
                                         {"120.0.9", "120.0.25"}});
    struct Case {
        const char* what;
        SoundAddress in, out;
    };
    const std::vector<Case> cases{
        {"the user's override wins", {121, 0, 1}, {0, 3, 7}},
        {"an override into a library bank below 128", {121, 13, 0}, {0, 5, 12}},
        {"an old override with a library bank number in the LSB place", {121, 13, 1}, {121, 64, 4}},
        {"a large middle part after another MSB: no override", {121, 13, 2}, {121, 13, 2}},
        {"a catalogue sound in its family's range keeps its program", {121, 0, 2}, {0, 0, 2}},
        {"an override of a drum kit", {120, 0, 9}, {120, 0, 25}},
        {"an unknown drum address becomes a kit", {127, 5, 40}, {120, 0, 40}},
        {"an unknown MSB 120 address keeps its program", {120, 3, 17}, {120, 0, 17}},
        {"an unknown melodic address stays", {8, 0, 9}, {8, 0, 9}},
        {"two parts: no override", {8, 0, 1}, {8, 0, 1}},
        {"not decimal: no override", {8, 0, 2}, {8, 0, 2}},
        {"four parts: no override", {8, 0, 3}, {8, 0, 3}},
        {"a program past 127: no override", {8, 0, 4}, {8, 0, 4}},
        {"a blank in front: no override", {8, 0, 5}, {8, 0, 5}},
        {"a bank past 14 bits: no override", {8, 0, 6}, {8, 0, 6}},
        {"an empty part: no override", {8, 0, 7}, {8, 0, 7}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(gmSoundFor(settings, k.in.msb, k.in.lsb, k.in.program), k.out) << k.what;
}

TEST(GmProgramForFactorySound, FamilyRangeNameRulesAndFallbacks)
{
    struct Case {
        const char* category;
        const char* name;
        int program;
        int expected;
    };
    const std::vector<Case> cases{
        // "electric piano" is tried before "piano".
        {"Factory/Electric Piano", "Some Keys", 1, 4},
        {"Factory/Electric Piano", "Some Keys", 6, 6},
        {"Factory/Strings & Vocal", "Ensemble Pad", 20, 89},
        {"Factory/Strings & Vocal", "Some Strings", 41, 41},
        {"Factory/Strings & Vocal", "Nothing Known", 20, 40},
        {"Factory/Piano", "Grand", 3, 3},
        // A name rule outside the GM categories.
        {"Factory/Piano", "Harpsichord", 30, 6},
        // "GM/" categories take no name rule; "ethnic" keeps its program.
        {"GM/XG/Piano", "Harpsichord", 30, 0},
        {"GM/XG/Ethnic", "Harpsichord", 30, 30},
        {"Factory/Ethnic", "Unnamed Thing", 3, 3},
        // The pad rule: a program among the pads stays, any other becomes 89.
        {"Factory/Synth Lead", "Warm Pad", 90, 90},
        {"Factory/Synth Lead", "Warm Pad", 5, 89},
        // No family: the program stays.
        {"Factory/Whatever", "Piano", 77, 77},
    };
    for (const Case& k : cases) {
        const formats::FactorySound sound{"Pa4X", k.category, k.name, 121, 0, k.program};
        EXPECT_EQ(gmProgramForFactorySound(sound), k.expected) << k.category << " " << k.name << " " << k.program;
    }
}

TEST(GmNames, DrumKitRulesAndPriorityRules)
{
    struct Kit {
        const char* name;
        int program;
        int expected;
    };
    for (const Kit& k : std::vector<Kit>{{"Brush Kit", 3, 40},
                                         {"Jazz Kit", 0, 32},
                                         {"Orchestra", 0, 48},
                                         {"SFX Kit", 0, 56},
                                         {"Effects", 16, 16},
                                         {"TR-808 Kit", 0, 25},
                                         {"Rapid Kit", 3, 0},
                                         {"Dance Kit", 0, 24},
                                         {"Rock Kit", 0, 16},
                                         {"Room Kit", 0, 8},
                                         {"Studio Kit", 40, 0},
                                         {"Mystery", 25, 25},
                                         {"Mystery", 7, 0}})
        EXPECT_EQ(formats::gmDrumKitForName(k.name, k.program), k.expected) << k.name;

    EXPECT_EQ(formats::gmPriorityProgram("E.Piano 1"), 4);
    EXPECT_EQ(formats::gmPriorityProgram("GRAND PIANO"), 0);
    EXPECT_EQ(formats::gmPriorityProgram("Soft Pad"), -1);
    EXPECT_EQ(formats::gmPriorityProgram("Alto Sax"), 65);
    EXPECT_EQ(formats::gmPriorityProgram("Qwzx"), std::nullopt);
}

} // namespace
} // namespace brovane::synth_model
