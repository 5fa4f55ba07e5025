/*
 * Builds small sound banks from fixtures, lists them with listSoundEntries and checks what is
 * derived from the entries: decoded data, addresses, drum kit flags, the lines telling who uses a
 * sound, and labels. The bank number and the path handed to the listing decide together how an
 * entry is classed. Labels are checked with a small translator built in the test.
 */
#include "app/formats/pcg_sounds.h"

#include "app/formats/korf_container.h"
#include "testing/pa4x_resource_fixtures.h"

#include <gtest/gtest.h>

#include <map>

namespace brovane::formats {
namespace {

TEST(PcgSounds, ListsSoundsWithDecodedDataAndRoundTripsTheBank)
{
    const std::vector<testing::FixtureSound> fixtures{
        {"Grand", 9, 0, {testing::fixtureId(0x05, 0x31, 0x200), testing::fixtureId(0x05, 0x31, 0x201)}},
        {"Kit", 11, 3, {testing::fixtureId(0x05, 0x31, 0x100)}},
    };
    const ByteVector bytes = testing::pcgBank(fixtures);
    const auto sounds = listSoundEntries(SharedBytes(bytes), "SOUND/USER01.PCG");
    ASSERT_EQ(sounds.size(), 2u);
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        EXPECT_EQ(sounds[i].name(), fixtures[i].name);
        EXPECT_EQ(sounds[i].data, testing::soundData(fixtures[i]));
        EXPECT_TRUE(isCompressedKorfEntry(sounds[i].entry));
    }
    // Bank 11 with program 3 gives 120,64,3, while UsageLinesAndLabels relies on bank 10 with
    // program 7 giving 121,65,7.
    EXPECT_EQ(userSoundAddress(sounds[1]), (SoundAddress{120, 64, 3}));
    // Reading the container and encoding it unchanged must give back the same bytes.
    EXPECT_EQ(readKorfContainer(SharedBytes(bytes)).encode(), bytes);
}

TEST(PcgSounds, DrumKitTests)
{
    struct Case {
        std::uint8_t bank;
        const char* path;
        bool userDrumKit;
        bool drumKit;
    };
    // Bank 9 counts as a drum kit under the userdk02.pcg path but not under an empty one; bank 11
    // is a user kit, and bank 20 is a kit without being a user one.
    for (const auto& c : {Case{11, "SOUND/USER01.PCG", true, true}, Case{9, "SOUND/userdk02.pcg", true, true},
                          Case{20, "SOUND/USER01.PCG", false, true}, Case{9, "", false, false},
                          Case{14, "SOUND/USER05.PCG", false, false}}) {
        const ByteVector bytes = testing::pcgBank({{"S", c.bank, 0, {}}});
        const SoundEntry sound = listSoundEntries(SharedBytes(bytes), c.path).at(0);
        EXPECT_EQ(sound.isUserDrumKit(), c.userDrumKit) << int(c.bank) << c.path;
        EXPECT_EQ(sound.isDrumKit(), c.drumKit) << int(c.bank) << c.path;
    }
}

TEST(PcgSounds, UsageLinesAndLabels)
{
    const auto sound = listSoundEntries(SharedBytes(testing::pcgBank({{"Grand", 10, 7, {}}})), "").at(0);
    const std::vector<SoundUser> users{{"Stil: Pop", {{121, 65, 7}}},
                                       {"Pad: Hit", {{121, 65, 6}}},
                                       {"Keyboard Set: Live", {{121, 0, 0}, {121, 65, 7}}}};
    // Pad: Hit differs only in the program, 6 against 7, and drops out. Keyboard Set: Live matches
    // by its second address, and the users keep their order.
    EXPECT_EQ(usageLines(sound, users), (std::vector<std::string>{"Stil: Pop", "Keyboard Set: Live"}));
    const auto outside = listSoundEntries(SharedBytes(testing::pcgBank({{"X", 14, 7, {}}})), "").at(0);
    EXPECT_TRUE(usageLines(outside, users).empty());

    const auto user = [](const SoundAddress& a) -> std::optional<std::string> {
        return a == SoundAddress{121, 65, 7} ? std::optional<std::string>("Grand") : std::nullopt;
    };
    // A one-language table: the source text is looked up as it stands, then its parameters are filled in.
    const auto tableOf = [](std::map<std::string, std::string, std::less<>> table) -> LabelTranslator {
        // The table is captured by value, so the translator outlives the call that made it. Each
        // parameter replaces its first {key} only; the 2 covers the braces.
        return [table](std::string_view source, const std::vector<std::pair<std::string, std::string>>& params) {
            const auto found = table.find(source);
            std::string text = found == table.end() ? std::string(source) : found->second;
            for (const auto& [key, value] : params)
                if (const auto at = text.find("{" + key + "}"); at != std::string::npos)
                    text.replace(at, key.size() + 2, value);
            return text;
        };
    };
    const LabelTranslator albanian = tableOf({});
    const LabelTranslator english = tableOf({{"Fabrikë: {n}", "Factory: {n}"}, {"Fabrikë {a}", "Factory {a}"}});
    struct Case {
        std::optional<SoundAddress> address;
        std::string albanian;
        std::string english;
    };
    // The user lookup supplies its name without a prefix, a factory address without a name shows
    // its three numbers, and no address gives a dash.
    const std::vector<Case> cases{
        {std::nullopt, "—", "—"},
        {SoundAddress{121, 65, 7}, "Grand", "Grand"},
        {SoundAddress{121, 0, 0}, "Fabrikë: Acoustic Grand Piano", "Factory: Acoustic Grand Piano"},
        {SoundAddress{0, 3, 9}, "Fabrikë 0,3,9", "Factory 0,3,9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.albanian);
        EXPECT_EQ(soundLabel(c.address, user, "Pa4X", albanian), c.albanian);
        EXPECT_EQ(soundLabel(c.address, user, "Pa5X", english), c.english);
    }
}

} // namespace
} // namespace brovane::formats
