// The page's side of the Mikser tab and the PARTS panel: mute and solo, live control changes, the track chips and
// the full-screen controls, the track sound picker, and a missing Pa5X track file added.
#pragma once

#include "app/formats/pcg_sounds.h"
#include "app/formats/sound_address.h"
#include "app/merge/resource_index.h"
#include "app/style_editor/page/page_links.h"
#include "app/style_editor/style_editor_types.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brovane::midi_editor {
struct MidiEditorContext;
}

namespace brovane::style_editor {

// What the Mikser tab and the PARTS panel take of the page.
struct TrackLinks {
    merge::MergeWorkspace& workspace;
    // Its task runner, settings (the target model) and translator.
    shell::PageContext& context;
    // The attached editor: its player, output and full-screen state.
    midi_editor::MidiEditorContext& link;
    const StyleEditorDialogs& dialogs;
    StylePageEdits& page;
    PageSelection selection;
    PageStatus status;
    // The marks and the parts' full-screen flag the page keeps, and the track the tabs work on (none: all).
    std::set<int>& mutedTracks;
    std::set<int>& soloTracks;
    bool& partsInFullScreen;
    std::optional<int>& trackIndex;
    StyleOnScreen onScreen;
    KstPageEdits kstEdits;
    std::function<Pa5xView()> pa5xView;
    // The channels the marks leave silent.
    std::function<std::set<int>()> mutedChannels;
    // The resource index of the side on screen; null without one.
    std::function<merge::ResourceIndexPtr()> sourceResourceIndex;
    // A change of the page's own marks or choices: the editor's edits in first, the message cleared, then a build.
    std::function<void(const std::function<void()>&)> closeAndRefresh;
    // The selection of a track as the views make it, and the page's full-screen switch.
    std::function<void(std::optional<int>)> selectTrack;
    std::function<void()> toggleFullScreen;
};

class TrackActions {
  public:
    explicit TrackActions(TrackLinks links) : m_links(std::move(links)) {}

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
    TrackLinks m_links;
};

} // namespace brovane::style_editor
