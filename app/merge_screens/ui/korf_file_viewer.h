// The Korg file viewer, a tool of the home screen's page bar: the chunk tree of a file the user picks, read on a
// worker and shown a line per chunk in the text report dialog.
#pragma once

#include <string>

class QWidget;

namespace brovane::shell {
class HomeScreen;
}

namespace brovane::merge_screens {

inline constexpr const char* korfViewerKey = "korfViewer";
inline constexpr const char* korfViewerTitle = "Shiko skedar Korg";
inline constexpr const char* korfViewerPickTitle = "Zgjidh skedarin Korg për ta parë";
inline constexpr const char* korfViewerReportTitle = "Skedari Korg: {f}";

// Adds the viewer's button to the home screen's page bar; its dialogs open over `window`.
void addKorfFileViewer(shell::HomeScreen& home, QWidget* window);

} // namespace brovane::merge_screens
