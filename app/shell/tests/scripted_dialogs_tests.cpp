// The scripted dialogs and pickers of page tests fail a test at once: for a dialog or picker nobody scripted an
// answer for, for an answer the dialog does not offer, and for a scripted answer no dialog or picker came for.
#include "app/shell/session_restore.h"
#include "testing/screens/scripted_file_dialogs.h"
#include "testing/screens/scripted_interaction.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace brovane::shell {
namespace {

using testing::ScriptedFileDialogs;
using testing::ScriptedInteraction;

TEST(ScriptedInteraction, UnexpectedWrongAndMissingDialogsFailTheTest)
{
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedInteraction interaction;
            EXPECT_EQ(askSessionRestore(interaction, 1), std::nullopt); // answered as Escape would
        },
        "unexpected dialog \"sessionRestore\"");
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedInteraction interaction;
            interaction.answerNext("exitLeave");
            EXPECT_EQ(askSessionRestore(interaction, 1), std::nullopt);
        },
        "has no choice \"exitLeave\"");
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedInteraction interaction;
            interaction.answerNext("restoreYes");
        },
        "expected and never came");
}

TEST(ScriptedFileDialogs, AnswersInOrderAndFailsOnUnexpectedOrMissingPickers)
{
    {
        ScriptedFileDialogs dialogs;
        dialogs.answerNext("/sets/A.SET");
        dialogs.answerNext(std::nullopt);
        EXPECT_EQ(dialogs.pickFolder("Zgjidh SET A"), std::optional<std::string>("/sets/A.SET"));
        EXPECT_EQ(dialogs.saveFile("Ku ta ruaj SET-in e ri?", "A.SET"), std::nullopt);
        ASSERT_EQ(dialogs.requests().size(), 2u);
        EXPECT_EQ(dialogs.requests()[1].kind, "saveFile");
        EXPECT_EQ(dialogs.requests()[1].suggestedName, "A.SET");
    }
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedFileDialogs dialogs;
            EXPECT_EQ(dialogs.pickFile("Hap"), std::nullopt);
        },
        "unexpected pickFile \"Hap\"");
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedFileDialogs dialogs;
            dialogs.answerNext("/x");
        },
        "a file picker was expected and never came");
}

} // namespace
} // namespace brovane::shell
