// What a style editor page shares with every MIDI editor page it embeds: the view settings and the playback that
// carry over from one page to the next, the flag that marks the editor's own commits, and hooks both ways. A hook
// that is not set means the editor behaves as it does on its own.
#pragma once

#include "app/formats/midi_file.h"
#include "app/midi_editor/roll_types.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brovane::midi_editor {

// The program's audio set-up as the editor's keys reach it: the Audio / MIDI settings (shown until they close) and
// the plug-in in slot 0 of the audio engine. Without showAudioMidi the settings are not there to open.
struct AudioSetupLink {
    std::function<void()> showAudioMidi;
    std::function<std::optional<std::string>(int slot)> vstSlotName;
    std::function<void(int slot)> showVstEditor;
};

struct MidiEditorContext {
    RollTool melodicTool = RollTool::select;
    RollTool drumTool = RollTool::draw;
    DrawForm drawForm = DrawForm::normal;
    SnapMode snapMode = SnapMode::smart;
    int drawLength = 0;
    bool toolsPanelOpen = false;
    Panel openPanel = Panel::none;
    std::optional<int> gridTicks;
    std::optional<double> pixelsPerTick;
    std::optional<double> rowHeight;
    bool wholeElement = false;
    // The other tracks shown faintly behind the edited one, in the order they were chosen.
    std::vector<int> ghostTracks;
    // Drum rows include every pitch 24..96 and the kit's named keys.
    bool allDrumKeys = true;
    std::int64_t cursorTick = 0;
    std::optional<std::int64_t> resumeTick;
    std::optional<std::chrono::steady_clock::time_point> closedAt;
    bool metronome = false;
    int countInBars = 1;
    bool monitor = true;
    bool autoQuantize = false;
    bool fullScreen = false;
    // Set while the editor commits a style edit: the host does not take it for a change from outside.
    bool busy = false;

    // Set by the style editor.
    std::function<void()> soundSourceLink;
    std::function<std::optional<int>()> trackChannelLink;
    std::function<void()> fullScreenLink;
    std::function<void()> undoLink;
    std::function<void()> redoLink;
    std::function<bool(const std::string&)> commandLink;
    std::function<void()> measureLink;
    std::function<std::set<int>()> mutedChannels;
    // The MIDI of the whole element the style editor plays, and what it is told when playback starts or stops.
    std::function<std::optional<formats::MidiFile>()> elementPlaybackLink;
    std::function<void()> onTransportChange;

    // Set by the page while it is shown, and cleared when it closes only if they are still its own: the host may
    // make the next page before the last one goes.
    const void* hooksOwner = nullptr;
    std::function<void()> commitHook;
    std::function<void()> stopHook;
    std::function<void()> togglePlayHook;
    std::function<bool()> isPlayingHook;
    std::function<std::int64_t()> cursorHook;
    std::function<void()> refreshPlaybackHook;
    std::function<void(const std::set<int>&)> mutePlaybackHook;
    std::function<void(const std::vector<std::uint8_t>&)> sendHook;

    void runCommitHook() const
    {
        if (commitHook)
            commitHook();
    }
    // What the host asks of the page it embeds: without a page, nothing plays and the cursor is at the start.
    bool isPlaying() const { return isPlayingHook && isPlayingHook(); }
    std::int64_t pageCursorTick() const { return cursorHook ? cursorHook() : 0; }
};

} // namespace brovane::midi_editor
