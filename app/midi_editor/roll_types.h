// The MIDI editor's small enumerations, stored and compared by member name.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace brovane::midi_editor {

enum class RollTool { select, draw, erase, split, glue };
enum class SnapMode { smart, grid, relative, events, off };
enum class DrawForm { normal, paint, line, parabola, sine, triangle, square };
// The side panel shown beside the piano roll; at most one at a time.
enum class Panel { none, quant, ops, transport, view, file };
enum class PointerKind { mouse, touch, stylus, invertedStylus };
// The kind of drag under way on the note grid.
enum class DragPhase { none, band, draw, erase, move, paint, resize, resizeLeft, shape, velocity };
enum class NoteEdge { none, left, right };
enum class RulerMode { none, startEdge, endEdge, wholeLoop };

// The steps the Edit panel runs on a whole element.
enum class WholeElementStep { transposeDown, transposeUp, velocityDown, velocityUp, quantize, erase };
enum class RollCursor { arrow, hidden, disappearing, ibeam, copy };

// One entry of the roll's menus: a value ("" for a divider), the text's source and values for translation, the key
// hint shown untranslated.
struct RollMenuEntry {
    std::string value;
    std::string text;
    std::vector<std::pair<std::string, std::string>> params;
    std::string hint;
    bool enabled = true;
    bool checked = false;
};

// The modifier keys held during a pointer event; left and right keys count alike.
struct HeldKeys {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

// A position in the content coordinates of the region that receives it.
struct RollPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const RollPoint&, const RollPoint&) = default;
};

} // namespace brovane::midi_editor
