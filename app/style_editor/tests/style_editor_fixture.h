// Sets and a fake embedded editor for the style editor's tests: a Pa4X set folder of real styles (one with four
// bars of notes in two chord variations, one with drums only, one without tempo) and a Pa5X KST folder of two
// styles.
#pragma once

#include "app/merge/merge_workspace.h"
#include "app/style_editor/page/style_opening.h"
#include "app/style_editor/style_editor_state.h"
#include "testing/merge_resource_fixtures.h"
#include "testing/pa4x_set_check_fixtures.h"
#include "testing/pa5x_kst_fixture.h"
#include "testing/scratch_folder.h"
#include "testing/screens/page_context_fixture.h"
#include "testing/style_fixtures.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brovane::style_editor::test {

using testing::FixtureChordVariation;
using testing::FixtureElement;
using testing::FixturePattern;
using testing::FixtureRef;
using testing::StyleFixture;

inline FixturePattern notesPattern(std::int64_t length, std::vector<std::pair<std::int64_t, std::int64_t>> notes,
                                   int key = 60, formats::ByteVector tail = {9, 9})
{
    FixturePattern pattern;
    pattern.length = length;
    for (const auto& [start, end] : notes) {
        pattern.events.push_back(testing::styleNoteOn(start, key, 100));
        pattern.events.push_back(testing::styleNoteOff(end, key));
    }
    std::stable_sort(pattern.events.begin(), pattern.events.end(),
                     [](const auto& a, const auto& b) { return a.tick < b.tick; });
    pattern.tail = std::move(tail);
    return pattern;
}

// Var1 with CV1 (four bars, Drum and Bass sharing pattern 1, Acc1 pattern 2) and CV2 (one bar); Var2 holds CV2 only;
// Fill1 is empty. Notes of pattern 1: one per bar at its start; pattern 2 a long note over bars 1 and 2.
inline StyleFixture denseStyle(const std::string& name = "Dense")
{
    StyleFixture style;
    style.name = name;
    style.tempo = 100;
    style.patterns = {notesPattern(4 * 1536, {{0, 96}, {1536, 1632}, {3072, 3168}, {4608, 4704}}, 36),
                      notesPattern(4 * 1536, {{768, 2304}}, 48), notesPattern(1536, {{0, 96}}, 50)};
    FixtureElement var1;
    var1.chordVariations = {FixtureChordVariation{4 * 1536, {{1, 0, 1}, {1, 2, 1}, {1, 3, 2}}},
                            FixtureChordVariation{1536, {{1, 2, 3}}}};
    style.elements[0] = var1;
    FixtureElement var2;
    var2.chordVariations = {FixtureChordVariation{1536, {{1, 2, 3}}}};
    style.elements[1] = var2;
    return style;
}

inline StyleFixture drumsOnlyStyle()
{
    StyleFixture style;
    style.name = "Drums";
    style.patterns = {notesPattern(1536, {{0, 96}}, 36)};
    FixtureElement var1;
    var1.chordVariations = {FixtureChordVariation{1536, {{1, 0, 1}, {1, 1, 1}}}};
    style.elements[0] = var1;
    return style;
}

inline StyleFixture noTempoStyle()
{
    StyleFixture style = drumsOnlyStyle();
    style.name = "NoTempo";
    style.tempo.reset();
    return style;
}

// Work.SET/STYLE/USER01.STY: Dense at slot 0, Drums at 1, NoTempo at 2; USER02.STY empty of styles but one.
inline std::filesystem::path writeStyleSet(const std::filesystem::path& parent, const std::string& name = "Work.SET")
{
    const std::filesystem::path folder = parent / name;
    testing::FileTree files;
    files["STYLE/USER01.STY"] =
        testing::checkStyleBank({{denseStyle().item(), 0}, {drumsOnlyStyle().item(), 1}, {noTempoStyle().item(), 2}});
    files["STYLE/USER02.STY"] = testing::checkStyleBank({{denseStyle("Second").item(), 5}});
    testing::writeTree(folder, files);
    return folder;
}

// The address of the USER Sound "Duo" of writeUserSoundSet (USER bank 9, slot 0).
inline constexpr formats::SoundAddress kDuoAddress{121, 64, 0};

// A Pa4X set whose style "Dense" (USER01, slot 0) plays its BASS track, alone in Var1's first chord variation, with
// the USER Sound "Duo", a Sound of the set's own multisample and samples (E4 plays a 220 Hz tone whose sample row and
// zone are both rooted at toneRoot); "Other" (121/64/1), called by no style, plays the tone from a zone rooted at
// otherZoneRoot (toneRoot when none is given: any other root is a fault of its key map that leaves "Other" silent).
inline std::filesystem::path writeUserSoundSet(const std::filesystem::path& parent, const std::string& name = "Duo.SET",
                                               std::uint8_t toneRoot = 57,
                                               std::optional<std::uint8_t> otherZoneRoot = std::nullopt)
{
    const std::filesystem::path folder = parent / name;
    testing::ResourceSetSpec spec;
    spec.resources = testing::sampleFixtureResources(testing::ResourceLayout::Pa4X);
    spec.resources.samples[1].rootKey = toneRoot;
    spec.resources.multisamples[0].zones[1].rootKey = toneRoot;
    spec.resources.multisamples[1].zones[0].rootKey = otherZoneRoot.value_or(toneRoot);
    // The sample the keys from 60 up play: half a second of a 220 Hz tone, long enough to be heard.
    std::vector<std::int16_t>& tone = spec.resources.samples[1].audio;
    tone.resize(22050);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] =
            static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * M_PI * 220 * static_cast<double>(i) / 44100)));
    spec.sounds = {{"Duo", 9, 0, {spec.resources.multisamples[0].id}},
                   {"Other", 9, 1, {spec.resources.multisamples[1].id}}};
    testing::FileTree files = testing::resourceSetFiles(spec);
    StyleFixture style = denseStyle();
    // Var1's first chord variation plays only the BASS track, a quarter note of E4 at the start of each bar: what it
    // sounds is the Sound's alone.
    style.patterns[0] = notesPattern(4 * 1536, {{0, 384}, {1536, 1920}, {3072, 3456}, {4608, 4992}}, 64);
    style.elements[0].chordVariations[0].refs = {{1, 2, 1}};
    style.elements[0].tracks[2].sound = kDuoAddress;
    style.trackSounds[2] = kDuoAddress;
    files["STYLE/USER01.STY"] = testing::checkStyleBank({{style.item(), 0}});
    testing::writeTree(folder, files);
    return folder;
}

inline testing::KstStyleSpec kstStyle(const std::string& name, int bars = 4, bool setupBar = false)
{
    testing::KstStyleSpec spec;
    spec.name = name;
    spec.tempo = 110;
    std::vector<testing::KstFixtureNote> notes;
    const int first = setupBar ? 1 : 0;
    for (int bar = first; bar < bars + first; ++bar)
        notes.push_back({bar * 1536, 60, 100, 96});
    testing::KstElementSpec var1;
    var1.name = "Var1";
    var1.clips = {{"Drum.pdc", testing::kstClipMidi({notes}), ""},
                  {"Bass.pdc", testing::kstClipMidi({{notes[0]}}), ""}};
    testing::KstElementSpec var2;
    var2.name = "Var2";
    var2.numerator = 3;
    var2.clips = {{"Drum.pdc", testing::kstClipMidi({{{0, 40, 90, 96}}}), ""}};
    testing::KstElementSpec empty;
    empty.name = "Fill1";
    spec.elements = {var1, var2, empty};
    return spec;
}

inline std::filesystem::path writeKst(const std::filesystem::path& parent, const std::string& name = "Work.KST")
{
    const std::filesystem::path folder = parent / name;
    testing::KstFolderSpec spec;
    spec.styles = {kstStyle("Alpha"), kstStyle("Beta", 2)};
    spec.soundBanks = false;
    testing::writeKstFolder(folder, spec);
    return folder;
}

// A MIDI editor page as the style editor sees it: the hooks a page installs in the shared context.
struct FakeEditor {
    bool playing = false;
    int restarts = 0;
    int toggles = 0;
    std::int64_t cursor = 0;
    void attach(midi_editor::MidiEditorContext& context)
    {
        context.isPlayingHook = [this] { return playing; };
        context.refreshPlaybackHook = [this] { ++restarts; };
        context.togglePlayHook = [this] {
            ++toggles;
            playing = !playing;
        };
        context.cursorHook = [this] { return cursor; };
        context.sendHook = [this](const std::vector<std::uint8_t>& message) { live.push_back(message); };
        context.mutePlaybackHook = [this](const std::set<int>& channels) { muted.push_back(channels); };
    }
    // Takes its hooks back out of the context, as a closing page does.
    static void detach(midi_editor::MidiEditorContext& context)
    {
        context.isPlayingHook = nullptr;
        context.refreshPlaybackHook = nullptr;
        context.togglePlayHook = nullptr;
        context.cursorHook = nullptr;
        context.sendHook = nullptr;
        context.mutePlaybackHook = nullptr;
    }
    // What the page handed on: live messages and muted channel sets, in order.
    std::vector<std::vector<std::uint8_t>> live;
    std::vector<std::set<int>> muted;
};

// A workspace without journal file, a page context and the state on them; the pickers are scripted.
struct EditorFixture {
    testing::PageContextFixture page;
    merge::MergeWorkspace workspace{page.folder / "journal.json", false};
    std::unique_ptr<StyleEditorState> state = std::make_unique<StyleEditorState>(workspace, page.context);
    std::vector<StylePickerModel> pickers;
    std::vector<StylePickerValue> picks;

    EditorFixture()
    {
        state->dialogs.pickStyle = [this](const StylePickerModel& model) -> std::optional<StylePickerValue> {
            pickers.push_back(model);
            if (picks.empty())
                return std::nullopt;
            StylePickerValue value = picks.front();
            picks.erase(picks.begin());
            return value;
        };
    }

    // Opens the set folder as SET A through the page's Open Set.
    void openSet(const std::filesystem::path& folder)
    {
        page.fileDialogs.answerNext(folder.string());
        state->opening().openSetForEditing();
    }
};

} // namespace brovane::style_editor::test
