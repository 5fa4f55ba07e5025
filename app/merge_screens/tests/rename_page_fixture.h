// A Merge page over a journalled workspace of its own, its name prompt answered from a script, with readable views of
// the right-hand side for the rename and bank tests.
#pragma once

#include "app/merge/session_store.h"
#include "app/merge_screens/merge_screen_state.h"
#include "app/merge_screens/tests/scripted_name_prompt.h"

#include "testing/pa5x_kst_fixture.h"
#include "testing/screens/page_context_fixture.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace brovane::merge_screens::test {

struct RenamePage {
    explicit RenamePage(MergePageKind kind)
        : workspace(context.folder / "data" / "sesioni.json"),
          page(std::make_shared<MergeScreenState>(kind, workspace, context.context)),
          prompt(std::make_shared<ScriptedNamePrompt>())
    {
        page->services().namePrompt = prompt;
    }
    void openKst(const std::string& name, const testing::KstFolderSpec& spec)
    {
        const std::filesystem::path folder = context.folder / name;
        testing::writeKstFolder(folder, spec);
        context.fileDialogs.answerNext(folder.string());
        page->openSide(false);
    }
    // The right-hand group of that label, with the kind shown (which resets both panes' banks).
    const SoundListItem& group(SetElementKind kind, const std::string& label)
    {
        page->panes().selectKind(kind);
        for (const SoundListItem& g : page->elementsOfKind(false))
            if (g.label == label)
                return g;
        throw std::logic_error("no group " + label);
    }
    ElementListItem row(SetElementKind kind, const std::string& label, int slot)
    {
        for (const ElementListItem& r : group(kind, label).items)
            if (r.slot == slot)
                return r;
        throw std::logic_error("no row " + label + "#" + std::to_string(slot));
    }
    // The label of the group the right pane shows.
    std::string shownBank()
    {
        const PaneView view = page->buildPane(false);
        return view.selectedGroup() ? view.selectedGroup()->label : "-";
    }
    std::vector<merge::Json> ops() const
    {
        const auto file = merge::readSessionFile(context.folder / "data" / "sesioni.json");
        return file ? file->ops : std::vector<merge::Json>{};
    }
    std::string lastOpName() const
    {
        const auto all = ops();
        return all.empty() ? "-" : all.back().value("op", "");
    }
    std::string status() const { return page->status().value_or(""); }

    testing::PageContextFixture context;
    merge::MergeWorkspace workspace;
    std::shared_ptr<MergeScreenState> page;
    std::shared_ptr<ScriptedNamePrompt> prompt;
};

} // namespace brovane::merge_screens::test
