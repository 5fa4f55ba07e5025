// The players of both views and the output they play through.
#include "app/style_editor/page/player_actions.h"

#include "app/formats/korf_record.h"
#include "app/merge_screens/style_user_sounds.h"

namespace brovane::style_editor {

// Opens the players for Pa4X and KST styles and the dialog for their output. A player opens only
// when a style is found and its dialog is set. For a Pa4X style the order matters: the embedded
// editor is stopped, its edits are committed, and only then is the current style looked up and
// decoded into what the dialog takes.
void PlayerActions::openElementPlayer(const formats::KorfItem* fallback)
{
    // One player at a time: the embedded editor's stops.
    if (m_state.link.stopHook)
        m_state.link.stopHook();
    m_state.link.runCommitHook();
    const formats::KorfItem* style = m_state.currentStyle();
    if (style == nullptr)
        style = fallback;
    if (style == nullptr || !m_state.dialogs.showElementPlayer)
        return;
    if (auto playable = playableStyle(*style))
        m_state.dialogs.showElementPlayer(playable->title, playable->style, std::move(playable->soundLines));
}

std::optional<PlayerActions::PlayableStyle> PlayerActions::playableStyle(const formats::KorfItem& style)
{
    // The decoded style comes from the workspace's fingerprint; without one the method ends here,
    // before the sound source is published.
    const auto fingerprint = m_state.workspace().styleMarks().fingerprint(style);
    if (!fingerprint || !fingerprint->style)
        return std::nullopt;
    if (m_state.link.soundSourceLink)
        m_state.link.soundSourceLink();
    return PlayableStyle{style.entries.empty() ? std::string()
                                               : formats::korfRecordName(style.entries.front().record.view()),
                         fingerprint->style,
                         merge_screens::styleUserSoundLines(m_state.workspace(), style, m_state.source != kSourceSetA)};
}

void PlayerActions::openKstPlayer()
{
    const std::optional<formats::KstStyle> style = m_state.currentKstStyle();
    if (!style || !m_state.dialogs.showKstPlayer)
        return;
    if (m_state.link.soundSourceLink)
        m_state.link.soundSourceLink();
    m_state.dialogs.showKstPlayer(*style);
}

void PlayerActions::openOutputChoice()
{
    // The token is fetched before the dialog opens, so it can still be read if the page closes
    // meanwhile.
    const auto alive = m_state.aliveToken();
    if (m_state.dialogs.showAudioMidi)
        m_state.dialogs.showAudioMidi();
    if (*alive)
        m_state.rebuild();
}

} // namespace brovane::style_editor
