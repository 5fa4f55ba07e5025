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
    for (const Case& c :
         {Case{"Grand Piano 121-64-0", "Grand Piano 121-64-0.sf2"},
          Case{"a\\b/c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j.sf2"}, Case{"../x", ".._x.sf2"}, Case{"", "Brovane.sf2"}})
        EXPECT_EQ(soundFontFileName(c.in), c.out) << c.in;
}

} // namespace
} // namespace brovane::synth_model
