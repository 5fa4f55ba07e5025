#pragma once
// The interaction interface answered from a script: a test says how the next questions are answered, runs the
// command, and reads what was asked and told. A question nobody scripted an answer for, an answer that is not one
// of the question's choices, and a scripted answer no question ever came for each fail the test at once (the
// last when the script goes), rather than leaving a dialog open until the test's time limit.
#include "app/shell/interaction.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace brovane::testing {

class ScriptedInteraction final : public shell::Interaction {
  public:
    ScriptedInteraction() = default;
    ScriptedInteraction(const ScriptedInteraction&) = delete;
    ScriptedInteraction& operator=(const ScriptedInteraction&) = delete;
    ~ScriptedInteraction() override;

    // How the next question is answered: the key of one of its choices, or nullopt to dismiss it.
    void answerNext(std::optional<std::string> choice);

    std::optional<std::string> ask(const shell::Question& question) override;
    void tell(const shell::Message& message) override;

    // Every question asked and message told so far, in order.
    const std::vector<shell::Question>& asked() const { return m_asked; }
    const std::vector<shell::Message>& told() const { return m_told; }
    // The keys of the questions asked, in order: the quickest check of which dialogs came.
    std::vector<std::string> askedKeys() const;

  private:
    std::deque<std::optional<std::string>> m_script;
    std::vector<shell::Question> m_asked;
    std::vector<shell::Message> m_told;
};

} // namespace brovane::testing
