// Both Merge pages over one workspace of their own, as the app builds them, with KST folders and Pa4X sets written
// for them and the synth output's updates counted.
#pragma once

#include "app/merge_screens/merge_page_state.h"
#include "app/merge_screens/set_sound_index.h"

#include "testing/merge_fixtures.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/screens/page_context_fixture.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace brovane::merge_screens::test {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

// Both pages over one workspace, as the app builds them.
struct Pages {
    Pages()
        : workspace(context.folder / "sesioni.json", false),
          pa4x(std::make_shared<MergeScreenState>(MergePageKind::pa4x, workspace, context.context)),
          pa5x(std::make_shared<MergeScreenState>(MergePageKind::pa5x, workspace, context.context))
    {
        previousUpdater = setSynthOutputUpdater([this] { ++synthUpdates; });
    }
    ~Pages() { setSynthOutputUpdater(previousUpdater); }

    fs::path kst(const std::string& name, int styles = 2)
    {
        const fs::path folder = context.folder / name;
        bt::KstFolderSpec spec;
        for (int i = 0; i < styles; ++i)
            spec.styles.push_back(bt::typicalKstStyle("Style " + std::to_string(i), i));
        bt::writeKstFolder(folder, spec);
        return folder;
    }
    fs::path set(const std::string& name, int banks = 1, int styles = 2)
    {
        const fs::path folder = context.folder / name;
        bt::writeMergeFixtureSet(folder, banks, styles);
        return folder;
    }
    void open(MergeScreenState& page, bool leftSide, const fs::path& folder)
    {
        context.fileDialogs.answerNext(folder.string());
        page.openSide(leftSide);
    }

    bt::PageContextFixture context;
    merge::MergeWorkspace workspace;
    std::shared_ptr<MergeScreenState> pa4x;
    std::shared_ptr<MergeScreenState> pa5x;
    int synthUpdates = 0;
    std::function<void()> previousUpdater;
};

} // namespace brovane::merge_screens::test
