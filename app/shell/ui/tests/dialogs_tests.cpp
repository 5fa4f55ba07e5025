#include "app/shell/translate.h"
#include "app/shell/ui/file_dialogs.h"
#include "app/shell/ui/session_restore_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace brovane::shell {
namespace {

// Runs `act` on the next modal dialog as soon as it is open.
void onNextDialog(std::function<void(QWidget*)> act)
{
    QTimer::singleShot(0, [act] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        act(modal);
    });
}

TEST(SessionRestoreDialog, EachAnswerAndDismissal)
{
    setCurrentLanguage("sq");
    onNextDialog([](QWidget* d) {
        const auto labels = d->findChildren<QLabel*>();
        ASSERT_FALSE(labels.empty());
        EXPECT_TRUE(labels.front()->text().contains("pa ruajtur 7 ndryshime"));
        d->findChild<QPushButton*>("restoreYes")->click();
    });
    EXPECT_EQ(showSessionRestoreDialog(nullptr, 7), std::optional<bool>(true));

    onNextDialog([](QWidget* d) { d->findChild<QPushButton*>("restoreNo")->click(); });
    EXPECT_EQ(showSessionRestoreDialog(nullptr, 1), std::optional<bool>(false));

    onNextDialog([](QWidget* d) { static_cast<QDialog*>(d)->reject(); });  // Escape or the close button
    EXPECT_EQ(showSessionRestoreDialog(nullptr, 1), std::nullopt);
}

TEST(FileDialogs, DropLocationsGiveLocalPathsOnly)
{
    EXPECT_EQ(filePathOfDrop("file:///home/u/My%20Sets/A.SET"), std::optional<std::string>("/home/u/My Sets/A.SET"));
    EXPECT_EQ(filePathOfDrop("https://example.org/A.SET"), std::nullopt);
    EXPECT_EQ(filePathOfDrop("not a url"), std::nullopt);
}

}  // namespace
}  // namespace brovane::shell
