// The players of both views and the output they play through.
#include "app/style_editor/page/player_actions.h"

#include "app/formats/korf_record.h"
#include "app/merge_screens/style_user_sounds.h"
#include "app/midi_editor/midi_editor_context.h"

namespace brovane::style_editor {

// Opens the Pa4X and Pa5X players and the audio and MIDI settings through the page's dialogs. For
// a Pa4X style the embedded editor's playback is stopped and its edits committed before the style
// is read, so the player gets it as last edited; playableStyle then supplies title, decoded style
// and sound lines. A dialog that is not set is skipped.
void PlayerActions::openElementPlayer(const formats::KorfItem* fallback)
{
    // One player at a time: the embedded editor's stops.
    if (m_links.link.stopHook)
        m_links.link.stopHook();
    m_links.link.runCommitHook();
    const formats::KorfItem* style = m_links.currentStyle();
    if (style == nullptr)
        style = fallback;
    if (style == nullptr || !m_links.dialogs.showElementPlayer)
        return;
    if (auto playable = playableStyle(*style))
        m_links.dialogs.showElementPlayer(playable->title, playable->style, std::move(playable->soundLines));
}

std::optional<PlayerActions::PlayableStyle> PlayerActions::playableStyle(const formats::KorfItem& style)
{
    const auto fingerprint = m_links.workspace.styleMarks().fingerprint(style);
    // Both the lookup and the decoded style inside it can be empty; either way openElementPlayer
    // shows nothing.
    if (!fingerprint || !fingerprint->style)
        return std::nullopt;
    if (m_links.link.soundSourceLink)
        m_links.link.soundSourceLink();
    return PlayableStyle{
        style.entries.empty() ? std::string() : formats::korfRecordName(style.entries.front().record.view()),
        fingerprint->style,
        merge_screens::styleUserSoundLines(m_links.workspace, style, m_links.selection.source != kSourceSetA)};
}

void PlayerActions::openKstPlayer()
{
    const std::optional<formats::KstStyle> style = m_links.currentKstStyle();
    if (!style || !m_links.dialogs.showKstPlayer)
        return;
    if (m_links.link.soundSourceLink)
        m_links.link.soundSourceLink();
    m_links.dialogs.showKstPlayer(*style);
}

void PlayerActions::openOutputChoice()
{
    // This copy keeps the flag readable if the page goes while the dialog is open.
    const std::shared_ptr<bool> alive = m_links.alive;
    if (m_links.dialogs.showAudioMidi)
        m_links.dialogs.showAudioMidi();
    if (*alive)
        m_links.page.rebuild();
}

} // namespace brovane::style_editor
