// The event lists of the page: the clip of the selected track of either model, written back as one edit, and the
// notes of the Pa5X pads of the side's KST.
#include "app/style_editor/page/event_edit_actions.h"

#include "app/shell/user_error.h"
#include "app/style_editor/event_list.h"
#include "app/style_ops/chord_variations.h"
#include "app/style_ops/note_edits.h"

namespace brovane::style_editor {

namespace {

formats::NoteClip shifted(formats::NoteClip clip, std::int64_t by)
{
    for (formats::ClipNote& note : clip.notes)
        note.start += by;
    for (formats::PatternEvent& event : clip.events)
        event.tick += by;
    clip.length = std::max<std::int64_t>(1, clip.length + by);
    return clip;
}

} // namespace

std::optional<formats::NoteClip> EventEditActions::eventEditClip() const
{
    if (!m_links.selection.trackIndex)
        return std::nullopt;
    if (m_links.selection.source == kSourceSetA || m_links.selection.source == kSourceSetB) {
        const formats::KorfItem* item = m_links.currentStyle();
        if (item == nullptr)
            return std::nullopt;
        try {
            return style_ops::chordVariationEditorTrack(
                *item, m_links.selection.elementIndex, m_links.selection.chordVariation, *m_links.selection.trackIndex);
        }
        catch (const std::exception&) {
            return std::nullopt;
        }
    }
    const Pa5xView view = m_links.pa5xView();
    if (view.element == nullptr || *m_links.selection.trackIndex < 0 ||
        *m_links.selection.trackIndex >= static_cast<int>(view.element->clips.size()))
        return std::nullopt;
    return shifted(view.element->clips[static_cast<std::size_t>(*m_links.selection.trackIndex)].notePattern(),
                   -formats::leadInTicks(*view.element));
}

std::pair<int, int> EventEditActions::eventEditMeter()
{
    if (m_links.selection.source == kSourceSetA || m_links.selection.source == kSourceSetB)
        return m_links.pa4xMeter();
    return m_links.pa5xView().meter;
}

void EventEditActions::commitEventEdit(const formats::NoteClip& clip)
{
    if (!m_links.selection.trackIndex)
        return;
    const int track = *m_links.selection.trackIndex;
    if (m_links.selection.source == kSourceSetA || m_links.selection.source == kSourceSetB) {
        const int element = m_links.selection.elementIndex;
        const int cv = m_links.selection.chordVariation;
        m_links.page.editCurrentStyle("Event Edit", [=](const formats::KorfItem& item) {
            return style_ops::writeTrackNotes(item, element, cv, track, clip);
        });
        return;
    }
    const Pa5xView view = m_links.pa5xView();
    if (view.element == nullptr || track < 0 || track >= static_cast<int>(view.element->clips.size()))
        return;
    const std::string element = view.element->name;
    const std::string clipName = view.element->clips[static_cast<std::size_t>(track)].name();
    const formats::NoteClip placed = shifted(clip, formats::leadInTicks(*view.element));
    m_links.editCurrentKstStyle("Event Edit", [=](const formats::SharedBytes& bytes) -> formats::SharedBytes {
        return formats::writeKstElementNotes(bytes, element, clipName, placed);
    });
}

std::vector<formats::KstFileRef> EventEditActions::padFiles() const
{
    const formats::KstDocument* kst = m_links.kstDocument();
    return kst != nullptr ? kst->padFiles : std::vector<formats::KstFileRef>{};
}

std::optional<std::string> EventEditActions::selectedPadPath() const
{
    const std::vector<formats::KstFileRef> pads = padFiles();
    if (pads.empty())
        return std::nullopt;
    for (const formats::KstFileRef& pad : pads)
        if (m_links.settings.padPath && pad.relativePath == *m_links.settings.padPath)
            return pad.relativePath;
    return pads.front().relativePath;
}

formats::NoteClip EventEditActions::selectedPadClip() const
{
    const formats::KstDocument* kst = m_links.kstDocument();
    const auto path = selectedPadPath();
    if (kst == nullptr || !path)
        throw shell::UserError("Këto sete s'kanë Pads.");
    return readPadNoteClip(m_links.workspace.readKstBytes(*kst, *path));
}

void EventEditActions::editPadNotes(const std::string& label,
                                    const std::function<formats::NoteClip(formats::NoteClip)>& change)
{
    m_links.settings.padPath = selectedPadPath();
    m_links.applyKstFileEdit(label, [&change](const formats::SharedBytes& bytes) -> formats::SharedBytes {
        return writePadNoteClip(bytes, change(readPadNoteClip(bytes)));
    });
}

} // namespace brovane::style_editor
