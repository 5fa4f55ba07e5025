// The resources of a Pa5X set staged on a new Pa4X set: samples keep their place or move to the emptiest bank (also
// when another Pa5X bank already took their place), the multisample file follows them in the Pa4X layout, Sound
// banks come from the plan, and a template or source that does not fit gives its one line and nothing half-done.
#include "app/convert/kst_samples_to_pa4x.h"

#include "app/convert/pcm_body_conversion.h"
#include "app/formats/hashing.h"
#include "app/formats/kmp_file.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/pcm_bank.h"

#include "testing/pa4x_resource_fixtures.h"
#include "testing/pa5x_user_sound_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

namespace brovane::convert {
namespace {

namespace fs = std::filesystem;
namespace bt = brovane::testing;

ScannedSample scanned(const std::string& name, int bank, int slot)
{
    return {{"x.PCM", 0, name, name}, bank, slot};
}

// (bank, slot) of every sample of the table by name.
std::map<std::string, std::pair<int, int>> placesOf(const SampleBankTable& table)
{
    std::map<std::string, std::pair<int, int>> places;
    for (const auto& [bank, samples] : table.banks)
        for (const auto& [sample, slot] : samples)
            places[sample.name] = {bank, slot};
    return places;
}

TEST(Pa4xSamplePlacement, OwnPlacesAreKeptOnceAndTheRestGoToTheEmptiestBank)
{
    struct Case {
        const char* name;
        std::vector<ScannedSample> samples;
        std::map<std::string, std::pair<int, int>> expected; // only the samples named here are checked
        std::size_t relocated;
    };
    std::vector<ScannedSample> bankZeroFull;
    for (int slot = 0; slot < kPa4xSampleSlots; ++slot)
        bankZeroFull.push_back(scanned("s" + std::to_string(slot), 0, slot));
    bankZeroFull.push_back(scanned("one more", 0, 3));
    const std::vector<Case> cases{
        {"bank 120 and slot 200 lie outside: both move",
         {scanned("a", 5, 0), scanned("far bank", 120, 0), scanned("far slot", 5, 200)},
         {{"a", {5, 0}}, {"far bank", {0, 0}}, {"far slot", {1, 0}}},
         2},
        {"two Pa5X banks name one place: the second moves",
         {scanned("first", 3, 7), scanned("second", 3, 7)},
         {{"first", {3, 7}}, {"second", {0, 0}}},
         1},
        {"a full bank 0 sends the next sample to bank 1", bankZeroFull, {{"s151", {0, 151}}, {"one more", {1, 0}}}, 1},
        {"banks met first win ties",
         {scanned("in 7", 7, 0), scanned("in 2", 2, 0), scanned("moved", 99, 0), scanned("moved too", 99, 1)},
         {{"moved", {0, 0}}, {"moved too", {1, 0}}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SampleBankTable table = placePa4xSamples(c.samples);
        ASSERT_EQ(table.order.size(), 99u);
        const auto places = placesOf(table);
        for (const auto& [name, place] : c.expected)
            EXPECT_EQ(places.at(name), place) << name;
        EXPECT_EQ(table.relocated.size(), c.relocated);
        for (const auto& [id, place] : table.relocated)
            EXPECT_EQ(places.at(id), std::make_pair(int{place.first}, int{place.second})) << id;
        EXPECT_TRUE(table.errors.empty());
        std::set<std::pair<int, int>> distinct;
        for (const auto& [name, place] : places)
            EXPECT_TRUE(distinct.insert(place).second) << name << " shares a place";
    }
}

TEST(Pa4xSamplePlacement, TheSampleAfterFifteenThousandAndFortyEightIsReportedAndLeftOut)
{
    std::vector<ScannedSample> samples;
    for (int bank = 0; bank < kPa4xSampleBanks; ++bank)
        for (int slot = 0; slot < kPa4xSampleSlots; ++slot)
            samples.push_back(scanned(std::to_string(bank) + "/" + std::to_string(slot), bank, slot));
    samples.push_back(scanned("x", 120, 0));
    const SampleBankTable table = placePa4xSamples(samples);
    EXPECT_EQ(table.errors, std::vector<std::string>{"Sample \"x\" nuk nxihet te 99 bankat e Pa4X."});
    EXPECT_TRUE(table.relocated.empty());
    EXPECT_EQ(placesOf(table).size(), 15048u);
}

TEST(PcmSourceReader, OneBufferIsReusedAndAFileIsReadAgainOnlyAfterAnother)
{
    bt::ScratchFolder scratch;
    const bt::FixtureResources resources = bt::sampleFixtureResources(bt::ResourceLayout::Pa5X);
    bt::writeTree(scratch.path(),
                  {{"big.PCM", bt::pcmBank(resources, 1).bytes}, {"small.PCM", bt::pcmBank(resources, 0).bytes}});
    ASSERT_GT(fs::file_size(scratch / "big.PCM"), fs::file_size(scratch / "small.PCM"));
    PcmSourceReader reader;
    EXPECT_EQ(reader.listing(scratch / "big.PCM").entries.size(), 2u);
    const void* buffer = reader.bufferData();
    reader.listing(scratch / "big.PCM");
    EXPECT_EQ(reader.reads(), 1);
    EXPECT_EQ(reader.listing(scratch / "small.PCM").entries.size(), 2u);
    EXPECT_EQ(reader.reads(), 2);
    EXPECT_EQ(reader.bufferData(), buffer);

    // A slice still held keeps its bytes: the next file goes to a buffer of its own.
    const formats::SharedBytes held = reader.listing(scratch / "small.PCM").entries[0].chunk;
    const formats::ByteVector before = held.toVector();
    reader.listing(scratch / "big.PCM");
    EXPECT_EQ(reader.reads(), 3);
    EXPECT_NE(reader.bufferData(), buffer);
    EXPECT_EQ(held.toVector(), before);
}

// A template Pa4X set on disk: long-record samples and a multisample file unless told otherwise.
formats::SetDocument writeTemplate(const fs::path& folder, bool fullPcm = true, bool kmp = true)
{
    const bt::FixtureResources pa4x = bt::sampleFixtureResources(bt::ResourceLayout::Pa4X);
    bt::FileTree files;
    if (fullPcm)
        files["PCM/RAM01.PCM"] = bt::pcmBank(pa4x, 0).bytes;
    else
        files["PCM/RAM01.PCM"] =
            bt::KorfBankBuilder(bt::KorfBankBuilder::Form::Compact)
                .add({"Short", 6, 0, 0}, 0x1200, bt::pcmSampleBody(bt::ResourceLayout::Pa4X, pa4x.samples[1]))
                .build();
    if (kmp)
        files["MULTISMP/RAM.KMP"] = bt::kmpContainer(pa4x);
    files["STYLE/USER01.STY"] = bt::KorfBankBuilder().build();
    bt::writeTree(folder, files);
    formats::SetDocument set = formats::newEmptySetDocument();
    set.path = folder;
    return set;
}

formats::ByteVector bodyOf(const formats::KorfListingEntry& entry)
{
    return formats::storedChunkBody(entry).toVector();
}

TEST(KstSamplesToPa4x, SamplesSoundsAndTheMultisampleFileAreStagedOnTheNewSet)
{
    bt::ScratchFolder scratch;
    bt::FixtureResources pa5x = bt::sampleFixtureResources(bt::ResourceLayout::Pa5X);
    pa5x.samples[2].pcmBank = 120; // the stereo "Kick" names a place no Pa4X bank has
    pa5x.samples[2].slot = 200;
    bt::FixtureResources clash;
    clash.layout = bt::ResourceLayout::Pa5X;
    clash.samples = {pa5x.samples[1]};
    clash.samples[0].name = "Clash";
    clash.samples[0].id = bt::fixtureId(0x45, 0x2b, 99);
    const fs::path kst = scratch / "A.KST";
    bt::writeTree(kst, {{"PCM/RAM01.PCM", bt::pcmBank(pa5x, 0).bytes},
                        {"PCM/b/RAM02.PCM", bt::pcmBank(pa5x, 1).bytes},
                        {"PCM/c/FAR.PCM", bt::pcmBank(pa5x, 120).bytes},
                        {"PCM/d/CLASH.PCM", bt::pcmBank(clash, 0).bytes}, // names "Shared A3"'s place, bank 0 slot 1
                        {"MULTISMP/RAM.KMP", bt::kmpContainer(pa5x)},
                        {"SOUND/USER01.PCG", bt::pa5xUserSoundBank({{"Piano", 4}})}});
    const formats::SetDocument templateSet = writeTemplate(scratch / "T.SET");
    formats::SetDocument output = formats::newEmptySetDocument();
    SetConversionReport report;
    convertKstSoundsAndSamples(formats::KstDocument{kst, {}, {}, {}, {}}, templateSet, output, report);

    ASSERT_TRUE(output.tempFolder);
    EXPECT_EQ(output.tempFolder->filename().string().rfind("brovane_pcm_", 0), 0u);
    EXPECT_EQ(fs::status(*output.tempFolder).permissions() & fs::perms::all, fs::perms::owner_all);
    struct RemoveAfter {
        fs::path folder;
        ~RemoveAfter() { fs::remove_all(folder); }
    } removeAfter{*output.tempFolder};

    EXPECT_TRUE(report.notConverted.empty()) << report.notConverted.front();
    EXPECT_TRUE(report.closingNotes.empty());
    EXPECT_EQ(report.details,
              (std::vector<std::string>{"2 samples u zhvendosën brenda 99 bankave të Pa4X.",
                                        "1 samples stereo u bënë mono, sepse Pa4X nuk i ka stereo në një sample."}));
    // The stereo line's sample by id, for a copy of some of the converted elements to count its own.
    EXPECT_EQ(report.stereoSampleIds.size(), 1u);
    EXPECT_EQ(report.summaryLines, std::vector<std::string>{"Skedarë burimesh të konvertuar: 6"});

    // Banks met first: 0, 1; "Kick" and "Clash" take the emptiest banks after them.
    const std::map<std::string, std::vector<std::tuple<std::string, int, int>>> expectedBanks{
        {"PCM/RAM01.PCM", {{"Piano C4", 0, 0}, {"Shared A3", 0, 1}}},
        {"PCM/RAM02.PCM", {{"Unused", 1, 1}}},
        {"PCM/RAM03.PCM", {{"Kick", 2, 0}}},
        {"PCM/RAM04.PCM", {{"Clash", 3, 0}}},
    };
    ASSERT_EQ(output.fileSources.size(), expectedBanks.size());
    const formats::KorfListing pa5xKick = formats::readKorfListing(formats::SharedBytes(bt::pcmBank(pa5x, 120).bytes));
    for (const auto& [path, samples] : expectedBanks) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(output.fileSources.contains(path));
        EXPECT_EQ(output.fileSources.at(path).parent_path(), *output.tempFolder);
        const formats::KorfListing bank = formats::readKorfListing(formats::readFileBytes(output.fileSources.at(path)));
        EXPECT_EQ(bank.directoryKind, formats::kLongDirectory);
        ASSERT_EQ(bank.entries.size(), samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const formats::ByteView record = bank.entries[i].record.view();
            EXPECT_EQ(formats::korfEntryName(record), std::get<0>(samples[i]));
            EXPECT_EQ(formats::korfRecordBank(record), std::get<1>(samples[i]));
            EXPECT_EQ(formats::korfRecordSlot(record), std::get<2>(samples[i]));
        }
    }
    const formats::KorfListing kick =
        formats::readKorfListing(formats::readFileBytes(output.fileSources.at("PCM/RAM03.PCM")));
    const formats::ByteVector stereoBody = bodyOf(pa5xKick.entries[0]);
    EXPECT_EQ(bodyOf(kick.entries[0]), pa5xPcmSampleToPa4x(stereoBody));
    EXPECT_LT(bodyOf(kick.entries[0]).size(), stereoBody.size());

    ASSERT_TRUE(output.fileBytes.contains("SOUND/USER01.PCG"));
    const formats::KorfListing sounds = formats::readKorfListing(output.fileBytes.at("SOUND/USER01.PCG"));
    ASSERT_EQ(sounds.entries.size(), 1u);
    EXPECT_EQ(formats::korfEntryName(sounds.entries[0]), "Piano");
    EXPECT_EQ(formats::korfRecordSlot(sounds.entries[0].record.view()), 4);

    // The multisample file, in the Pa4X layout, points at the moved "Kick" where it now lies.
    ASSERT_TRUE(output.fileBytes.contains("MULTISMP/RAM.KMP"));
    const formats::KorfListing kmpBank = formats::readKorfListing(output.fileBytes.at("MULTISMP/RAM.KMP"));
    ASSERT_EQ(kmpBank.entries.size(), 1u);
    const formats::KmpFile kmp = formats::parseKmpFileChecked(formats::chunkPayload(kmpBank.entries[0]));
    ASSERT_EQ(kmp.layout, &formats::pa4xKmpLayout());
    const std::string kickId = formats::hexOfBytes(pa5x.samples[2].id);
    bool found = false;
    for (const formats::ByteVector& row : kmp.sampleRows) {
        const formats::ByteView id(row.data() + kmp.layout->sampleIdOffset, 8);
        if (formats::hexOfBytes(id) != kickId)
            continue;
        found = true;
        EXPECT_EQ(row[kmp.layout->samplePcmBankOffset], 2);
        EXPECT_EQ(row[kmp.layout->samplePcmSlotOffset], 0);
    }
    EXPECT_TRUE(found);
}

TEST(KstSamplesToPa4x, APlacementKeepsOnlyItsSamplesAndMultisamples)
{
    bt::ScratchFolder scratch;
    const bt::FixtureResources pa5x = bt::sampleFixtureResources(bt::ResourceLayout::Pa5X);
    const fs::path kst = scratch / "A.KST";
    bt::writeTree(kst, {{"PCM/RAM01.PCM", bt::pcmBank(pa5x, 0).bytes},
                        {"PCM/RAM02.PCM", bt::pcmBank(pa5x, 1).bytes},
                        {"MULTISMP/RAM.KMP", bt::kmpContainer(pa5x)}});
    Pa4xPlacement placement;
    placement.usedSampleIds = {formats::hexOfBytes(pa5x.samples[0].id), formats::hexOfBytes(pa5x.samples[1].id)};
    placement.keepMultisamples = std::set<std::string>{formats::hexOfBytes(pa5x.multisamples[0].id)};
    placement.keepDrumSamples = std::set<std::string>{};
    formats::SetDocument output = formats::newEmptySetDocument();
    SetConversionReport report;
    convertKstSoundsAndSamples(formats::KstDocument{kst, {}, {}, {}, {}}, writeTemplate(scratch / "T.SET"), output,
                               report, std::nullopt, placement);
    ASSERT_TRUE(output.tempFolder);
    struct RemoveAfter {
        fs::path folder;
        ~RemoveAfter() { fs::remove_all(folder); }
    } removeAfter{*output.tempFolder};

    EXPECT_TRUE(report.notConverted.empty());
    EXPECT_TRUE(report.details.empty()); // the stereo "Kick" is not kept, so it is not counted
    EXPECT_EQ(output.fileSources.size(), 1u);
    EXPECT_TRUE(output.fileSources.contains("PCM/RAM01.PCM"));
    const formats::KorfListing kmpBank = formats::readKorfListing(output.fileBytes.at("MULTISMP/RAM.KMP"));
    const formats::KmpFile kmp = formats::parseKmpFileChecked(formats::chunkPayload(kmpBank.entries.at(0)));
    EXPECT_EQ(kmp.sampleRows.size(), 2u);
    ASSERT_EQ(kmp.multisamples.size(), 1u);
}

TEST(KstSamplesToPa4x, ATemplateOrASourceThatDoesNotFitGivesItsLineAndNothingHalfDone)
{
    struct Case {
        const char* name;
        bool templateFolder = true;
        bool fullPcm = true;
        bool templateKmp = true;
        bt::FileTree kstFiles;
        std::vector<std::string> notices;
        std::string errorStart; // of the one error line, "" for none
        bool stagesKmp = false;
    };
    const bt::FixtureResources pa5x = bt::sampleFixtureResources(bt::ResourceLayout::Pa5X);
    const bt::FixtureResources pa4x = bt::sampleFixtureResources(bt::ResourceLayout::Pa4X);
    const bt::Bytes twoEntries = bt::KorfBankBuilder()
                                     .add({"RAM", 5, 1, 0}, 0x1106, bt::kmpPayload(pa5x))
                                     .add({"RAM2", 5, 1, 1}, 0x1106, bt::kmpPayload(pa5x))
                                     .build();
    const std::vector<Case> cases{
        {.name = "a template without folder",
         .templateFolder = false,
         .kstFiles = {{"MULTISMP/RAM.KMP", bt::kmpContainer(pa5x)}},
         .notices = {"Sounds dhe samples s'u konvertuan: mungon SET-i shabllon."}},
        {.name = "a template of compact samples only",
         .fullPcm = false,
         .kstFiles = {{"MULTISMP/RAM.KMP", bt::kmpContainer(pa5x)}},
         .notices = {"Sounds dhe samples s'u konvertuan: SET-i shabllon s'ka PCM në format të plotë."}},
        {.name = "a template without multisample file",
         .templateKmp = false,
         .kstFiles = {{"MULTISMP/RAM.KMP", bt::kmpContainer(pa5x)}},
         .notices = {"MULTISMP s'u konvertua: SET-i shabllon s'ka KMP."}},
        {.name = "a multisample file of two entries",
         .kstFiles = {{"MULTISMP/RAM.KMP", twoEntries}},
         .errorStart = "MULTISMP/RAM.KMP: "},
        {.name = "a multisample file in the Pa4X layout",
         .kstFiles = {{"MULTISMP/RAM.KMP", bt::kmpContainer(pa4x)}},
         .errorStart = "MULTISMP/RAM.KMP: KMP-ja nuk është Pa5X"},
        {.name = "a damaged sample bank beside a sound multisample file",
         .kstFiles = {{"PCM/BAD.PCM", bt::bytesOf("no bank")}, {"MULTISMP/RAM.KMP", bt::kmpContainer(pa5x)}},
         .errorStart = "PCM/BAD.PCM: ",
         .stagesKmp = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bt::ScratchFolder scratch;
        bt::writeTree(scratch / "A.KST", c.kstFiles);
        formats::SetDocument templateSet = writeTemplate(scratch / "T.SET", c.fullPcm, c.templateKmp);
        if (!c.templateFolder)
            templateSet.path.reset();
        formats::SetDocument output = formats::newEmptySetDocument();
        SetConversionReport report;
        convertKstSoundsAndSamples(formats::KstDocument{scratch / "A.KST", {}, {}, {}, {}}, templateSet, output,
                                   report);
        EXPECT_EQ(report.closingNotes, c.notices);
        if (c.errorStart.empty()) {
            EXPECT_TRUE(report.notConverted.empty());
        }
        else {
            ASSERT_EQ(report.notConverted.size(), 1u);
            EXPECT_EQ(report.notConverted[0].rfind(c.errorStart, 0), 0u) << report.notConverted[0];
        }
        EXPECT_EQ(output.fileBytes.contains("MULTISMP/RAM.KMP"), c.stagesKmp);
        EXPECT_TRUE(output.fileSources.empty());
        EXPECT_FALSE(output.tempFolder.has_value());
    }
}

} // namespace
} // namespace brovane::convert
