// The file pickers speak the program's language, Qt's own texts of the dialog included, and hand back what was
// chosen; a text of Qt's that the table names wrongly would stay English here.
#include "app/shell/translator.h"
#include "app/shell/ui/file_dialogs.h"

#include "testing/qt/screenshots.h"
#include "testing/scratch_folder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

namespace brovane::shell {
namespace {

QStringList shownTexts(const QFileDialog& dialog)
{
    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        if (label->isVisible())
            texts << label->text();
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
        if (button->isVisible())
            texts << button->text() << button->toolTip();
    return texts;
}

// Runs `pick` and, once its dialog is up, hands the dialog to `act`, which closes it.
// Lets the dialog's model list a folder on its thread until `done` holds, for ten seconds at most: processEvents
// returns at once while the thread has posted nothing yet, so a count of rounds alone is no wait on a busy machine.
bool waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 10'000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

template <typename Pick> std::optional<std::string> withPicker(Pick pick, const std::function<void(QFileDialog&)>& act)
{
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            ADD_FAILURE() << "no file dialog came";
            return;
        }
        seen = true;
        act(*dialog);
    });
    std::optional<std::string> picked = pick();
    EXPECT_TRUE(seen);
    return picked;
}

TEST(FilePickers, QtsOwnTextsFollowTheChosenLanguage)
{
    const struct {
        const char* language;
        QStringList expected;
    } cases[] = {
        {"sq", {"Shiko te:", "Dosja:", "&Zgjidh", "Anulo", "Prapa"}},
        {"en", {"Look in:", "Directory:", "&Choose", "Cancel", "Back"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const Translator translator(c.language);
        SystemFileDialogs pickers(translator);
        withPicker([&] { return pickers.pickFolder("Hap setin ku do të punosh"); },
                   [&](QFileDialog& dialog) {
                       EXPECT_EQ(dialog.windowTitle(), QString::fromStdString(translator("Hap setin ku do të punosh")));
                       const QStringList texts = shownTexts(dialog);
                       for (const QString& text : c.expected)
                           EXPECT_TRUE(texts.contains(text))
                               << text.toStdString() << " not in " << texts.join(" | ").toStdString();
                       if (std::string(c.language) == "en") {
                           for (const QString& text : texts)
                               EXPECT_FALSE(text.contains(QChar(0x00EB)) || text.contains(QChar(0x00E7)))
                                   << text.toStdString();
                       }
                       EXPECT_TRUE(brovane::testing::saveScreenshot(dialog, "file-picker",
                                                                    std::string("folder-") + c.language));
                       dialog.reject();
                   });
    }
}

TEST(FilePickers, SaveHandsBackTheTypedNameAndCancelGivesNothing)
{
    const brovane::testing::ScratchFolder folder;
    const Translator translator("sq");
    SystemFileDialogs pickers(translator);
    const std::string target = (folder.path() / "Kenga.mid").string();
    const std::optional<std::string> saved =
        withPicker([&] { return pickers.saveFile("Ruaj MIDI", target); },
                   [&](QFileDialog& dialog) {
                       auto* accept = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save);
                       ASSERT_NE(accept, nullptr);
                       EXPECT_EQ(accept->text(), "&Ruaj");
                       EXPECT_TRUE(brovane::testing::saveScreenshot(dialog, "file-picker", "save-sq"));
                       accept->click();
                   });
    EXPECT_EQ(saved, std::optional<std::string>(target));
    EXPECT_EQ(withPicker([&] { return pickers.pickFile("Zgjidh setin e enkriptuar (.vexkrypt)"); },
                         [](QFileDialog& dialog) { dialog.reject(); }),
              std::nullopt);
}

TEST(FilePickers, ABundleFolderIsPickedWholeAndAFileAsItself)
{
    const brovane::testing::ScratchFolder folder;
    std::filesystem::create_directories(folder.path() / "Synth.vst3" / "Contents" / "x86_64-linux");
    std::ofstream(folder.path() / "Synth.vst3" / "Contents" / "x86_64-linux" / "Synth.so") << "module";
    std::ofstream(folder.path() / "Single.vst3") << "module";
    std::filesystem::create_directories(folder.path() / "Plugins");
    const Translator translator("sq");
    SystemFileDialogs pickers(translator);
    // Opens the entry by name as the Open button does, after entering `from`.
    const auto openEntry = [&](const std::filesystem::path& from, const char* name) {
        return withPicker([&] { return pickers.pickFileOrBundle("Zgjidh synth-in VST3", ".vst3"); },
                          [&](QFileDialog& dialog) {
                              dialog.setDirectory(QString::fromStdString(from.string()));
                              dialog.selectFile(name);
                              auto* open = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
                              ASSERT_NE(open, nullptr);
                              open->click();

                              // A plain folder is entered and the picker stays; it is closed here.
                              if (dialog.isVisible())
                                  dialog.reject();
                          });
    };
    const struct {
        const char* name;
        std::optional<std::string> picked;
    } cases[] = {
        {"Synth.vst3", (folder.path() / "Synth.vst3").string()},
        {"Single.vst3", (folder.path() / "Single.vst3").string()},
        {"Plugins", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(openEntry(folder.path(), c.name), c.picked) << c.name;
    // A double click on the bundle, which enters a folder, picks it too.
    EXPECT_EQ(withPicker([&] { return pickers.pickFileOrBundle("Zgjidh synth-in VST3", ".vst3"); },
                         [&](QFileDialog& dialog) {
                             dialog.setDirectory(QString::fromStdString(folder.path().string()));
                             auto* view = dialog.findChild<QListView*>("listView");
                             ASSERT_NE(view, nullptr);
                             QModelIndex bundle;
                             // The folder is listed by a thread of the dialog's model.
                             waitUntil([&] {
                                 const QModelIndex root = view->rootIndex();
                                 for (int row = 0; row < view->model()->rowCount(root); ++row)
                                     if (view->model()->index(row, 0, root).data().toString() == "Synth.vst3")
                                         bundle = view->model()->index(row, 0, root);
                                 return bundle.isValid();
                             });
                             ASSERT_TRUE(bundle.isValid());
                             Q_EMIT view->activated(bundle);
                             if (dialog.isVisible())
                                 dialog.reject();
                         }),
              std::optional<std::string>((folder.path() / "Synth.vst3").string()));
    // Cancel gives nothing. The picker lists bundles, files of the extension and plain folders, in both languages.
    for (const char* language : {"sq", "en"}) {
        const Translator shownIn(language);
        SystemFileDialogs speaking(shownIn);
        EXPECT_EQ(withPicker([&] { return speaking.pickFileOrBundle("Zgjidh synth-in VST3", ".vst3"); },
                             [&](QFileDialog& dialog) {
                                 dialog.setDirectory(QString::fromStdString(folder.path().string()));
                                 auto* view = dialog.findChild<QListView*>("listView");
                                 ASSERT_NE(view, nullptr);
                                 waitUntil([&] { return view->model()->rowCount(view->rootIndex()) >= 3; });
                                 EXPECT_EQ(view->model()->rowCount(view->rootIndex()), 3);
                                 EXPECT_TRUE(brovane::testing::saveScreenshot(dialog, "file-picker",
                                                                              std::string("bundle-") + language));
                                 dialog.reject();
                             }),
                  std::nullopt)
            << language;
    }
}

TEST(FilePickers, SeveralFilesOfTheGivenTypesInAnyLetterCaseAreOfferedAndHandedBack)
{
    const brovane::testing::ScratchFolder folder;
    for (const char* name : {"Piano.sf2", "Strings.SFZ", "Kit.dls", "Take.wav", "notes.txt"})
        std::ofstream(folder.path() / name) << "x";
    const Translator translator("sq");
    SystemFileDialogs pickers(translator);
    const std::vector<std::string> types = {"sf2", "sfz", "dls"};
    // Opens the picker in the folder, waits for its list, and gives the file names it offers before `act`.
    const auto pick = [&](std::vector<std::string>& offered, const std::function<void(QFileDialog&)>& act) {
        std::vector<std::string> picked;
        withPicker(
            [&] {
                picked = pickers.pickFilesOfTypes("Shto bibliotekë tingujsh", types);
                return std::optional<std::string>();
            },
            [&](QFileDialog& dialog) {
                EXPECT_EQ(dialog.windowTitle(), QString::fromStdString(translator("Shto bibliotekë tingujsh")));
                dialog.setDirectory(QString::fromStdString(folder.path().string()));
                auto* view = dialog.findChild<QListView*>("listView");
                if (view == nullptr) {
                    ADD_FAILURE() << "the picker has no list";
                    dialog.reject();
                    return;
                }
                waitUntil([&] { return view->model()->rowCount(view->rootIndex()) >= 3; });
                for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
                    offered.push_back(view->model()->index(row, 0, view->rootIndex()).data().toString().toStdString());
                std::sort(offered.begin(), offered.end());
                act(dialog);
                if (dialog.isVisible()) {
                    ADD_FAILURE() << "the picker stayed open";
                    dialog.reject();
                }
            });
        return picked;
    };
    std::vector<std::string> offered;
    const std::vector<std::string> picked = pick(offered, [](QFileDialog& dialog) {
        // Typed as the picker's name field takes several names.
        auto* names = dialog.findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(names, nullptr);
        names->setText("\"Piano.sf2\" \"Strings.SFZ\"");
        auto* open = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
        ASSERT_NE(open, nullptr);
        open->click();
    });
    EXPECT_EQ(offered, (std::vector<std::string>{"Kit.dls", "Piano.sf2", "Strings.SFZ"}));
    std::vector<std::string> sorted = picked;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{(folder.path() / "Piano.sf2").string(),
                                                (folder.path() / "Strings.SFZ").string()}));
    offered.clear();
    EXPECT_TRUE(pick(offered, [](QFileDialog& dialog) { dialog.reject(); }).empty());
}

} // namespace
} // namespace brovane::shell
