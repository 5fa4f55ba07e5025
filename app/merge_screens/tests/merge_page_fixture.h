// A Merge page over a workspace of its own, as the app builds it, and what the page tests share: KST folders and Pa4X
// sets written beside it, sides opened through the scripted picker, and rows found by kind, group and name. A second
// page over the same workspace joins through addPage; Pages holds both pages the app has.
#pragma once

#include "app/merge/set_sound_index.h"
#include "app/merge_screens/merge_screen_state.h"

#include "testing/kst_test_set.h"
#include "testing/merge_fixtures.h"
#include "testing/screens/page_context_fixture.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace brovane::merge_screens::test {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

struct MergePageFixture {
    explicit MergePageFixture(MergePageKind kind = MergePageKind::pa4x, bool journal = false)
        : workspace(context.folder / "data" / "sesioni.json", journal),
          page(std::make_shared<MergeScreenState>(kind, workspace, context.context))
    {
    }

    std::shared_ptr<MergeScreenState> addPage(MergePageKind kind)
    {
        return std::make_shared<MergeScreenState>(kind, workspace, context.context);
    }

    // A KST folder of typical styles "Style 0", "Style 1", ... with the pads and keyboard sets named.
    fs::path kst(const std::string& name, int styles = 2, std::vector<std::string> pads = {},
                 std::vector<std::string> keyboardSets = {})
    {
        return bt::KstTestSet()
            .typicalStyles(styles)
            .pads(std::move(pads))
            .keyboardSets(std::move(keyboardSets))
            .write(context.folder / name);
    }
    fs::path set(const std::string& name, int banks = 1, int styles = 2)
    {
        const fs::path folder = context.folder / name;
        bt::writeMergeFixtureSet(folder, banks, styles);
        return folder;
    }

    void open(bool leftSide, const fs::path& folder) { open(*page, leftSide, folder); }
    void open(MergeScreenState& on, bool leftSide, const fs::path& folder)
    {
        context.fileDialogs.answerNext(folder.string());
        on.openSide(leftSide);
    }

    const SoundListItem& group(bool leftSide, SetElementKind kind, const std::string& label)
    {
        page->panes().selectKind(kind);
        for (const SoundListItem& g : page->elementsOfKind(leftSide))
            if (g.label == label)
                return g;
        throw std::logic_error("no group " + label);
    }
    std::vector<ElementListItem> rows(bool leftSide, SetElementKind kind, const std::string& label)
    {
        return group(leftSide, kind, label).items;
    }
    ElementListItem row(bool leftSide, SetElementKind kind, const std::string& label, const std::string& name)
    {
        for (ElementListItem& r : rows(leftSide, kind, label))
            if (r.name == name)
                return r;
        throw std::logic_error("no row " + name);
    }

    bt::PageContextFixture context;
    merge::MergeWorkspace workspace;
    std::shared_ptr<MergeScreenState> page;
};

// Both pages over one workspace, as the app builds them, with the synth output's updates counted.
struct Pages : MergePageFixture {
    Pages() : pa4x(page), pa5x(addPage(MergePageKind::pa5x))
    {
        previousUpdater = merge::setSynthOutputUpdater([this] { ++synthUpdates; });
    }
    ~Pages() { merge::setSynthOutputUpdater(previousUpdater); }
    using MergePageFixture::open;

    std::shared_ptr<MergeScreenState> pa4x;
    std::shared_ptr<MergeScreenState> pa5x;
    int synthUpdates = 0;
    std::function<void()> previousUpdater;
};

} // namespace brovane::merge_screens::test
