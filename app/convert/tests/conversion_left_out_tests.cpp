// What a set conversion cannot leave behind unsaid: samples no Sound plays, Sound banks outside the USER table, and
// a set that comes out even when nothing passed.
#include "app/convert/kst_set_writer.h"
#include "app/convert/kst_template_style.h"
#include "app/convert/kst_to_pa4x_set.h"
#include "app/formats/bank_tables.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/kst_document.h"
#include "app/formats/pcg_sounds.h"
#include "app/formats/set_document.h"
#include "testing/pa4x_template_styles.h"
#include "testing/pa4x_to_pa5x_fixtures.h"
#include "testing/scratch_folder.h"
#include "testing/style_conversion_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace brovane::convert {
namespace {

namespace fs = std::filesystem;
namespace bt = brovane::testing;
using formats::SharedBytes;

#ifdef BROVANE_CORPUS_DIR
const fs::path kCorpus = fs::path(BROVANE_CORPUS_DIR) / "korg-pa";

const formats::KorfItem& pa4xTemplateStyle()
{
    static const formats::KorfItem style = [] {
        bt::StyleFixture fixture = bt::denseStyleFixture();
        fixture.trackParameters = bt::FixtureTrackParameters{0, 0, 0, {}};
        return bt::templateStyleOf(fixture);
    }();
    return style;
}

// The names of every entry of the set's files with that extension (upper case), sorted.
std::vector<std::string> entryNames(const fs::path& set, const std::string& upperExtension)
{
    std::vector<std::string> names;
    if (!fs::is_directory(set))
        return names;
    for (const fs::directory_entry& file : fs::recursive_directory_iterator(set)) {
        std::string extension = file.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), ::toupper);
        if (!file.is_regular_file() || extension != upperExtension)
            continue;
        for (const formats::KorfEntry& entry : formats::readKorfListing(formats::readFileBytes(file.path())).entries)
            names.push_back(formats::korfEntryName(entry));
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct Trip {
    bt::ScratchFolder scratch;
    fs::path pa5xTemplate = scratch / "Template.KST";
    fs::path pa4xTemplate = scratch / "Template.SET";
    SetConversionReport there;
    SetConversionReport back;

    Trip(const fs::path& source, const fs::path& pa5x, const fs::path& pa4x)
    {
        bt::writePa5xTemplateSet(pa5xTemplate);
        bt::writePa4xConversionSet(pa4xTemplate);
        there = writeKstSetFromPa4x(
            formats::readSetDocument(source), formats::readFileBytes(pickTemplateStg(pa5xTemplate).value()), pa5x,
            SharedBytes(bt::templateKeyboardSetArchive()), pa5xTemplate, SharedBytes(bt::templatePadArchive()));
        back = convertKstToPa4xSet(formats::readKstDocument(pa5x), pa4xTemplateStyle(), pa4x, false,
                                   formats::readSetDocument(pa4xTemplate));
    }
};

bool anyLineStartsWith(const std::vector<std::string>& lines, std::string_view start)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(start); });
}

TEST(ConversionLeftOut, AKeyboardsSampleSetKeepsEverySampleThereAndBack)
{
    // Samples no USER Sound plays: the set holds no Sound at all.
    const fs::path source = kCorpus / "samples" / "pa1000" / "uncompressed.SET";
    const std::vector<std::string> before = entryNames(source, ".PCM");
    ASSERT_EQ(before.size(), 11u);
    bt::ScratchFolder out;
    const Trip trip(source, out / "Samples.KST", out / "Back.SET");
    EXPECT_EQ(entryNames(out / "Samples.KST", ".PCM"), before);
    EXPECT_EQ(entryNames(out / "Back.SET", ".PCM"), before);
    EXPECT_FALSE(anyLineStartsWith(trip.back.details, "Samples që")) << "nothing was left behind";
}

TEST(ConversionLeftOut, APa600DrumKitBankTravelsUnderItsBankBytesName)
{
    const fs::path source = kCorpus / "sounds" / "pa600" / "new_dk.SET";
    const formats::SharedBytes bank = formats::readFileBytes(source / "SOUND" / "USERDK.PCG");
    const std::vector<formats::SoundEntry> kits = formats::listSoundEntries(bank, "SOUND/USERDK.PCG");
    ASSERT_FALSE(kits.empty());
    const std::optional<std::string> named = formats::userPcgFile(kits.front().bank());
    ASSERT_TRUE(named);
    bt::ScratchFolder out;
    const Trip trip(source, out / "Kits.KST", out / "Back.SET");
    EXPECT_TRUE(fs::is_regular_file(out / "Kits.KST" / "SOUND" / *named)) << *named;
    EXPECT_FALSE(fs::exists(out / "Kits.KST" / "SOUND" / "USERDK.PCG"));
    EXPECT_TRUE(anyLineStartsWith(trip.there.details, "SOUND/USERDK.PCG kaloi si SOUND/" + *named));
    // Numbered at the Pa5X, the Drum Kits come back to a Pa4X.
    EXPECT_EQ(entryNames(out / "Back.SET", ".PCG").size(), kits.size());
}

TEST(ConversionLeftOut, ABankThePa4xCannotNumberIsNamedAndTheSetStillComesOut)
{
    // A Pa5X set holding nothing but a Sound bank outside the USER table.
    bt::ScratchFolder out;
    const fs::path pa5x = out / "Only.KST";
    fs::create_directories(pa5x / "SOUND");
    fs::copy_file(kCorpus / "sounds" / "pa600" / "new_dk.SET" / "SOUND" / "USERDK.PCG", pa5x / "SOUND" / "USERDK.PCG");
    const fs::path pa4xTemplate = out / "Template.SET";
    bt::writePa4xConversionSet(pa4xTemplate);
    const SetConversionReport report =
        convertKstToPa4xSet(formats::readKstDocument(pa5x), pa4xTemplateStyle(), out / "Back.SET", false,
                            formats::readSetDocument(pa4xTemplate));
    EXPECT_TRUE(fs::is_directory(out / "Back.SET")) << "a set comes out of a set";
    EXPECT_EQ(std::count_if(report.notConverted.begin(), report.notConverted.end(),
                            [](const std::string& line) {
                                return line.starts_with("Banka Sounds që s'kaluan (1): SOUND/USERDK.PCG.");
                            }),
              1);
}
#endif

} // namespace
} // namespace brovane::convert
