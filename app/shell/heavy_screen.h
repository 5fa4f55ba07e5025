#pragma once
// Whether a heavy screen (an editor, a dialog) is open above the light pages, so that audio rendered on the UI
// thread can queue more against the longer stalls such screens cause. Set by the UI's watcher; read anywhere.
#include <atomic>

namespace brovane::shell {

bool heavyScreenOpen();
void setHeavyScreenOpen(bool open);

// The name of a dialog route that does not count as heavy (the audio settings opened over a light page).
inline constexpr const char* lightDialogRouteName = "heavy-watch:light";

} // namespace brovane::shell
