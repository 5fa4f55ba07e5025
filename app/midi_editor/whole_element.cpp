// The Edit panel's steps over a whole Pa4X element: every track of every chord variation, through the verified
// style edits.
#include "app/midi_editor/clip_document.h"
#include "app/midi_editor/quantize_controls.h"
#include "app/midi_editor/roll_viewport.h"
#include "app/style_ops/note_edits.h"
#include "app/style_ops/track_parameters.h"

namespace brovane::midi_editor {

void ClipDocument::setWholeElement(bool on)
{
    if (on && (isReadOnly() || isPa5x()))
        return;
    m_wholeElement = on;
    if (on)
        m_host.selectedNotes().clear();
    m_host.changed();
}

ClipDocument::StyleOperation ClipDocument::wholeElementOperation(WholeElementStep step) const
{
    // The element whose chord variations the edit walks (an index past the end means the last one).
    const std::shared_ptr<const formats::SetStyle> style = currentStyleModel();
    const int element = style && !style->elements.empty()
                            ? std::clamp(m_elementIndex, 0, static_cast<int>(style->elements.size()) - 1)
                            : 0;
    switch (step) {
    case WholeElementStep::transposeDown:
    case WholeElementStep::transposeUp: {
        const int delta = step == WholeElementStep::transposeUp ? 1 : -1;
        // Drum and Perc stay as they are.
        return [element, delta](const formats::KorfItem& item, int cv) {
            return style_ops::transposeNotes(item, element, cv, std::nullopt, delta);
        };
    }
    case WholeElementStep::velocityDown:
    case WholeElementStep::velocityUp: {
        const int delta = step == WholeElementStep::velocityUp ? 5 : -5;
        return [element, delta](const formats::KorfItem& item, int cv) {
            return style_ops::offsetVelocities(item, element, cv, std::nullopt, delta);
        };
    }
    case WholeElementStep::quantize: {
        const int grid = m_viewport.gridTicks();
        const double third = m_quantize.swing() / 3;
        return [element, grid, third](const formats::KorfItem& item, int cv) {
            return style_ops::quantizeNotes(item, element, cv, std::nullopt, grid, third);
        };
    }
    case WholeElementStep::erase:
        break;
    }
    return [element](const formats::KorfItem& item, int cv) {
        return style_ops::cleanTrackEvents(item, element, cv, std::nullopt, style_ops::TrackCleanKind::notes);
    };
}

std::string ClipDocument::wholeElementLabel(WholeElementStep step)
{
    switch (step) {
    case WholeElementStep::quantize:
        return "Quantize";
    case WholeElementStep::erase:
        return "Delete";
    case WholeElementStep::transposeDown:
    case WholeElementStep::transposeUp:
        return "Transpose";
    case WholeElementStep::velocityDown:
    case WholeElementStep::velocityUp:
        break;
    }
    return "Velocity";
}

void ClipDocument::runWholeElementStep(WholeElementStep step)
{
    if (!m_wholeElement)
        return;
    // The grid is read when the step runs: a quantize without one does nothing, as the button is disabled then.
    if (step == WholeElementStep::quantize && m_viewport.gridTicks() <= 1)
        return;
    applyToWholeElement(wholeElementLabel(step), wholeElementOperation(step));
}

} // namespace brovane::midi_editor
