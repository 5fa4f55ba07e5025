#include "app/shell/ui/file_dialogs.h"

#include "app/shell/translate.h"

#include <QFileDialog>
#include <QUrl>

namespace brovane::shell {

namespace {

std::optional<std::string> chosen(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    return path.toStdString();
}

} // namespace

QString SystemFileDialogs::shown(const std::string& title) const
{
    return QString::fromStdString(translator_(title));
}

std::optional<std::string> SystemFileDialogs::pickFolder(const std::string& title)
{
    return chosen(QFileDialog::getExistingDirectory(parent_, shown(title)));
}

std::optional<std::string> SystemFileDialogs::pickFile(const std::string& title)
{
    return chosen(QFileDialog::getOpenFileName(parent_, shown(title)));
}

std::optional<std::string> SystemFileDialogs::saveFile(const std::string& title, const std::string& suggestedName)
{
    return chosen(QFileDialog::getSaveFileName(parent_, shown(title), QString::fromStdString(suggestedName)));
}

std::optional<std::string> filePathOfDrop(const std::string& location)
{
    const QUrl url(QString::fromStdString(location));
    if (!url.isValid() || url.scheme() != "file")
        return std::nullopt;
    const QString path = url.toLocalFile();
    if (path.isEmpty())
        return std::nullopt;
    return path.toStdString();
}

} // namespace brovane::shell
