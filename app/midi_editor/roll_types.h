// The MIDI editor's small enumerations, stored and compared by member name.
#pragma once

namespace brovane::midi_editor {

enum class RollTool { select, draw, erase, split, glue };
enum class SnapMode { smart, grid, relative, events, off };
enum class DrawForm { normal, paint, line, parabola, sine, triangle, square };
// The side panel shown beside the piano roll; at most one at a time.
enum class Panel { none, quant, ops, transport, view, file };

} // namespace brovane::midi_editor
