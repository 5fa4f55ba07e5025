#pragma once
// The file and folder pickers that the home screen makes once and hands to every screen. Screens talk to this
// interface only, so tests can answer the pickers without a person.

#include <optional>
#include <string>

class QWidget;

namespace brovane::shell {

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // Each returns the chosen path, or nullopt when the user cancels. Nothing is created or written here.
    virtual std::optional<std::string> pickFolder(const std::string& title) = 0;
    virtual std::optional<std::string> pickFile(const std::string& title) = 0;
    // The first chosen file (the callers give no filter and take one file).
    virtual std::optional<std::string> pickFiles(const std::string& title) { return pickFile(title); }
    virtual std::optional<std::string> saveFile(const std::string& title, const std::string& suggestedName) = 0;
};

// The platform's own dialogs, over `parent` (may be null). Titles are shown translated.
class SystemFileDialogs : public FileDialogs {
public:
    explicit SystemFileDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    std::optional<std::string> pickFolder(const std::string& title) override;
    std::optional<std::string> pickFile(const std::string& title) override;
    std::optional<std::string> saveFile(const std::string& title, const std::string& suggestedName) override;

private:
    QWidget* parent_;
};

// The local file path of a picked or dropped item: its path when the location's scheme is "file", else nullopt.
std::optional<std::string> filePathOfDrop(const std::string& location);

}  // namespace brovane::shell
