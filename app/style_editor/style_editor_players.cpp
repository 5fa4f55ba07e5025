// The small actions of the page's views: a missing Pa5X track file added, the embedded editor's Pa5X write stored,
// an element chosen on the Pa5X strip, the key chord of a Pa5X style, the players of both views and the output.
#include "app/formats/korf_record.h"
#include "app/merge_screens/style_user_sounds.h"
#include "app/style_editor/style_editor_state.h"

namespace brovane::style_editor {

void StyleEditorState::addKstTrack(const std::string& trackFile)
{
    const Pa5xView view = pa5xView();
    if (view.element == nullptr)
        return;
    const std::string element = view.element->name;
    std::string part = trackFile;
    if (part.ends_with(".pdc"))
        part.resize(part.size() - 4);
    editCurrentKstStyle("Shto " + part,
                        [element, trackFile](const formats::SharedBytes& bytes) -> formats::SharedBytes {
                            return formats::ensureKstTrack(bytes, element, trackFile);
                        });
}

void StyleEditorState::storeKstEditorWrite(formats::SharedBytes bytes)
{
    if (!kstStyleFile || kstDocument() == nullptr || isReadOnly())
        return;
    recordKstEdit(*kstStyleFile, stagedBytes(*kstStyleFile), std::move(bytes));
    rebuild();
}

void StyleEditorState::selectKstElement(int element)
{
    closeAndRefresh([&] {
        elementIndex = element;
        trackIndex.reset();
        ++generation;
    });
}

std::optional<std::pair<int, int>> StyleEditorState::kstStyleKeyChord(const formats::KstStyle& style)
{
    for (const formats::KstElement& element : style.elements)
        for (const formats::KstClip& clip : element.clips) {
            if (clip.name() == "Drum.pdc" || clip.name() == "Perc.pdc")
                continue;
            if (const auto chord = clip.chordVariationChord(1))
                return std::pair{chord->root, chord->type};
        }
    return std::nullopt;
}

void StyleEditorState::openElementPlayer(const formats::KorfItem* fallback)
{
    // One player at a time: the embedded editor's stops.
    if (link.stopHook)
        link.stopHook();
    link.runCommitHook();
    const formats::KorfItem* style = currentStyle();
    if (style == nullptr)
        style = fallback;
    if (style == nullptr || !dialogs.showElementPlayer)
        return;
    if (auto playable = playableStyle(*style))
        dialogs.showElementPlayer(playable->title, playable->style, std::move(playable->soundLines));
}

std::optional<StyleEditorState::PlayableStyle> StyleEditorState::playableStyle(const formats::KorfItem& style)
{
    const auto fingerprint = m_workspace.styleMarks().fingerprint(style);
    if (!fingerprint || !fingerprint->style)
        return std::nullopt;
    if (link.soundSourceLink)
        link.soundSourceLink();
    return PlayableStyle{
        style.entries.empty() ? std::string() : formats::korfRecordName(style.entries.front().record.view()),
        fingerprint->style, merge_screens::styleUserSoundLines(m_workspace, style, source != kSourceSetA)};
}

void StyleEditorState::openKstPlayer()
{
    const std::optional<formats::KstStyle> style = currentKstStyle();
    if (!style || !dialogs.showKstPlayer)
        return;
    if (link.soundSourceLink)
        link.soundSourceLink();
    dialogs.showKstPlayer(*style);
}

void StyleEditorState::openOutputChoice()
{
    const auto alive = m_alive;
    if (dialogs.showAudioMidi)
        dialogs.showAudioMidi();
    if (*alive)
        rebuild();
}

} // namespace brovane::style_editor
