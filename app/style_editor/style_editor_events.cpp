// The event lists of the page: the clip of the selected track of either model, written back as one edit, and the
// notes of the Pa5X pads of the side's KST.
#include "app/style_editor/event_list.h"
#include "app/style_editor/style_editor_state.h"
#include "app/style_ops/chord_variations.h"
#include "app/style_ops/note_edits.h"

namespace brovane::style_editor {

namespace {

// Turns the selected track into a note clip for the event list and writes the changed clip back as
// one edit. The source decides the route: a SET track goes through the chord variation functions,
// any other source through the Pa5X view and its clip names. Pa5X clips are stored with the
// element's lead-in, so this helper moves them back by it on reading and forward by the same
// amount on writing. The pad methods do the same read, change and write on a KST pad file, found
// through the path in the settings.
formats::NoteClip shifted(formats::NoteClip clip, std::int64_t by)
{
    for (formats::ClipNote& note : clip.notes)
        note.start += by;
    for (formats::PatternEvent& event : clip.events)
        event.tick += by;
    // The length moves with the notes but never drops below one tick: with a lead-in of 384, a
    // stored length of 1920 reads as 1536 and is written as 1920 again.
    clip.length = std::max<std::int64_t>(1, clip.length + by);
    return clip;
}

} // namespace

std::optional<formats::NoteClip> StyleEditorState::eventEditClip() const
{
    if (!trackIndex)
        return std::nullopt;
    if (source == kSourceSetA || source == kSourceSetB) {
        const formats::KorfItem* item = currentStyle();
        if (item == nullptr)
            return std::nullopt;
        // A style whose track can't be read gives no clip, so the caller handles it like a missing
        // selection.
        try {
            return style_ops::chordVariationEditorTrack(*item, elementIndex, chordVariation, *trackIndex);
        }
        catch (const std::exception&) {
            return std::nullopt;
        }
    }
    const Pa5xView view = pa5xView();
    // The track index can be out of range for the element now shown, so it is checked against that
    // element's own clips.
    if (view.element == nullptr || *trackIndex < 0 || *trackIndex >= static_cast<int>(view.element->clips.size()))
        return std::nullopt;
    // Notes that lie inside the lead-in come out with a negative start.
    return shifted(view.element->clips[static_cast<std::size_t>(*trackIndex)].notePattern(),
                   -formats::leadInTicks(*view.element));
}

std::pair<int, int> StyleEditorState::eventEditMeter()
{
    if (source == kSourceSetA || source == kSourceSetB)
        return pa4xView().meter;
    return pa5xView().meter;
}

void StyleEditorState::commitEventEdit(const formats::NoteClip& clip)
{
    if (!trackIndex)
        return;
    const int track = *trackIndex;
    if (source == kSourceSetA || source == kSourceSetB) {
        const int element = elementIndex;
        const int cv = chordVariation;
        editCurrentStyle("Event Edit", [=](const formats::KorfItem& item) {
            return style_ops::writeTrackNotes(item, element, cv, track, clip);
        });
        return;
    }
    const Pa5xView view = pa5xView();
    if (view.element == nullptr || track < 0 || track >= static_cast<int>(view.element->clips.size()))
        return;
    // The edit function receives raw bytes, so the element and clip are passed on by name rather
    // than by index or pointer.
    const std::string element = view.element->name;
    const std::string clipName = view.element->clips[static_cast<std::size_t>(track)].name();
    const formats::NoteClip placed = shifted(clip, formats::leadInTicks(*view.element));
    editCurrentKstStyle("Event Edit", [=](const formats::SharedBytes& bytes) -> formats::SharedBytes {
        return formats::writeKstElementNotes(bytes, element, clipName, placed);
    });
}

std::vector<formats::KstFileRef> StyleEditorState::padFiles() const
{
    const formats::KstDocument* kst = kstDocument();
    return kst != nullptr ? kst->padFiles : std::vector<formats::KstFileRef>{};
}

std::optional<std::string> StyleEditorState::selectedPadPath() const
{
    const std::vector<formats::KstFileRef> pads = padFiles();
    if (pads.empty())
        return std::nullopt;
    // A saved path counts while the KST still lists it; otherwise the first pad is used.
    for (const formats::KstFileRef& pad : pads)
        if (settings.padPath && pad.relativePath == *settings.padPath)
            return pad.relativePath;
    return pads.front().relativePath;
}

formats::NoteClip StyleEditorState::selectedPadClip() const
{
    const formats::KstDocument* kst = kstDocument();
    const auto path = selectedPadPath();
    if (kst == nullptr || !path)
        throw std::invalid_argument("Këto sete s'kanë Pads.");
    return readPadNoteClip(m_workspace.readKstBytes(*kst, *path));
}

void StyleEditorState::editPadNotes(const std::string& label,
                                    const std::function<formats::NoteClip(formats::NoteClip)>& change)
{
    // Stores the resolved path first, so a pad shown as the fallback becomes the explicit choice
    // before the edit starts.
    settings.padPath = selectedPadPath();
    // The callback is captured by reference, so the edit must run before this method returns.
    applyKstFileEdit(label, [&change](const formats::SharedBytes& bytes) -> formats::SharedBytes {
        return writePadNoteClip(bytes, change(readPadNoteClip(bytes)));
    });
}

} // namespace brovane::style_editor
