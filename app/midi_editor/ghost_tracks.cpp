// Other tracks of the element shown faintly behind the edited one, so that clashes between parts can be seen. They
// are read from the stored style, never edited, selected or played.
#include "app/convert/clip_midi.h"
#include "app/midi_editor/clip_document.h"
#include "app/midi_editor/roll_viewport.h"
#include "app/style_ops/editor_tracks.h"

#include <algorithm>
#include <array>

namespace brovane::midi_editor {

const std::optional<EditClip>& RollViewport::ghostClip(int track) const
{
    if (const auto cached = m_ghostClipCache.find(track); cached != m_ghostClipCache.end())
        return cached->second;
    std::optional<EditClip> loaded;
    if (!m_document.isPa5x()) {
        const std::shared_ptr<const formats::SetStyle> style = m_document.currentStyleModel();
        const auto variations = m_document.chordVariations();
        if (style && !variations.empty()) {
            const formats::StyleChordVariation& cv = *variations[static_cast<std::size_t>(
                std::clamp(m_document.variationIndex(), 0, static_cast<int>(variations.size()) - 1))];
            // Only the track's first pattern, whichever pattern the edited track shows.
            const auto refs = convert::chordVariationRefsFor(cv, track);
            if (!refs.empty() && refs.front().pattern >= 1 &&
                refs.front().pattern <= static_cast<int>(style->patterns.size()))
                loaded = EditClip::from(style_ops::editorTrackFromPattern(
                    style->patterns[static_cast<std::size_t>(refs.front().pattern - 1)].data.parsed()));
        }
    }
    else if (const formats::KstElement* element = m_document.currentKstElement();
             element && track >= 0 && track < static_cast<int>(element->clips.size())) {
        loaded = EditClip::from(style_ops::shiftEditorTrack(
            element->clips[static_cast<std::size_t>(track)].notePattern(), -formats::leadInTicks(*element)));
    }
    return m_ghostClipCache.emplace(track, std::move(loaded)).first->second;
}

std::vector<std::pair<const EditClip*, std::uint32_t>> RollViewport::ghostClips() const
{
    std::vector<std::pair<const EditClip*, std::uint32_t>> out;
    for (const int track : m_ghostTracks) {
        if (track == m_document.trackIndex())
            continue;
        if (const std::optional<EditClip>& ghost = ghostClip(track))
            out.emplace_back(&*ghost, ghostColour(track));
    }
    return out;
}

std::uint32_t RollViewport::ghostColour(int track)
{
    static constexpr std::array<std::uint32_t, 8> palette{0x4FC3F7, 0xEF5350, 0x66BB6A, 0xAB47BC,
                                                          0xFFEE58, 0xFF7043, 0x26C6DA, 0xEC407A};
    return palette[static_cast<std::size_t>(((track % 8) + 8) % 8)];
}

void RollViewport::toggleGhostTrack(int track)
{
    if (const auto at = std::ranges::find(m_ghostTracks, track); at != m_ghostTracks.end())
        m_ghostTracks.erase(at);
    else
        m_ghostTracks.push_back(track);
    // Ghost pitches get drum rows of their own.
    rebuildDrumRows();
    m_host.changed();
}

void RollViewport::showAllGhostTracks()
{
    const int count = static_cast<int>(m_document.trackNames().size());
    for (int track = 0; track < count; ++track)
        if (track != m_document.trackIndex() && std::ranges::find(m_ghostTracks, track) == m_ghostTracks.end())
            m_ghostTracks.push_back(track);
    rebuildDrumRows();
    m_host.changed();
}

void RollViewport::hideGhostTracks()
{
    m_ghostTracks.clear();
    rebuildDrumRows();
    m_host.changed();
}

} // namespace brovane::midi_editor
