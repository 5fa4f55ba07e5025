// The Merge screens' dialogs answered from a script, as ScriptedInteraction answers questions: each kind of dialog
// takes its answers in order, a dialog nobody scripted an answer for fails the test at once (and is cancelled), and an
// answer left over fails it when the script goes.
#pragma once

#include "app/merge_screens/copy_preview.h"
#include "app/merge_screens/merge_dialogs.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brovane::merge_screens::test {

class ScriptedMergeDialogs final : public MergeDialogs {
  public:
    // The copy preview gets its dialog state: the script may choose in it before answering.
    using PreviewAnswer = std::function<std::optional<std::vector<merge::StyleCopyRequest>>(CopyPreviewDialogState&)>;

    ~ScriptedMergeDialogs() override
    {
        EXPECT_TRUE(previews.empty() && names.empty() && exports.empty() && passphrases.empty())
            << "a scripted dialog answer was never asked for";
    }

    std::deque<PreviewAnswer> previews;
    std::deque<std::optional<std::string>> names;
    std::deque<std::optional<ExportMidiChoice>> exports;
    std::deque<std::optional<std::string>> passphrases;

    std::vector<std::string> asked; // "preview", "name:<proposal>", "export:<style>", "report:<title>", "passphrase"
    std::vector<std::pair<std::string, std::string>> reports;

    std::optional<std::vector<merge::StyleCopyRequest>>
    showCopyPlanDialog(merge::MergeWorkspace& workspace, const std::vector<merge::StyleCopyRequest>& requests) override
    {
        asked.push_back("preview");
        if (previews.empty()) {
            ADD_FAILURE() << "unexpected copy preview";
            return std::nullopt;
        }
        CopyPreviewDialogState state(workspace, requests);
        const PreviewAnswer answer = previews.front();
        previews.pop_front();
        return answer(state);
    }
    std::optional<std::string> showSetNameDialog(const std::string& proposal) override
    {
        asked.push_back("name:" + proposal);
        return next(names, "set name");
    }
    std::optional<ExportMidiChoice> showExportMidiDialog(const std::string& styleName,
                                                         const formats::SetStyle&) override
    {
        asked.push_back("export:" + styleName);
        return next(exports, "export");
    }
    void showTextReportDialog(const std::string& title, const std::string& text) override
    {
        asked.push_back("report:" + title);
        reports.emplace_back(title, text);
    }
    std::optional<std::string> askPassphrase(const std::string& title, bool twice) override
    {
        asked.push_back(std::string("passphrase") + (twice ? " twice:" : ":") + title);
        return next(passphrases, "passphrase");
    }

  private:
    template <class T> std::optional<T> next(std::deque<std::optional<T>>& script, const char* what)
    {
        if (script.empty()) {
            ADD_FAILURE() << "unexpected " << what << " dialog";
            return std::nullopt;
        }
        std::optional<T> answer = script.front();
        script.pop_front();
        return answer;
    }
};

} // namespace brovane::merge_screens::test
