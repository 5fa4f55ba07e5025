// The page's text prompt answered from a script: answers in order, a prompt nobody scripted fails the test (and is
// cancelled), and an answer left over fails it when the script goes.
#pragma once

#include "app/merge_screens/name_prompt.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace brovane::merge_screens::test {

class ScriptedNamePrompt final : public NamePrompt {
  public:
    ~ScriptedNamePrompt() override { EXPECT_TRUE(answers.empty()) << "a scripted name was never asked for"; }

    std::deque<std::optional<std::string>> answers;
    std::vector<std::string> asked; // "<title>|<initial text>"

    std::optional<std::string> askName(const std::string& title, const std::string& initial) override
    {
        asked.push_back(title + "|" + initial);
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected name prompt: " << title;
            return std::nullopt;
        }
        std::optional<std::string> answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

} // namespace brovane::merge_screens::test
