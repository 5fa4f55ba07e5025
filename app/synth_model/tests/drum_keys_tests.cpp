#include "app/synth_model/drum_keys.h"

#include <gtest/gtest.h>

namespace brovane::synth_model {
namespace {

TEST(DrumKeyFor, TheStoredKeyElseTheNoteItself)
{
    shell::AppSettings settings{std::filesystem::path("unused.json")};
    EXPECT_EQ(drumKeyFor(settings, 38), 38) << "nothing stored";
    settings.set("drumKeyMap", shell::Json{{"38", 40}, {"42", 0}});
    struct Case {
        int note, key;
    };
    for (const Case& k : std::vector<Case>{{38, 40}, {42, 0}, {36, 36}, {127, 127}})
        EXPECT_EQ(drumKeyFor(settings, k.note), k.key) << k.note;
}

} // namespace
} // namespace brovane::synth_model
