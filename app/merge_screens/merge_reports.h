// What the Merge SET window tells about the sets: the report of SET A, an element of a style exported as a Standard
// MIDI File, and the integrity of both sets. Long work runs on the page's task runner; every outcome is a status line
// of the workspace.
#pragma once

#include "app/formats/korf_types.h"
#include "app/merge/merge_workspace.h"
#include "app/merge_screens/merge_dialogs.h"
#include "app/merge_screens/save_set_flow.h"
#include "app/shell/page_context.h"

#include <string>

namespace brovane::merge_screens {

// "Raporti i SET A": the operation report, an empty line and the set report of SET A; nothing without SET A.
void showSetReport(MergeDialogs& dialogs, merge::MergeWorkspace& workspace, const shell::PageContext& context);

// The file name offered for an element: the style's name with every character other than an ASCII letter, digit, "_",
// "-" or blank as "_", then "_E" element + 1, "_CV" variation + 1 and ".mid".
std::string midiExportFileName(const std::string& styleName, int element, int variation);

// "Eksporto MIDI": the element and chord variation the dialog gives, written through a temporary sibling and a
// rename, read back and parsed on the task runner; the outcome is logged. Nothing without a style; a style that does
// not parse logs why and asks nothing.
void exportStyleMidi(const formats::KorfItem* style, shell::PageContext& context, MergeDialogs& dialogs,
                     merge::MergeWorkspace& workspace, const BusyRunner& runner);

// "Kontrollo integritetin e A dhe B": the structure of SET A and then of SET B, each when open, checked on the task
// runner over copies with the set's own resource index; per set a summary line and, above it, one line per issue found
// (the last one on top).
void checkIntegrityOfBoth(shell::PageContext& context, merge::MergeWorkspace& workspace, const BusyRunner& runner);

} // namespace brovane::merge_screens
