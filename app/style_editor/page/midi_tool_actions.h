// The Edit tab's tools on the page state: one run of the chosen tool on the shown element, chord variation and track
// of either model, and the Quantize switch, which keeps the notes as they were before ON so that OFF puts them back.
#pragma once

#include "app/style_editor/page/page_links.h"
#include "app/style_editor/style_editor_types.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace brovane::midi_editor {
struct MidiEditorContext;
}

namespace brovane::style_editor {

// What the Edit tab's tools take of the page.
struct MidiToolLinks {
    merge::MergeWorkspace& workspace;
    const shell::PageContext& context;
    // The embedded editor, whose edits go in before Quantize OFF.
    midi_editor::MidiEditorContext& link;
    StylePageEdits& page;
    PageSelection selection;
    // The slot of the Pa4X style and the file of the Pa5X one on screen, as the page holds them.
    const std::optional<int>& slot;
    const std::optional<std::string>& kstStyleFile;
    PageStatus status;
    // The tab's texts and choices, kept with the section settings.
    SectionSettings& settings;
    StyleOnScreen onScreen;
    KstPageEdits kstEdits;
    std::function<Pa4xView()> pa4xView;
    std::function<Pa5xView()> pa5xView;
    std::function<void(const std::exception&)> showError;
};

class MidiToolActions {
  public:
    explicit MidiToolActions(MidiToolLinks links) : m_links(std::move(links)) {}

    // The range of the tab's texts in the shown element's meter (and, on Pa5X, after its lead-in bar).
    NoteRange toolRange(int numerator, int denominator) const;
    void runMidiTool();
    // The chosen Pa5X clip file ("Drum.pdc"...), none for all tracks.
    std::optional<std::string> selectedKstTrackFile() const;
    std::optional<EditTarget> currentEditTarget() const;
    std::string quantizeSelectionKey() const;
    bool quantizeIsOn() const;
    void switchQuantizeOn();
    void switchQuantizeOff();
    void restorePreQuantize(const EditTarget& kept, const std::string& message); // message: a source text
    // A grid, swing, strength or lengths change: while ON the notes are quantized afresh from the kept ones.
    void changeQuantizeSetting(const std::function<void(SectionSettings&)>& change);
    // The notes Quantize ON keeps to put back; none while it is off.
    const std::optional<EditTarget>& preQuantize() const { return m_quantizePrevious; }

  private:
    MidiToolLinks m_links;
    std::optional<std::string> m_quantizeKey;
    std::optional<EditTarget> m_quantizePrevious;
    std::optional<EditTarget> m_quantizeResult;
};

} // namespace brovane::style_editor
