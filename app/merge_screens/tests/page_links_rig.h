#pragma once
// The links a Merge page hands its models, made for a test of the models without the page state: the rig holds the
// busy and shown flags, the status line and the count of redraws, work asked to run busy runs at once, and a side's
// resource index is whatever `resourceIndexOf` gives (none by default).
#include "app/merge_screens/merge_page_links.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brovane::merge_screens::test {

struct PageLinksRig {
    MergePageLinks links()
    {
        MergePageLinks made;
        made.busy = [this] { return busy; };
        made.shown = [this] { return shown; };
        made.runBusy = [](const std::function<void(MergePageLinks::Done)>& action) {
            action([](std::exception_ptr) {});
        };
        made.setStatus = [this](std::optional<std::string> text) { status = std::move(text); };
        made.refresh = [this] { ++refreshes; };
        made.groups = [](merge::SetElementKind, bool) {
            return std::make_shared<const std::vector<merge::SoundListItem>>();
        };
        made.pane = [](bool leftSide) {
            PaneView view;
            view.leftSide = leftSide;
            return view;
        };
        made.resourceIndex = [this](bool leftSide) {
            return resourceIndexOf ? resourceIndexOf(leftSide) : merge::ResourceIndexPtr();
        };
        return made;
    }

    bool busy = false;
    bool shown = true;
    std::optional<std::string> status;
    int refreshes = 0;
    std::function<merge::ResourceIndexPtr(bool leftSide)> resourceIndexOf;
};

} // namespace brovane::merge_screens::test
