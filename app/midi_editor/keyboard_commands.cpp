// The editor's key handler: its actions first, then the fixed keys for the grid, applying, the selection, the
// clipboard, undo and the arrows.
#include "app/midi_editor/midi_editor_state.h"

#include <algorithm>

namespace brovane::midi_editor {

bool runGlobalEditorCommand(const std::function<bool(const std::string&)>& pageCommand,
                            const AudioSetupLink& audioSetup, const std::function<void(const std::string&)>& notice,
                            const std::string& id)
{
    if (id == "help")
        return pageCommand && pageCommand(id);
    if (id == "vst" && audioSetup.vstSlotName && audioSetup.vstSlotName(0)) {
        if (audioSetup.showVstEditor)
            audioSetup.showVstEditor(0);
        return true;
    }
    if ((id != "audio" && id != "vst") || !audioSetup.showAudioMidi)
        return false;
    // Without a plug-in the settings are where one is chosen.
    if (id == "vst" && notice)
        notice("Asnjë VST i hapur: zgjidhe te Audio / MIDI.");
    audioSetup.showAudioMidi();
    return true;
}

bool MidiEditorState::handleKey(const EditorKey& key)
{
    if (key.release || key.textFocus)
        return false;
    if (const std::optional<std::string> id = findEditorAction(key, m_services.settings))
        // Only the ruler's steps and the zooms repeat while a key is held.
        if ((!key.repeat || id->starts_with("ruler") || id->starts_with("zoom")) && runCommand(*id))
            return true;
    if (key.ctrl && (key.key == "Enter" || key.key == "Num Enter")) {
        if (document().hasUnappliedChanges())
            document().applyToStyle();
        return true;
    }
    if (!key.ctrl && key.key.size() == 1 && key.key[0] >= '1' && key.key[0] <= '5') {
        setGridByNumber(key.key[0] - '0');
        return true;
    }
    const std::int64_t step = std::max(1, viewport().gridTicks());
    if (key.key == "Escape") {
        m_selection.clear();
        changed();
    }
    else if (key.key == "Delete" || key.key == "Backspace")
        deleteSelected();
    else if (key.ctrl && key.key == "C")
        copyNotes();
    else if (key.ctrl && key.key == "X") {
        copyNotes();
        deleteSelected();
    }
    else if (key.ctrl && key.key == "V")
        pasteNotes(key.shift);
    else if (key.ctrl && key.key == "A")
        selectAll();
    else if (key.ctrl && key.key == "Z")
        undoCommand();
    else if (key.ctrl && key.key == "Y")
        redoCommand();
    else if (key.key == "Up")
        moveSelection(0, key.shift ? 12 : 1);
    else if (key.key == "Down")
        moveSelection(0, key.shift ? -12 : -1);
    else if (key.key == "Left")
        moveSelection(-step, 0);
    else if (key.key == "Right")
        moveSelection(step, 0);
    else
        return false;
    return true;
}

bool MidiEditorState::runCommand(const std::string& id)
{
    if (id == "loop") {
        gestures().setLoopOn(!gestures().loopOn());
        changed();
        return true;
    }
    if (id == "events") {
        viewport().setEventListShown(!viewport().eventListShown());
        changed();
        return true;
    }
    if (id == "quantize") {
        quantizeControls().quantizeCommand();
        return true;
    }
    if (id == "zoomVIn" || id == "zoomVOut") {
        viewport().zoomVertical(id == "zoomVIn" ? 2 : -2);
        return true;
    }
    if (id == "zoomHIn" || id == "zoomHOut") {
        viewport().zoomTo(std::nullopt, id == "zoomHIn" ? 1.25 : 0.8);
        return true;
    }
    if (id.starts_with("ruler")) {
        stepCursor(id == "rulerNext" || id == "rulerNextBar" ? 1 : -1, id.ends_with("Bar"));
        return true;
    }
    if (id == "toStart" || id == "toEnd") {
        // Through seek, so a running playback moves with the cursor.
        transport().seek(id == "toEnd" && document().clip() ? std::max<std::int64_t>(0, document().clip()->length - 1)
                                                            : 0);
        return true;
    }
    if (id == "full") {
        if (!m_page.embedded || !m_page.context)
            return false;
        if (m_page.context->fullScreenLink)
            m_page.context->fullScreenLink();
        viewport().setFitRequested(true);
        changed();
        return true;
    }
    if (id == "duplicate") {
        duplicateSelection();
        return true;
    }
    if (id == "velocity" || id == "shortcuts")
        return m_pageCommand && m_pageCommand(id);
    if (id == "play") {
        transport().togglePlay();
        return true;
    }
    if (id == "record") {
        if (document().isReadOnly())
            return false;
        transport().toggleRecording();
        return true;
    }
    if (id == "metronome") {
        transport().toggleMetronome();
        return true;
    }
    if (id == "autoQuant") {
        transport().toggleAutoQuantize();
        return true;
    }
    if (id == "transport") {
        viewport().togglePanel(Panel::transport);
        return true;
    }
    if (m_page.embedded && m_page.context && m_page.context->commandLink)
        return m_page.context->commandLink(id);
    return runGlobalEditorCommand(
        m_pageCommand, m_page.audioSetup,
        [this](const std::string& text) {
            setStatus(text);
            changed();
        },
        id);
}

void MidiEditorState::moveSelection(std::int64_t ticks, int semitones)
{
    if (!document().clip() || document().isReadOnly() || m_selection.empty())
        return;
    document().pushUndo();
    const std::int64_t length = document().clip()->length;
    document().changeNotesWhere([this](const EditNote& n) { return m_selection.contains(n.id); },
                                [&](EditNote& n) {
                                    n.start = std::clamp<std::int64_t>(n.start + ticks, 0,
                                                                       std::max<std::int64_t>(0, length - 1));
                                    n.length = std::max<std::int64_t>(1, std::min(n.length, length - n.start));
                                    n.pitch = std::clamp(n.pitch + semitones, 0, 127);
                                });
    // Notes already at the edge do not move, and leave no step.
    if (document().clip()->sameContent(document().history().lastUndo()))
        document().dropUnchangedSnapshot();
    changed();
}

} // namespace brovane::midi_editor
