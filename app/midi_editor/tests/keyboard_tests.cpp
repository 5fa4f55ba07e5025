// The editor's keys: resolving a key to its action with the user's chords and the Shift-tolerant keys, which
// actions repeat, the fixed keys for grid, clipboard, undo and arrows, and keys that fall through.
#include "app/midi_editor/tests/midi_editor_fixture.h"

#include <gtest/gtest.h>

namespace brovane::midi_editor::test {
namespace {

using formats::ClipNote;

EditorKey key(std::string name, bool ctrl = false, bool shift = false)
{
    return {std::move(name), ctrl, shift};
}

TEST(MidiEditorKeys, KeysResolveExactlyFirstThenThroughTheShiftTolerantKeys)
{
    ASSERT_EQ(editorActions().size(), 26u);
    EXPECT_EQ(editorActions()[7].label, "Zoom vertikal \u2013");
    struct Case {
        EditorKey key;
        std::optional<std::string> action;
    };
    for (const Case& c :
         {Case{key("=", false, true), "rulerNextBar"}, Case{key("+", false, true), "rulerNext"},
          Case{key("+"), "rulerNext"}, Case{key(">", false, true), "rulerNextBar"},
          Case{key("Q", false, true), "autoQuant"}, Case{key("Q"), "quantize"},
          Case{key("R", false, true), std::nullopt}, Case{key("D", true), "duplicate"}, Case{key("Num Enter"), "play"},
          Case{key("1", true), std::nullopt}, Case{{"G", true, false, true}, std::nullopt}})
        EXPECT_EQ(findEditorAction(c.key, nullptr), c.action) << c.key.key << c.key.shift;

    // The user's chords replace the defaults; one chord given to two actions goes to the earlier one.
    testing::ScratchFolder scratch;
    shell::AppSettings settings(scratch / "settings.json");
    shell::storeShortcutChords(settings, "record", std::vector<shell::ShortcutChord>{{false, false, false, "F3"}});
    shell::storeShortcutChords(settings, "events", std::vector<shell::ShortcutChord>{{false, false, false, "M"}});
    EXPECT_EQ(findEditorAction(key("F3"), &settings), "record");
    EXPECT_EQ(findEditorAction(key("R"), &settings), std::nullopt);
    EXPECT_EQ(findEditorAction(key("M"), &settings), "metronome");
    EXPECT_EQ(findEditorAction(key("E"), &settings), std::nullopt);

    // "record" on F3 with a read-only source: refused, and F3 is no fixed key.
    Pa4xWorkspace set;
    MidiEditorPage params = set.page(0, 2);
    params.fixedStyle = editorStyle().item();
    MidiEditorServices services;
    services.settings = &settings;
    MidiEditorState readOnly(params, services);
    EXPECT_FALSE(readOnly.handleKey(key("F3")));
}

TEST(MidiEditorKeys, ArrowsMoveTheSelectionAndStopAtTheEdges)
{
    ClipPage page(1536, {{10, 96, 120}, {700, 96, 60}});
    MidiEditorState& s = page.state;
    s.selectAll();
    EXPECT_TRUE(s.handleKey(key("Up", false, true)));
    EXPECT_EQ(page.values(), (std::vector<ClipNote>{{10, 96, 127}, {700, 96, 72}}));
    EXPECT_TRUE(s.handleKey(key("Left", true)));
    EXPECT_EQ(page.values()[0].start, 0);
    // Right held with grid 96: the repeats keep moving it, to the clip's last tick at most.
    EditorKey right = key("Right");
    right.repeat = true;
    for (int i = 0; i < 20; ++i)
        s.handleKey(right);
    EXPECT_EQ(page.values()[0], (ClipNote{1535, 1, 127}));
    const std::size_t steps = s.document().history().undoCount();
    s.handleKey(right); // at the edge already: no step
    s.handleKey(key("Up"));
    EXPECT_EQ(s.document().history().undoCount(), steps + 1); // the other note still rises
}

TEST(MidiEditorKeys, FixedKeysAndActionsThatRepeatOrFallThrough)
{
    ClipPage page(1536, {{0, 96, 60}, {400, 96, 62}});
    MidiEditorState& s = page.state;
    EXPECT_TRUE(s.handleKey(key("1")));
    EXPECT_EQ(s.viewport().gridTicks(), 384);
    EXPECT_FALSE(s.handleKey(key("1", true))); // Ctrl+1 is no key of the editor
    EXPECT_EQ(s.viewport().gridTicks(), 384);
    // Typing into a field or a cell never runs a command.
    EditorKey typed = key("3");
    typed.textFocus = true;
    EXPECT_FALSE(s.handleKey(typed));
    EXPECT_EQ(s.viewport().gridTicks(), 384);
    EditorKey up = key("2");
    up.release = true;
    EXPECT_FALSE(s.handleKey(up));

    // The ruler steps repeat; a held Ctrl+D duplicates once.
    s.viewport().setGridTicks(96);
    EditorKey next = key(".");
    s.handleKey(next);
    next.repeat = true;
    s.handleKey(next);
    EXPECT_EQ(s.transport().cursorTick(), 192);
    s.setSelection({s.document().clip()->notes[0].id});
    s.handleKey(key("D", true));
    EditorKey again = key("D", true);
    again.repeat = true;
    EXPECT_FALSE(s.handleKey(again));
    EXPECT_EQ(s.document().clip()->notes.size(), 3u);

    // Clipboard keys: copy, then paste at the key with Shift.
    s.setSelection({s.document().clip()->notes[1].id});
    s.handleKey(key("C", true));
    s.setPastePosition(1000);
    s.setPasteKey(50);
    s.handleKey(key("V", true, true));
    EXPECT_EQ(page.values().back(), (ClipNote{1000, 96, 50}));
    s.handleKey(key("Escape"));
    EXPECT_TRUE(s.selection().empty());
    s.handleKey(key("A", true));
    EXPECT_EQ(s.selection().size(), 4u);
    s.handleKey(key("Delete"));
    EXPECT_TRUE(s.document().clip()->notes.empty());
    s.handleKey(key("Z", true));
    EXPECT_EQ(s.document().clip()->notes.size(), 4u);
    s.handleKey(key("Y", true));
    EXPECT_TRUE(s.document().clip()->notes.empty());
    // "quantize" without a grid shows the hint; a key the editor does not know goes on to the page.
    s.viewport().setGridTicks(1);
    EXPECT_TRUE(s.handleKey(key("Q")));
    EXPECT_EQ(s.statusText(), "Zgjidh një grilë (për shembull 1/16) dhe shtyp përsëri Q.");
    EXPECT_FALSE(s.handleKey(key("F3"))); // "mixer" without a style editor
    EXPECT_FALSE(s.handleKey(key("K")));
}

TEST(MidiEditorKeys, UndoFallsBackToTheHostingStyleEditor)
{
    // Standalone: an empty undo stack does nothing.
    ClipPage alone(1536, {{0, 96, 60}});
    EXPECT_TRUE(alone.state.handleKey(key("Z", true)));
    EXPECT_EQ(alone.values(), (std::vector<ClipNote>{{0, 96, 60}}));

    Pa4xWorkspace set;
    MidiEditorContext context;
    int undos = 0;
    int commands = 0;
    context.undoLink = [&] { ++undos; };
    context.commandLink = [&](const std::string& id) {
        ++commands;
        return id == "mixer";
    };
    MidiEditorPage params = set.page(0, 2);
    params.embedded = true;
    params.context = &context;
    MidiEditorState embedded(params);
    EXPECT_TRUE(embedded.handleKey(key("Z", true)));
    EXPECT_EQ(undos, 1);
    // With steps of its own the editor undoes them first.
    embedded.selectAll();
    embedded.handleKey(key("Up"));
    embedded.handleKey(key("Z", true));
    EXPECT_EQ(undos, 1);
    // F3 reaches the style editor's commands.
    EXPECT_TRUE(embedded.handleKey(key("F3")));
    EXPECT_EQ(commands, 1);
    // Help goes to the page's manual; without one it is not handled.
    EXPECT_TRUE(embedded.runCommand("full"));
    std::vector<std::string> opened;
    alone.state.setPageCommand([&](const std::string& id) {
        opened.push_back(id);
        return true;
    });
    EXPECT_TRUE(alone.state.handleKey(key("F1")));
    EXPECT_TRUE(alone.state.handleKey(key("V")));
    EXPECT_EQ(opened, (std::vector<std::string>{"help", "velocity"}));
    EXPECT_FALSE(alone.state.runCommand("full"));
    // Without the settings to open, the audio keys are not handled.
    EXPECT_FALSE(alone.state.runCommand("audio"));
    EXPECT_FALSE(alone.state.runCommand("vst"));
}

TEST(MidiEditorKeys, AudioAndVstKeysOpenTheSettingsOrThePlugin)
{
    std::vector<std::string> opened;
    std::optional<std::string> plugin;
    AudioSetupLink link;
    link.showAudioMidi = [&] { opened.push_back("settings"); };
    link.vstSlotName = [&](int slot) { return slot == 0 ? plugin : std::nullopt; };
    link.showVstEditor = [&](int slot) { opened.push_back("plugin " + std::to_string(slot)); };
    Pa4xWorkspace set;
    MidiEditorPage params = set.page(0, 2);
    params.audioSetup = link;
    MidiEditorState state(params);
    EXPECT_TRUE(state.handleKey(key("F4")));
    EXPECT_EQ(opened, (std::vector<std::string>{"settings"}));
    // No plug-in: the notice says why the settings open instead.
    EXPECT_TRUE(state.handleKey(key("F5")));
    EXPECT_EQ(opened, (std::vector<std::string>{"settings", "settings"}));
    EXPECT_EQ(state.statusText(), "Asnjë VST i hapur: zgjidhe te Audio / MIDI.");
    plugin = "Sint";
    EXPECT_TRUE(state.handleKey(key("F5")));
    EXPECT_EQ(opened.back(), "plugin 0");
    EXPECT_EQ(opened.size(), 3u);

    // Embedded, the host's command link answers them.
    MidiEditorContext context;
    std::vector<std::string> asked;
    context.commandLink = [&](const std::string& id) {
        asked.push_back(id);
        return true;
    };
    params.embedded = true;
    params.context = &context;
    MidiEditorState embedded(params);
    EXPECT_TRUE(embedded.handleKey(key("F4")));
    EXPECT_EQ(asked, (std::vector<std::string>{"audio"}));
    EXPECT_EQ(opened.size(), 3u);
}

} // namespace
} // namespace brovane::midi_editor::test
