#include "app/synth_model/sound_font_file_name.h"

#include <gtest/gtest.h>

namespace brovane::synth_model {
namespace {

TEST(SoundFontFileName, ReplacesWhatNoFileNameMayHoldAndNamesTheEmptyText)
{
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c : {Case{"Grand Piano 121-64-0", "Grand Piano 121-64-0.sf2"},
                          Case{"a\\b/c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j.sf2"}, Case{"../x", ".._x.sf2"},
                          Case{"", "Brovane.sf2"}, Case{"KBD My/Set", "KBD My_Set.sf2"}, Case{"   ", "Brovane.sf2"},
                          Case{"  Pad  ", "Pad.sf2"}, Case{"Kit\x01\x1f\n2", "Kit2.sf2"}, Case{"Pads...", "Pads.sf2"},
                          Case{"Pads. . ", "Pads.sf2"}, Case{"..", "Brovane.sf2"}, Case{"\x07", "Brovane.sf2"},
                          Case{"CON", "_CON.sf2"}, Case{"nul", "_nul.sf2"}, Case{"_", "_.sf2"}})
        EXPECT_EQ(soundFontFileName(c.in), c.out) << c.in;
    // A long name is cut between characters so that the whole file name stays within 255 bytes.
    const std::string longName =
        soundFontFileName(std::string(200, 'a') + std::string(40, '\0') + "ë" + std::string(100, 'b'));
    EXPECT_LE(longName.size(), 255u);
    EXPECT_TRUE(longName.ends_with(".sf2"));
    EXPECT_EQ(soundFontFileName(std::string(300, 'x')), std::string(251, 'x') + ".sf2");
}

} // namespace
} // namespace brovane::synth_model
