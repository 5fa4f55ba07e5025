#include "app/shell/ui/file_dialogs.h"

#include "app/shell/translate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTranslator>
#include <QUrl>

#include <cstring>

namespace brovane::shell {

namespace {

std::optional<std::string> chosen(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    return path.toStdString();
}

// Answers Qt's own texts from the table in the translator's language while a picker is open; a text it does not
// know keeps Qt's English.
class QtOwnTextsTranslator final : public QTranslator {
  public:
    explicit QtOwnTextsTranslator(const Translator& translator) : translator_(translator) {}

    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* sourceText, const char* /*disambiguation*/,
                      int /*n*/) const override
    {
        if (context == nullptr || sourceText == nullptr)
            return {};
        for (const QtOwnText& row : fileDialogQtTexts())
            if (std::strcmp(row.context, context) == 0 && std::strcmp(row.qtText, sourceText) == 0)
                return QString::fromStdString(translator_(row.source));
        return {};
    }

  private:
    const Translator& translator_;
};

// Qt's file dialog rather than the desktop's: the desktop's speaks the system's language, this one the program's.
// Gives every chosen path, none when cancelled; `nameFilter` (Qt's patterns) limits the files offered.
QStringList runPickerFor(const Translator& translator, QWidget* parent, const QString& title,
                         QFileDialog::FileMode mode, QFileDialog::AcceptMode accept, const QString& suggested = {},
                         const QString& nameFilter = {})
{
    QtOwnTextsTranslator texts(translator);
    QCoreApplication::installTranslator(&texts);
    QStringList result;
    {
        QFileDialog dialog(parent, title);
        dialog.setObjectName("filePicker");
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(mode);
        dialog.setAcceptMode(accept);
        if (mode == QFileDialog::Directory)
            dialog.setOption(QFileDialog::ShowDirsOnly);
        if (!nameFilter.isEmpty())
            dialog.setNameFilter(nameFilter);
        if (!suggested.isEmpty())
            dialog.selectFile(suggested);
        if (dialog.exec() == QDialog::Accepted)
            result = dialog.selectedFiles();
    }
    QCoreApplication::removeTranslator(&texts);
    return result;
}

std::optional<std::string> runPicker(const Translator& translator, QWidget* parent, const QString& title,
                                     QFileDialog::FileMode mode, QFileDialog::AcceptMode accept,
                                     const QString& suggested = {})
{
    const QStringList paths = runPickerFor(translator, parent, title, mode, accept, suggested);
    return paths.isEmpty() ? std::nullopt : chosen(paths.constFirst());
}

// A file picker to which a folder named with the bundle extension is one item: opening it, by the button, a double
// click or a typed path, answers with the folder instead of entering it.
class BundlePicker final : public QFileDialog {
  public:
    BundlePicker(QWidget* parent, const QString& title, const QString& extension)
        : QFileDialog(parent, title), m_extension(extension)
    {
        setObjectName("filePicker");
        setOption(QFileDialog::DontUseNativeDialog);
        setFileMode(QFileDialog::ExistingFile);
        setAcceptMode(QFileDialog::AcceptOpen);
        setNameFilter("*" + extension);
        connect(this, &QFileDialog::directoryEntered, this, [this](const QString& folder) {
            if (isBundle(folder))
                take(folder);
        });
    }

    const std::optional<QString>& bundle() const { return m_bundle; }

    void accept() override
    {
        const QStringList files = selectedFiles();
        if (!files.isEmpty() && isBundle(files.constFirst()))
            take(files.constFirst());
        else
            QFileDialog::accept();
    }

  private:
    bool isBundle(const QString& path) const
    {
        return path.endsWith(m_extension, Qt::CaseInsensitive) && QFileInfo(path).isDir();
    }
    void take(const QString& folder)
    {
        if (m_bundle)
            return;
        m_bundle = QDir::cleanPath(folder);
        QDialog::accept();
    }

    QString m_extension;
    std::optional<QString> m_bundle;
};

} // namespace

const std::vector<QtOwnText>& fileDialogQtTexts()
{
    static const std::vector<QtOwnText> table = {
        {"QFileDialog", "Look in:", "Shiko te:"},
        {"QFileDialog", "File &name:", "&Emri i skedarit:"},
        {"QFileDialog", "Files of type:", "Skedarë të llojit:"},
        {"QFileDialog", "Directory:", "Dosja:"},
        {"QFileDialog", "&Open", "&Hap"},
        {"QFileDialog", "&Save", "&Ruaj"},
        {"QFileDialog", "&Choose", "&Zgjidh"},
        {"QFileDialog", "&Rename", "&Riemërto"},
        {"QFileDialog", "&Delete", "&Fshi"},
        {"QFileDialog", "Show &hidden files", "Shfaq skedarët e &fshehur"},
        {"QFileDialog", "&New Folder", "Dosje e &re"},
        {"QFileDialog", "New Folder", "Dosje e re"},
        {"QFileDialog", "All Files (*)", "Të gjithë skedarët (*)"},
        {"QFileDialog", "Directories", "Dosjet"},
        {"QFileDialog", "Files", "Skedarët"},
        {"QFileDialog", "Back", "Prapa"},
        {"QFileDialog", "Forward", "Përpara"},
        {"QFileDialog", "Parent Directory", "Dosja mëmë"},
        {"QFileDialog", "Create New Folder", "Krijo dosje të re"},
        {"QFileDialog", "List View", "Pamje listë"},
        {"QFileDialog", "Detail View", "Pamje me hollësi"},
        {"QFileDialog", "Go back", "Kthehu prapa"},
        {"QFileDialog", "Go forward", "Shko përpara"},
        {"QFileDialog", "Go to the parent directory", "Shko te dosja mëmë"},
        {"QFileDialog", "Create a New Folder", "Krijo një dosje të re"},
        {"QFileDialog", "Change to list view mode", "Kalo te pamja listë"},
        {"QFileDialog", "Change to detail view mode", "Kalo te pamja me hollësi"},
        {"QFileDialog", "Sidebar", "Shiriti anësor"},
        {"QFileDialog", "List of places and bookmarks", "Lista e vendeve dhe e faqeshënuesve"},
        {"QFileDialog", "Show ", "Shfaq "},
        {"QFileDialog", "Recent Places", "Vendet e fundit"},
        {"QFileDialog", "%1 already exists.\nDo you want to replace it?", "%1 ekziston.\nDo ta zëvendësosh?"},
        {"QFileDialog", "%1\nFile not found.\nPlease verify the correct file name was given.",
         "%1\nSkedari nuk u gjet.\nKontrollo që emri i skedarit është i saktë."},
        {"QFileDialog", "%1\nDirectory not found.\nPlease verify the correct directory name was given.",
         "%1\nDosja nuk u gjet.\nKontrollo që emri i dosjes është i saktë."},
        {"QFileDialog", "Are you sure you want to delete '%1'?", "Je i sigurt që do ta fshish '%1'?"},
        {"QFileDialog", "'%1' is write protected.\nDo you want to delete it anyway?",
         "'%1' është e mbrojtur nga shkrimi.\nDo ta fshish gjithsesi?"},
        {"QFileDialog", "Could not delete directory.", "Dosja nuk u fshi dot."},
        {"QFileSystemModel", "Name", "Emri"},
        {"QFileSystemModel", "Size", "Madhësia"},
        {"QFileSystemModel", "Type", "Lloji"},
        {"QFileSystemModel", "Date Modified", "Ndryshuar më"},
        {"QFileSystemModel", "Computer", "Kompjuteri"},
        {"QAbstractFileIconProvider", "Folder", "Dosje"},
        {"QAbstractFileIconProvider", "Drive", "Disk"},
        {"QAbstractFileIconProvider", "File", "Skedar"},
        {"QAbstractFileIconProvider", "%1 File", "Skedar %1"},
        {"QPlatformTheme", "OK", "OK"},
        {"QPlatformTheme", "Cancel", "Anulo"},
        {"QPlatformTheme", "Open", "Hap"},
        {"QPlatformTheme", "Save", "Ruaj"},
        {"QPlatformTheme", "&Yes", "&Po"},
        {"QPlatformTheme", "&No", "&Jo"},
    };
    return table;
}

QString SystemFileDialogs::shown(const std::string& title) const
{
    return QString::fromStdString(translator_(title));
}

std::optional<std::string> SystemFileDialogs::pickFolder(const std::string& title)
{
    return runPicker(translator_, m_parent, shown(title), QFileDialog::Directory, QFileDialog::AcceptOpen);
}

std::optional<std::string> SystemFileDialogs::pickFile(const std::string& title)
{
    return runPicker(translator_, m_parent, shown(title), QFileDialog::ExistingFile, QFileDialog::AcceptOpen);
}

std::optional<std::string> SystemFileDialogs::pickFileOrBundle(const std::string& title,
                                                               const std::string& bundleExtension)
{
    QtOwnTextsTranslator texts(translator_);
    QCoreApplication::installTranslator(&texts);
    std::optional<std::string> result;
    {
        BundlePicker dialog(m_parent, shown(title), QString::fromStdString(bundleExtension));
        if (dialog.exec() == QDialog::Accepted) {
            if (dialog.bundle())
                result = chosen(*dialog.bundle());
            else if (!dialog.selectedFiles().isEmpty())
                result = chosen(dialog.selectedFiles().constFirst());
        }
    }
    QCoreApplication::removeTranslator(&texts);
    return result;
}

std::vector<std::string> SystemFileDialogs::pickFilesOfTypes(const std::string& title,
                                                             const std::vector<std::string>& extensions)
{
    // The dialog's filter compares names without regard to letter case.
    QStringList patterns;
    for (const std::string& extension : extensions)
        patterns.push_back("*." + QString::fromStdString(extension));
    std::vector<std::string> paths;
    for (const QString& path : runPickerFor(translator_, m_parent, shown(title), QFileDialog::ExistingFiles,
                                            QFileDialog::AcceptOpen, {}, patterns.join(' ')))
        if (const auto one = chosen(path))
            paths.push_back(*one);
    return paths;
}

std::optional<std::string> SystemFileDialogs::saveFile(const std::string& title, const std::string& suggestedName)
{
    return runPicker(translator_, m_parent, shown(title), QFileDialog::AnyFile, QFileDialog::AcceptSave,
                     QString::fromStdString(suggestedName));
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
