// SET A opened as the Merge Pa4X page opens it, and the Merge Pa5X page over KST folders of its own for the tests of
// its save and of what the save adds: styles that call the USER Sound "Piano" (USER01 slot 0) on their bass track, with
// the Piano's multisample and samples.
#pragma once

#include "app/formats/set_document.h"
#include "app/merge_screens/merge_screen_state.h"
#include "app/merge_screens/tests/merge_page_fixture.h"

#include "testing/kst_test_set.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace brovane::merge_screens::test {

struct PianoKstOptions {
    bool resources = true;   // SOUND, MULTISMP and PCM banks with the Piano
    bool otherAudio = false; // a sample of the Piano with other audio than that sample elsewhere
    bool spareSound = false; // a second USER Sound "Pad" (slot 1) that plays nothing
};

inline std::filesystem::path writePianoKst(const std::filesystem::path& folder, const std::vector<std::string>& styles,
                                           const PianoKstOptions& options = {})
{
    testing::KstTestSet set;
    for (const std::string& name : styles) {
        testing::KstStyleSpec style;
        style.name = name;
        style.elements.push_back(
            {"Var1", 4, 2, {{"Bass.pdc", testing::kstClipMidi({{{0, 40}}}, 384, {121, 64, 0}), ""}}});
        set.style(style);
    }
    set.withoutSoundBanks();
    if (options.resources) {
        testing::FixtureResources r = testing::sampleFixtureResources(testing::ResourceLayout::Pa5X);
        if (options.otherAudio)
            r.samples[1].audio.assign(r.samples[1].audio.size(), 7);
        std::vector<testing::FixtureSound> sounds = {{"Piano", 9, 0, {r.multisamples[0].id}}};
        if (options.spareSound)
            sounds.push_back({"Pad", 9, 1, {}});
        set.resources(r, std::move(sounds));
    }
    set.write(folder);
    std::filesystem::create_directories(folder / "STYLE/User 01");
    return folder;
}

// Makes the set folder SET A of the workspace with its resource index, as the Merge Pa4X page opens it.
inline void openSetAOf(merge::MergeWorkspace& workspace, const std::filesystem::path& folder)
{
    const auto ticket = workspace.openSetA(formats::readSetDocument(folder));
    workspace.finishIndexA(ticket, workspace.loadResourceIndex(*workspace.setA().document));
}

// The Merge Pa5X page, with the left side's first group of a kind queued into a target.
struct Pa5xPage : MergePageFixture {
    Pa5xPage() : MergePageFixture(MergePageKind::pa5x) {}
    void queueLeft(SetElementKind kind, const std::filesystem::path& source, std::optional<std::string> target)
    {
        page->panes().selectKind(kind);
        const SoundListItem group = page->elementsOfKind(true).front();
        page->queue().queueElementsForCopy(source, kind, group.items, std::move(target), std::nullopt);
    }
};

} // namespace brovane::merge_screens::test
