/*
 * Answers questions from a queue of prepared choices and records what was asked and told. ask
 * keeps the question, takes the front of m_script and returns a scripted key only if it is among
 * the question's choices. Answers go by order, so they must be queued with answerNext before the
 * question comes.
 */
#include "testing/screens/scripted_interaction.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace brovane::testing {

ScriptedInteraction::~ScriptedInteraction()
{
    for (const auto& answer : m_script)
        ADD_FAILURE() << "a dialog was expected and never came (scripted answer: " << answer.value_or("dismiss") << ")";
}

void ScriptedInteraction::answerNext(std::optional<std::string> choice)
{
    m_script.push_back(std::move(choice));
}

std::optional<std::string> ScriptedInteraction::ask(const shell::Question& question)
{
    m_asked.push_back(question);
    if (m_script.empty()) {
        ADD_FAILURE() << "unexpected dialog \"" << question.key << "\": " << question.title;
        // Answered as Escape would, the safe way out of any question.
        if (question.escapeChoice.empty())
            return std::nullopt;
        return question.escapeChoice;
    }
    // Taken off the queue before it is checked, so a choice the question does not have is used up
    // and the next question gets the answer after it.
    std::optional<std::string> answer = std::move(m_script.front());
    m_script.pop_front();
    if (!answer)
        return std::nullopt;
    const bool offered = std::any_of(question.choices.begin(), question.choices.end(),
                                     [&](const shell::Choice& choice) { return choice.key == *answer; });
    if (!offered) {
        ADD_FAILURE() << "dialog \"" << question.key << "\" has no choice \"" << *answer << "\"";
        return std::nullopt;
    }
    return answer;
}

void ScriptedInteraction::tell(const shell::Message& message)
{
    m_told.push_back(message);
}

std::vector<std::string> ScriptedInteraction::askedKeys() const
{
    std::vector<std::string> keys;
    for (const auto& question : m_asked)
        keys.push_back(question.key);
    return keys;
}

} // namespace brovane::testing
