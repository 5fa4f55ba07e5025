// The page's text prompt: a title, one line of text that starts with a proposal, "Anulo" and "Ruaj". The page asks
// through this interface and never opens a dialog itself: the screen answers with a real dialog
// (ui/name_prompt_dialog.h), tests from a script.
#pragma once

#include <optional>
#include <string>

namespace brovane::merge_screens {

class NamePrompt {
  public:
    virtual ~NamePrompt() = default;
    // The text as typed when "Ruaj" was pressed, or none when the prompt was cancelled. Texts are Albanian source
    // texts; the dialog translates the title.
    virtual std::optional<std::string> askName(const std::string& title, const std::string& initial) = 0;
};

} // namespace brovane::merge_screens
