// The streaming dialogs by key: the drive choice with a removable drive the test's mount table gives and without
// one, and the question for a performance archive on a stick.
#include "app/shell/translator.h"
#include "app/synth_model/ui/stream_dialogs.h"
#include "platform/drives.h"
#include "platform/temporary_folders.h"

#include "testing/fake_drives.h"
#include "testing/qt/choose_entry.h"
#include "testing/qt/screenshots.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace brovane::synth_model {
namespace {

namespace fs = std::filesystem;

template <class W> W* child(QWidget& root, const std::string& key)
{
    testing::runPendingEvents();
    return root.findChild<W*>(QString::fromStdString(key));
}

struct StreamDialogsTest : ::testing::Test {
    platform::OwnTemporaryFolder folder{"brovane-streamui-", fs::temp_directory_path()};
    shell::Translator translator{"sq"};

    // A table with one fixed disk and, when asked, a stick mounted at `stick`.
    void mountTable(const std::string& stick) { testing::useFakeDrives(folder.path(), stick); }
    void TearDown() override { platform::setDriveTables({}); }
};

TEST_F(StreamDialogsTest, ARemovableDriveIsOfferedByItsRootAndTheFolderChoiceAlways)
{
    mountTable("/media/me/STICK");
    ASSERT_EQ(removableDriveRoots(), (std::vector<std::string>{"/media/me/STICK"}));
    StreamDriveDialog dialog(removableDriveRoots(), translator);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Lexo nga disku / USB / SD (pa RAM)");
    EXPECT_EQ(dialog.width(), 460);
    EXPECT_EQ(child<QLabel>(dialog, "synthStreamNoDrive"), nullptr);
    const auto shot = testing::saveScreenshot(dialog, "synth-stream", "drives");
    ASSERT_TRUE(shot);
    EXPECT_GT(testing::distinctColours(*shot), 2);
    auto* drive = child<QToolButton>(dialog, "synthStreamDrive_/media/me/STICK");
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->text(), "/media/me/STICK\nDisk i lëvizshëm");
    ASSERT_NE(child<QPushButton>(dialog, "synthStreamPick"), nullptr);
    drive->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.state().answer, "/media/me/STICK");
}

TEST_F(StreamDialogsTest, WithoutARemovableDriveTheNoteAndTheTwoButtonsOnly)
{
    mountTable("");
    StreamDriveDialog dialog(removableDriveRoots(), translator);
    dialog.show();
    auto* note = child<QLabel>(dialog, "synthStreamNoDrive");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), "Nuk u gjet asnjë USB / SD e lidhur. Mund të zgjedhësh çdo dosje.");
    EXPECT_EQ(note->font().pixelSize(), 12);
    EXPECT_TRUE(dialog.findChildren<QToolButton*>().isEmpty());
    EXPECT_EQ(dialog.findChildren<QPushButton*>().size(), 2);
    const auto shot = testing::saveScreenshot(dialog, "synth-stream", "none");
    ASSERT_TRUE(shot);
    child<QPushButton>(dialog, "synthStreamPick")->click();
    EXPECT_EQ(dialog.state().answer, pickFolderAnswer);

    StreamDriveDialog cancelled({}, translator);
    cancelled.show();
    child<QPushButton>(cancelled, "synthStreamCancel")->click();
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
    EXPECT_FALSE(cancelled.state().answer);
}

TEST_F(StreamDialogsTest, AnArchiveOnAStickIsReadDirectlyOrCopied)
{
    StreamPerformanceDialog dialog(translator);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Performanca është te USB / SD");
    const auto shot = testing::saveScreenshot(dialog, "synth-stream", "archive");
    ASSERT_TRUE(shot);
    EXPECT_GT(testing::distinctColours(*shot), 2);
    auto* stream = child<QPushButton>(dialog, "perfImportStream");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->text(), "Lexo direkt nga USB / SD");
    stream->click();
    EXPECT_EQ(dialog.state().answer, true);

    StreamPerformanceDialog copied(translator);
    copied.show();
    child<QPushButton>(copied, "perfImportCopy")->click();
    EXPECT_EQ(copied.state().answer, false);

    StreamPerformanceDialog dismissed(translator);
    dismissed.show();
    dismissed.reject();
    EXPECT_FALSE(dismissed.state().answer);
}

} // namespace
} // namespace brovane::synth_model
