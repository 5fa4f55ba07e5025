// The keyboard-written Pa600 sets with samples: their multisample file holds the older 99-byte sample rows. Each set
// opens, passes the structure check, saves byte for byte, and takes Sounds and Drum Kits from the others and gives
// its own.
#include "app/analysis/set_structure_check.h"
#include "app/formats/bank_tables.h"
#include "app/formats/kmp_file.h"
#include "app/formats/korf_container.h"
#include "app/formats/pcm_bank.h"
#include "app/formats/sample_conversion.h"
#include "app/formats/set_document.h"
#include "app/formats/set_style.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/resource_apply.h"
#include "app/merge/resource_index.h"
#include "app/merge/resource_plan.h"
#include "app/merge/sound_copy.h"
#include "app/merge/style_copy_plan.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"

#include "testing/pa4x_template_styles.h"
#include "testing/scratch_folder.h"
#include "testing/style_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <set>

namespace brovane::merge {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(BROVANE_CORPUS_DIR) / "korg-pa";

std::vector<fs::path> pa600SampleSets()
{
    return {kCorpus / "samples" / "pa600" / "new.SET", kCorpus / "samples" / "pa600" / "allvaluesset.SET",
            kCorpus / "sounds" / "pa600" / "dk_with9samples.SET"};
}

// Relative path -> bytes of every file under the folder.
std::map<std::string, formats::ByteVector> treeOf(const fs::path& folder)
{
    std::map<std::string, formats::ByteVector> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).generic_string()] =
                formats::readFileBytes(entry.path()).toVector();
    return files;
}

// What the structure check finds beyond notes.
std::vector<std::string> structureFaults(const fs::path& set)
{
    std::vector<std::string> faults;
    for (const analysis::RawIntegrityIssue& issue : analysis::checkSetStructure(formats::readSetDocument(set)))
        if (issue.level != analysis::IssueLevel::info)
            faults.push_back(issue.textForm());
    return faults;
}

#define REQUIRE_PA600_SETS()                                                                                           \
    if (!fs::is_directory(pa600SampleSets().front()))                                                                  \
    GTEST_SKIP() << "no keyboard-written sets at " << kCorpus

TEST(Pa600Sets, EachOpensWithItsMultisamplesPassesTheStructureCheckAndSavesByteForByte)
{
    REQUIRE_PA600_SETS();
    testing::ScratchFolder scratch;
    for (const fs::path& set : pa600SampleSets()) {
        SCOPED_TRACE(set.filename().string());
        const formats::SetDocument document = formats::readSetDocument(set);
        EXPECT_TRUE(document.warnings.empty()) << document.warnings.front();
        const ResourceIndexPtr index = readResourceIndexOfFolder(set);
        EXPECT_TRUE(index->warnings.empty()) << index->warnings.front();
        ASSERT_TRUE(index->kmpFile);
        EXPECT_EQ(index->kmpFile->layout, &formats::pa600KmpLayout());
        EXPECT_EQ(index->kmpFile->sampleIdSet.size(), index->samples.size());
        EXPECT_EQ(structureFaults(set), std::vector<std::string>{});

        const fs::path saved = scratch / set.filename();
        document.saveTo(saved);
        EXPECT_EQ(treeOf(saved), treeOf(set));
    }
}

// SET A a copy of one Pa600 set, SET B another, both indexed.
struct Pa600Pair {
    Pa600Pair(const fs::path& a, const fs::path& b) : workspace(scratch / "data" / "sesioni.json")
    {
        fs::copy(a, setA, fs::copy_options::recursive);
        const auto ticketA = workspace.openSetA(formats::readSetDocument(setA));
        workspace.finishIndexA(ticketA, workspace.loadResourceIndex(*workspace.setA().document));
        const auto ticketB = workspace.openSetB(formats::readSetDocument(b));
        workspace.finishIndexB(ticketB, workspace.loadResourceIndex(*workspace.setB().document));
    }
    testing::ScratchFolder scratch;
    fs::path setA = scratch / "A.SET";
    MergeWorkspace workspace;
};

std::set<std::string> sampleNames(const ResourceIndex& index)
{
    std::set<std::string> names;
    for (const formats::PcmSampleRef& sample : index.samples)
        names.insert(sample.name);
    return names;
}

TEST(Pa600Sets, EverySoundAndDrumKitOfOneCopiesIntoEachOtherWithItsSamples)
{
    REQUIRE_PA600_SETS();
    int copies = 0;
    for (const fs::path& from : pa600SampleSets()) {
        const ResourceIndexPtr source = readResourceIndexOfFolder(from);
        if (source->sounds.empty())
            continue; // new.SET holds samples only
        std::vector<std::array<int, 2>> addresses;
        std::set<std::string> names;
        for (const SoundEntry& sound : source->sounds) {
            addresses.push_back({sound.bank(), sound.slot()});
            names.insert(sound.name());
        }
        for (const fs::path& into : pa600SampleSets()) {
            if (into == from)
                continue;
            SCOPED_TRACE(from.filename().string() + " into " + into.filename().string());
            Pa600Pair pair(into, from);
            ASSERT_EQ(copySoundsFromB(pair.workspace, addresses), std::nullopt);
            const fs::path saved = pair.scratch / "Merged.SET";
            pair.workspace.setA().document->saveTo(saved);

            EXPECT_EQ(structureFaults(saved), std::vector<std::string>{});
            const ResourceIndexPtr merged = readResourceIndexOfFolder(saved);
            EXPECT_TRUE(merged->warnings.empty()) << merged->warnings.front();
            ASSERT_TRUE(merged->kmpFile);
            EXPECT_EQ(merged->kmpFile->layout, &formats::pa600KmpLayout());
            const formats::KorfListing kmp =
                formats::readKorfListing(formats::readFileBytes(saved / "MULTISMP" / "RAM.KMP"));
            EXPECT_EQ(kmp.entries.at(0).chunkId(), formats::kKmpChunkIdShortSampleRows);
            std::set<std::string> copied;
            for (const SoundEntry& sound : merged->sounds)
                copied.insert(sound.name());
            for (const std::string& name : names)
                EXPECT_TRUE(copied.contains(name)) << name;
            // Every sample a copied Sound or Drum Kit plays lies in SET A now; what SET A held stays.
            const ResourceIndexPtr before = readResourceIndexOfFolder(into);
            const std::set<std::string> held = sampleNames(*merged);
            for (const std::string& name : sampleNames(*before))
                EXPECT_TRUE(held.contains(name)) << name;
            for (const SoundEntry& sound : merged->sounds) {
                std::vector<std::string> played;
                for (const std::string& id : merged->samplesOfSound(sound)) {
                    const formats::Multisample* multisample = merged->multisampleById(id);
                    ASSERT_TRUE(multisample) << sound.name() << " calls " << id << ", which SET A lacks";
                    const std::set<std::string> ids = multisample->sampleIds();
                    played.insert(played.end(), ids.begin(), ids.end());
                }
                for (const formats::KmpDrumSample* drum : merged->multisamplesOfSound(sound))
                    for (const std::string& id : drum->sampleIds())
                        played.push_back(id);
                for (const std::string& id : played)
                    EXPECT_TRUE(merged->sampleById(id)) << sound.name() << " plays " << id;
            }
            ++copies;
        }
    }
    EXPECT_EQ(copies, 4); // allvaluesset and dk_with9samples, each into the two others
}

TEST(Pa600Sets, AMultisampleFileOfAnUnknownVersionOrCoverIsKeptNamedAndTakesNoCopiedRows)
{
    REQUIRE_PA600_SETS();
    const fs::path drumKits = pa600SampleSets().back();
    std::vector<std::array<int, 2>> addresses;
    const auto kitIndex = readResourceIndexOfFolder(drumKits); // held: the loop walks its sounds
    for (const SoundEntry& sound : kitIndex->sounds)
        addresses.push_back({sound.bank(), sound.slot()});
    ASSERT_FALSE(addresses.empty());
    struct Case {
        std::uint8_t version;
        std::string named; // the reader's line for the file
    };
    // new.SET's multisample chunk holds 99-byte rows: read as 11 05, the 111-byte rows cannot cover it.
    const std::vector<Case> cases{
        {0x07, "MULTISMP/RAM.KMP: KMP: versioni i chunk-ut 11 07 nuk njihet; u anashkalua"},
        {0x05, "MULTISMP/RAM.KMP: KMP: tabelat nuk mbulojnë saktë chunk-un (versioni 11 05, 157 bajt, tabelat "
               "1/1/0/0); u anashkalua"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        testing::ScratchFolder scratch;
        const fs::path set = scratch / "Odd.SET";
        fs::copy(pa600SampleSets().front(), set, fs::copy_options::recursive);
        const fs::path kmp = set / "MULTISMP" / "RAM.KMP";
        formats::ByteVector bytes = formats::readFileBytes(kmp).toVector();
        // The data chunk follows the compact directory at 60; its second byte is the version.
        constexpr std::size_t kChunk = 60;
        ASSERT_EQ(bytes.at(kChunk), 0x11);
        ASSERT_EQ(bytes.at(kChunk + 1), 0x03);
        bytes[kChunk + 1] = c.version;
        formats::writeFileBytes(kmp, bytes);

        const ResourceIndexPtr index = readResourceIndexOfFolder(set);
        EXPECT_FALSE(index->kmpFile);
        EXPECT_NE(std::find(index->warnings.begin(), index->warnings.end(), c.named), index->warnings.end())
            << index->warnings.front();

        Pa600Pair pair(set, drumKits);
        const std::optional<std::string> refused = copySoundsFromB(pair.workspace, addresses);
        ASSERT_TRUE(refused);
        EXPECT_NE(refused->find(std::string(kUnreadMultisampleFileProblem) + c.named), std::string::npos) << *refused;
        // SET A stays as it was, its multisample file byte for byte.
        const fs::path saved = scratch / "Saved.SET";
        pair.workspace.setA().document->saveTo(saved);
        EXPECT_EQ(treeOf(saved), treeOf(set));
    }
}

// A copy of the Pa600 set with one style more, in USER01.STY, whose tracks all call the address of the set's first
// Sound or Drum Kit.
fs::path withStyleCalling(const fs::path& set, const fs::path& folder, formats::SoundAddress& called)
{
    fs::copy(set, folder, fs::copy_options::recursive);
    const ResourceIndexPtr index = readResourceIndexOfFolder(set);
    const SoundEntry& first = index->sounds.front();
    called = formats::userSoundAddress(first.bank(), first.slot()).value();
    testing::StyleFixture fixture = testing::denseStyleFixture();
    fixture.trackSounds.fill(called);
    for (auto& [number, element] : fixture.elements)
        for (testing::FixtureTrack& track : element.tracks)
            track.sound = called;
    formats::SetDocument document = formats::readSetDocument(folder);
    formats::KorfContainer bank = formats::emptyKorfContainer();
    bank.items.push_back(testing::templateStyleOf(fixture));
    document.banks.push_back(formats::StyleBank{"USER01.STY", bank, true});
    const fs::path saved = folder.parent_path() / (folder.filename().string() + " with style");
    document.saveTo(saved);
    return saved;
}

TEST(Pa600Sets, AStyleCallingASoundOrDrumKitOfOneBringsItIntoEachOther)
{
    REQUIRE_PA600_SETS();
    int copies = 0;
    for (const fs::path& from : pa600SampleSets()) {
        if (readResourceIndexOfFolder(from)->sounds.empty())
            continue;
        for (const fs::path& into : pa600SampleSets()) {
            if (into == from)
                continue;
            SCOPED_TRACE(from.filename().string() + " into " + into.filename().string());
            testing::ScratchFolder scratch;
            formats::SoundAddress called;
            const fs::path source = withStyleCalling(from, scratch / "B", called);
            Pa600Pair pair(into, source);
            const StyleCopyRequest request{"USER01.STY", {0}, "USER01.STY", std::nullopt, std::nullopt, true};
            const StyleCopyPlan plan =
                request.plan(*pair.workspace.setA().document, *pair.workspace.setB().document,
                             pair.workspace.styleMarks(), pair.workspace.setA().index, pair.workspace.setB().index);
            ASSERT_TRUE(plan.problems.empty()) << plan.problemsText();
            ASSERT_TRUE(plan.resources);
            EXPECT_FALSE(plan.resources->soundsToCopy().empty());
            pair.workspace.executeStyleCopy(plan, request);
            const fs::path saved = scratch / "Merged.SET";
            pair.workspace.setA().document->saveTo(saved);

            EXPECT_EQ(structureFaults(saved), std::vector<std::string>{});
            const formats::SetDocument merged = formats::readSetDocument(saved);
            const ResourceIndexPtr index = readResourceIndexOfFolder(saved);
            EXPECT_TRUE(index->warnings.empty()) << index->warnings.front();
            ASSERT_TRUE(index->kmpFile);
            EXPECT_EQ(index->kmpFile->layout, &formats::pa600KmpLayout());
            // The style landed and calls a Sound or Drum Kit that SET A now holds, with every sample it plays.
            const formats::StyleBank* bank = nullptr;
            for (const formats::StyleBank& b : merged.banks)
                if (b.key == "USER01.STY")
                    bank = &b;
            ASSERT_TRUE(bank);
            ASSERT_EQ(bank->file.items.size(), 1u);
            const std::set<formats::SoundAddress> calls =
                formats::decodeSetStyle(bank->file.items.front()).soundAddresses();
            const auto& held = index->userSoundsByAddress();
            int reached = 0;
            for (const formats::SoundAddress& address : calls) {
                const auto found = held.find(address);
                if (found == held.end())
                    continue;
                ++reached;
                for (const std::string& id : index->samplesOfSound(*found->second))
                    EXPECT_TRUE(index->multisampleById(id)) << id;
                for (const formats::KmpDrumSample* drum : index->multisamplesOfSound(*found->second))
                    for (const std::string& id : drum->sampleIds())
                        EXPECT_TRUE(index->sampleById(id)) << id;
            }
            EXPECT_GT(reached, 0) << "the copied style calls none of SET A's Sounds";
            ++copies;
        }
    }
    EXPECT_EQ(copies, 4);
}

// What a Sound or Drum Kit plays, as a player reads it: per multisample its key map and per zone the top and root key
// with its sample row's name, rate and root and the audio it calls (the copy may reuse an identical sample of SET A
// under that sample's own name); per drum sample its name and its samples'.
std::vector<std::string> playedShape(const ResourceIndex& index, const SoundEntry& sound)
{
    std::vector<std::string> shape;
    const auto sampleText = [&](const formats::KmpLayout& layout, const formats::ByteVector& row) {
        const std::string id = formats::kmpSampleRowIdHex(layout, row);
        const formats::PcmSampleRef* sample = index.sampleById(id);
        return formats::readName16(row, layout.sampleNameOffset) + "@" + std::to_string(layout.sampleRate(row)) + "/" +
               std::to_string(row[layout.sampleRootKeyOffset]) + "=" +
               (sample ? sample->contentKey : std::string("missing"));
    };
    for (const std::string& id : index.samplesOfSound(sound)) {
        const formats::Multisample* multisample = index.multisampleById(id);
        if (!multisample) {
            shape.push_back("missing multisample " + id);
            continue;
        }
        std::string keys;
        for (int key = 0; key < 128; ++key)
            keys += std::to_string(multisample->zoneOfKey(key)) + ",";
        shape.push_back(multisample->name() + " keys " + keys);
        for (const formats::KmpZone& zone : multisample->zones)
            shape.push_back("zone " + std::to_string(zone.topKey()) + "/" + std::to_string(zone.rootKey()) + " " +
                            (zone.sampleIndex ? sampleText(*multisample->layout, zone.sample) : std::string("none")));
    }
    for (const formats::KmpDrumSample* drum : index.multisamplesOfSound(sound)) {
        std::string line = "drum " + drum->name();
        for (const formats::ByteVector& row : drum->samples)
            line += " " + sampleText(*drum->layout, row);
        shape.push_back(line);
    }
    return shape;
}

// Name -> what it plays, for every Sound and Drum Kit of the index.
std::map<std::string, std::vector<std::string>> playedShapes(const ResourceIndex& index)
{
    std::map<std::string, std::vector<std::string>> shapes;
    for (const SoundEntry& sound : index.sounds)
        shapes[sound.name()] = playedShape(index, sound);
    return shapes;
}

std::vector<std::array<int, 2>> addressesOf(const ResourceIndex& index)
{
    std::vector<std::array<int, 2>> addresses;
    for (const SoundEntry& sound : index.sounds)
        addresses.push_back({sound.bank(), sound.slot()});
    return addresses;
}

std::uint16_t kmpChunkIdOfSet(const fs::path& set)
{
    return formats::readKorfListing(formats::readFileBytes(set / "MULTISMP" / "RAM.KMP")).entries.at(0).chunkId();
}

// The Pa1000 sets hold 111-byte sample rows. Every Sound and Drum Kit of a Pa600 set goes into each of them, its
// sample rows widened, and from the merged set back into the Pa600 set that held no Sounds, narrowed again: each
// written set passes the structure check, reopens with its own chunk version, saves byte for byte, and plays what the
// Pa600 set played.
TEST(Pa600Sets, SoundsAndDrumKitsCopyIntoAndOutOfASetOfTheLongerRows)
{
    REQUIRE_PA600_SETS();
    const std::vector<fs::path> longRowSets{kCorpus / "samples" / "pa1000" / "uncompressed.SET",
                                            kCorpus / "samples" / "pa1000" / "compressed.SET"};
    const fs::path emptyPa600 = pa600SampleSets().front(); // samples only, no Sound
    int roads = 0;
    for (const fs::path& from : pa600SampleSets()) {
        const ResourceIndexPtr source = readResourceIndexOfFolder(from);
        if (source->sounds.empty())
            continue;
        const auto shapes = playedShapes(*source);
        for (const fs::path& into : longRowSets) {
            SCOPED_TRACE(from.filename().string() + " into the Pa1000's " + into.filename().string());
            ASSERT_EQ(kmpChunkIdOfSet(into), formats::kKmpChunkIdPa4x);
            testing::ScratchFolder scratch;
            const auto checkWritten = [&](const fs::path& saved, std::uint16_t chunkId,
                                          const formats::KmpLayout& layout) -> ResourceIndexPtr {
                EXPECT_EQ(structureFaults(saved), std::vector<std::string>{});
                EXPECT_EQ(kmpChunkIdOfSet(saved), chunkId);
                const ResourceIndexPtr index = readResourceIndexOfFolder(saved);
                EXPECT_TRUE(index->warnings.empty()) << index->warnings.front();
                EXPECT_TRUE(index->kmpFile);
                if (!index->kmpFile)
                    return index;
                EXPECT_EQ(index->kmpFile->layout, &layout);
                const formats::SetDocument reopened = formats::readSetDocument(saved);
                EXPECT_TRUE(reopened.warnings.empty()) << reopened.warnings.front();
                reopened.saveTo(scratch / "Again.SET");
                EXPECT_EQ(treeOf(scratch / "Again.SET"), treeOf(saved));
                fs::remove_all(scratch / "Again.SET");
                const auto played = playedShapes(*index);
                for (const auto& [name, shape] : shapes) {
                    const auto found = played.find(name);
                    EXPECT_NE(found, played.end()) << name;
                    if (found != played.end()) {
                        EXPECT_EQ(found->second, shape) << name;
                    }
                }
                return index;
            };

            Pa600Pair widen(into, from);
            ASSERT_EQ(copySoundsFromB(widen.workspace, addressesOf(*source)), std::nullopt);
            const std::vector<std::string>& log = widen.workspace.logLines();
            EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
                return line.find("shkruhen te A me 111 bajt në vend të 99 bajtëve të B-së") != std::string::npos;
            })) << "the log says the rows were widened";
            const fs::path wide = scratch / "Wide.SET";
            widen.workspace.setA().document->saveTo(wide);
            const ResourceIndexPtr wideIndex = checkWritten(wide, formats::kKmpChunkIdPa4x, formats::pa4xKmpLayout());
            // What the Pa1000 set held stays as it was.
            const ResourceIndexPtr before = readResourceIndexOfFolder(into);
            for (const formats::ByteVector& row : before->kmpFile->sampleRows)
                EXPECT_NE(std::find(wideIndex->kmpFile->sampleRows.begin(), wideIndex->kmpFile->sampleRows.end(), row),
                          wideIndex->kmpFile->sampleRows.end());

            Pa600Pair narrow(emptyPa600, wide);
            ASSERT_EQ(copySoundsFromB(narrow.workspace, addressesOf(*source)), std::nullopt);
            const fs::path back = scratch / "Back.SET";
            narrow.workspace.setA().document->saveTo(back);
            const ResourceIndexPtr backIndex =
                checkWritten(back, formats::kKmpChunkIdShortSampleRows, formats::pa600KmpLayout());
            // The rows that came back are the Pa600's own, byte for byte, but for where they now lie.
            for (const formats::ByteVector& row : source->kmpFile->sampleRows) {
                const formats::KmpLayout& layout = formats::pa600KmpLayout();
                const auto same = [&](const formats::ByteVector& other) {
                    return formats::zoneSampleContent(layout, other) == formats::zoneSampleContent(layout, row);
                };
                EXPECT_TRUE(
                    std::any_of(backIndex->kmpFile->sampleRows.begin(), backIndex->kmpFile->sampleRows.end(), same))
                    << formats::readName16(row, layout.sampleNameOffset);
            }
            ++roads;
        }
    }
    EXPECT_EQ(roads, 4);
}

// The Sounds and Drum Kits of the Pa600 set copied into the Pa1000's uncompressed set, saved at `wide`.
void writeWideKitSet(const fs::path& kits, const ResourceIndex& source, const fs::path& wide)
{
    Pa600Pair widen(kCorpus / "samples" / "pa1000" / "uncompressed.SET", kits);
    ASSERT_EQ(copySoundsFromB(widen.workspace, addressesOf(source)), std::nullopt);
    widen.workspace.setA().document->saveTo(wide);
}

// The merged set of the road above with its copied rows marked compressed: a row whose sample decodes with the fixed
// pair narrows with a note naming what the shorter row does not keep; one with a pair of its own, whose body is in
// truth linear, arrives as the linear sample it is, its row saying so, and the note names it.
TEST(Pa600Sets, ARowMarkedCompressedWithAPairOfItsOwnNarrowsAsTheLinearSampleItHolds)
{
    REQUIRE_PA600_SETS();
    const fs::path kits = pa600SampleSets().back();
    const ResourceIndexPtr source = readResourceIndexOfFolder(kits);
    testing::ScratchFolder scratch;
    const fs::path wide = scratch / "Wide.SET";
    ASSERT_NO_FATAL_FAILURE(writeWideKitSet(kits, *source, wide));
    const formats::KmpLayout& layout = formats::pa4xKmpLayout();
    // A sample the first Drum Kit plays.
    const std::vector<const formats::KmpDrumSample*> drums = source->multisamplesOfSound(source->sounds.front());
    ASSERT_FALSE(drums.empty());
    const std::string copiedName =
        formats::readName16(drums.front()->samples.front(), formats::pa600KmpLayout().sampleNameOffset);
    struct Case {
        const char* what;
        std::optional<formats::PredictorCoefficients> pair; // none: the rows as copied
        bool copies;
        std::string named; // in the note or the problem
    };
    const std::vector<Case> cases{
        {"plain rows", std::nullopt, true, ""},
        {"compressed with the fixed pair", formats::kDefaultPredictor, true, "\"" + copiedName + "\""},
        {"compressed with a pair of its own", formats::PredictorCoefficients{30000, -14000}, true,
         "\"" + copiedName + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path set = scratch / (std::string(c.what) + ".SET");
        fs::copy(wide, set, fs::copy_options::recursive);
        if (c.pair) {
            const fs::path path = set / "MULTISMP" / "RAM.KMP";
            const formats::SharedBytes bytes = formats::readFileBytes(path);
            formats::KmpFile kmp = formats::parseKmpEntryChecked(formats::readKorfListing(bytes).entries.at(0));
            for (formats::ByteVector& row : kmp.sampleRows)
                if (formats::readName16(row, layout.sampleNameOffset) == copiedName) {
                    row[layout.sampleFormatOffset] = 0x52;
                    formats::writeBe16(row.data() + 60, static_cast<std::uint16_t>(c.pair->c1));
                    formats::writeBe16(row.data() + 62, static_cast<std::uint16_t>(c.pair->c2));
                }
            formats::writeFileBytes(path, rewriteSingleEntryFile(bytes, kmp.toBytes()));
        }
        Pa600Pair narrow(pa600SampleSets().front(), set);
        const ResourceIndexPtr indexB = narrow.workspace.setB().index;
        std::vector<const SoundEntry*> sounds;
        for (const SoundEntry& sound : indexB->sounds)
            if (sound.name() == source->sounds.front().name())
                sounds.push_back(&sound);
        ASSERT_EQ(sounds.size(), 1u);
        const ResourcePlan plan = planResourceCopy(narrow.workspace.setA().index, indexB, sounds);
        const std::string notes = shell::joined(plan.carried, "\n");
        EXPECT_NE(notes.find("shkruhen te A me 99 bajt në vend të 111"), std::string::npos) << notes;
        EXPECT_EQ(plan.isClean(), c.copies) << shell::joined(plan.problems, "; ");
        if (!c.copies) {
            ASSERT_EQ(plan.problems.size(), 1u);
            EXPECT_NE(plan.problems.front().find(c.named), std::string::npos) << plan.problems.front();
            EXPECT_NE(plan.problems.front().find("99-bajtësh"), std::string::npos) << plan.problems.front();
            EXPECT_NE(copySoundsFromB(narrow.workspace, addressesOf(*source)), std::nullopt);
            continue;
        }
        const bool dropped = notes.find("merr formën e thjeshtë") != std::string::npos;
        EXPECT_EQ(dropped, !c.named.empty()) << notes;
        if (dropped) {
            EXPECT_NE(notes.find(c.named), std::string::npos) << notes;
        }
        const bool ownPair = c.pair && *c.pair != formats::kDefaultPredictor;
        const std::size_t decodedAt = notes.find("në PCM 16-bit");
        EXPECT_EQ(decodedAt != std::string::npos, ownPair) << notes;
        if (ownPair) {
            EXPECT_NE(notes.find(c.named, notes.rfind('\n', decodedAt) + 1), std::string::npos) << notes;
        }
        // Once the copy is made, the workspace log keeps what it said.
        ASSERT_EQ(copySoundsFromB(narrow.workspace, addressesOf(*source)), std::nullopt);
        const std::vector<std::string>& log = narrow.workspace.logLines();
        for (const std::string& line : plan.carried)
            EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
    }
}

// Sample id -> its frames as a player decodes them: every bank of the set read whole, a compressed sample with the
// pair its multisample row names.
std::map<std::string, std::vector<std::int16_t>> decodedSamplesOf(const fs::path& set)
{
    const formats::KmpFile kmp = formats::parseKmpEntryChecked(
        formats::readKorfListing(formats::readFileBytes(set / "MULTISMP" / "RAM.KMP")).entries.at(0));
    std::map<std::string, formats::PredictorCoefficients> pairs;
    for (const formats::ByteVector& row : kmp.sampleRows)
        pairs[formats::kmpSampleRowIdHex(*kmp.layout, row)] = formats::kmpSampleRowDecodingPair(*kmp.layout, row);
    std::map<std::string, std::vector<std::int16_t>> decoded;
    for (const auto& entry : fs::directory_iterator(set / "PCM"))
        for (const formats::PcmSampleRef& sample :
             formats::listPcmSamples(formats::readFileBytes(entry.path()), "PCM/" + entry.path().filename().string())) {
            const auto pair = pairs.find(sample.idHex());
            const std::optional<formats::DecodedSample> frames =
                formats::decodePcmSample(sample, pair == pairs.end() ? std::nullopt : std::optional(pair->second));
            decoded[sample.idHex()] = frames ? frames->samples : std::vector<std::int16_t>{};
        }
    return decoded;
}

// The sample rows of the set's multisample file.
std::vector<formats::ByteVector> sampleRowsOf(const fs::path& set)
{
    return formats::parseKmpEntryChecked(
               formats::readKorfListing(formats::readFileBytes(set / "MULTISMP" / "RAM.KMP")).entries.at(0))
        .sampleRows;
}

// The Drum Kits of a Pa600 set copied into a Pa1000 set, whose samples the program's own compression then codes
// and whose rows keep pairs of their own, go back into a Pa600 set: the samples arrive decoded to 16-bit linear data,
// frame for frame what the compressed ones play, their rows say they are linear, the note names them, and the set
// passes the structure check and saves byte for byte. A sample whose data fall short of its frames cannot be decoded:
// the copy is refused with the sample and the reason named, and SET A stays as it was.
TEST(Pa600Sets, ASampleCompressedWithAPairOfItsOwnArrivesInAPa600SetDecoded)
{
    REQUIRE_PA600_SETS();
    const fs::path kits = pa600SampleSets().back();
    const ResourceIndexPtr source = readResourceIndexOfFolder(kits);
    testing::ScratchFolder scratch;
    const fs::path wide = scratch / "Wide.SET";
    ASSERT_NO_FATAL_FAILURE(writeWideKitSet(kits, *source, wide));
    // Compress every sample of the wide set as Compress / Decompress samples does, rows marked with their pairs.
    std::vector<formats::ConvertedSample> converted;
    for (const auto& entry : fs::directory_iterator(wide / "PCM")) {
        formats::PcmBankConversion bank =
            formats::convertPcmBankSamples(formats::readFileBytes(entry.path()), true, {});
        formats::writeFileBytes(entry.path(), bank.bytes);
        converted.insert(converted.end(), bank.changed.begin(), bank.changed.end());
    }
    const fs::path kmpPath = wide / "MULTISMP" / "RAM.KMP";
    formats::writeFileBytes(kmpPath,
                            formats::updateKmpSampleFormats(formats::readFileBytes(kmpPath), converted, true).bytes);
    // The samples the Drum Kits play came out with the fixed pair: their rows take one of their own, as the
    // compressor gives other samples, and the samples then play as that pair decodes them.
    std::set<std::string> kitNames;
    for (const SoundEntry& sound : source->sounds)
        kitNames.insert(sound.name());
    const formats::KmpLayout& layout = formats::pa4xKmpLayout();
    {
        const ResourceIndexPtr compressed = readResourceIndexOfFolder(wide);
        std::set<std::string> kitSamples;
        for (const SoundEntry& sound : compressed->sounds)
            if (kitNames.contains(sound.name()))
                for (const formats::KmpDrumSample* drum : compressed->multisamplesOfSound(sound))
                    for (const formats::ByteVector& row : drum->samples)
                        kitSamples.insert(formats::kmpSampleRowIdHex(layout, row));
        const formats::SharedBytes bytes = formats::readFileBytes(kmpPath);
        formats::KmpFile kmp = formats::parseKmpEntryChecked(formats::readKorfListing(bytes).entries.at(0));
        for (formats::ByteVector& row : kmp.sampleRows)
            if (kitSamples.contains(formats::kmpSampleRowIdHex(layout, row)) &&
                formats::kmpSampleRowIsCompressed(layout, row) &&
                formats::kmpSampleRowDecodingPair(layout, row) == formats::kDefaultPredictor)
                formats::setKmpSampleRowFormat(layout, row, true, formats::PredictorCoefficients{30000, -14000});
        formats::writeFileBytes(kmpPath, rewriteSingleEntryFile(bytes, kmp.toBytes()));
    }
    // The samples the copied Drum Kits play that decode with a pair of their own, and the names of their rows.
    const ResourceIndexPtr wideIndex = readResourceIndexOfFolder(wide);
    std::set<std::string> ownPair;
    std::map<std::string, std::set<std::string>> rowNamesOfId; // several kit rows may play one sample
    for (const SoundEntry& sound : wideIndex->sounds) {
        if (!kitNames.contains(sound.name()))
            continue;
        for (const formats::KmpDrumSample* drum : wideIndex->multisamplesOfSound(sound))
            for (const formats::ByteVector& row : drum->samples)
                if (formats::kmpSampleRowIsCompressed(layout, row) &&
                    formats::kmpSampleRowDecodingPair(layout, row) != formats::kDefaultPredictor) {
                    ownPair.insert(formats::kmpSampleRowIdHex(layout, row));
                    rowNamesOfId[formats::kmpSampleRowIdHex(layout, row)].insert(
                        formats::readName16(row, layout.sampleNameOffset));
                }
    }
    ASSERT_FALSE(ownPair.empty()) << "no sample of the Drum Kits was compressed with a pair of its own";
    const std::map<std::string, std::vector<std::int16_t>> heard = decodedSamplesOf(wide);

    {
        SCOPED_TRACE("decodable");
        Pa600Pair narrow(pa600SampleSets().front(), wide);
        ASSERT_EQ(copySoundsFromB(narrow.workspace, addressesOf(*source)), std::nullopt);
        const std::vector<std::string>& log = narrow.workspace.logLines();
        const auto note = std::find_if(log.begin(), log.end(), [](const std::string& line) {
            return line.find("në PCM 16-bit") != std::string::npos;
        });
        ASSERT_NE(note, log.end()) << shell::joined(log, "\n");
        EXPECT_EQ(shell::translateTo("en", kDecodedOwnPairNote, {{"n", "1"}, {"to", "99"}, {"names", "\"x\""}}),
                  "1 sample compressed with its own predictor pair, which the 99-byte rows of A cannot hold, arrives "
                  "in A decompressed to 16-bit PCM (twice the bytes): \"x\"");
        // One name per sample, whichever of its rows came first.
        EXPECT_TRUE(note->starts_with(std::to_string(ownPair.size()) + " ")) << *note;
        const auto namedIn = [](const std::string& text, const std::set<std::string>& names) {
            return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
                return text.find("\"" + name + "\"") != std::string::npos;
            });
        };
        for (const auto& [id, names] : rowNamesOfId)
            EXPECT_TRUE(namedIn(*note, names)) << id << ": " << *note;

        const fs::path back = scratch / "Back.SET";
        narrow.workspace.setA().document->saveTo(back);
        EXPECT_EQ(structureFaults(back), std::vector<std::string>{});
        EXPECT_EQ(kmpChunkIdOfSet(back), formats::kKmpChunkIdShortSampleRows);
        const formats::SetDocument reopened = formats::readSetDocument(back);
        EXPECT_TRUE(reopened.warnings.empty()) << reopened.warnings.front();
        reopened.saveTo(scratch / "Again.SET");
        EXPECT_EQ(treeOf(scratch / "Again.SET"), treeOf(back));

        const std::map<std::string, std::vector<std::int16_t>> arrived = decodedSamplesOf(back);
        const std::vector<formats::ByteVector> rows = sampleRowsOf(back);
        for (const std::string& id : ownPair) {
            SCOPED_TRACE(id);
            ASSERT_TRUE(arrived.contains(id));
            ASSERT_FALSE(heard.at(id).empty());
            EXPECT_EQ(arrived.at(id), heard.at(id)); // frame for frame what the compressed sample played
            int rowsOfId = 0;
            for (const formats::ByteVector& row : rows)
                if (formats::kmpSampleRowIdHex(formats::pa600KmpLayout(), row) == id) {
                    ++rowsOfId;
                    EXPECT_FALSE(formats::kmpSampleRowIsCompressed(formats::pa600KmpLayout(), row));
                }
            EXPECT_GT(rowsOfId, 0);
        }
    }
    {
        SCOPED_TRACE("data cut short");
        // One own-pair sample claims more frames than its data hold.
        const std::string cut = *ownPair.begin();
        for (const auto& entry : fs::directory_iterator(wide / "PCM")) {
            const formats::SharedBytes bytes = formats::readFileBytes(entry.path());
            formats::KorfContainer container = formats::readKorfContainer(bytes);
            bool changed = false;
            for (formats::KorfItem& item : container.items)
                for (formats::KorfEntry& sample : item.entries) {
                    formats::ByteVector body = formats::chunkPayload(sample);
                    const formats::PcmSampleHeader header = formats::readPcmSampleHeader(body);
                    if (header.idHex() == cut) {
                        formats::writeBe32(body.data() + header.prefixLength + 14, header.frameCount * 2 + 100);
                        sample = sample.withPayload(body);
                        changed = true;
                    }
                }
            if (changed)
                formats::writeFileBytes(entry.path(), container.encode());
        }
        Pa600Pair narrow(pa600SampleSets().front(), wide);
        const std::map<std::string, formats::ByteVector> before = treeOf(narrow.setA);
        const std::optional<std::string> refused = copySoundsFromB(narrow.workspace, addressesOf(*source));
        ASSERT_TRUE(refused);
        EXPECT_TRUE(std::any_of(rowNamesOfId.at(cut).begin(), rowNamesOfId.at(cut).end(), [&](const std::string& name) {
            return refused->find("\"" + name + "\"") != std::string::npos;
        })) << *refused;
        EXPECT_NE(refused->find("s'dekompresohet: të dhënat e tij mbajnë"), std::string::npos) << *refused;
        EXPECT_TRUE(narrow.workspace.setA().document->fileBytes.empty()); // nothing staged
        EXPECT_EQ(treeOf(narrow.setA), before);
    }
}

} // namespace
} // namespace brovane::merge
