#include "app/chord_pads/pads_panel.h"
#include "app/midi_editor/clip_document.h"
#include "app/midi_editor/editor_transport.h"
#include "app/midi_editor/quantize.h"
#include "app/midi_editor/roll_viewport.h"

#include <algorithm>

namespace brovane::midi_editor {

bool EditorTransport::canOpenChordPads() const
{
    return m_document.clip().has_value() && !m_document.isReadOnly() && !m_document.isDrumTrack();
}

chord_pads::ChordPadsHost EditorTransport::chordPadsHost()
{
    chord_pads::ChordPadsHost host;
    host.gridTicks = m_viewport.gridTicks();
    host.barTicks = static_cast<int>(m_document.barTicks());
    host.beatTicks = static_cast<int>(m_document.beatTicks());
    host.cursorTick = [this] { return m_cursorTick; };
    host.moveCursor = [this](std::int64_t tick) {
        const std::int64_t last = m_document.clip() ? std::max<std::int64_t>(m_document.clip()->length - 1, 0) : 0;
        m_cursorTick = std::clamp<std::int64_t>(tick, 0, last);
        m_host.changed();
    };
    if (m_document.clip()) {
        host.clipTicks = m_document.clip()->length;
        for (const EditNote& note : m_document.clip()->notes) {
            if (!m_host.selectedNotes().contains(note.id))
                continue;
            host.selectedNotes.push_back(note.value());
            if (!host.selectionSpan)
                host.selectionSpan = std::pair{note.start, note.end()};
            host.selectionSpan->first = std::min(host.selectionSpan->first, note.start);
            host.selectionSpan->second = std::max(host.selectionSpan->second, note.end());
        }
    }
    host.insertNotes = [this](const std::vector<formats::ClipNote>& notes, std::int64_t from, std::int64_t to,
                              chord_pads::PadOverlap overlap, chord_pads::PadFilter filter) {
        std::vector<formats::ClipNote> added;
        for (const EditNote& note : m_document.insertNotes(notes, from, to, overlap, filter))
            added.push_back(note.value());
        return added;
    };
    host.previewNotes = [this](const std::vector<formats::ClipNote>& notes) { previewNotes(notes); };
    host.undoLastWrite = [this] { return m_document.history().canUndo() && m_document.undo(); };
    host.setPadHandler = [this](std::function<void(int)> handler) { m_padKeyHandler = std::move(handler); };
    host.noteLengthLabel = [](int ticks) { return noteLengthLabel(ticks); };
    return host;
}

} // namespace brovane::midi_editor
