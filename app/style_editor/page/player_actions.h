// The players of both views and the output they play through.
#pragma once

#include "app/style_editor/page/page_links.h"
#include "app/style_editor/style_editor_types.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brovane::midi_editor {
struct MidiEditorContext;
}

namespace brovane::style_editor {

// What the players take of the page.
struct PlayerLinks {
    merge::MergeWorkspace& workspace;
    // The embedded editor: its playback stops and its edits go in before a player opens; it publishes the side's
    // sound source.
    midi_editor::MidiEditorContext& link;
    const StyleEditorDialogs& dialogs;
    StylePageEdits& page;
    PageSelection selection;
    // The Pa4X style on screen (null without one) and the Pa5X one.
    std::function<const formats::KorfItem*()> currentStyle;
    std::function<std::optional<formats::KstStyle>()> currentKstStyle;
    // False from the moment the page goes.
    std::shared_ptr<bool> alive;
};

class PlayerActions {
  public:
    explicit PlayerActions(PlayerLinks links) : m_links(std::move(links)) {}

    // The Pa4X "Player": the current style, or `fallback` (the dialog's own) when there is none.
    void openElementPlayer(const formats::KorfItem* fallback = nullptr);
    void openKstPlayer();
    // The Audio / MIDI settings; afterwards the page builds again so that the output button names the output.
    void openOutputChoice();
    // What the players take of a Pa4X style (the side's sound source published first); none when it does not decode.
    struct PlayableStyle {
        std::string title;
        std::shared_ptr<const formats::SetStyle> style;
        std::vector<std::string> soundLines;
    };
    std::optional<PlayableStyle> playableStyle(const formats::KorfItem& style);

  private:
    PlayerLinks m_links;
};

} // namespace brovane::style_editor
