// The state's side of the Mikser tab and the PARTS panel: mute and solo, live control changes, the track chips and
// the full-screen controls, and the Pa5X bytes the strips edit.
#include "app/style_editor/mixer_strips.h"
#include "app/style_editor/style_editor_state.h"

namespace brovane::style_editor {

void StyleEditorState::toggleTrackMark(bool solo, int position)
{
    closeAndRefresh([&] { toggleMark(solo ? soloTracks : mutedTracks, position); });
    if (link.editor != nullptr)
        link.editor->applyMutedChannels(mutedChannels());
}

void StyleEditorState::clearTrackMarks()
{
    closeAndRefresh([&] {
        mutedTracks.clear();
        soloTracks.clear();
    });
    if (link.editor != nullptr)
        link.editor->applyMutedChannels(mutedChannels());
}

void StyleEditorState::chooseTrackChip(std::optional<int> track)
{
    closeAndRefresh([&] { trackIndex = track; });
}

void StyleEditorState::openTrackInFullScreen(int track)
{
    selectTrack(track);
    if (!link.fullScreen)
        toggleFullScreen();
}

void StyleEditorState::togglePartsInFullScreen()
{
    closeAndRefresh([&] { partsInFullScreen = !partsInFullScreen; });
}

void StyleEditorState::sendLiveMessage(const std::vector<std::uint8_t>& message)
{
    if (link.editor != nullptr)
        link.editor->sendLiveMessage(message);
}

std::optional<formats::SharedBytes> StyleEditorState::currentKstBytes() const
{
    const formats::KstDocument* kst = kstDocument();
    if (kst == nullptr || !kstStyleFile)
        return std::nullopt;
    try {
        return m_workspace.readKstBytes(*kst, *kstStyleFile);
    }
    catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace brovane::style_editor
