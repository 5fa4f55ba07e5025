// The players of both views and the output they play through.
#pragma once

#include "app/style_editor/style_editor_state.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brovane::style_editor {

class PlayerActions {
  public:
    explicit PlayerActions(StyleEditorState& state) : m_state(state) {}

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
    StyleEditorState& m_state;
};

} // namespace brovane::style_editor
