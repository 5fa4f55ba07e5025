// The Edit panel's steps over a whole Pa4X element: every track of every chord variation, through the verified
// style edits.
#include "app/midi_editor/midi_editor_state.h"
#include "app/style_ops/note_edits.h"
#include "app/style_ops/track_parameters.h"

namespace brovane::midi_editor {

void MidiEditorState::setWholeElement(bool on)
{
    if (on && (isReadOnly() || isPa5x()))
        return;
    wholeElement = on;
    if (on)
        selection.clear();
    changed();
}

formats::KorfItem MidiEditorState::wholeElementEdited(WholeElementStep step) const
{
    const formats::KorfItem* item = currentStyleItem();
    const std::shared_ptr<const formats::SetStyle> style = currentStyleModel();
    if (!item || !style || style->elements.empty())
        return item ? *item : formats::KorfItem{};
    const int element = std::clamp(elementIndex, 0, static_cast<int>(style->elements.size()) - 1);
    formats::KorfItem edited = *item;
    for (const int cv : style_ops::chordVariationIndexes(style->elements[static_cast<std::size_t>(element)])) {
        switch (step) {
        case WholeElementStep::transposeDown:
        case WholeElementStep::transposeUp:
            // Drum and Perc stay as they are.
            edited = style_ops::transposeNotes(edited, element, cv, std::nullopt,
                                               step == WholeElementStep::transposeUp ? 1 : -1);
            break;
        case WholeElementStep::velocityDown:
        case WholeElementStep::velocityUp:
            edited = style_ops::offsetVelocities(edited, element, cv, std::nullopt,
                                                 step == WholeElementStep::velocityUp ? 5 : -5);
            break;
        case WholeElementStep::quantize:
            edited = style_ops::quantizeNotes(edited, element, cv, std::nullopt, gridTicks, swing / 3);
            break;
        case WholeElementStep::erase:
            edited = style_ops::cleanTrackEvents(edited, element, cv, std::nullopt, style_ops::TrackCleanKind::notes);
            break;
        }
    }
    return edited;
}

std::string MidiEditorState::wholeElementLabel(WholeElementStep step) const
{
    const char* name = step == WholeElementStep::quantize                                                 ? "Quantize"
                       : step == WholeElementStep::erase                                                  ? "Delete"
                       : step == WholeElementStep::transposeDown || step == WholeElementStep::transposeUp ? "Transpose"
                                                                                                          : "Velocity";
    return std::string(name) + " " + currentElementName() + " \"" + styleName() + "\"";
}

} // namespace brovane::midi_editor
