#include "testing/screens/scripted_file_dialogs.h"

#include <gtest/gtest.h>

namespace brovane::testing {

ScriptedFileDialogs::~ScriptedFileDialogs()
{
    for (const auto& answer : script_)
        ADD_FAILURE() << "a file picker was expected and never came (scripted answer: " << answer.value_or("cancel")
                      << ")";
}

void ScriptedFileDialogs::answerNext(std::optional<std::string> path)
{
    script_.push_back(std::move(path));
}

std::optional<std::string> ScriptedFileDialogs::next(Request request)
{
    requests_.push_back(request);
    if (script_.empty()) {
        ADD_FAILURE() << "unexpected " << request.kind << " \"" << request.title << "\"";
        return std::nullopt;
    }
    std::optional<std::string> answer = std::move(script_.front());
    script_.pop_front();
    return answer;
}

std::optional<std::string> ScriptedFileDialogs::pickFolder(const std::string& title)
{
    return next({"pickFolder", title, {}});
}

std::optional<std::string> ScriptedFileDialogs::pickFile(const std::string& title)
{
    return next({"pickFile", title, {}});
}

std::optional<std::string> ScriptedFileDialogs::pickFiles(const std::string& title)
{
    return next({"pickFiles", title, {}});
}

std::optional<std::string> ScriptedFileDialogs::pickFileOrBundle(const std::string& title,
                                                                 const std::string& bundleExtension)
{
    return next({"pickFileOrBundle", title, bundleExtension});
}

std::optional<std::string> ScriptedFileDialogs::saveFile(const std::string& title, const std::string& suggestedName)
{
    return next({"saveFile", title, suggestedName});
}

} // namespace brovane::testing
