// The sound designer's dialogs answered from a script: each kind takes its answers in order, a dialog nobody
// scripted an answer for fails the test at once (and is closed without one), and an answer left over fails it when
// the script goes.
#pragma once

#include "app/tone_generator/tone_generator_dialogs.h"

#include <gtest/gtest.h>

#include <deque>

namespace brovane::tone_generator::test {

class ScriptedToneDialogs final : public ToneGeneratorDialogs {
  public:
    ~ScriptedToneDialogs() override
    {
        EXPECT_TRUE(names.empty() && picks.empty() && samplers.empty())
            << "a scripted dialog answer was never asked for";
    }

    std::deque<std::optional<std::string>> names;
    // The index into the sounds the picker was given, or none for "Mbyll".
    std::deque<std::optional<std::size_t>> picks;
    std::deque<std::optional<synth_engine::SynthSound>> samplers;

    std::vector<std::string> asked; // "name:<initial>", "picker:<count>", "sampler"

    std::optional<std::string> showOscPresetNameDialog(const std::string& initialName) override
    {
        asked.push_back("name:" + initialName);
        return next(names, "preset name");
    }
    std::optional<synth_engine::SynthSound>
    showMultisamplePicker(const std::vector<synth_engine::SynthSound>& sounds) override
    {
        asked.push_back("picker:" + std::to_string(sounds.size()));
        const std::optional<std::size_t> pick = next(picks, "multisample picker");
        if (!pick) {
            return std::nullopt;
        }
        return sounds.at(*pick);
    }
    void openSampler(std::function<void(std::optional<synth_engine::SynthSound>)> done) override
    {
        asked.push_back("sampler");
        done(next(samplers, "sampler"));
    }

  private:
    template <class T> std::optional<T> next(std::deque<std::optional<T>>& answers, const char* what)
    {
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected " << what << " dialog";
            return std::nullopt;
        }
        std::optional<T> answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
};

} // namespace brovane::tone_generator::test
