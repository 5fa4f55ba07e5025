#pragma once
// The file pickers answered from a script, like ScriptedInteraction: a picker nobody scripted an answer for fails
// the test at once (and is cancelled), a scripted answer no picker asked for fails it when the script goes.
#include "app/shell/file_dialogs.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace brovane::testing {

class ScriptedFileDialogs final : public shell::FileDialogs {
  public:
    struct Request {
        std::string kind; // "pickFolder", "pickFile", "pickFiles", "pickFilesOfTypes", "pickFileOrBundle", "saveFile"
        std::string title;
        std::string suggestedName;
        std::vector<std::string> extensions; // the types "pickFilesOfTypes" offered
    };

    ScriptedFileDialogs() = default;
    ScriptedFileDialogs(const ScriptedFileDialogs&) = delete;
    ScriptedFileDialogs& operator=(const ScriptedFileDialogs&) = delete;
    ~ScriptedFileDialogs() override;

    // What the next picker returns: a path, or nullopt for a cancelled picker.
    void answerNext(std::optional<std::string> path);
    // What the next picker of several files returns (empty: cancelled); a picker of one file given this fails.
    void answerNextFiles(std::vector<std::string> paths);

    std::optional<std::string> pickFolder(const std::string& title) override;
    std::optional<std::string> pickFile(const std::string& title) override;
    std::optional<std::string> pickFiles(const std::string& title) override;
    std::vector<std::string> pickFilesOfTypes(const std::string& title,
                                              const std::vector<std::string>& extensions) override;
    // Recorded as "pickFileOrBundle" with the bundle extension as its suggestedName.
    std::optional<std::string> pickFileOrBundle(const std::string& title, const std::string& bundleExtension) override;
    std::optional<std::string> saveFile(const std::string& title, const std::string& suggestedName) override;

    const std::vector<Request>& requests() const { return m_requests; }

  private:
    struct Answer {
        std::vector<std::string> paths; // empty: cancelled
        bool several = false;
    };
    Answer nextAnswer(Request request);
    std::optional<std::string> next(Request request);

    std::deque<Answer> m_script;
    std::vector<Request> m_requests;
};

} // namespace brovane::testing
