// The program's own library holds, under its bank, program and name, every library sound the base performances
// play, each with zones that reach the whole keyboard, and reads back through the library's own parser.
#include "app/synth_model/built_in_library.h"
#include "app/synth_model/factory_performances.h"
#include "app/synth_model/sound_font_bank.h"
#include "app/synth_model/synth_library.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace brovane::synth_model {
namespace {

TEST(BuiltInLibrary, HoldsEverySoundTheBaseSetNames)
{
    const auto bytes = buildBuiltInLibraryBytes();
    const auto bank = parseSoundFont(defaultLibraryName, bytes);
    std::set<std::string> named;
    for (const auto& performance : basePerformanceTable())
        for (const auto& sound : performance.sounds)
            if (sound.sound.starts_with("sf:"))
                named.insert(sound.sound);
    ASSERT_FALSE(named.empty());
    for (const std::string& sound : named) {
        SCOPED_TRACE(sound);
        const auto second = sound.find(':', 3);
        const auto third = sound.find(':', second + 1);
        const int bankNumber = std::stoi(sound.substr(3, second - 3));
        const int program = std::stoi(sound.substr(second + 1, third - second - 1));
        const SoundFontPreset* found = nullptr;
        for (const auto& preset : bank->presets())
            if (preset.bank == bankNumber && preset.program == program)
                found = &preset;
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->name, sound.substr(third + 1));
        std::set<int> keys;
        for (const auto& zone : found->zones)
            for (int key = zone.keyLow; key <= zone.keyHigh; ++key)
                keys.insert(key);
        EXPECT_EQ(keys.size(), 128U);
    }
}

} // namespace
} // namespace brovane::synth_model
