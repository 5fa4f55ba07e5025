// One body shown either as a pane of a page (unchanged) or on its own in a dialog frame with a title and buttons.
// The panel opens nothing: showing the dialog, modally over the page that asked for it, is its owner's work.
#pragma once

#include <QWidget>

#include <vector>

namespace brovane::merge_screens {

struct DockedOrDialogPanel {
    bool docked = true;
    QWidget* title = nullptr; // optional
    QWidget* content = nullptr;
    std::vector<QWidget*> actions;

    // Docked: the content itself, with nothing added. Otherwise a dialog (not shown) over `window` holding the title,
    // the content and the buttons, never closer than 16 pixels to an edge of the window.
    QWidget* build(QWidget* window) const;
};

inline constexpr int kDialogWindowMargin = 16;

} // namespace brovane::merge_screens
