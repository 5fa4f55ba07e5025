#include "app/synth_model/gm_sound.h"

#include <gtest/gtest.h>

namespace brovane::synth_model {
namespace {

TEST(GmSoundFor, OverrideThenCatalogueThenDrumsThenUnchanged)
{
    shell::AppSettings settings{std::filesystem::path("unused.json")};
    settings.set("soundMap", shell::Json{{"121.0.1", "0.3.7"},
                                         {"8.0.1", "1.2"},
                                         {"8.0.2", "a.b.c"},
                                         {"8.0.3", "1.2.3.4"},
                                         {"8.0.4", "1.2.300"},
                                         {"8.0.5", " 1.2.3"},
                                         {"120.0.9", "120.0.25"}});
    struct Case {
        const char* what;
        SoundAddress in, out;
    };
    const std::vector<Case> cases{
        {"the user's override wins", {121, 0, 1}, {0, 3, 7}},
        {"a catalogue sound plays its General MIDI program", {121, 0, 2}, {0, 0, 2}},
        {"an override of a drum kit", {120, 0, 9}, {120, 0, 25}},
        {"an unknown drum address becomes a kit", {127, 5, 40}, {120, 0, 40}},
        {"an unknown MSB 120 address keeps its program", {120, 3, 17}, {120, 0, 17}},
        {"an unknown melodic address stays", {8, 0, 9}, {8, 0, 9}},
        {"two parts: no override", {8, 0, 1}, {8, 0, 1}},
        {"not decimal: no override", {8, 0, 2}, {8, 0, 2}},
        {"four parts: no override", {8, 0, 3}, {8, 0, 3}},
        {"past 127: no override", {8, 0, 4}, {8, 0, 4}},
        {"a blank in front: no override", {8, 0, 5}, {8, 0, 5}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(gmSoundFor(settings, k.in.msb, k.in.lsb, k.in.program), k.out) << k.what;
}

} // namespace
} // namespace brovane::synth_model
