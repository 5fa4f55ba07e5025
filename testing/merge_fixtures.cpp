#include "testing/merge_fixtures.h"

#include "testing/pa4x_set_fixture.h"

#include <cstdio>
#include <vector>

namespace brovane::testing {

std::string mergeFixtureStyleName(int bank, int slot)
{
    return "B" + std::to_string(bank + 1) + "S" + std::to_string(slot + 1);
}

void writeMergeFixtureSet(const std::filesystem::path& folder, int banks, int stylesPerBank, std::size_t styleDataSize)
{
    Pa4xSetBuilder builder;
    for (int bank = 0; bank < banks; ++bank) {
        std::vector<FixtureStyle> styles;
        for (int slot = 0; slot < stylesPerBank; ++slot) {
            FixtureStyle style;
            style.name = mergeFixtureStyleName(bank, slot);
            style.slot = static_cast<std::uint8_t>(slot);
            style.dataSize = styleDataSize;
            styles.push_back(style);
        }
        char name[32];
        std::snprintf(name, sizeof name, "USER%02d.STY", bank + 1);
        builder.styleBank(name, styles);
    }
    builder.file("SOUND/USER01.PCG", bytesOf("not a bank, carried along"));
    builder.writeTo(folder);
}

} // namespace brovane::testing
