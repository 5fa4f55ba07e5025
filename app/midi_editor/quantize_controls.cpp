// The quantize panel: its settings, the quantize that can be taken off, and the presets.
#include "app/midi_editor/quantize_controls.h"
#include "app/midi_editor/clip_document.h"
#include "app/midi_editor/roll_viewport.h"
#include "app/midi_editor/take_recorder.h"

#include "app/formats/midi_file.h"
#include "app/shell/failure_text.h"
#include "app/shell/interaction.h"
#include "app/shell/text_helpers.h"
#include "app/shell/ui_thread.h"

#include <algorithm>

namespace brovane::midi_editor {

// The grid has no member of its own here: it is read from the viewport at each call, so the
// quantize and the roll work with the same grid.
QuantizeSettings QuantizeControls::quantizeSettings() const
{
    // The values are matched to the fields by position, so a field added to or moved within
    // QuantizeSettings needs the same change here.
    return {m_viewport.gridTicks(), m_tuplet,    m_strength, m_swing,
            m_catchRange,           m_safeRange, m_rough,    m_quantizeLengths,
            m_quantizeControllers};
}

// Both maps go together: quantizeRemembering uses the quantized position to decide whether the
// remembered original still counts.
void QuantizeControls::forgetQuantize()
{
    m_quantizeOn = false;
    m_originalPositions.clear();
    m_quantizedPositions.clear();
}

std::vector<NoteId> QuantizeControls::selectedOrAllNotes()
{
    std::vector<NoteId> notes;
    if (!m_document.clip())
        return notes;
    if (!m_host.selectedNotes().empty()) {
        // The selection may name notes that have left the clip. When none of its ids is left, the
        // quantize falls back to all notes.
        const auto byId = m_document.clip()->byId();
        for (NoteId id : m_host.selectedNotes())
            if (byId.contains(id))
                notes.push_back(id);
        if (!notes.empty())
            return notes;
    }
    for (const EditNote& n : m_document.clip()->notes)
        notes.push_back(n.id);
    return notes;
}

// Works in two passes: the first settles each note's original position and, unless soft, puts the
// note back there; the second quantizes and records where each note ended. With a grid of 96 at
// full strength, a note played at 100 and now at 96 starts the next run from 100 again.
int QuantizeControls::quantizeRemembering(const std::vector<NoteId>& notes)
{
    if (!m_document.clip())
        return 0;
    m_document.changeNotes(notes, [this](EditNote& note) {
        const std::pair<std::int64_t, std::int64_t> present{note.start, note.length};
        const auto last = m_quantizedPositions.find(note.id);
        // A note seen for the first time, or moved or resized since the last quantize, takes its
        // present place as its original. A note quantized to 96 and then dragged to 120 goes back
        // to 120, not to where it was first played.
        if (last == m_quantizedPositions.end() || last->second != present)
            m_originalPositions[note.id] = present;
        else if (!m_softQuantize) {
            // Start again from where the note was played, so runs with other settings do not pile up.
            const auto original = m_originalPositions.find(note.id);
            if (original != m_originalPositions.end()) {
                note.start = original->second.first;
                note.length = original->second.second;
            }
        }
    });
    const int count = m_document.quantizeNotes(notes, quantizeSettings(), m_roughGenerator);
    // Built after the quantize, so the positions stored are the new ones that the next run
    // compares against.
    const auto byId = m_document.clip()->byId();
    for (NoteId id : notes)
        if (const auto found = byId.find(id); found != byId.end())
            m_quantizedPositions[id] = {found->second->start, found->second->length};
    return count;
}

void QuantizeControls::applyQuantize()
{
    if (!m_document.clip() || m_document.isReadOnly() || m_viewport.gridTicks() <= 1)
        return;
    const std::vector<NoteId> notes = selectedOrAllNotes();
    // The copy is taken before the notes change but pushed only once the result is kept, so a
    // quantize that finds nothing to move leaves no undo step.
    EditClip snapshot = m_document.clip()->copy();
    const int count = quantizeRemembering(notes);
    const shell::TextParams grid{{"g", noteLengthLabel(m_viewport.gridTicks())}};
    if (count == 0 && !m_quantizeOn) {
        m_host.setStatus(
            "Notat janë tashmë në grilën {g}. Zgjidh një grilë tjetër, për shembull 1/8, dhe provo përsëri.", grid);
        m_host.changed();
        return;
    }
    m_document.pushSnapshot(std::move(snapshot));
    m_quantizeOn = true;
    m_document.setHasUnappliedChanges(true);
    m_host.setStatus("Quantize ON: {n} nota në grilën {g}.", {{"n", std::to_string(count)}, grid[0]});
    m_host.changed();
}

// Pushes no undo step; quantizeOff takes the result back from the remembered positions. With the
// quantize off it behaves like a first quantize and turns it on.
void QuantizeControls::requantize()
{
    if (!m_document.clip() || m_viewport.gridTicks() <= 1 || m_document.isReadOnly())
        return;
    std::vector<NoteId> notes;
    // While the quantize is on, the remembered notes are taken rather than the present selection,
    // so changing a setting keeps acting on the same notes even after a click elsewhere.
    if (m_quantizeOn) {
        const auto byId = m_document.clip()->byId();
        for (const auto& [id, position] : m_originalPositions)
            if (byId.contains(id))
                notes.push_back(id);
    }
    else
        notes = selectedOrAllNotes();
    const int count = quantizeRemembering(notes);
    m_quantizeOn = true;
    m_document.setHasUnappliedChanges(true);
    m_host.setStatus("Quantize ON: {n} nota në grilën {g}.",
                     {{"n", std::to_string(count)}, {"g", noteLengthLabel(m_viewport.gridTicks())}});
    m_host.changed();
}

void QuantizeControls::changeQuantizeSetting(const std::function<void(QuantizeSettings&)>& change)
{
    // The change works on a full copy, so a caller may set one field or, as a preset does, replace
    // them all.
    QuantizeSettings s = quantizeSettings();
    change(s);
    // All values are stored before requantize runs, since it reads them back through
    // quantizeSettings and the grid from the viewport.
    m_viewport.setGridTicks(s.grid);
    m_tuplet = s.tuplet;
    m_strength = s.strength;
    m_swing = s.swing;
    m_catchRange = s.catchRange;
    m_safeRange = s.safeRange;
    m_rough = s.rough;
    m_quantizeLengths = s.lengths;
    m_quantizeControllers = s.controllers;
    m_quantizePresetName.reset();
    // Without a grid or on a read-only clip requantize returns at once, but the new settings stay.
    if (m_autoApplyQuantize || m_quantizeOn)
        requantize();
    m_host.changed();
}

// Puts back every remembered note still in the clip, without comparing it with where the quantize
// left it.
void QuantizeControls::quantizeOff()
{
    if (!m_document.clip() || m_document.isReadOnly())
        return;
    m_document.pushUndo();
    std::vector<NoteId> restored;
    for (const auto& [id, position] : m_originalPositions)
        restored.push_back(id);
    const std::size_t count = m_document.changeNotes(restored, [this](EditNote& n) {
        const auto& [start, length] = m_originalPositions.at(n.id);
        n.start = start;
        n.length = length;
    });
    // Only now may the maps be emptied: the change above reads each note's original from them.
    forgetQuantize();
    // When every note already stood at its original position, the undo step pushed above would
    // undo nothing, so it goes.
    if (m_document.clip()->sameContent(m_document.history().lastUndo()))
        m_document.dropUnchangedSnapshot();
    m_host.setStatus("Quantize OFF: {n} nota u kthyen në vendin origjinal.", {{"n", std::to_string(count)}});
    m_host.changed();
}

// Pressed again while the quantize is on, this quantizes again, whereas toggleQuantize takes it
// off.
void QuantizeControls::quantizeCommand()
{
    if (m_viewport.gridTicks() > 1)
        applyQuantize();
    else {
        m_host.setStatus("Zgjidh një grilë (për shembull 1/16) dhe shtyp përsëri Q.");
        m_host.changed();
    }
}

void QuantizeControls::toggleQuantize()
{
    if (m_quantizeOn)
        quantizeOff();
    else if (m_viewport.gridTicks() > 1)
        applyQuantize();
    else {
        m_host.setStatus("Zgjidh një grilë për Quantize.");
        m_host.changed();
    }
}

std::vector<std::string> QuantizeControls::quantizePresetNames() const
{
    std::vector<std::string> names;
    if (!m_host.hostServices().settings)
        return names;
    const shell::Json presets = m_host.hostServices().settings->get("quantPresets");
    if (presets.is_object())
        for (const auto& [name, value] : presets.items())
            names.push_back(name);
    return names;
}

bool QuantizeControls::chooseQuantizePreset(const std::string& name)
{
    if (!m_host.hostServices().settings)
        return false;
    const shell::Json presets = m_host.hostServices().settings->get("quantPresets");
    if (!presets.is_object() || !presets.contains(name))
        return false;
    // Read in full before anything is applied, so a damaged preset leaves the present settings as
    // they are.
    const std::optional<QuantizeSettings> preset = QuantizeSettings::fromJson(presets[name]);
    if (!preset)
        return false;
    changeQuantizeSetting([&](QuantizeSettings& s) { s = *preset; });
    // Set after the change, because changeQuantizeSetting clears the name.
    m_quantizePresetName = name;
    m_host.changed();
    return true;
}

void QuantizeControls::chooseQuantizeGrid(int ticks)
{
    changeQuantizeSetting([&](QuantizeSettings& s) { s.grid = ticks; });
}

bool QuantizeControls::saveQuantizePreset(const std::string& name)
{
    const std::string trimmed = shell::trimmed(name);
    if (!m_host.hostServices().settings || trimmed.empty())
        return false;
    // Starts from the stored presets so that the others survive; a value that is not an object is
    // replaced by an empty one, and a preset of the same name is overwritten.
    shell::Json presets = m_host.hostServices().settings->get("quantPresets");
    if (!presets.is_object())
        presets = shell::Json::object();
    presets[trimmed] = quantizeSettings().toJson();
    m_host.hostServices().settings->set("quantPresets", presets);
    m_host.hostServices().settings->save();
    m_quantizePresetName = trimmed;
    m_host.changed();
    return true;
}

// Removes only the stored preset that is chosen now; the panel's settings and the quantized notes
// stay as they are.
void QuantizeControls::deleteQuantizePreset()
{
    if (!m_host.hostServices().settings || !m_quantizePresetName)
        return;
    shell::Json presets = m_host.hostServices().settings->get("quantPresets");
    if (presets.is_object())
        presets.erase(*m_quantizePresetName);
    m_host.hostServices().settings->set("quantPresets", presets);
    m_host.hostServices().settings->save();
    m_quantizePresetName.reset();
    m_host.changed();
}

} // namespace brovane::midi_editor
