// Dialogs as the program shows them: a question's dialog carries its key and its buttons' keys, shows its texts in
// the context's language, and answers the pressed button, or the escape choice, or nothing when dismissed.
#include "app/shell/home_screen_state.h"
#include "app/shell/session_restore.h"
#include "app/shell/translator.h"
#include "app/shell/ui/file_dialogs.h"
#include "app/shell/ui/qt_interaction.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

namespace brovane::shell {
namespace {

// Presses the named button of the dialog, or rejects it as Escape and the close button do when `button` is empty.
std::optional<std::string> answerBy(const Question& question, const std::string& button)
{
    const Translator translator("sq");
    auto dialog = buildQuestionDialog(question, translator);
    if (button.empty()) {
        dialog->reject();
    }
    else {
        auto* pressed = dialog->findChild<QPushButton*>(QString::fromStdString(button));
        if (pressed == nullptr) {
            ADD_FAILURE() << "no button " << button;
            return std::nullopt;
        }
        pressed->click();
    }
    return answerOf(*dialog, question);
}

TEST(SessionRestoreDialog, EachAnswerAndDismissal)
{
    const Translator translator("sq");
    const auto dialog = buildQuestionDialog(sessionRestoreQuestion(7), translator);
    EXPECT_EQ(dialog->objectName(), "sessionRestore");
    EXPECT_EQ(dialog->windowTitle(), "Rikthe punën e fundit?");
    auto* text = dialog->findChild<QLabel*>("dialogText");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->text().contains("pa ruajtur 7 ndryshime"));
    auto* restore = dialog->findChild<QPushButton*>("restoreYes");
    ASSERT_NE(restore, nullptr);
    EXPECT_TRUE(restore->isDefault()); // the filled button

    EXPECT_EQ(answerBy(sessionRestoreQuestion(7), "restoreYes"), std::optional<std::string>("restoreYes"));
    EXPECT_EQ(answerBy(sessionRestoreQuestion(1), "restoreNo"), std::optional<std::string>("restoreNo"));
    EXPECT_EQ(answerBy(sessionRestoreQuestion(1), ""), std::nullopt); // Escape or the close button
}

TEST(ExitGuardDialog, EscapeStaysAndTextsFollowTheLanguage)
{
    EXPECT_EQ(answerBy(exitGuardQuestion(), "exitLeave"), std::optional<std::string>("exitLeave"));
    EXPECT_EQ(answerBy(exitGuardQuestion(), ""), std::optional<std::string>("exitStay"));

    const Translator english("en");
    const auto dialog = buildQuestionDialog(exitGuardQuestion(), english);
    EXPECT_EQ(dialog->windowTitle(), "You have unsaved work");
    EXPECT_EQ(dialog->findChild<QPushButton*>("exitStay")->text(), "Stay");
    EXPECT_EQ(dialog->findChild<QPushButton*>("exitLeave")->text(), "Leave without saving");
    EXPECT_TRUE(dialog->findChild<QPushButton*>("exitStay")->isDefault());
}

TEST(QuestionDialog, ManyChoicesComeAsAListPickedByOkOrDismissed)
{
    Question question;
    question.key = "pickStyle";
    question.title = "Stili Pa5X që konvertohet";
    for (int i = 0; i < 40; ++i)
        question.choices.push_back({std::to_string(i), "Style " + std::to_string(i)});
    const Translator translator("sq");
    auto dialog = buildQuestionDialog(question, translator);
    auto* list = dialog->findChild<QListWidget*>("choiceList");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 40);
    EXPECT_EQ(dialog->findChild<QPushButton*>("0"), nullptr); // no row of forty buttons
    list->setCurrentRow(17);
    dialog->findChild<QPushButton*>("choiceOk")->click();
    EXPECT_EQ(answerOf(*dialog, question), std::optional<std::string>("17"));

    auto dismissed = buildQuestionDialog(question, translator);
    dismissed->findChild<QPushButton*>("choiceCancel")->click();
    EXPECT_EQ(answerOf(*dismissed, question), std::nullopt);
}

TEST(MessageDialog, ShowsTheTranslatedTextWithOneOkButton)
{
    const Translator english("en");
    const Message message{
        "saveFailed", MessageKind::error, "Gabim gjatë ruajtjes: {e}", "Gabim: {e}", {{"e", "disk full"}}};
    const auto dialog = buildMessageDialog(message, english);
    EXPECT_EQ(dialog->objectName(), "saveFailed");
    EXPECT_EQ(dialog->windowTitle(), "Error while saving: disk full");
    EXPECT_EQ(dialog->findChild<QLabel*>("dialogText")->text(), "Error: disk full");
    const auto buttons = dialog->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.front()->objectName(), "ok");
    buttons.front()->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST(FileDialogs, DropLocationsGiveLocalPathsOnly)
{
    EXPECT_EQ(filePathOfDrop("file:///home/u/My%20Sets/A.SET"), std::optional<std::string>("/home/u/My Sets/A.SET"));
    EXPECT_EQ(filePathOfDrop("https://example.org/A.SET"), std::nullopt);
    EXPECT_EQ(filePathOfDrop("not a url"), std::nullopt);
}

} // namespace
} // namespace brovane::shell
