// The quantize panel's settings and presets, and the quantize of the page's notes that can be taken back.
#pragma once

#include "app/midi_editor/edit_clip.h"
#include "app/midi_editor/editor_host.h"
#include "app/midi_editor/quantize.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace brovane::midi_editor {

class ClipDocument;
class RollViewport;

class QuantizeControls {
  public:
    QuantizeControls(EditorHost& host, ClipDocument& document, RollViewport& viewport)
        : m_host(host), m_document(document), m_viewport(viewport)
    {
    }
    QuantizeControls(const QuantizeControls&) = delete;
    QuantizeControls& operator=(const QuantizeControls&) = delete;

    // --- quantize ---
    // The strength and the swing change through changeQuantizeSetting.
    double strength() const { return m_strength; }
    double swing() const { return m_swing; }
    // The notes sit where a quantize put them, and quantizeOff can put them back.
    bool quantizeOn() const { return m_quantizeOn; }
    // Where each quantized note was before its first quantize, as (start, length) by note id: a note replaced by a
    // copy (a reload, undo or redo) is no longer found.
    const std::map<NoteId, std::pair<std::int64_t, std::int64_t>>& originalPositions() const
    {
        return m_originalPositions;
    }
    // A soft quantize moves the notes on from where the last one left them instead of from where they were played.
    bool softQuantize() const { return m_softQuantize; }
    void setSoftQuantize(bool on) { m_softQuantize = on; }
    // A setting change runs the quantize again by itself.
    bool autoApplyQuantize() const { return m_autoApplyQuantize; }
    void setAutoApplyQuantize(bool on) { m_autoApplyQuantize = on; }
    // The preset the settings came from, until one of them changes.
    const std::optional<std::string>& quantizePresetName() const { return m_quantizePresetName; }
    QuantizeSettings quantizeSettings() const;
    void applyQuantize();
    void requantize();
    // Every setting change of the quantize panel: the preset name goes, and a quantize that is ON (or set to apply
    // by itself) runs again.
    void changeQuantizeSetting(const std::function<void(QuantizeSettings&)>& change);
    void quantizeOff();
    // The quantize command's and the transport switch's forms: without a grid, a message instead.
    void quantizeCommand();
    void toggleQuantize();
    // The user presets by name in stored order (none while no settings are loaded).
    std::vector<std::string> quantizePresetNames() const;
    // A stored preset whose values read; false, and nothing applied, for a missing or damaged one.
    bool chooseQuantizePreset(const std::string& name);
    void chooseQuantizeGrid(int ticks);
    // The name without surrounding blanks; an empty name stores nothing. False when nothing was stored.
    bool saveQuantizePreset(const std::string& name);
    void deleteQuantizePreset();

    // Forgets where the notes were before a quantize, so it can no longer be taken off.
    void forgetQuantize();

  private:
    // Draws the rough offsets; seeded from the system.
    std::mt19937_64 m_roughGenerator{std::random_device{}()};
    int quantizeRemembering(const std::vector<NoteId>& notes);
    // The selection, else every note of the page, as quantize takes them.
    std::vector<NoteId> selectedOrAllNotes();

    double m_strength = 1.0;
    double m_swing = 0.0;
    bool m_quantizeOn = false;
    std::map<NoteId, std::pair<std::int64_t, std::int64_t>> m_originalPositions;
    bool m_softQuantize = false;
    bool m_autoApplyQuantize = false;
    std::optional<std::string> m_quantizePresetName;
    int m_tuplet = 1;
    int m_catchRange = 0;
    int m_safeRange = 0;
    int m_rough = 0;
    bool m_quantizeLengths = false;
    bool m_quantizeControllers = false;
    // Where the last quantize left each note, by note id.
    std::map<NoteId, std::pair<std::int64_t, std::int64_t>> m_quantizedPositions;
    EditorHost& m_host;
    ClipDocument& m_document;
    RollViewport& m_viewport;
};

} // namespace brovane::midi_editor
