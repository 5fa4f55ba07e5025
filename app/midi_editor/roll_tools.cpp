// The piano roll's tools as the menus offer them, the right-click menu of the note grid, the names of a drum track's
// keys, and the drum map's row actions.
#include "app/merge/merge_workspace.h"
#include "app/midi_editor/clip_document.h"
#include "app/midi_editor/editor_transport.h"
#include "app/midi_editor/roll_gestures.h"
#include "app/midi_editor/roll_viewport.h"
#include "app/players/midi_player.h"
#include "app/shell/text_helpers.h"

#include <algorithm>
#include <cmath>

namespace brovane::midi_editor {

// Supplies the roll's tool, pencil form and snap lists, and turns menu choices into actions on
// tools, loop range, selection and drum rows. Each menu works in two steps: one method builds
// entries whose enabled flags mirror the present state, and a second takes the chosen entry's
// value string and runs it, so the strings must match on both sides. Loop choices end in
// setLoopRange, which also updates a running player. Choices that need a key go through the page's
// key picker, whose answer may arrive later and is checked against the host's alive token first.
const std::vector<RollToolInfo>& rollTools()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // The name field is part of the menu protocol: prepareContextMenu sends it as "tool_" plus the
    // name, and chooseContextMenuEntry looks it up here again.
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

// Draw can still be the current tool in a read-only document, because setTool does not check for
// that; the pointer then stays visible as an arrow instead of being hidden.
RollCursor RollGestures::mouseCursorForTool() const
{
    switch (m_tool) {
    case RollTool::draw:
        return m_document.isReadOnly() ? RollCursor::arrow : RollCursor::hidden;
    case RollTool::erase:
        return RollCursor::disappearing;
    case RollTool::split:
        return RollCursor::ibeam;
    case RollTool::glue:
        return RollCursor::copy;
    case RollTool::select:
        break;
    }
    return RollCursor::arrow;
}

// The order matters: the paste place and the selection are settled first, because the entries'
// enabled flags and the paste key's label are read from them afterwards.
std::vector<RollMenuEntry> RollGestures::prepareContextMenu(RollPoint at)
{
    const EditNote* note = m_document.clip() ? m_viewport.noteAt(at.x, at.y) : nullptr;
    if (m_document.clip()) {
        // The x becomes a tick by dividing by the zoom: at 0.5 pixels per tick, x 250 is tick 500
        // before snapping. Clamping comes after the snap, so a snap past either end still gives a
        // place from 0 to the clip's length.
        m_host.setPastePlace(std::clamp<std::int64_t>(m_viewport.snapTick(static_cast<std::int64_t>(
                                                          std::floor(at.x / m_viewport.pixelsPerTick()))),
                                                      0, m_document.clip()->length),
                             m_viewport.pitchAt(at.y));
    }
    // A click on a note that is already selected keeps the whole selection, so the menu can act on
    // several notes; a click on empty space leaves the selection alone too.
    if (note && !m_host.selectedNotes().contains(note->id)) {
        m_host.selectedNotes() = {note->id};
        m_host.changed();
    }
    const bool editable = !m_document.isReadOnly();
    const bool chosen = !m_host.selectedNotes().empty();
    const bool pasteable = editable && !m_host.clipboardEmpty();
    std::vector<RollMenuEntry> entries;
    // In a read-only document the select tool is the only one left enabled; the last field marks
    // the current tool.
    for (const RollToolInfo& info : rollTools())
        entries.push_back(
            {"tool_" + info.name, info.text, {}, "", editable || info.tool == RollTool::select, info.tool == m_tool});
    entries.push_back({});
    entries.push_back({"copy", "Kopjo", {}, "Ctrl+C", chosen});
    entries.push_back({"cut", "Prit", {}, "Ctrl+X", chosen && editable});
    entries.push_back({"paste", "Ngjit", {}, "Ctrl+V", pasteable});
    std::string key;
    // Without a paste key the label's {k} stays empty and the entry is disabled below.
    const std::optional<int> pasteKey = m_host.pasteKeyPlace();
    if (pasteKey)
        key = m_document.isDrumTrack() ? m_viewport.drumLabel(*pasteKey) : shell::keyNoteName(*pasteKey);
    entries.push_back(
        {"pasteKey", "Ngjit te ky tast: {k}", {{"k", key}}, "Ctrl+Shift+V", pasteable && pasteKey.has_value()});
    entries.push_back({"loopSel", "Loop A-B te notat e zgjedhura", {}, "", chosen});
    if (hasLoop())
        entries.push_back({"loopOff", "Hiq Loop A-B", {}, ""});
    entries.push_back({"duplicate", "Dyfisho", {}, "", chosen && editable});
    entries.push_back({"delete", "Fshi", {}, "Del", chosen && editable});
    entries.push_back({"all", "Zgjidh të gjitha", {}, "Ctrl+A"});
    entries.push_back({});
    entries.push_back({"undo", "Zhbëj", {}, "Ctrl+Z", editable});
    entries.push_back({"redo", "Ribëj", {}, "Ctrl+Y", editable});
    return entries;
}

// A value with the "tool_" prefix is fully handled here, even when no tool matches. Anything but
// the two loop values goes on to the host unchanged, so a new edit entry needs support there.
void RollGestures::chooseContextMenuEntry(const std::string& value)
{
    if (m_host.closed())
        return;
    if (value.starts_with("tool_")) {
        // Skips the five characters of the prefix: "tool_draw" gives "draw".
        const std::string name = value.substr(5);
        for (const RollToolInfo& info : rollTools())
            if (info.name == name && (info.tool == RollTool::select || !m_document.isReadOnly())) {
                m_tool = info.tool;
                m_host.changed();
            }
        return;
    }
    if (value == "loopSel")
        loopSelection();
    else if (value == "loopOff")
        setLoopRange(std::nullopt, std::nullopt);
    else
        m_host.runNoteOperation(value);
}

// Both ends are stored as given, even when one is missing or they are reversed; hasLoop decides
// whether they count as a range. Clearing the range leaves m_loopOn as it was.
void RollGestures::setLoopRange(std::optional<std::int64_t> start, std::optional<std::int64_t> end)
{
    m_loopStart = start;
    m_loopEnd = end;
    if (start && end && *start < *end)
        m_loopOn = true;
    if (hasLoop())
        m_host.setStatus(
            "Loop {a} – {b}: kjo pjesë përsëritet gjatë luajtjes.",
            {{"a", m_transport.formatBarBeat(*m_loopStart)}, {"b", m_transport.formatBarBeat(*m_loopEnd)}});
    else
        m_host.setStatus("Loop: i gjithë pattern-i.");
    m_host.changed();
    // The range and status are already updated at this point; only the player's part is skipped
    // when there is no player or a recorder exists.
    if (!m_transport.player() || m_transport.recorder())
        return;
    // A looping player gets the new region in place, or the full play length once the range is
    // gone. Otherwise play is called again from the current position.
    if (m_transport.player()->loops() && m_transport.playLength() > 0)
        m_transport.player()->setLoopRegion(hasLoop() ? *m_loopStart : 0,
                                            hasLoop() ? *m_loopEnd : m_transport.playLength());
    else
        m_transport.play(m_transport.player()->position());
}

void RollGestures::loopSelection()
{
    if (!m_document.clip() || m_host.selectedNotes().empty())
        return;
    std::optional<std::int64_t> lo;
    std::optional<std::int64_t> hi;
    for (const EditNote& n : m_document.clip()->notes)
        if (m_host.selectedNotes().contains(n.id)) {
            lo = std::min(lo.value_or(n.start), n.start);
            hi = std::max(hi.value_or(n.end()), n.end());
        }
    // The selection can hold ids that match no note in this clip, and then there is no range to
    // set.
    if (!lo)
        return;
    // At least 1, since the next line divides by it.
    const std::int64_t bar = std::max<std::int64_t>(1, m_document.barTicks());
    // Rounds the start down and the end up to a bar, but not past the clip's end. With bars of 384
    // ticks, notes from 500 to 800 give 384 to 1152, or 384 to 1000 in a clip 1000 ticks long. An
    // end already on a bar line stays there.
    setLoopRange(*lo / bar * bar, std::min(m_document.clip()->length, (*hi + bar - 1) / bar * bar));
}

// Caches the last lookup and repeats it when the selected track's sound address changes. The
// result refers to the member itself, so a later call can change what an earlier reference shows.
const std::optional<DrumKitNames>& RollViewport::drumKitKeyNames() const
{
    const std::optional<formats::SoundAddress> address = m_document.selectedTrackSound();
    if (!m_drumNamesFor || *m_drumNamesFor != address) {
        std::vector<merge::ResourceIndexPtr> indexes;
        if (m_host.hostPage().workspace)
            indexes = {m_host.hostPage().workspace->setA().index, m_host.hostPage().workspace->setB().index};
        m_drumNames = midi_editor::drumKitKeyNames(indexes, address);
        m_drumNamesFor = address;
    }
    return m_drumNames;
}

// The kit's own name wins; the general drum names fill in when the kit has no entry for the key or
// an empty one.
std::string RollViewport::drumLabel(int pitch) const
{
    std::string name;
    if (const std::optional<DrumKitNames>& kit = drumKitKeyNames())
        if (const auto found = kit->keys.find(pitch); found != kit->keys.end())
            name = found->second;
    if (name.empty())
        if (const auto found = gmDrumNames().find(pitch); found != gmDrumNames().end())
            name = found->second;
    // Without any name, the two joining spaces would trail behind the key name; trimming removes
    // them.
    return shell::trimmed(shell::keyNoteName(pitch) + "  " + name);
}

std::vector<RollMenuEntry> RollGestures::drumRowMenu(double y) const
{
    if (!m_document.clip() || m_document.isReadOnly())
        return {};
    const int pitch = m_viewport.pitchAt(y);
    const bool hasNotes =
        std::ranges::any_of(m_document.clip()->notes, [pitch](const EditNote& n) { return n.pitch == pitch; });
    std::vector<RollMenuEntry> entries = {{"move", "Zhvendos notat te një tast tjetër", {}, "", hasNotes},
                                          {"clear", "Fshi notat e këtij tasti", {}, "", hasNotes}};
    // Hiding is enabled just when the other two entries are not, so a row that still has notes
    // can't be hidden from this menu.
    if (m_viewport.drumRows())
        entries.push_back({"hide", "Hiq rreshtin", {}, "", !hasNotes});
    return entries;
}

void RollGestures::chooseDrumRowEntry(int pitch, const std::string& value)
{
    if (m_host.closed())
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
    if (!m_document.clip() || !m_keyPicker)
        return;
    // The picker may answer after the page is gone, so the callback holds a weak token and tests
    // it before it touches this object. A cancelled pick or the same key changes nothing.
    std::weak_ptr<bool> alive = m_host.aliveToken();
    m_keyPicker("Zhvendos notat te tasti", [this, alive, pitch](std::optional<int> chosen) {
        const std::shared_ptr<bool> living = alive.lock();
        if (!living || !*living || !chosen || *chosen == pitch)
            return;
        movePitchNotes(pitch, *chosen); // one undo step
    });
}

void RollGestures::addDrumMapKey()
{
    if (!m_keyPicker)
        return;
    std::weak_ptr<bool> alive = m_host.aliveToken();
    m_keyPicker("Shto një tast te Drum Map", [this, alive](std::optional<int> chosen) {
        const std::shared_ptr<bool> living = alive.lock();
        if (!living || !*living || !chosen)
            return;
        // An answer outside the MIDI key range is pulled to its nearest end, so 130 becomes 127.
        // The key is remembered before the rows are rebuilt, so that the rebuild can take it in.
        m_viewport.rememberDrumPitch(std::clamp(*chosen, 0, 127));
        m_viewport.rebuildDrumRows();
        m_host.changed();
    });
}

} // namespace brovane::midi_editor
