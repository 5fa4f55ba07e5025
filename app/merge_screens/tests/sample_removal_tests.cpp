// Removing samples nothing plays from the right-hand set: the banks, the multisample file and the Drum Kits that
// change, and the one step each Merge page makes of it.
#include "app/merge_screens/sample_removal.h"

#include "app/formats/hashing.h"
#include "app/formats/set_document.h"
#include "app/merge_screens/merge_screen_state.h"
#include "app/merge_screens/tests/pa5x_save_fixtures.h"

#include "testing/screens/page_context_fixture.h"
#include "testing/sound_usage_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::merge_screens {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

std::string idOf(const char* name)
{
    for (const bt::FixtureSample& sample : bt::usageResources().samples)
        if (sample.name == name)
            return formats::hexOfBytes(sample.id);
    throw std::logic_error(name);
}

merge::ResourceIndexPtr usageIndex(const fs::path& folder)
{
    bt::writeTree(folder, bt::usageSetFiles());
    return merge::readResourceIndexOfFolder(folder);
}

std::vector<std::string> keysOf(const std::map<std::string, formats::SharedBytes>& files)
{
    std::vector<std::string> keys;
    for (const auto& [path, bytes] : files)
        keys.push_back(path);
    return keys;
}

// The drum sample each key of the Kit layers, "-" for none, for keys 36, 38 and 42.
std::string kitKeys(const merge::ResourceIndex& index)
{
    for (const formats::SoundEntry& sound : index.sounds) {
        if (sound.name() != "Kit")
            continue;
        const auto layout = merge::findDrumKitLayout(sound.data);
        std::string text;
        for (const int key : {36, 38, 42}) {
            const auto& layer = layout->keys[static_cast<std::size_t>(key)].front();
            const formats::KmpDrumSample* drum = layer.sampleId ? index.drumSampleById(*layer.sampleId) : nullptr;
            text += (text.empty() ? "" : " ") + (drum ? drum->name() : std::string("-"));
        }
        return text;
    }
    return "no kit";
}

TEST(SampleRemoval, DrumSamplesOfChosenSamplesGoAndTheKitLayersThatNamedThemAreCleared)
{
    bt::ScratchFolder scratch;
    const merge::ResourceIndexPtr index = usageIndex(scratch.path() / "A.SET");
    ASSERT_EQ(kitKeys(*index), "Kick Snare Hat");

    // Shared A3 (RAM01, played by Snare and by both multisamples) and Unused (RAM02, played by Hat).
    const auto files = removeSamples(*index, {idOf("Shared A3"), idOf("Unused")});
    EXPECT_EQ(keysOf(files),
              (std::vector<std::string>{"MULTISMP/RAM.KMP", "PCM/RAM01.PCM", "PCM/RAM02.PCM", "SOUND/USERDK01.PCG"}));
    const merge::ResourceIndexPtr after = index->withReplacedFiles(files);
    std::vector<std::string> samples;
    for (const formats::PcmSampleRef& sample : after->samples)
        samples.push_back(sample.path + ":" + sample.name);
    EXPECT_EQ(samples, (std::vector<std::string>{"PCM/RAM01.PCM:Piano C4", "PCM/RAM02.PCM:Kick"}));
    EXPECT_EQ(kitKeys(*after), "Kick - -");
    EXPECT_EQ(after->kmpFile->multisamples.size(), 2u); // multisamples stay; their zones of Shared A3 play none
    EXPECT_EQ(after->kmpFile->sampleRows.size(), 2u);
    EXPECT_EQ(after->drumSampleById(formats::hexOfBytes(bt::usageResources().drumSamples[2].id)), nullptr);
    EXPECT_NE(after->drumSampleById(formats::hexOfBytes(bt::usageResources().drumSamples[0].id)), nullptr);

    // A sample no drum sample plays leaves the Drum Kits alone.
    EXPECT_EQ(keysOf(removeSamples(*index, {idOf("Piano C4")})),
              (std::vector<std::string>{"MULTISMP/RAM.KMP", "PCM/RAM01.PCM"}));
}

struct Pa4xPage {
    Pa4xPage() : workspace(fixture.folder / "data" / "sesioni.json")
    {
        bt::writeTree(fixture.folder / "A.SET", bt::usageSetFiles());
        test::openSetAOf(workspace, fixture.folder / "A.SET");
        page = std::make_shared<MergeScreenState>(MergePageKind::pa4x, workspace, fixture.context);
    }
    bt::PageContextFixture fixture;
    merge::MergeWorkspace workspace;
    std::shared_ptr<MergeScreenState> page;
};

TEST(SampleRemoval, OnThePa4xPageTheRemovalIsOneUndoStep)
{
    Pa4xPage p;
    auto scanEnabled = [&p] {
        for (const ControlState& button : p.page->buildPane(false).buttons)
            if (button.key == "dstScan")
                return button.enabled();
        return false;
    };
    // Without a dialog the scan is not offered.
    EXPECT_FALSE(scanEnabled());
    std::size_t shownRows = 0;
    p.page->services().scanDialog = [&](std::shared_ptr<const merge::SoundUsageGraph> graph) {
        shownRows = graph->orphanSamples(merge::SampleScanKind::noSound).size();
        return std::optional<std::set<std::string>>({idOf("Shared A3"), idOf("Unused")});
    };
    EXPECT_TRUE(scanEnabled());
    p.page->samples().scanAndDeleteSamples();
    EXPECT_EQ(p.page->status(), "2 samples u fshinë. Kalon te seti kur shtyp Save Set As.");
    EXPECT_EQ(p.workspace.undoJournal()->undoLabel(), "Fshi 2 samples");
    EXPECT_EQ(p.workspace.setA().index->sampleCount(), 2u);
    EXPECT_EQ(p.workspace.session().ops().back().value("op", ""), "files");
    p.workspace.undo();
    EXPECT_EQ(p.workspace.setA().index->sampleCount(), 4u);
    EXPECT_EQ(shownRows, 0u); // every sample of the fixture is played by some Sound

    // A bank that no longer parses when the removal reads it stops the removal with its error and stages nothing.
    bt::writeTree(p.fixture.folder / "A.SET", {{"PCM/RAM01.PCM", bt::bytesOf("broken")}});
    const int revision = p.workspace.revision();
    p.page->samples().scanAndDeleteSamples();
    ASSERT_TRUE(p.page->status());
    EXPECT_TRUE(p.page->status()->starts_with("Gabim: ")) << *p.page->status();
    EXPECT_EQ(p.workspace.revision(), revision);
}

TEST(SampleRemoval, OnThePa5xPageTheRemovalIsStagedAndUndoableOnlyAfterAnEarlierResourceChange)
{
    bt::PageContextFixture fixture;
    merge::MergeWorkspace workspace(fixture.folder / "data" / "sesioni.json", false);
    auto page = std::make_shared<MergeScreenState>(MergePageKind::pa5x, workspace, fixture.context);
    const fs::path a = fixture.folder / "A.KST";
    bt::writeTree(a, bt::usageSetFiles());
    fixture.fileDialogs.answerNext(a.string());
    page->openSide(false);
    page->services().scanDialog = [](std::shared_ptr<const merge::SoundUsageGraph>) {
        return std::optional<std::set<std::string>>({idOf("Piano C4")});
    };

    // Nothing pending: the bytes go to the workspace's staged KST edits, and the page makes no undo step.
    page->samples().scanAndDeleteSamples();
    EXPECT_EQ(workspace.kstEdits().size(), 2u);
    EXPECT_FALSE(page->pendingEdits().canUndo());
    EXPECT_EQ(page->resourceIndexFor(false)->sampleCount(), 3u);

    // With a resource change pending, the removal is one page undo step of staged files.
    page->pendingEdits().pushUndo();
    page->pendingEdits().edit().removedNames.insert("PCM/RAM02.PCM");
    page->services().scanDialog = [](std::shared_ptr<const merge::SoundUsageGraph>) {
        return std::optional<std::set<std::string>>({idOf("Shared A3")});
    };
    page->samples().scanAndDeleteSamples();
    EXPECT_EQ(page->pendingEdits().pending().stagedFiles.size(),
              3u); // its bank, the multisample file and the Kit's bank
    page->undo();
    EXPECT_TRUE(page->pendingEdits().pending().stagedFiles.empty());
    EXPECT_EQ(workspace.kstEdits().size(), 2u);
}

TEST(SampleRemoval, ASetWhoseMultisampleFileDoesNotReadIsNotScanned)
{
    Pa4xPage p;
    // The multisample file no longer reads: every sample would look unused.
    p.workspace.commitFiles("bad", {{"MULTISMP/RAM.KMP", formats::SharedBytes(bt::bytesOf("broken"))}});
    bool asked = false;
    p.page->services().scanDialog = [&](std::shared_ptr<const merge::SoundUsageGraph>) {
        asked = true;
        return std::optional<std::set<std::string>>();
    };
    p.page->samples().scanAndDeleteSamples();
    EXPECT_FALSE(asked);
    EXPECT_EQ(p.page->status(), "Seti s'mund të skanohet: MULTISMP/RAM.KMP s'u lexua, prandaj samples do të dukeshin "
                                "të papërdorura.");
}

TEST(SampleRemoval, AnEmptyRightSideHasNothingToScan)
{
    bt::PageContextFixture fixture;
    merge::MergeWorkspace workspace(fixture.folder / "data" / "sesioni.json", false);
    auto page = std::make_shared<MergeScreenState>(MergePageKind::pa5x, workspace, fixture.context);
    page->services().scanDialog = [](std::shared_ptr<const merge::SoundUsageGraph>) {
        return std::optional<std::set<std::string>>();
    };
    page->samples().scanAndDeleteSamples();
    EXPECT_EQ(page->status(), "Seti në të djathtë është bosh: s'ka çfarë të skanohet.");
    page->pendingEdits().pushUndo();
    page->pendingEdits().edit().createdFolders.insert("style|New");
    page->samples().scanAndDeleteSamples();
    EXPECT_EQ(page->status(), "Seti i ri ende s'është ruajtur. Shtyp Save Set As, hape dhe pastaj Skano setin. Kopjimi "
                              "merr vetëm burimet që përdoren.");
}

} // namespace
} // namespace brovane::merge_screens
