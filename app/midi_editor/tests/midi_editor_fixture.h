// Styles for the MIDI editor's tests: a Pa4X set in SET A of a workspace whose first style has a track of two
// patterns out of start order, a pattern shared by two tracks, an element in 6/8 and an element without music; and
// a Pa5X style whose first element starts with a set-up bar.
#pragma once

#include "app/formats/set_document.h"
#include "app/merge/merge_workspace.h"
#include "app/midi_editor/midi_editor_state.h"
#include "testing/pa4x_set_check_fixtures.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/scratch_folder.h"
#include "testing/style_fixtures.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace brovane::midi_editor::test {

inline testing::FixturePattern notesPattern(std::int64_t length, std::vector<std::pair<std::int64_t, int>> notes,
                                            std::int64_t noteLength = 96)
{
    testing::FixturePattern pattern;
    pattern.length = length;
    for (const auto& [start, key] : notes) {
        pattern.events.push_back(testing::styleNoteOn(start, key, 100));
        pattern.events.push_back(testing::styleNoteOff(start + noteLength, key));
    }
    std::stable_sort(pattern.events.begin(), pattern.events.end(),
                     [](const auto& a, const auto& b) { return a.tick < b.tick; });
    return pattern;
}

// Var1 (4/4), CV1 of two bars: BASS plays pattern 2 from tick 1536, listed before pattern 1 from tick 0; DRUM and
// ACC1 share pattern 3. CV2 of one bar: ACC1 pattern 4. Var2 (6/8): one CV, DRUM pattern 5. The other elements are
// empty.
inline testing::StyleFixture editorStyle(const std::string& name = "Edit")
{
    testing::StyleFixture style;
    style.name = name;
    style.tempo = 96;
    style.patterns = {notesPattern(1536, {{0, 40}, {768, 43}}), notesPattern(1536, {{0, 47}, {384, 48}}),
                      notesPattern(3072, {{0, 36}, {1536, 38}}), notesPattern(1536, {{0, 60}}),
                      notesPattern(1152, {{0, 42}})};
    testing::FixtureElement var1;
    var1.chordVariations = {
        testing::FixtureChordVariation{3072, {{1, 2, 2, 1536}, {1, 2, 1, 0}, {1, 0, 3, 0}, {1, 3, 3, 0}}},
        testing::FixtureChordVariation{1536, {{1, 3, 4, 0}}}};
    style.elements[0] = var1;
    testing::FixtureElement var2;
    var2.meterByte = 0x33;
    var2.chordVariations = {testing::FixtureChordVariation{1152, {{1, 0, 5, 0}}}};
    style.elements[1] = var2;
    return style;
}

// SET A of a workspace: USER01.STY holds the editor style at slot 0.
struct Pa4xWorkspace {
    testing::ScratchFolder scratch;
    merge::MergeWorkspace workspace{scratch / "journal.json", false};

    explicit Pa4xWorkspace(const testing::StyleFixture& style = editorStyle())
    {
        testing::FileTree files;
        files["STYLE/USER01.STY"] = testing::checkStyleBank({{style.item(), 0}});
        testing::writeTree(scratch / "Edit.SET", files);
        workspace.openSetA(formats::readSetDocument(scratch / "Edit.SET"));
    }

    MidiEditorPage page(int element = 0, int track = 0, int cv = 0)
    {
        MidiEditorPage out;
        out.workspace = &workspace;
        out.bank = "USER01.STY";
        out.slot = 0;
        out.element = element;
        out.track = track;
        out.chordVariation = cv;
        return out;
    }
};

// Var1 with a set-up bar: Drum notes in bars 2..3 (one of them with its other events kept), Bass one note.
inline testing::KstStyleSpec leadInKstStyle()
{
    testing::KstStyleSpec spec;
    spec.name = "Lead";
    spec.tempo = 110;
    testing::KstElementSpec var1;
    var1.name = "Var1";
    var1.clips = {{"Drum.pdc", testing::kstClipMidi({{{1536, 36, 100, 96}, {3072, 38, 90, 96}}}), ""},
                  {"Bass.pdc", testing::kstClipMidi({{{1536, 40, 80, 192}}}), ""}};
    testing::KstElementSpec var2;
    var2.name = "Var2";
    var2.clips = {{"Drum.pdc", testing::kstClipMidi({{{0, 42, 90, 96}}}), ""}};
    spec.elements = {var1, var2};
    return spec;
}

// The clip on screen with a length or events of the test's own, as if loaded so: no snapshot, no unapplied mark.
inline void reshapeClip(ClipDocument& document, const std::function<void(EditClip&)>& change)
{
    EditClip clip = *document.clip();
    change(clip);
    document.replaceClip(std::move(clip), document.editedPattern());
}

// A standalone page on a clip made here, with no style behind it.
struct ClipPage {
    Pa4xWorkspace set;
    MidiEditorState state;

    explicit ClipPage(std::int64_t length = 1536, std::vector<formats::ClipNote> notes = {},
                      MidiEditorServices services = {})
        : state(set.page(0, 2), services)
    {
        EditClip clip;
        clip.length = length;
        for (const formats::ClipNote& n : notes)
            clip.notes.push_back(EditNote::from(n));
        state.document().replaceClip(clip, state.document().editedPattern());
    }
    std::vector<formats::ClipNote> values() const
    {
        std::vector<formats::ClipNote> out;
        for (const EditNote& n : state.document().clip()->notes)
            out.push_back(n.value());
        return out;
    }
};

} // namespace brovane::midi_editor::test
