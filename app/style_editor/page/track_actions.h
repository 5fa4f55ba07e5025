// The state's side of the Mikser tab and the PARTS panel: mute and solo, live control changes, the track chips and
// the full-screen controls, the track sound picker, and a missing Pa5X track file added.
#pragma once

#include "app/style_editor/style_editor_state.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brovane::style_editor {

class TrackActions {
  public:
    explicit TrackActions(StyleEditorState& state) : m_state(state) {}

    // Mute or solo of a track-list position, handed to the attached editor's player, and a control change sent to its
    // output while a fader moves (nothing without an attached editor).
    void toggleTrackMark(bool solo, int position);
    // "Hiq M/S": every mute and solo gone, and every channel heard again.
    void clearTrackMarks();
    void sendLiveMessage(const std::vector<std::uint8_t>& message);
    // A track chip: the track the tabs work on (none: all), without reloading the embedded editor.
    void chooseTrackChip(std::optional<int> track);
    // A drum row's full-screen button: that track, then full screen unless the page is in it already.
    void openTrackInFullScreen(int track);
    void togglePartsInFullScreen();
    // The places of the current set (Pa4X) or KST (Pa5X) that call the USER Sound, read off the UI thread; `done`
    // gets them on the UI thread (none when the set could not be read, with the reason on the message line).
    void soundUsageLines(const formats::SoundEntry& sound, std::function<void(std::vector<std::string>)> done);
    // The track sound picker on the track's current Sound; its choice becomes the track's Sound in the current
    // element: a Pa4X track by number, a Pa5X clip by its position in the element.
    std::optional<formats::SoundAddress> pickTrackSound(const std::string& trackName,
                                                        std::optional<formats::SoundAddress> current, bool drumKit);
    void chooseTrackSound(int track);
    void chooseKstTrackSound(int position);
    // "Shto <part>": the missing track file made from the style's model track.
    void addKstTrack(const std::string& trackFile);

  private:
    StyleEditorState& m_state;
};

} // namespace brovane::style_editor
