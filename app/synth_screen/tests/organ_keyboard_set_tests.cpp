// Organ Keyboard Sets on the synth's parts: USER sounds of the set and factory sounds, three sounds and four, twelve
// Uppers and one, the levels sent to the port but not recorded, the button without sets, and the picker's filter.
#include "app/synth_screen/organ_keyboard_set.h"
#include "app/synth_screen/tests/synth_screen_fixture.h"

#include "testing/pa4x_resource_fixtures.h"

namespace brovane::synth_screen {
namespace {

using formats::SoundAddress;
using synth_model::OrganKeyboardSet;

struct OrganKeyboardSets : fixture::SynthScreenTest {
    // Two USER sounds, at the addresses the set gives them.
    merge::ResourceIndexPtr index = [] {
        // Built in a member initializer, so the index is ready when the constructor body reads its
        // addresses.
        merge::ResourceIndexBuilder builder;
        builder.addFile("BANK/USER01.PCG",
                        formats::SharedBytes(testing::pcgBank({{"Organ Mine", 9, 0, {}}, {"Bass Mine", 9, 1, {}}})));
        return builder.build();
    }();
    // In the order the index lists them: user[0] is "Organ Mine" and user[1] is "Bass Mine".
    std::vector<SoundAddress> user;

    OrganKeyboardSets()
    {
        for (const auto& [address, sound] : index->userSoundsByAddress())
            user.push_back(address);
    }

    // Fills the slots from the front and leaves the rest unset, so a short list stands for a set
    // with fewer sounds. The list must not be longer than set.sounds. The label given here becomes
    // the library name of the USER sounds.
    OrganKeyboardSet entry(std::string name, std::vector<SoundAddress> sounds)
    {
        OrganKeyboardSet set{"SET A · USER01.BKS/1", std::move(name), {}, index};
        for (std::size_t i = 0; i < sounds.size(); ++i)
            set.sounds[i] = sounds[i];
        return set;
    }
};

TEST_F(OrganKeyboardSets, FourSoundsGoOnUpper1To3AndTheLowerWithUpper1AndTheLowerOn)
{
    // The tests index user[0] and user[1], so stop here if the bank gave fewer.
    ASSERT_EQ(user.size(), 2u);
    auto& s = on();
    // The starting state differs from the expected result on purpose: one Upper in use, the Lower
    // selected, a sounding part 7, a low volume and a shifted octave. Each check below therefore
    // sees a real change.
    s.keyboard().setUppersInUse(1);
    s.setCurrentPart(lowerPart);
    s.partActions().setPartSound(7,
                                 std::make_shared<const synth_engine::SynthSound>(fixture::librarySound("Old", 0, 4)));
    s.window().play().parts[7].on = true;
    s.window().play().parts[0].vol = 20;
    s.window().play().parts[1].oct = 2;
    // Recording runs while the set is applied, so that the event check near the end can tell sent
    // messages from recorded ones.
    s.recording().toggleRecording();
    ASSERT_TRUE(s.window().play().recorder().isRecording());
    // Taken after the setup, whose own changes would otherwise be counted.
    const int before = s.window().revision();

    s.partActions().applyOrganKeyboardSet(
        entry("Jazz Organ", {user[0], SoundAddress{121, 0, 16}, user[1], SoundAddress{0, 0, 3}}));

    EXPECT_EQ(s.window().revision(), before + 2); // the silencing, then one change for all the rest
    EXPECT_EQ(s.window().play().uppersInUse, 3);
    EXPECT_TRUE(s.window().play().splitOn);
    EXPECT_EQ(s.currentPart(), 0);
    EXPECT_EQ(s.partActions().keyboardSetName(), "Jazz Organ");
    const auto sound = [&](int part) { return s.partSound(part); };
    // Stops the test before the pointers are dereferenced below.
    ASSERT_TRUE(sound(0) && sound(1) && sound(2) && sound(lowerPart));
    EXPECT_TRUE(sound(0)->fromSet);
    EXPECT_EQ(sound(0)->name, "Organ Mine");
    EXPECT_EQ(sound(0)->library, "SET A · USER01.BKS/1");
    EXPECT_FALSE(sound(1)->fromSet);
    EXPECT_TRUE(sound(2)->fromSet);
    EXPECT_FALSE(sound(lowerPart)->fromSet);
    // The factory address {0, 0, 3} arrives as programCode 0 and program 3.
    EXPECT_EQ(sound(lowerPart)->programCode, 0);
    EXPECT_EQ(sound(lowerPart)->program, 3);
    for (int k = 0; k < partCount; ++k) {
        SCOPED_TRACE(k);
        const auto& part = s.window().play().parts[static_cast<std::size_t>(k)];
        // Upper 2 and 3 get their sounds but stay off, and part 7, which was on, is switched off.
        EXPECT_EQ(part.on, k == 0 || k == lowerPart);
        EXPECT_EQ(part.sound.has_value(), k <= 2 || k == lowerPart);
        // The levels are reset on every part, also on those left without a sound: Upper 1 goes
        // from volume 20 to 110 and Upper 2 from octave 2 to 0.
        EXPECT_EQ(part.vol, 110);
        EXPECT_EQ(part.pan, 64);
        EXPECT_EQ(part.oct, 0);
        // Channel 10 skipped: the parts after Upper 9 play one channel further.
        const int channel = k <= 8 ? k : k + 1;
        // Controller 7 is volume and 10 is pan, with the zero-based channel in the low four bits
        // of the status byte. Part 8 sends on 0xB8 and part 9 on 0xBA, so 0xB9 is left out.
        EXPECT_NE(std::find(sent.begin(), sent.end(), std::vector<int>{0xB0 | channel, 7, 110}), sent.end());
        EXPECT_NE(std::find(sent.begin(), sent.end(), std::vector<int>{0xB0 | channel, 10, 64}), sent.end());
    }
    EXPECT_EQ(sound(7), nullptr);
    // Masking with 0xF0 drops the channel, so a volume or pan change on any channel would fail.
    // The second byte is looked at for control changes alone.
    for (const auto& event : s.window().play().recorder().events())
        EXPECT_FALSE((event.message[0] & 0xF0) == 0xB0 && (event.message[1] == 7 || event.message[1] == 10));
    // user[0] and user[1] are found in the index and count as USER sounds; the other two addresses
    // count as factory sounds.
    EXPECT_EQ(s.statusLine(), "Keyboard Set \"Jazz Organ\": 2 tinguj USER me samples e setit, 2 tinguj fabrike me "
                              "bibliotekën më të afërt. Ndize Upper 2 dhe 3 kur i do.");
}

TEST_F(OrganKeyboardSets, ThreeSoundsLeaveTheLowerEmptyAndTwelveUppersStayInUse)
{
    auto& s = make();
    s.keyboard().setUppersInUse(12);
    s.keyboard().setLowerSwitch(true);
    s.keyboard().setSplit(true);
    // Every part starts with a sound, so an empty part afterwards was cleared by applying the set.
    for (int k = 0; k < partCount; ++k)
        s.partActions().setPartSound(
            k, std::make_shared<const synth_engine::SynthSound>(fixture::librarySound("Old", 0, k)));
    // The index left out: every address is a factory sound.
    OrganKeyboardSet set = entry("Trio", {user[0], SoundAddress{121, 0, 16}, SoundAddress{121, 0, 17}});
    // Without an index even user[0] cannot be matched to a sample of the set, which is why the
    // status line counts 0 USER and 3 factory sounds.
    set.index = nullptr;
    s.partActions().applyOrganKeyboardSet(set);
    // The number of Uppers in use is raised to three when it is lower, as in the test above, but a
    // higher number is kept.
    EXPECT_EQ(s.window().play().uppersInUse, 12);
    // With no fourth sound there is nothing for the Lower to play, so the split set above is
    // turned off.
    EXPECT_FALSE(s.window().play().splitOn);
    EXPECT_TRUE(s.window().play().lowerOn); // the window's Lower switch keeps its state
    EXPECT_EQ(s.partSound(lowerPart), nullptr);
    // The part's own on flag is separate from the window's Lower switch and does go off.
    EXPECT_FALSE(s.window().play().parts[lowerPart].on);
    for (int k = 3; k < 12; ++k)
        EXPECT_EQ(s.partSound(k), nullptr) << k;
    EXPECT_FALSE(s.partSound(0)->fromSet);
    EXPECT_EQ(s.statusLine(), "Keyboard Set \"Trio\": 0 tinguj USER me samples e setit, 3 tinguj fabrike me "
                              "bibliotekën më të afërt. Ndize Upper 2 dhe 3 kur i do.");
}

TEST_F(OrganKeyboardSets, TheButtonWithoutSetsHintsAndOpensThePickerOverThem)
{
    std::vector<OrganKeyboardSet> offered;
    std::optional<OrganKeyboardSet> answer;
    int asked = 0;
    // Both functions capture by reference, so changing offered or answer later takes effect
    // without making the window again.
    services.organKeyboardSets = [&] { return offered; };
    services.pickOrganKeyboardSet = [&](const std::vector<OrganKeyboardSet>& sets) {
        ++asked;
        EXPECT_EQ(sets.size(), offered.size());
        return answer;
    };
    auto& s = make();
    s.partActions().pickOrganKeyboardSet();
    // With an empty list the picker is not asked at all; the status line gives the hint instead.
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(s.statusLine(), "Hap një set Pa4X ose Pa5X te Merge; Keyboard Set-et e tij dalin këtu.");

    offered = {entry("Solo", {user[0]})};
    s.partActions().pickOrganKeyboardSet(); // closed with none
    EXPECT_EQ(asked, 1);
    // A picker that returns nothing leaves the parts without a Keyboard Set name.
    EXPECT_FALSE(s.partActions().keyboardSetName());
    answer = offered[0];
    s.partActions().pickOrganKeyboardSet();
    EXPECT_EQ(s.partActions().keyboardSetName(), "Solo");
    EXPECT_TRUE(s.partSound(0)->fromSet);
}

TEST(OrganKeyboardSetFilter, MatchesNameOrLabelInAnyCaseAndABlankSearchShowsAll)
{
    // Each entry has its label first and its name second. Entry 0 and entry 2 share a word in the
    // name, entry 1 and entry 2 one in the label, so the results tell which field matched.
    const std::vector<OrganKeyboardSet> sets = {
        {"SET A · USER01.BKS/1", "Ballad", {}, nullptr},
        {"KST A · User 01", "Grand", {}, nullptr},
        {"KST B · User 02", "Ballad Two", {}, nullptr},
    };
    struct Case {
        std::string search;
        std::vector<std::size_t> shown;
    };
    // The filter returns positions in the list, in list order. Blanks around the search are
    // ignored: " kst a " finds "KST A · User 01" at 1 but not the "KST B" label at 2. A search
    // without a match gives an empty list, unlike a blank one.
    for (const Case& c : std::vector<Case>{{"   ", {0, 1, 2}},
                                           {"", {0, 1, 2}},
                                           {" kst a ", {1}},
                                           {"KsT", {1, 2}},
                                           {"BALLAD", {0, 2}},
                                           {"user01.bks/1", {0}},
                                           {"Piano", {}}})
        EXPECT_EQ(filterOrganKeyboardSets(sets, c.search), c.shown) << c.search;
}

} // namespace
} // namespace brovane::synth_screen
