// The workspace's KST pair: the index of a Pa5X KST folder, KST A's index with its staged resource writes, the files
// of a KST folder with staged writes first, and filling the fingerprint cache a style at a time.
#include "app/formats/kmp_file.h"
#include "app/formats/kst_document.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/tests/workspace_test_support.h"
#include "app/shell/user_error.h"

#include "testing/merge_resource_fixtures.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace brovane::merge {
namespace {

namespace fs = std::filesystem;
using namespace brovane::testing;

std::vector<std::string> soundNames(const ResourceIndex& index)
{
    std::vector<std::string> names;
    for (const SoundEntry& sound : index.sounds)
        names.push_back(sound.name());
    return names;
}

SharedBytes bytesOf(const std::string& text)
{
    return SharedBytes(formats::ByteVector(text.begin(), text.end()));
}

// A Pa5X KST folder with one style and the USER resources of the Pa5X fixture: Sounds "Piano" and "Pad" in USER01,
// a Drum Kit "Kit" in USERDK01, RAM.KMP in the Pa5X layout and the samples in PCM/RAM01.PCM.
struct KstPair {
    ScratchFolder scratch;
    fs::path folderA = scratch / "A.KST";
    fs::path folderB = scratch / "B.KST";
    FixtureResources resources = sampleFixtureResources(ResourceLayout::Pa5X);
    MergeWorkspace workspace{scratch / "data" / "sesioni.json", false};

    KstPair()
    {
        for (const fs::path& folder : {folderA, folderB}) {
            KstFolderSpec spec;
            spec.styles = {typicalKstStyle("Ballad")};
            spec.soundBanks = false;
            writeKstFolder(folder, spec);
            writeTree(folder, resourceSetFiles({resources,
                                                {{"Piano", 9, 0, {resources.multisamples[0].id}},
                                                 {"Pad", 9, 1, {resources.multisamples[1].id}},
                                                 {"Kit", 11, 0, {resources.drumSamples[0].id}}}}));
        }
        workspace.setKstPair(std::make_shared<formats::KstDocument>(formats::readKstDocument(folderA)),
                             readResourceIndexOfFolder(folderA),
                             std::make_shared<formats::KstDocument>(formats::readKstDocument(folderB)),
                             readResourceIndexOfFolder(folderB));
    }

    // A .PCG bank holding one Sound of the given name.
    SharedBytes soundBank(const std::string& name) const
    {
        const FileTree files = resourceSetFiles({resources, {{name, 9, 0, {resources.multisamples[0].id}}}});
        return SharedBytes(files.at("SOUND/USER01.PCG"));
    }
};

TEST(KstIndex, AKstFolderIsIndexedWithItsPa5xMultisampleFileSoundsAndSamples)
{
    KstPair pair;
    ASSERT_TRUE(pair.workspace.kstA().document);
    EXPECT_EQ(pair.workspace.kstA().document->styles.size(), 1u);
    const ResourceIndex& index = *pair.workspace.kstA().index;
    EXPECT_EQ(soundNames(index), (std::vector<std::string>{"Piano", "Pad", "Kit"}));
    ASSERT_TRUE(index.kmpFile);
    EXPECT_EQ(index.kmpFile->layout, &formats::pa5xKmpLayout());
    EXPECT_EQ(index.kmpPath, "MULTISMP/RAM.KMP");
    for (const auto& multisample : pair.resources.multisamples)
        EXPECT_NE(index.multisampleById(formats::hexOfBytes(multisample.id)), nullptr) << multisample.name;
    EXPECT_NE(index.drumSampleById(formats::hexOfBytes(pair.resources.drumSamples[0].id)), nullptr);
    EXPECT_EQ(index.sampleCount(), pair.resources.samples.size());
    // The style archives and their folders are no resources.
    for (const std::string& path : index.indexedPaths())
        EXPECT_TRUE(isResourcePath(path)) << path;
    EXPECT_TRUE(index.warnings.empty());
}

TEST(KstIndexWithEdits, StagedResourceWritesAreLaidOverKstAAndBuiltAgainOnlyWhenTheyChange)
{
    KstPair pair;
    MergeWorkspace& w = pair.workspace;
    const ResourceIndexPtr onDisk = w.kstA().index;

    // Nothing staged, or only files that are no resources: the index as read.
    EXPECT_EQ(w.kstIndexWithEdits(), onDisk);
    w.applyPendingKstFiles({{"STYLE/User 01/000 Ballad.stg", bytesOf("style")}});
    EXPECT_EQ(w.kstIndexWithEdits(), onDisk);

    const SharedBytes organ = pair.soundBank("Organ");
    w.applyPendingKstFiles({{"SOUND/USER01.PCG", organ}});
    const ResourceIndexPtr first = w.kstIndexWithEdits();
    ASSERT_TRUE(first);
    EXPECT_NE(first, onDisk);
    EXPECT_EQ(soundNames(*first), (std::vector<std::string>{"Organ", "Kit"}));
    EXPECT_EQ(soundNames(*onDisk), (std::vector<std::string>{"Piano", "Pad", "Kit"}));

    struct Case {
        std::string name;
        std::function<void()> change;
        bool rebuilt;
        std::vector<std::string> sounds;
    };
    const auto readKstAAgain = [&] {
        w.setKstPair(w.kstA().document, readResourceIndexOfFolder(pair.folderA), w.kstB().document, w.kstB().index);
    };
    const std::vector<Case> cases = {
        {"asked again", [] {}, false, {"Organ", "Kit"}},
        {"a file that is no resource staged",
         [&] {
             w.applyPendingKstFiles({{"PAD/User 01/x.pdc", bytesOf("pad")}});
         },
         false,
         {"Organ", "Kit"}},
        {"the very same bytes staged again",
         [&] {
             w.applyPendingKstFiles({{"SOUND/USER01.PCG", organ}});
         },
         false,
         {"Organ", "Kit"}},
        {"equal bytes in a new buffer",
         [&] {
             w.applyPendingKstFiles({{"SOUND/USER01.PCG", pair.soundBank("Organ")}});
         },
         true,
         {"Organ", "Kit"}},
        {"another Sound",
         [&] {
             w.applyPendingKstFiles({{"SOUND/USER01.PCG", pair.soundBank("Strings")}});
         },
         true,
         {"Strings", "Kit"}},
        {"a second resource file",
         [&] {
             w.applyPendingKstFiles({{"SOUND/USERDK01.PCG", SharedBytes()}});
         },
         true,
         {"Strings"}},
        {"KST A read again", readKstAAgain, true, {"Strings"}},
    };
    ResourceIndexPtr last = first;
    for (const Case& c : cases) {
        c.change();
        const ResourceIndexPtr now = w.kstIndexWithEdits();
        ASSERT_TRUE(now) << c.name;
        EXPECT_EQ(now != last, c.rebuilt) << c.name;
        EXPECT_EQ(soundNames(*now), c.sounds) << c.name;
        EXPECT_EQ(w.kstIndexWithEdits(), now) << c.name << ": asked twice";
        last = now;
    }

    // Unstaging every resource write gives the index as read; without one there is none.
    w.applyPendingKstFiles({{"SOUND/USER01.PCG", std::nullopt}, {"SOUND/USERDK01.PCG", std::nullopt}});
    EXPECT_EQ(w.kstIndexWithEdits(), w.kstA().index);
    w.setKstPair(nullptr, nullptr, w.kstB().document, w.kstB().index);
    EXPECT_EQ(w.kstIndexWithEdits(), nullptr);
}

TEST(ReadKstFile, StagedWritesOfKstAComeFirstAndPathsStayInsideTheFolder)
{
    KstPair pair;
    MergeWorkspace& w = pair.workspace;
    const std::string kmp = "MULTISMP/RAM.KMP";
    w.applyPendingKstFiles({{kmp, bytesOf("staged")}, {"NEW/ONLY.TXT", bytesOf("new")}});
    fs::create_directories(pair.folderA / "EMPTY");
    const formats::KstDocument sameFolderOtherDocument = *w.kstA().document;

    struct Case {
        std::string name;
        const formats::KstDocument* kst;
        std::string path;
        std::optional<std::string> expected; // none: no file; "disk": the file below the folder
    };
    const std::vector<Case> cases = {
        {"staged write of KST A", w.kstA().document.get(), kmp, "staged"},
        {"a file only staged", w.kstA().document.get(), "NEW/ONLY.TXT", "new"},
        {"KST B has no staged writes", w.kstB().document.get(), kmp, "disk"},
        {"another document of the same folder", &sameFolderOtherDocument, kmp, "disk"},
        {"a file only on disk", w.kstA().document.get(), "SOUND/USER01.PCG", "disk"},
        {"missing file", w.kstA().document.get(), "SOUND/USER02.PCG", std::nullopt},
        {"a folder", w.kstA().document.get(), "EMPTY", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto bytes = w.readKstFile(*c.kst, c.path);
        if (!c.expected) {
            EXPECT_FALSE(bytes) << c.name;
            continue;
        }
        ASSERT_TRUE(bytes) << c.name;
        if (*c.expected == "disk") {
            const fs::path path = c.kst->path / fs::path(c.path);
            EXPECT_EQ(*bytes, formats::readFileBytes(path)) << c.name;
        }
        else {
            EXPECT_EQ(*bytes, bytesOf(*c.expected)) << c.name;
        }
    }

    // A file beside the folder exists, but no path may reach it.
    formats::writeFileBytes(pair.scratch / "outside.txt", bytesOf("secret").view());
    for (const std::string& path : {std::string("../outside.txt"), std::string("SOUND/../../outside.txt"),
                                    (pair.scratch / "outside.txt").string(), std::string()}) {
        EXPECT_THROW(w.readKstFile(*w.kstA().document, path), shell::UserError) << path;
        EXPECT_THROW(w.readKstFile(*w.kstB().document, path), shell::UserError) << path;
    }
}

TEST(PrecomputeFingerprints, ComputesOnlyWhatTheCacheLacksAndYieldsAfterEachBatch)
{
    test::OpenedSet set(2, 4);
    MergeWorkspace& w = set.workspace;
    const std::vector<formats::KorfItem> styles = stylesOfSet(set.a());
    ASSERT_EQ(styles.size(), 8u);
    for (const auto& style : styles)
        ASSERT_FALSE(w.styleMarks().cachedFingerprint(style));

    int yields = 0;
    EXPECT_EQ(w.precomputeFingerprints(styles, [&] { ++yields; }), 8u);
    EXPECT_EQ(yields, 1); // eight styles are one batch
    for (const auto& style : styles) {
        const auto cached = w.styleMarks().cachedFingerprint(style);
        ASSERT_TRUE(cached);
        EXPECT_EQ(w.styleMarks().fingerprint(style), cached) << "the fingerprint is not computed again";
    }

    // A second run costs nothing; a new style is the only one computed.
    yields = 0;
    EXPECT_EQ(w.precomputeFingerprints(styles, [&] { ++yields; }), 0u);
    EXPECT_EQ(yields, 0);
    w.renameStyle("USER01.STY", 0, "Renamed");
    testing::ScratchFolder other;
    testing::writeMergeFixtureSet(other / "B.SET", 1, 3, 700);
    w.openSetB(formats::readSetDocument(other / "B.SET"));
    std::vector<formats::KorfItem> both = stylesOfSet(set.a());
    const std::vector<formats::KorfItem> ofB = stylesOfSet(*w.setB().document);
    both.insert(both.end(), ofB.begin(), ofB.end());
    EXPECT_EQ(w.precomputeFingerprints(both), 3u);
}

TEST(PrecomputeFingerprints, EditsMadeWhileItYieldsDoNotDisturbIt)
{
    // Without the journal no edit computes a fingerprint for its digest, so every style is left to the run.
    test::OpenedSet set(3, 48, false);
    MergeWorkspace& w = set.workspace;
    // Each yield removes a style and adds a bank: the set's lists move while the run goes on (144 styles are three
    // batches).
    int step = 0;
    const std::size_t computed = w.precomputeFingerprints(stylesOfSet(set.a()), [&] {
        w.removeStyle("USER01.STY", step);
        w.addStyleBank("NEW" + std::to_string(step++) + ".STY");
    });
    EXPECT_EQ(computed, 144u);
    EXPECT_EQ(step, 3);
    EXPECT_EQ(set.a().styleCount(), 141);
}

} // namespace
} // namespace brovane::merge
