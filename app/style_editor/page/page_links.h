// What the page's actions are made with instead of the whole page: the page's message line, its rebuild and the
// Pa4X road of its edits (the page gives them; an action's test may give its own), and where the page stands.
#pragma once

#include "app/formats/korf_container.h"
#include "app/merge/merge_workspace.h"
#include "app/shell/text_params.h"

#include <functional>
#include <optional>
#include <string_view>

namespace brovane::style_editor {

class StylePageEdits {
  public:
    using StyleTransform = std::function<formats::KorfItem(const formats::KorfItem&)>;

    // The edit of the Pa4X style on screen as one undo step of SET A; true when it reached SET A. The label is a
    // source text with its placeholders.
    virtual bool editCurrentStyle(const merge::StepLabel& label, const StyleTransform& transform,
                                  bool restartPlayer = false) = 0;
    virtual void setMessage(std::string_view source, const shell::TextParams& params = {}) = 0;
    // Builds the page again from what it holds.
    virtual void rebuild() = 0;
    // The message shown at once.
    void say(std::string_view source, const shell::TextParams& params = {})
    {
        setMessage(source, params);
        rebuild();
    }

  protected:
    ~StylePageEdits() = default;
};

// Where the page stands: the side on screen (kSourceSetA ..) and the element, chord variation and track chosen
// there, as the page holds them.
struct PageSelection {
    const int& source;
    const int& elementIndex;
    const int& chordVariation;
    const std::optional<int>& trackIndex;
};

} // namespace brovane::style_editor
