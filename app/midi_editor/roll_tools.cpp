// The piano roll's tools as the menus offer them, the right-click menu of the note grid, the names of a drum track's
// keys, and the drum map's row actions.
#include "app/merge/merge_workspace.h"
#include "app/midi_editor/midi_editor_state.h"
#include "app/players/midi_player.h"
#include "app/shell/text_helpers.h"

#include <algorithm>
#include <cmath>

namespace brovane::midi_editor {

// Supplies the roll's tool and label lists, builds its menus and carries out the chosen entries.
// Each menu entry has a string value that comes back to chooseContextMenuEntry() or
// chooseDrumRowEntry(), so builder and handler must use the same strings. The commands then go to
// the editor, to the loop methods or to the drum-row edits. Loop changes also reach a running
// player here. Choices that need a key go through keyPicker, whose answer may come later and is
// checked against the editor's life first.
const std::vector<RollToolInfo>& rollTools()
{
    static const std::vector<RollToolInfo> tools = {
        {RollTool::select, "select", "toolSelect", "Zgjedhje dhe lëvizje"},
        {RollTool::draw, "draw", "toolDraw", "Laps: shkruan nota"},
        {RollTool::erase, "erase", "toolErase", "Gomë: fshin notat që prek"},
        {RollTool::split, "split", "toolSplit", "Gërshërë: pret notën te grila"},
        {RollTool::glue, "glue", "toolGlue", "Ngjitës: bashkon notën me tjetrën"}};
    return tools;
}

const std::vector<std::pair<DrawForm, std::string>>& drawFormLabels()
{
    // Built at the first call and kept for the life of the program, so callers may hold on to the
    // returned reference.
    static const std::vector<std::pair<DrawForm, std::string>> labels = {
        {DrawForm::normal, "Një notë"},   {DrawForm::paint, "Bojë (tërhiq)"}, {DrawForm::line, "Vijë"},
        {DrawForm::parabola, "Parabolë"}, {DrawForm::sine, "Sinus"},          {DrawForm::triangle, "Trekëndësh"},
        {DrawForm::square, "Katror"}};
    return labels;
}

const std::vector<std::pair<SnapMode, std::string>>& snapModeLabels()
{
    static const std::vector<std::pair<SnapMode, std::string>> labels = {{SnapMode::smart, "Smart Quantize"},
                                                                         {SnapMode::grid, "Grilë"},
                                                                         {SnapMode::relative, "Grilë relative"},
                                                                         {SnapMode::events, "Te notat e tjera"},
                                                                         {SnapMode::off, "Pa kapje"}};
    return labels;
}

// The pencil hides the system cursor while the track can be edited and shows the plain arrow when
// it is read-only, where it cannot draw.
RollCursor RollGestures::mouseCursorForTool() const
{
    switch (tool) {
    case RollTool::draw:
        return m_editor.document().isReadOnly() ? RollCursor::arrow : RollCursor::hidden;
    case RollTool::erase:
        return RollCursor::disappearing;
    case RollTool::split:
        return RollCursor::ibeam;
    case RollTool::glue:
        return RollCursor::copy;
    // There is no default label, so a compiler that checks enum switches can point out a tool
    // added without a cursor.
    case RollTool::select:
        break;
    }
    return RollCursor::arrow;
}

// Updates the paste place and the selection before it builds anything, because the enabled states
// below are read from them.
std::vector<RollMenuEntry> RollGestures::prepareContextMenu(RollPoint at)
{
    const EditNote* note = m_editor.document().clip ? m_editor.viewport().noteAt(at.x, at.y) : nullptr;
    if (m_editor.document().clip) {
        // The clip's length is allowed here, unlike for a drawn note's start, so the paste place
        // can be the very end.
        m_editor.m_pastePosition = std::clamp<std::int64_t>(m_editor.viewport().snapTick(static_cast<std::int64_t>(
                                                                std::floor(at.x / m_editor.viewport().pixelsPerTick))),
                                                            0, m_editor.document().clip->length);
        m_editor.m_pasteKey = m_editor.viewport().pitchAt(at.y);
    }
    // A click on a note that is already selected keeps the whole group, so copy or delete still
    // acts on all of it.
    if (note && !m_editor.m_selection.contains(note->id)) {
        m_editor.m_selection = {note->id};
        m_editor.changed();
    }
    const bool editable = !m_editor.document().isReadOnly();
    const bool chosen = !m_editor.m_selection.empty();
    const bool pasteable = editable && !m_editor.m_clipboard.empty();
    std::vector<RollMenuEntry> entries;
    // The value is the prefix tool_ and the tool's name, for example tool_glue. A read-only track
    // leaves just the select tool enabled, and the current tool is marked.
    for (const RollToolInfo& info : rollTools())
        entries.push_back(
            {"tool_" + info.name, info.text, {}, "", editable || info.tool == RollTool::select, info.tool == tool});
    entries.push_back({});
    entries.push_back({"copy", "Kopjo", {}, "Ctrl+C", chosen});
    entries.push_back({"cut", "Prit", {}, "Ctrl+X", chosen && editable});
    entries.push_back({"paste", "Ngjit", {}, "Ctrl+V", pasteable});
    std::string key;
    // Drum tracks show the key's drum name, others its note name. Without a paste key the text
    // stays empty and the entry is disabled.
    if (m_editor.m_pasteKey)
        key = m_editor.document().isDrumTrack() ? m_editor.viewport().drumLabel(*m_editor.m_pasteKey)
                                                : shell::keyNoteName(*m_editor.m_pasteKey);
    entries.push_back({"pasteKey",
                       "Ngjit te ky tast: {k}",
                       {{"k", key}},
                       "Ctrl+Shift+V",
                       pasteable && m_editor.m_pasteKey.has_value()});
    entries.push_back({"loopSel", "Loop A-B te notat e zgjedhura", {}, "", chosen});
    if (hasLoop())
        entries.push_back({"loopOff", "Hiq Loop A-B", {}, ""});
    entries.push_back({"duplicate", "Dyfisho", {}, "", chosen && editable});
    entries.push_back({"delete", "Fshi", {}, "Del", chosen && editable});
    entries.push_back({"all", "Zgjidh të gjitha", {}, "Ctrl+A"});
    entries.push_back({});
    // Enabled by editability and not by the history, since undoCommand() and redoCommand() can
    // turn to the page's links when the roll's own history has nothing.
    entries.push_back({"undo", "Zhbëj", {}, "Ctrl+Z", editable});
    entries.push_back({"redo", "Ribëj", {}, "Ctrl+Y", editable});
    return entries;
}

// Runs the command whose value prepareContextMenu() put in the entry. A value that matches no
// branch does nothing.
void RollGestures::chooseContextMenuEntry(const std::string& value)
{
    if (m_editor.m_closed)
        return;
    if (value.starts_with("tool_")) {
        const std::string name = value.substr(5);
        // Editability is checked again, as the track may have become read-only since the menu was
        // built. An unknown tool name leaves the tool as it is.
        for (const RollToolInfo& info : rollTools())
            if (info.name == name && (info.tool == RollTool::select || !m_editor.document().isReadOnly())) {
                tool = info.tool;
                m_editor.changed();
            }
        return;
    }
    if (value == "copy")
        m_editor.copyNotes();
    else if (value == "cut")
        m_editor.cutNotes();
    else if (value == "paste")
        m_editor.pasteNotes(false);
    else if (value == "pasteKey")
        m_editor.pasteNotes(true);
    else if (value == "loopSel")
        loopSelection();
    else if (value == "loopOff")
        setLoopRange(std::nullopt, std::nullopt);
    else if (value == "duplicate")
        m_editor.duplicateSelection();
    else if (value == "delete")
        m_editor.deleteSelected();
    else if (value == "all")
        m_editor.selectAll();
    else if (value == "undo")
        m_editor.undoCommand();
    else if (value == "redo")
        m_editor.redoCommand();
}

// Stores both ends as given; a start at or after the end is kept but counts as no loop, because
// hasLoop() asks for start < end. Clearing the range leaves loopOn as it was.
void RollGestures::setLoopRange(std::optional<std::int64_t> start, std::optional<std::int64_t> end)
{
    loopStart = start;
    loopEnd = end;
    if (start && end && *start < *end)
        loopOn = true;
    if (hasLoop())
        m_editor.setStatus("Loop {a} – {b}: kjo pjesë përsëritet gjatë luajtjes.",
                           {{"a", m_editor.transport().formatBarBeat(*loopStart)},
                            {"b", m_editor.transport().formatBarBeat(*loopEnd)}});
    else
        m_editor.setStatus("Loop: i gjithë pattern-i.");
    m_editor.changed();
    // With no player there is nothing to update, and during a recording playback is left alone.
    if (!m_editor.transport().player || m_editor.transport().recorder)
        return;
    // A player that already loops gets its new region in place, the full play length when there is
    // no A-B range. Otherwise playback is started anew from the current position so that it takes
    // up the change.
    if (m_editor.transport().player->loops() && m_editor.transport().playLength > 0)
        m_editor.transport().player->setLoopRegion(hasLoop() ? *loopStart : 0,
                                                   hasLoop() ? *loopEnd : m_editor.transport().playLength);
    else
        m_editor.transport().play(m_editor.transport().player->position());
}

void RollGestures::loopSelection()
{
    if (!m_editor.document().clip || m_editor.m_selection.empty())
        return;
    std::optional<std::int64_t> lo;
    std::optional<std::int64_t> hi;
    for (const EditNote& n : m_editor.document().clip->notes)
        if (m_editor.m_selection.contains(n.id)) {
            lo = std::min(lo.value_or(n.start), n.start);
            hi = std::max(hi.value_or(n.end()), n.end());
        }
    // The selection can hold ids that match no note in the clip; then there is no range to set.
    if (!lo)
        return;
    // At least 1, so the divisions below cannot be by zero.
    const std::int64_t bar = std::max<std::int64_t>(1, m_editor.document().barTicks());
    // The start goes down and the end up to a bar line. With bars of 1920 ticks, notes from 2000
    // to 3900 give 1920 to 5760, and a clip of 4800 ticks cuts the end to 4800. An end exactly on
    // a bar line, such as 3840, gains no extra bar.
    setLoopRange(*lo / bar * bar, std::min(m_editor.document().clip->length, (*hi + bar - 1) / bar * bar));
}

// The roll's own steps come first. When there are none left, the page's link takes over if it is
// set, and nothing else happens here.
void MidiEditorState::undoCommand()
{
    if (!document().history.canUndo() && m_page.context && m_page.context->undoLink) {
        m_page.context->undoLink();
        return;
    }
    if (document().undo())
        changed();
}

// Mirrors undoCommand(): the roll's own redo steps first, then the page's link.
void MidiEditorState::redoCommand()
{
    if (!document().history.canRedo() && m_page.context && m_page.context->redoLink) {
        m_page.context->redoLink();
        return;
    }
    if (document().redo())
        changed();
}

// Keeps the names with the sound address they were looked up for, so labelling many rows searches
// once. The reference is to the kept member, and its content changes when a later call finds
// another address.
const std::optional<DrumKitNames>& RollViewport::drumKitKeyNames() const
{
    const std::optional<formats::SoundAddress> address = m_editor.document().selectedTrackSound();
    if (!m_drumNamesFor || *m_drumNamesFor != address) {
        std::vector<merge::ResourceIndexPtr> indexes;
        if (m_editor.m_page.workspace)
            indexes = {m_editor.m_page.workspace->setA().index, m_editor.m_page.workspace->setB().index};
        // The namespace is needed: inside this method the bare name would find the method itself
        // and not the free function.
        m_drumNames = midi_editor::drumKitKeyNames(indexes, address);
        m_drumNamesFor = address;
    }
    return m_drumNames;
}

// Looks in the kit's names first and then in the General MIDI names, also when the kit lists the
// key with an empty name. If both have nothing, trimming removes the two spaces and the note name
// stands alone.
std::string RollViewport::drumLabel(int pitch) const
{
    std::string name;
    if (const std::optional<DrumKitNames>& kit = drumKitKeyNames())
        if (const auto found = kit->keys.find(pitch); found != kit->keys.end())
            name = found->second;
    if (name.empty())
        if (const auto found = gmDrumNames().find(pitch); found != gmDrumNames().end())
            name = found->second;
    return shell::trimmed(shell::keyNoteName(pitch) + "  " + name);
}

std::vector<RollMenuEntry> RollGestures::drumRowMenu(double y) const
{
    if (!m_editor.document().clip || m_editor.document().isReadOnly())
        return {};
    const int pitch = m_editor.viewport().pitchAt(y);
    // Moving and clearing need notes on the key, while hiding needs a key without any, since
    // forgetting a row does not remove its notes.
    const bool hasNotes =
        std::ranges::any_of(m_editor.document().clip->notes, [pitch](const EditNote& n) { return n.pitch == pitch; });
    std::vector<RollMenuEntry> entries = {{"move", "Zhvendos notat te një tast tjetër", {}, "", hasNotes},
                                          {"clear", "Fshi notat e këtij tasti", {}, "", hasNotes}};
    if (m_editor.viewport().drumRows)
        entries.push_back({"hide", "Hiq rreshtin", {}, "", !hasNotes});
    return entries;
}

// The pitch comes from the caller, so the command acts on the key the menu was opened for and not
// on the pointer's present place.
void RollGestures::chooseDrumRowEntry(int pitch, const std::string& value)
{
    if (m_editor.m_closed)
        return;
    if (value == "move")
        moveKeyNotes(pitch);
    else if (value == "clear")
        deletePitchNotes(pitch);
    else if (value == "hide")
        forgetDrumRow(pitch);
}

void RollGestures::moveKeyNotes(int pitch)
{
    if (!m_editor.document().clip || !keyPicker)
        return;
    // The answer may come after the editor is gone, and `this` would then dangle. The weak pointer
    // and the flag behind it are therefore checked before any member is used.
    std::weak_ptr<bool> alive = m_editor.m_alive;
    keyPicker("Zhvendos notat te tasti", [this, alive, pitch](std::optional<int> chosen) {
        const std::shared_ptr<bool> living = alive.lock();
        // No answer, or the same key again, changes nothing. Whether the track can be edited is
        // checked by movePitchNotes() when the answer arrives.
        if (!living || !*living || !chosen || *chosen == pitch)
            return;
        movePitchNotes(pitch, *chosen); // one undo step
    });
}

void RollGestures::addDrumMapKey()
{
    if (!keyPicker)
        return;
    std::weak_ptr<bool> alive = m_editor.m_alive;
    keyPicker("Shto një tast te Drum Map", [this, alive](std::optional<int> chosen) {
        const std::shared_ptr<bool> living = alive.lock();
        if (!living || !*living || !chosen)
            return;
        // Clamped to the MIDI key range. The key is added before the rows are rebuilt, so the new
        // row is there when changed() is raised. No note changes, so there is no undo step.
        m_editor.viewport().knownDrumPitches.insert(std::clamp(*chosen, 0, 127));
        m_editor.viewport().rebuildDrumRows();
        m_editor.changed();
    });
}

} // namespace brovane::midi_editor
