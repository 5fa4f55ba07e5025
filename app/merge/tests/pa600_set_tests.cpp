// The keyboard-written Pa600 sets with samples: their multisample file holds the older 99-byte sample rows. Each set
// opens, passes the structure check, saves byte for byte, and takes Sounds and Drum Kits from the others and gives
// its own.
#include "app/analysis/set_structure_check.h"
#include "app/formats/kmp_file.h"
#include "app/formats/korf_container.h"
#include "app/formats/set_document.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/resource_index.h"
#include "app/merge/sound_copy.h"

#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace brovane::merge
