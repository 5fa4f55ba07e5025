#pragma once
// The file and folder pickers behind the screens' FileDialogs interface.

#include "app/shell/file_dialogs.h"
#include "app/shell/text_params.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QString;
class QWidget;

namespace brovane::shell {

// Qt's file dialogs, over `parent` (may be null), titles and Qt's own texts in the translator's language.
class SystemFileDialogs : public FileDialogs {
  public:
    explicit SystemFileDialogs(const Translator& translator, QWidget* parent = nullptr)
        : translator_(translator), m_parent(parent)
    {
    }
    std::optional<std::string> pickFolder(const std::string& title) override;
    std::optional<std::string> pickFile(const std::string& title) override;
    std::optional<std::string> pickFileOrBundle(const std::string& title, const std::string& bundleExtension) override;
    std::vector<std::string> pickFilesOfTypes(const std::string& title,
                                              const std::vector<std::string>& extensions) override;
    std::optional<std::string> saveFile(const std::string& title, const std::string& suggestedName) override;

  private:
    QString shown(const std::string& title) const;

    const Translator& translator_;
    QWidget* m_parent;
};

// One of Qt's own texts in its file dialogs (Qt's context and English text) with the Albanian source text shown in
// its place, through the translator: Qt ships no Albanian, and the desktop's own dialogs speak the system's language.
struct QtOwnText {
    const char* context;
    const char* qtText;
    std::string_view source;
};
const std::vector<QtOwnText>& fileDialogQtTexts();

// The local file path of a picked or dropped item: its path when the location's scheme is "file", else nullopt.
std::optional<std::string> filePathOfDrop(const std::string& location);

} // namespace brovane::shell
