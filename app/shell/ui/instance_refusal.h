#pragma once
// The start of a second program on a data folder that a running one holds.

namespace brovane::shell {

// Takes the data folder for this run. When another running program holds it, says so on the error stream and in a
// message box, in the language of the folder's settings (read, never written), and returns true: this run must then
// leave the folder's journal, settings and temporary folders alone and end.
bool refuseSecondInstance();

} // namespace brovane::shell
