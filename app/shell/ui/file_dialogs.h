#pragma once
// The platform's file and folder pickers behind the screens' FileDialogs interface.

#include "app/shell/file_dialogs.h"
#include "app/shell/translate.h"

#include <optional>
#include <string>

class QString;
class QWidget;

namespace brovane::shell {

// The platform's own dialogs, over `parent` (may be null), with titles in the translator's language.
class SystemFileDialogs : public FileDialogs {
  public:
    explicit SystemFileDialogs(const Translator& translator, QWidget* parent = nullptr)
        : translator_(translator), parent_(parent)
    {
    }
    std::optional<std::string> pickFolder(const std::string& title) override;
    std::optional<std::string> pickFile(const std::string& title) override;
    std::optional<std::string> saveFile(const std::string& title, const std::string& suggestedName) override;

  private:
    QString shown(const std::string& title) const;

    const Translator& translator_;
    QWidget* parent_;
};

// The local file path of a picked or dropped item: its path when the location's scheme is "file", else nullopt.
std::optional<std::string> filePathOfDrop(const std::string& location);

} // namespace brovane::shell
