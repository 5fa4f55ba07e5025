// The keyboard-written Pa600 sets with samples carried to a Pa5X set and back into a Pa4X set: their multisamples,
// read from the older 99-byte sample rows, arrive whole in the Pa5X set, and what their Sounds call comes back.
#include "app/convert/kst_set_writer.h"
#include "app/convert/kst_template_style.h"
#include "app/convert/kst_to_pa4x_set.h"
#include "app/formats/kmp_file.h"
#include "app/formats/korf_container.h"
#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"
#include "app/merge/resource_index.h"
#include "testing/pa4x_template_styles.h"
#include "testing/pa4x_to_pa5x_fixtures.h"
#include "testing/scratch_folder.h"
#include "testing/style_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

namespace brovane::convert {
namespace {

namespace fs = std::filesystem;
namespace bt = brovane::testing;
using formats::SharedBytes;

const fs::path kCorpus = fs::path(BROVANE_CORPUS_DIR) / "korg-pa";

// The one multisample file under the folder, read by its chunk's version.
formats::KmpFile multisampleFileUnder(const fs::path& folder)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".KMP")
            found.push_back(entry.path());
    // An ASSERT cannot be used in a function that returns a value, so a wrong count is recorded as
    // a failure and the empty list is caught by hand before front() is called.
    EXPECT_EQ(found.size(), 1u) << folder;
    if (found.empty())
        return {};
    const formats::KorfListing listing = formats::readKorfListing(formats::readFileBytes(found.front()));
    return formats::parseKmpEntryChecked(listing.entries.at(0));
}

// Multisample name -> the ids of the samples its zones play; drum sample name -> its sample ids.
std::map<std::string, std::set<std::string>> whatPlaysWhat(const formats::KmpFile& file)
{
    // The prefixes keep a multisample and a drum sample of one name apart as keys. Sets drop the
    // order and repeats of ids, so a drum sample playing a, b, a gives {a, b}, and a file that
    // lists them in another order still compares equal.
    std::map<std::string, std::set<std::string>> out;
    for (const formats::Multisample& multisample : file.multisamples)
        out["multisample " + multisample.name()] = multisample.sampleIds();
    for (const formats::KmpDrumSample& drum : file.drumSamples) {
        const std::vector<std::string> ids = drum.sampleIds();
        out["drum sample " + drum.name()] = std::set<std::string>(ids.begin(), ids.end());
    }
    return out;
}

TEST(Pa600Conversion, EachSampleSetGoesToPa5xAndBackWithItsMultisamples)
{
    const std::vector<fs::path> sets{kCorpus / "samples" / "pa600" / "new.SET",
                                     kCorpus / "samples" / "pa600" / "allvaluesset.SET",
                                     kCorpus / "sounds" / "pa600" / "dk_with9samples.SET"};
    if (!fs::is_directory(sets.front()))
        GTEST_SKIP() << "no keyboard-written sets at " << kCorpus;
    bt::ScratchFolder scratch;
    const fs::path pa5xTemplate = scratch / "Template.KST";
    bt::writePa5xTemplateSet(pa5xTemplate);
    const fs::path pa4xTemplate = scratch / "Template.SET";
    bt::writePa4xConversionSet(pa4xTemplate);
    bt::StyleFixture fixture = bt::denseStyleFixture();
    fixture.trackParameters = bt::FixtureTrackParameters{0, 0, 0, {}};
    const formats::KorfItem templateStyle = bt::templateStyleOf(fixture);

    for (const fs::path& set : sets) {
        SCOPED_TRACE(set.filename().string());
        const formats::KmpFile original = formats::parseKmpEntryChecked(
            formats::readKorfListing(formats::readFileBytes(set / "MULTISMP" / "RAM.KMP")).entries.at(0));
        // Layouts are compared by address, so this relies on each layout function returning a
        // reference to one lasting object. It is an ASSERT because a source with other rows would
        // make the rest of the trip prove nothing about the older ones.
        ASSERT_EQ(original.layout, &formats::pa600KmpLayout());
        const auto played = whatPlaysWhat(original);

        const fs::path pa5x = scratch / (set.stem().string() + ".KST");
        const SetConversionReport there = writeKstSetFromPa4x(
            formats::readSetDocument(set), formats::readFileBytes(pickTemplateStg(pa5xTemplate).value()), pa5x,
            SharedBytes(bt::templateKeyboardSetArchive()), pa5xTemplate, SharedBytes(bt::templatePadArchive()));
        // The streamed text is evaluated only when the check fails, so front() is not reached on
        // an empty list.
        EXPECT_TRUE(there.notConverted.empty()) << there.notConverted.front();
        const formats::KmpFile inPa5x = multisampleFileUnder(pa5x);
        ASSERT_EQ(inPa5x.layout, &formats::pa5xKmpLayout());
        // This leg is compared whole, including multisamples that no Sound calls; the way back is
        // held to the called ones.
        EXPECT_EQ(inPa5x.sampleIdSet, original.sampleIdSet);
        EXPECT_EQ(whatPlaysWhat(inPa5x), played);

        const fs::path back = scratch / (set.stem().string() + " back.SET");
        // The way back starts from the written .KST read again from disk, so it depends on the
        // first leg's file and not on anything kept in memory.
        const SetConversionReport report = convertKstToPa4xSet(formats::readKstDocument(pa5x), templateStyle, back,
                                                               false, formats::readSetDocument(pa4xTemplate));
        EXPECT_TRUE(report.notConverted.empty()) << report.notConverted.front();
        // Stops here because the recursive iterator in multisampleFileUnder throws on a folder
        // that does not exist.
        ASSERT_TRUE(fs::is_directory(back)) << "no set written";
        const formats::KmpFile again = multisampleFileUnder(back);
        ASSERT_EQ(again.layout, &formats::pa4xKmpLayout());
        // Every multisample and drum sample a Sound or Drum Kit of the set calls comes back playing the same samples.
        const merge::ResourceIndexPtr source = merge::readResourceIndexOfFolder(set);
        // Keys are built with the same prefixes as in whatPlaysWhat, so they can be looked up
        // directly in its maps. Ids for which multisampleById gives null are passed over, and a
        // multisample called by several Sounds is held once.
        std::set<std::string> called;
        for (const merge::SoundEntry& sound : source->sounds) {
            for (const std::string& id : source->samplesOfSound(sound))
                if (const formats::Multisample* multisample = source->multisampleById(id))
                    called.insert("multisample " + multisample->name());
            for (const formats::KmpDrumSample* drum : source->multisamplesOfSound(sound))
                called.insert("drum sample " + drum->name());
        }
        // Keeps the loop over the called names from passing with nothing to check: a set with
        // Sounds has to call at least one multisample or drum sample.
        EXPECT_EQ(called.empty(), source->sounds.empty());
        const auto playedAgain = whatPlaysWhat(again);
        const merge::ResourceIndexPtr index = merge::readResourceIndexOfFolder(back);
        EXPECT_TRUE(index->warnings.empty()) << index->warnings.front();
        for (const std::string& what : called) {
            SCOPED_TRACE(what);
            ASSERT_TRUE(playedAgain.contains(what));
            EXPECT_EQ(playedAgain.at(what), played.at(what));
            // The ids come from the original set but are looked up in the returned one, so the
            // samples themselves have to be there, not just zones that name them.
            for (const std::string& id : played.at(what))
                EXPECT_TRUE(index->sampleById(id)) << id;
        }
    }
}

} // namespace
} // namespace brovane::convert
