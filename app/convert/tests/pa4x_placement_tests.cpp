// Which Pa4X bank each style, pad and keyboard set of a Pa5X set takes, and which of them pass when the set's USER
// Sounds and samples do not all fit a Pa4X.
#include "app/convert/pa4x_placement.h"
#include "app/shell/user_error.h"

#include "app/formats/korg_format_exception.h"
#include "testing/kst_placement_fixtures.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/scratch_folder.h"
#include "testing/sound_usage_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::convert {
namespace {

namespace bt = brovane::testing;
using formats::KstDocument;
using formats::SoundAddress;

// Builds a set whose styles call no Sounds, so bank space alone decides the placement. The running
// number goes into both name and path: the bank maps are keyed by path, and the numbers in the
// names show which styles were left out. With from = 0 and count = 700 the styles are S0 to S699.
KstDocument styleFolder(const std::string& folder, int count, int from = 0)
{
    KstDocument kst;
    for (int i = from; i < from + count; ++i)
        kst.styles.push_back(
            bt::soundCallingStyle("S" + std::to_string(i), "STYLE/" + folder + "/" + std::to_string(i) + " S.stg", {}));
    return kst;
}

// Collapses a path-to-bank map to the distinct bank files, so the size of the result is the number
// of banks in use, however many elements share one.
std::set<std::string> bankFiles(const std::map<std::string, std::string>& banks)
{
    std::set<std::string> files;
    for (const auto& [path, file] : banks)
        files.insert(file);
    return files;
}

// Compares the start alone, so a test can ask whether the capacity summary was given at all
// without repeating the figures that follow it.
bool anyMessageStartsWith(const Pa4xPlacement& placement, const std::string& start)
{
    return std::any_of(placement.messages.begin(), placement.messages.end(),
                       [&](const std::string& m) { return m.starts_with(start); });
}

TEST(Pa4xPlacement, SevenHundredStylesOfOneFolderFillThirteenBanks)
{
    const KstDocument kst = styleFolder("Big", 700);
    const auto index = merge::ResourceIndex::empty();
    const Pa4xPlacement placement = planPa4xPlacement(kst, *index, false, false);
    // 624 styles in 13 banks make 48 to a bank. Numbering starts at 0, so S623 is the last one
    // placed and S624 the first without a bank; it must be absent from the map rather than mapped
    // to an empty name.
    EXPECT_EQ(placement.styleBanks.size(), 624u);
    EXPECT_EQ(bankFiles(placement.styleBanks).size(), 13u);
    EXPECT_EQ(placement.styleBanks.at("STYLE/Big/0 S.stg"), "FAVORITE01.STY");
    EXPECT_EQ(placement.styleBanks.at("STYLE/Big/623 S.stg"), "USER03.STY");
    EXPECT_FALSE(placement.styleBanks.contains("STYLE/Big/624 S.stg"));
    // Bank numbers do not follow the filling order: USER03 is filled last here, yet its number 19
    // is below the 20 of FAVORITE01, which is filled first.
    EXPECT_EQ(placement.bankNumbers.at("USER03.STY"), 19);
    // An unset usedSounds means that the Sounds were not narrowed. Running out of banks does not
    // narrow them, so the capacity summary stays away too.
    EXPECT_FALSE(placement.usedSounds);
    EXPECT_FALSE(anyMessageStartsWith(placement, "Seti Pa5X ka "));
    // Stops the test here if there are no messages, because front() and back() on an empty vector
    // are undefined.
    ASSERT_FALSE(placement.messages.empty());
    EXPECT_EQ(placement.messages.front(), "Banka e stileve: \"Big\" → FAVORITE01");
    // 700 - 624 = 76 are counted, but the names stop after twenty, S624 to S643. The four dots are
    // the three that mark a shortened list and the full stop that ends the sentence.
    EXPECT_EQ(placement.messages.back(), "76 elementë s'u nxunë te bankat e Pa4X: S624, S625, S626, S627, S628, "
                                         "S629, S630, S631, S632, S633, S634, S635, S636, S637, S638, S639, S640, "
                                         "S641, S642, S643....");
}

TEST(Pa4xPlacement, UnplacedNamesAreListedUpToTwenty)
{
    struct Case {
        int styles;
        std::string last;
    };
    // Overflows of 25, 20 and 1 sit on both sides of the twenty-name limit. At exactly 20 the list
    // is complete and ends with a single full stop; at 25 the count still tells the full number
    // while the list is cut.
    const std::vector<Case> cases = {
        {624 + 25, "25 elementë s'u nxunë te bankat e Pa4X: S624, S625, S626, S627, S628, S629, S630, S631, S632, "
                   "S633, S634, S635, S636, S637, S638, S639, S640, S641, S642, S643...."},
        {624 + 20, "20 elementë s'u nxunë te bankat e Pa4X: S624, S625, S626, S627, S628, S629, S630, S631, S632, "
                   "S633, S634, S635, S636, S637, S638, S639, S640, S641, S642, S643."},
        {624 + 1, "1 elementë s'u nxunë te bankat e Pa4X: S624."},
    };
    const auto index = merge::ResourceIndex::empty();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.styles);
        const Pa4xPlacement placement = planPa4xPlacement(styleFolder("Big", c.styles), *index, false, false);
        EXPECT_EQ(placement.messages.back(), c.last);
    }
    // With 624 styles nothing is left over: there is one note for each of the 13 banks and no
    // closing message about unplaced elements.
    const Pa4xPlacement all = planPa4xPlacement(styleFolder("Big", 624), *index, false, false);
    EXPECT_EQ(all.messages.size(), 13u); // the bank notes only
}

TEST(Pa4xPlacement, StandardFoldersKeepTheirBanks)
{
    KstDocument kst = styleFolder("User 02", 1);
    // A numbered standard folder is recognised whatever its case and with or without the space, so
    // "favorite4" belongs to FAVORITE04. "Ballads" names no standard bank and has to take a free
    // one.
    for (const char* folder : {"Favorite 3", "Ballads", "favorite4"})
        kst.styles.push_back(bt::soundCallingStyle(folder, std::string("STYLE/") + folder + "/1 x.stg", {}));
    // The third field holds the error met while reading the pad. A pad that carries one gets no
    // bank, and its folder "User 05" must not claim one either.
    kst.padFiles = {{"P", "PAD/Favorite 3/P.pdc", std::nullopt},
                    {"Q", "PAD/User 02/Q.pdc", std::nullopt},
                    {"Broken", "PAD/User 05/B.pdc", std::string("KorgFormatException: x")}};
    kst.keyboardSetFiles = {{"K", "KEYBOARDSET/My Sets/1 K.ksc", std::nullopt}};
    const auto index = merge::ResourceIndex::empty();

    const Pa4xPlacement placement = planPa4xPlacement(kst, *index, false, false);
    EXPECT_EQ(placement.styleBanks.at("STYLE/User 02/0 S.stg"), "USER02.STY");
    EXPECT_EQ(placement.styleBanks.at("STYLE/Favorite 3/1 x.stg"), "FAVORITE03.STY");
    EXPECT_EQ(placement.styleBanks.at("STYLE/favorite4/1 x.stg"), "FAVORITE04.STY");
    EXPECT_EQ(placement.styleBanks.at("STYLE/Ballads/1 x.stg"), "FAVORITE01.STY");
    // "Favorite 3" means nothing for pads, so this folder takes the first pad bank, while "User
    // 02" keeps its own number. The same folder name can therefore lead to differently numbered
    // banks for styles and pads.
    EXPECT_EQ(placement.padBanks.at("PAD/Favorite 3/P.pdc"), "USER01.PAD");
    EXPECT_EQ(placement.padBanks.at("PAD/User 02/Q.pdc"), "USER02.PAD");
    EXPECT_FALSE(placement.padBanks.contains("PAD/User 05/B.pdc"));
    EXPECT_EQ(placement.keyboardSetBanks.at("KEYBOARDSET/My Sets/1 K.ksc"), "USER01.PRF");
    // Comparing the whole map also proves that banks without content get no number. Numbers repeat
    // between kinds, 20 being both FAVORITE01.STY and USER01.PAD, so a number identifies a bank
    // only together with the file's extension.
    EXPECT_EQ(placement.bankNumbers, (std::map<std::string, int>{{"FAVORITE01.STY", 20},
                                                                 {"FAVORITE03.STY", 22},
                                                                 {"FAVORITE04.STY", 23},
                                                                 {"USER02.STY", 18},
                                                                 {"USER01.PAD", 20},
                                                                 {"USER02.PAD", 21},
                                                                 {"USER01.PRF", 11}}));

    // Folder names kept for styles and keyboard sets, never for pads.
    const Pa4xPlacement kept = planPa4xPlacement(kst, *index, true, false);
    EXPECT_EQ(kept.styleBanks.at("STYLE/Ballads/1 x.stg"), "Ballads.STY");
    EXPECT_EQ(kept.keyboardSetBanks.at("KEYBOARDSET/My Sets/1 K.ksc"), "My Sets.PRF");
    EXPECT_EQ(kept.padBanks.at("PAD/Favorite 3/P.pdc"), "USER01.PAD");
    // The keys of bankNumbers are in upper case, while the bank name given to the element keeps
    // the folder's spelling. A lookup by "My Sets.PRF" would find nothing.
    EXPECT_EQ(kept.bankNumbers.at("MY SETS.PRF"), 11);
}

// A small Pa5X set on disk: three USER Sounds A, B, C (bank 9, programs 0..2), A playing two samples, B and C one
// each; pads and keyboard sets beside them.
class SmallSet : public ::testing::Test {
  protected:
    // Writes the Sounds and samples before the index is read, since the index describes the folder
    // as it is at that moment. Pads and keyboard sets can be written later, because planning opens
    // them from disk through the set's path. A failed ASSERT here keeps GoogleTest from running
    // the test body, which relies on the three Sounds.
    void SetUp() override
    {
        bt::writeTree(root(), bt::smallUserSoundSet({{0, 1}, {2}, {3}}));
        index = merge::readResourceIndexOfFolder(root());
        ASSERT_EQ(index->sounds.size(), 3u);
    }

    std::filesystem::path root() const { return scratch.path() / "Set.KST"; }

    void writeFile(const std::string& relative, const formats::ByteVector& bytes) const
    {
        bt::writeTree(root(), {{relative, bytes}});
    }

    bt::ScratchFolder scratch;
    merge::ResourceIndexPtr index;
    // The numbers are bank MSB, bank LSB and program. 121/64 is the USER bank that keepsSound()
    // calls 9, so c is bank 9, program 2. The factory address matches no Sound of the set.
    const SoundAddress a{121, 64, 0}, b{121, 64, 1}, c{121, 64, 2}, factory{0, 0, 5};
};

TEST_F(SmallSet, OneBankOnlyAdmitsEveryElementThatFitsAndSumsUp)
{
    KstDocument kst;
    kst.path = root();
    kst.styles = {bt::soundCallingStyle("One", "STYLE/Pop/1 One.stg", {a}),
                  bt::soundCallingStyle("Two", "STYLE/Pop/2 Two.stg", {a, b})};
    writeFile("PAD/P/Factory.pdc", bt::kstPadArchive(bt::soundSelectMidi(factory)));
    writeFile("PAD/P/UsesC.pdc", bt::kstPadArchive(bt::soundSelectMidi(c)));
    // The program number is that of C, but without the LSB the bank is not known, so the call must
    // not be taken for a call of C.
    writeFile("PAD/P/NoLsb.pdc", bt::kstPadArchive(bt::soundSelectMidi(121, std::nullopt, 2)));
    // Parts without a Sound call stand between and after the calling ones and must not end the
    // search: A is called after such a gap.
    writeFile("KEYBOARDSET/K/1 Set.ksc",
              bt::kstKeyboardSetWithParts({bt::soundSelectMidi(c), std::nullopt, bt::soundSelectMidi(a), {}}));
    kst.padFiles = {
        {"Factory", "PAD/P/Factory.pdc", {}}, {"UsesC", "PAD/P/UsesC.pdc", {}}, {"NoLsb", "PAD/P/NoLsb.pdc", {}}};
    kst.keyboardSetFiles = {{"Set", "KEYBOARDSET/K/1 Set.ksc", {}}};

    // The set fits, so without the last argument nothing is narrowed: the optional lists stay
    // unset, which means keep everything, while the sample ids are still reported.
    const Pa4xPlacement everything = planPa4xPlacement(kst, *index, false, false);
    EXPECT_FALSE(everything.usedSounds);
    EXPECT_FALSE(everything.keepMultisamples);
    EXPECT_EQ(everything.usedSampleIds.size(), 4u);
    EXPECT_FALSE(anyMessageStartsWith(everything, "Seti Pa5X ka "));

    // The last argument asks for narrowing to what the elements call, even though the set would
    // fit whole.
    const Pa4xPlacement placement = planPa4xPlacement(kst, *index, false, true);
    ASSERT_TRUE(placement.usedSounds);
    std::vector<std::string> names;
    for (const auto& sound : *placement.usedSounds)
        names.push_back(sound.name());
    // The second style adds only B; the factory pad and the pad without LSB need nothing; the keyboard set nothing new.
    EXPECT_EQ(names, (std::vector<std::string>{"Sound0", "Sound1", "Sound2"}));
    EXPECT_TRUE(placement.keepsSound(9, 2));
    EXPECT_FALSE(placement.keepsSound(9, 3));
    EXPECT_EQ(placement.keepMultisamples->size(), 3u);
    // The list is set but empty, which means keep no drum samples. An unset list would mean keep
    // them all.
    EXPECT_TRUE(placement.keepDrumSamples->empty());
    EXPECT_EQ(placement.usedSampleIds.size(), 4u);
    EXPECT_EQ(placement.styleBanks.size(), 2u);
    EXPECT_EQ(placement.padBanks.size(), 3u);
    EXPECT_EQ(placement.keyboardSetBanks.size(), 1u);
    // Nothing was turned away, so the summary itself is the last message. The samples add up to
    // 7000 bytes, which shows as 0 MB.
    EXPECT_EQ(placement.messages.back(),
              "Seti Pa5X ka 0 MB samples dhe 3 Sounds; Pa4X mban 1536 MB dhe 1152 Sounds. Kaluan 2 stile, 3 Pads, "
              "1 Keyboard Sets, 3 Sounds dhe 0 MB samples. Për të zgjedhur vetë çfarë kalon, përdor tabelën e "
              "dosjeve (edhe ndarjen në 2 ose 3 sete), \"Konverto vetëm një stil\" ose Merge.");
    // Sample 0 has 2000 bytes, sample 1 has 1000, and samples 2 and 3 have 2000 each. Style Two
    // calls A again, yet A's samples count once because the ids form a set.
    EXPECT_EQ(pa4xSampleBytes(*index, placement.usedSampleIds), 2000 + 1000 + 2000 + 2000);
}

TEST_F(SmallSet, UnreadableArchivesDuringAdmission)
{
    writeFile("PAD/P/Broken.pdc", {1, 2, 3});
    writeFile("KEYBOARDSET/K/1 Broken.ksc", {1, 2, 3});
    KstDocument kst;
    kst.path = root();
    kst.padFiles = {{"Broken", "PAD/P/Broken.pdc", {}}, {"Outside", "../../Outside.pdc", {}}};
    // A pad whose Sound cannot be read needs none and passes.
    const Pa4xPlacement placement = planPa4xPlacement(kst, *index, false, true);
    // Neither pad stops the planning: one has unreadable content, the other a path that climbs out
    // of the set's folder. Both get a bank and add no Sounds, so usedSounds is set but empty.
    EXPECT_EQ(placement.padBanks.size(), 2u);
    EXPECT_TRUE(placement.usedSounds->empty());

    // A keyboard set is treated more strictly than a pad: unreadable content ends the planning
    // with an exception.
    kst.keyboardSetFiles = {{"Broken", "KEYBOARDSET/K/1 Broken.ksc", {}}};
    EXPECT_THROW(planPa4xPlacement(kst, *index, false, true), formats::KorgFormatException);
    // Replaces the list instead of adding to it, as the broken keyboard set would otherwise throw
    // first. An absolute path is reported as a user error, not as a format error.
    kst.keyboardSetFiles = {{"Outside", "/etc/hostname", {}}};
    EXPECT_THROW(planPa4xPlacement(kst, *index, false, true), shell::UserError);
}

TEST(Pa4xPlacementCapacity, ExactlyFourteenThousandSamplesPass)
{
    // 701 Sounds of 20 samples each: the first 700 fill 14000 samples exactly, the 701st refuses its style.
    bt::ScratchFolder scratch;
    bt::writeTree(scratch.path(), bt::largeResourceSet({701, 20, 0, 2}));
    const auto index = merge::readResourceIndexOfFolder(scratch.path());
    ASSERT_EQ(index->samples.size(), 14020u);

    KstDocument kst;
    // Style i calls Sounds 2i and 2i + 1, so 350 styles call Sounds 0 to 699 once each. At 40
    // samples a style that is 350 × 40 = 14000, with no room left.
    for (int i = 0; i < 350; ++i)
        kst.styles.push_back(
            bt::soundCallingStyle("S" + std::to_string(i), "STYLE/Big/" + std::to_string(i) + " S.stg",
                                  {bt::largeSetSoundAddress(2 * i), bt::largeSetSoundAddress(2 * i + 1)}));
    // Sound 700 would raise the total to 14020, so this style is refused as a whole. The style
    // after it calls Sound 0, which is already admitted and costs nothing, so a refusal must not
    // end the admission.
    kst.styles.push_back(bt::soundCallingStyle("Last", "STYLE/Big/999 Last.stg", {bt::largeSetSoundAddress(700)}));
    kst.styles.push_back(bt::soundCallingStyle("Again", "STYLE/Big/1000 Again.stg", {bt::largeSetSoundAddress(0)}));
    // A style's pad that the writer took into its work folder counts like any pad: its Sound would pass 14000
    // samples, so it is refused. A pad of the set named by an absolute path is still not read from there.
    const bt::ScratchFolder work;
    const std::filesystem::path stylePad = work.path() / "PAD" / "Style Pads" / "0000.pdc";
    const std::filesystem::path elsewhere = work.path() / "Elsewhere.pdc";
    const formats::ByteVector padCallingTheLastSound =
        bt::kstPadArchive(bt::soundSelectMidi(bt::largeSetSoundAddress(700)));
    bt::writeTree(work.path(),
                  {{"PAD/Style Pads/0000.pdc", padCallingTheLastSound}, {"Elsewhere.pdc", padCallingTheLastSound}});
    // Both files hold the same bytes, so the outcome depends on the last field alone. Where it is
    // true, the absolute path is read and the call of Sound 700 counts; where it is false, the pad
    // is not read, needs no Sound and passes.
    kst.padFiles = {{"Style Pad", stylePad.string(), std::nullopt, true},
                    {"Elsewhere", elsewhere.string(), std::nullopt, false}};

    // Narrowing is not asked for here; it starts by itself because the set holds more samples than
    // the limit.
    const Pa4xPlacement placement = planPa4xPlacement(kst, *index, false, false);
    ASSERT_TRUE(placement.usedSounds);
    EXPECT_EQ(placement.usedSampleIds.size(), 14000u);
    EXPECT_EQ(placement.usedSounds->size(), 700u);
    EXPECT_EQ(placement.styleBanks.size(), 351u);
    EXPECT_FALSE(placement.styleBanks.contains("STYLE/Big/999 Last.stg"));
    EXPECT_TRUE(placement.styleBanks.contains("STYLE/Big/1000 Again.stg"));
    EXPECT_FALSE(placement.padBanks.contains(stylePad.string()));
    EXPECT_TRUE(placement.padBanks.contains(elsewhere.string()));
    // Refused elements of different kinds share one message, with styles named before pads.
    EXPECT_EQ(placement.messages.back(), "2 elementë s'u nxunë: Last, Style Pad.");
    // 701 Sounds and 0 MB are both within the limits named in this message, so the number of
    // samples alone caused the narrowing. The one pad that passed is Elsewhere.
    EXPECT_TRUE(anyMessageStartsWith(placement, "Seti Pa5X ka 0 MB samples dhe 701 Sounds; Pa4X mban 1536 MB dhe "
                                                "1152 Sounds. Kaluan 351 stile, 1 Pads, 0 Keyboard Sets, 700 Sounds"));
}

// Each limit of a Pa4X at its edge: a set that fills it exactly passes whole; with one unit more, styles are taken in
// until the limit is reached exactly, and the style that would pass it is turned away and named, while a later style
// that needs nothing new still passes.
TEST(Pa4xPlacementCapacity, EachLimitIsFilledExactlyAndOneMoreIsTurnedAway)
{
    constexpr auto kMemory = static_cast<std::uint32_t>(kPlacementSampleMemory);
    struct Case {
        const char* name;
        bt::LimitResourceSetOptions (*set)(int more); // exactly full, or with `more` units more
        SoundAddress (*address)(int);                 // of the unit callers
        int fillers;                                  // units that fill the limit; unit `fillers` is one more
        int group;                                    // units a filling style calls
        std::size_t admittedSounds;
        std::size_t admittedSamples;
        std::int64_t admittedBytes;
    } cases[] = {
        {"USER Sounds",
         [](int more) {
             // The options are the number of Sounds, the number of Drum Kits, the samples of each
             // Sound and the sizes of the samples. Sounds without samples leave the other limits
             // untouched, so only the Sound count can refuse a style.
             return bt::LimitResourceSetOptions{kPlacementMaxSounds + more, 0, {}, {}};
         },
         bt::limitSetSoundAddress, kPlacementMaxSounds, 8, kPlacementMaxSounds, 0, 0},
        {"Drum Kits",
         [](int more) {
             // Drum Kits have a limit of their own but are listed in usedSounds like other Sounds,
             // which is why admittedSounds is the number of kits here.
             return bt::LimitResourceSetOptions{0, kPlacementMaxDrumKits + more, {}, {}};
         },
         bt::limitSetDrumKitAddress, kPlacementMaxDrumKits, 8, kPlacementMaxDrumKits, 0, 0},
        {"samples",
         [](int more) {
             // 700 Sounds of 20 samples make exactly 14000. The extra Sound has a single sample,
             // so the set passes the limit by one, at 14001, while its 701 Sounds stay below the
             // Sound limit.
             std::vector<int> samples(700, 20); // 14000
             samples.push_back(1);
             return bt::LimitResourceSetOptions{700 + more, 0, samples, {}};
         },
         bt::limitSetSoundAddress, 700, 7, 700, kPlacementMaxSamples,
         2 * static_cast<std::int64_t>(kPlacementMaxSamples)},
        {"sample memory",
         [](int more) {
             // The first two samples add up to the memory limit exactly: (kMemory - 1000) + 1000.
             // The third, of size 1, is the smallest possible excess.
             return bt::LimitResourceSetOptions{2 + more, 0, {1, 1, 1}, {kMemory - 1000, 1000, 1}};
         },
         bt::limitSetSoundAddress, 2, 1, 2, 2, kPlacementSampleMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int more : {0, 1}) {
            bt::ScratchFolder scratch;
            bt::writeTree(scratch.path(), bt::limitResourceSet(c.set(more)));
            const auto index = merge::readResourceIndexOfFolder(scratch.path());
            KstDocument kst;
            // Spreads the filling units over styles of c.group calls, which also keeps the number
            // of styles well below the 624 that the banks hold; 700 units in groups of 7 need 100
            // styles. The std::min keeps a last, shorter group from calling the extra unit.
            for (int first = 0; first < c.fillers; first += c.group) {
                std::vector<SoundAddress> sounds;
                for (int unit = first; unit < std::min(first + c.group, c.fillers); ++unit)
                    sounds.push_back(c.address(unit));
                kst.styles.push_back(bt::soundCallingStyle("S" + std::to_string(first),
                                                           "STYLE/Big/" + std::to_string(first) + " S.stg", sounds));
            }
            // Taken before the two probing styles are added, so that the expected count below is
            // the filling styles plus Again.
            const std::size_t fillingStyles = kst.styles.size();
            // When more is 0 this address belongs to no unit of the set. Such a call needs
            // nothing, so the style passes with the rest.
            kst.styles.push_back(bt::soundCallingStyle("More", "STYLE/Big/9998 More.stg", {c.address(c.fillers)}));
            kst.styles.push_back(bt::soundCallingStyle("Again", "STYLE/Big/9999 Again.stg", {c.address(0)}));

            const Pa4xPlacement placement = planPa4xPlacement(kst, *index, false, false);
            if (more == 0) {
                EXPECT_FALSE(placement.usedSounds) << "exactly full passes whole";
                EXPECT_EQ(placement.styleBanks.size(), kst.styles.size());
                EXPECT_FALSE(anyMessageStartsWith(placement, "Seti Pa5X ka "));
                continue;
            }
            ASSERT_TRUE(placement.usedSounds);
            EXPECT_EQ(placement.usedSounds->size(), c.admittedSounds);
            // The extra one is Again, whose unit was admitted with the first style. It comes after
            // the refused style, so planning has to go on past a refusal.
            EXPECT_EQ(placement.styleBanks.size(), fillingStyles + 1);
            EXPECT_FALSE(placement.styleBanks.contains("STYLE/Big/9998 More.stg"));
            EXPECT_TRUE(placement.styleBanks.contains("STYLE/Big/9999 Again.stg"));
            EXPECT_EQ(placement.messages.back(), "1 elementë s'u nxunë: More.");
            EXPECT_EQ(placement.usedSampleIds.size(), c.admittedSamples);
            EXPECT_EQ(pa4xSampleBytes(*index, placement.usedSampleIds), c.admittedBytes);
        }
    }
}

TEST(Pa4xPlacementNarrowing, KeepsStylesAndThePadsTheyName)
{
    bt::ScratchFolder scratch;
    // The style names its pads by file name, with the extension and with XML escapes. To match the
    // pad list, "Drums &amp; Co.pdc" has to become "Drums & Co", and "Brass Hits.pdc" has to match
    // " brass hits " despite case and outer spaces.
    const std::string description = "<SCENE>\n<RESOURCE name=\"Brass Hits.pdc\" track=\"17\"/>\n"
                                    "<RESOURCE name=\"Drums &amp; Co.pdc\" track=\"20\"/>\n</SCENE>\n";
    const auto style = formats::KstNode::root(
        {formats::KstNode::branch(
            "Main.ssn",
            {formats::KstNode::branch("PadSet01.scn",
                                      {formats::KstNode::leaf("SceneDescription.xml", bt::bytesOf(description))})})},
        0x0100);
    // The unreadable style is on disk from the start but not yet in kst.styles, so the first
    // narrowing does not meet it: the list decides which files are opened, not the folder.
    bt::writeTree(scratch.path(), {{"STYLE/A/1 x.stg", style.encode()}, {"STYLE/A/2 bad.stg", {1, 2}}});
    KstDocument kst;
    kst.path = scratch.path();
    kst.styles = {bt::soundCallingStyle("x", "STYLE/A/1 x.stg", {})};
    kst.padFiles = {
        {" brass hits ", "PAD/P/a.pdc", {}}, {"Drums & Co", "PAD/P/b.pdc", {}}, {"Other", "PAD/P/c.pdc", {}}};
    kst.keyboardSetFiles = {{"K", "KEYBOARDSET/K/1 K.ksc", {}}};
    kst.countsByExtension = {{".stg", 1}};

    const KstDocument narrowed = narrowToStylesAndTheirPads(kst);
    // The path must survive, because the remaining files are found relative to it. The counts by
    // extension are carried over as they were and are not recounted for the smaller set.
    EXPECT_EQ(narrowed.path, kst.path);
    EXPECT_EQ(narrowed.styles.size(), 1u);
    EXPECT_EQ(narrowed.countsByExtension, kst.countsByExtension);
    EXPECT_TRUE(narrowed.keyboardSetFiles.empty());
    ASSERT_EQ(narrowed.padFiles.size(), 2u);
    EXPECT_EQ(narrowed.padFiles[1].relativePath, "PAD/P/b.pdc");

    // A listed style that cannot be read makes the narrowing throw, since its pads cannot be
    // known; it is not skipped silently.
    kst.styles.push_back(bt::soundCallingStyle("bad", "STYLE/A/2 bad.stg", {}));
    EXPECT_THROW(narrowToStylesAndTheirPads(kst), formats::KorgFormatException);
}

TEST(Pa4xPlacementSounds, ADrumKitNeedsTheSamplesOfTheDrumSamplesOnItsKeys)
{
    bt::ScratchFolder scratch;
    bt::writeTree(scratch.path(), bt::usageSetFiles());
    const auto index = merge::readResourceIndexOfFolder(scratch.path());
    // Turns ids into names for readable comparisons. An id that the index does not know becomes
    // "missing ..." and so fails the comparison instead of dereferencing null.
    const auto names = [&](const std::set<std::string>& sampleIds) {
        std::set<std::string> out;
        for (const std::string& id : sampleIds)
            out.insert(index->sampleById(id) ? index->sampleById(id)->name : "missing " + id);
        return out;
    };
    // Returns a copy of the entry. The name has to exist in the set, because the result of find_if
    // is dereferenced directly.
    const auto sound = [&](const std::string& name) {
        return *std::find_if(index->sounds.begin(), index->sounds.end(),
                             [&](const formats::SoundEntry& s) { return s.name() == name; });
    };
    // soundSampleIds() adds the multisamples and drum samples it passes through to these two sets,
    // so they accumulate over the calls below.
    std::set<std::string> multisamples, drumSamples;
    EXPECT_EQ(names(soundSampleIds(*index, sound("Kit"), multisamples, drumSamples)),
              (std::set<std::string>{"Kick", "Shared A3", "Unused"}));
    std::set<std::string> drumNames;
    for (const std::string& id : drumSamples)
        drumNames.insert(index->drumSampleById(id)->name());
    EXPECT_EQ(drumNames, (std::set<std::string>{"Kick", "Snare", "Hat"}));
    EXPECT_TRUE(multisamples.empty());
    // The drum samples of the kit are still in the shared set, yet the returned ids are those of
    // the Piano alone. Its two samples come through one multisample, the first to enter that set.
    // "Shared A3" belongs to both Sounds.
    EXPECT_EQ(names(soundSampleIds(*index, sound("Piano"), multisamples, drumSamples)),
              (std::set<std::string>{"Piano C4", "Shared A3"}));
    EXPECT_EQ(multisamples.size(), 1u);
    EXPECT_TRUE(soundSampleIds(*index, sound("Spare"), multisamples, drumSamples).empty());
}

} // namespace
} // namespace brovane::convert
