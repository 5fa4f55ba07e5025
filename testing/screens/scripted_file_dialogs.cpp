/*
 * Plays back a queue of prepared answers to file pickers, so a test can run code that opens them
 * without a user. Both answer methods push onto m_script; a picker packs its arguments into a
 * Request and takes the front answer through nextAnswer, the one-path pickers by way of next.
 * Answers are handed out by order, whatever picker comes, so they must be queued beforehand and in
 * the order the pickers open.
 */
#include "testing/screens/scripted_file_dialogs.h"

#include <gtest/gtest.h>

namespace brovane::testing {

ScriptedFileDialogs::~ScriptedFileDialogs()
{
    for (const auto& answer : m_script)
        ADD_FAILURE() << "a file picker was expected and never came (scripted answer: "
                      << (answer.paths.empty() ? std::string("cancel") : answer.paths.front()) << ")";
}

void ScriptedFileDialogs::answerNext(std::optional<std::string> path)
{
    Answer answer;
    if (path)
        answer.paths.push_back(std::move(*path));
    m_script.push_back(std::move(answer));
}

void ScriptedFileDialogs::answerNextFiles(std::vector<std::string> paths)
{
    m_script.push_back({std::move(paths), true});
}

ScriptedFileDialogs::Answer ScriptedFileDialogs::nextAnswer(Request request)
{
    // Recorded before the script is checked, so requests() also lists a picker that had no answer.
    m_requests.push_back(request);
    if (m_script.empty()) {
        ADD_FAILURE() << "unexpected " << request.kind << " \"" << request.title << "\"";
        // No paths and several left false: the caller sees a cancelled picker, and next adds no
        // second failure.
        return {};
    }
    Answer answer = std::move(m_script.front());
    m_script.pop_front();
    return answer;
}

std::optional<std::string> ScriptedFileDialogs::next(Request request)
{
    const std::string kind = request.kind;
    Answer answer = nextAnswer(std::move(request));
    if (answer.several)
        ADD_FAILURE() << "several files were scripted for " << kind << ", which takes one";
    // ADD_FAILURE does not return, so a list scripted for a one-path picker still yields its first
    // path: "a" and "b" fail the test and give "a".
    if (answer.paths.empty())
        return std::nullopt;
    return std::move(answer.paths.front());
}

std::vector<std::string> ScriptedFileDialogs::pickFilesOfTypes(const std::string& title,
                                                               const std::vector<std::string>& extensions)
{
    return nextAnswer({"pickFilesOfTypes", title, {}, extensions}).paths;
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
