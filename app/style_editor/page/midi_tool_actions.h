// The Edit tab's tools on the page state: one run of the chosen tool on the shown element, chord variation and track
// of either model, and the Quantize switch, which keeps the notes as they were before ON so that OFF puts them back.
#pragma once

#include "app/style_editor/style_editor_state.h"

#include <functional>
#include <optional>
#include <string>

namespace brovane::style_editor {

class MidiToolActions {
  public:
    explicit MidiToolActions(StyleEditorState& state) : m_state(state) {}

    // The range of the tab's texts in the shown element's meter (and, on Pa5X, after its lead-in bar).
    NoteRange toolRange(int numerator, int denominator) const;
    void runMidiTool();
    // The chosen Pa5X clip file ("Drum.pdc"...), none for all tracks.
    std::optional<std::string> selectedKstTrackFile() const;
    std::optional<EditTarget> currentEditTarget() const;
    std::string quantizeSelectionKey() const;
    bool quantizeIsOn() const;
    void switchQuantizeOn();
    void switchQuantizeOff();
    void restorePreQuantize(const EditTarget& kept, const std::string& message); // message: a source text
    // A grid, swing, strength or lengths change: while ON the notes are quantized afresh from the kept ones.
    void changeQuantizeSetting(const std::function<void(SectionSettings&)>& change);
    // The notes Quantize ON keeps to put back; none while it is off.
    const std::optional<EditTarget>& preQuantize() const { return m_quantizePrevious; }

  private:
    StyleEditorState& m_state;
    std::optional<std::string> m_quantizeKey;
    std::optional<EditTarget> m_quantizePrevious;
    std::optional<EditTarget> m_quantizeResult;
};

} // namespace brovane::style_editor
