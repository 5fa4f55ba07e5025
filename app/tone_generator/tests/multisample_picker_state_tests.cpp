// The multisample picker's search and its rows' subtitles.
#include "app/tone_generator/multisample_picker_state.h"

#include <gtest/gtest.h>

namespace brovane::tone_generator {
namespace {

using synth_engine::SynthSound;

std::vector<SynthSound> library()
{
    return {
        {.library = "Vex Patches", .name = "Ney Solo", .programCode = 1, .program = 5},
        {.library = "Ballkan ËNJ", .name = "Piano", .programCode = 2, .program = 0},
        {.library = "USER", .name = "Zurna", .programCode = 121 * 128 + 2, .program = 5, .fromSet = true},
        {.library = "Korg", .name = "Çifteli", .programCode = 121 * 128, .program = 3, .isKorgFactory = true},
    };
}

TEST(MultisamplePickerState, SearchIgnoresCaseInNameAndLibrary)
{
    MultisamplePickerState state(library());
    const struct {
        const char* query;
        std::vector<std::size_t> rows;
    } cases[] = {
        {"", {0, 1, 2, 3}}, {"NEY", {0}}, // the name's letters in lower case
        {"patches", {0}},                 // the library label
        {"ënj", {1}},                     // a library label in capitals, Albanian letters included
        {"çIFT", {3}},                    // a name starting with a capital Ç
        {"o", {0, 1, 3}},                 // anywhere, in the order of the sounds
        {"tupan", {}},                    // nothing matches: the empty text
    };
    for (const auto& c : cases) {
        state.setQuery(c.query);
        EXPECT_EQ(state.visible(), c.rows) << c.query;
    }
    EXPECT_TRUE(MultisamplePickerState({}).visible().empty());
}

TEST(MultisamplePickerState, SubtitlesShowLibraryAndKey)
{
    const auto sounds = library();
    EXPECT_EQ(MultisamplePickerState::subtitle(sounds[0]), "Vex Patches · 1:5");
    EXPECT_EQ(MultisamplePickerState::subtitle(sounds[2]), "USER · 121-2-5");
    EXPECT_EQ(MultisamplePickerState::subtitle(sounds[3]), "Korg · 121-0-3");
}

} // namespace
} // namespace brovane::tone_generator
