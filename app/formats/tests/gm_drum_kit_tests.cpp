#include "app/formats/gm_drum_kit.h"

#include <gtest/gtest.h>

namespace brovane::formats {
namespace {

TEST(GmDrumKit, NameRulesThenTheGivenKit)
{
    const struct {
        const char* name;
        int kit;
        int expected;
    } cases[] = {
        {"Brush Kit", 0, 40},  {"JAZZ Kit", 0, 32},   {"Orchestra", 0, 48}, {"SFX Kit", 0, 56},
        {"My 808", 0, 25},     {"Techno Kit", 0, 24}, {"Rock Kit", 0, 16},  {"Room Kit", 0, 8},
        {"Studio Kit", 16, 0}, {"Jazz Brush", 0, 40}, // the first rule in order wins, not the first word
        {"Unplugged", 0, 0},                          // "plug" is not "pop": no rule
        {"Rebrush", 0, 0},                            // rules match at the start of a word only
        {"Nameless", 25, 25},                         // a General MIDI kit is kept
        {"Nameless", 7, 0},                           // any other number is not a kit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gmDrumKitForName(c.name, c.kit), c.expected);
    }
}

} // namespace
} // namespace brovane::formats
