// The program's one question before unsaved work goes: its shape, what each answer means (anything but "Ruaj" and
// "Hidh" keeps the work), the buttons an action's own question names instead, and the next free name of a copy.
#include "app/shell/unsaved_work.h"

#include "testing/screens/scripted_interaction.h"

#include <gtest/gtest.h>

#include <set>

namespace brovane::shell {
namespace {

TEST(UnsavedWork, TheQuestionOffersRuajHidhAnuloAndEnterOrEscapeKeepTheWork)
{
    const UnsavedWorkQuestion made = unsavedWorkQuestion("toneUnsaved", "Tingulli \"{n}\" ...", {{"n", "Kaval"}});
    const Question& q = made.question;
    EXPECT_EQ(q.key, "toneUnsaved");
    EXPECT_EQ(q.kind, MessageKind::warning);
    EXPECT_EQ(q.title, "Ke punë të paruajtur");
    EXPECT_EQ(q.params, (TextParams{{"n", "Kaval"}}));
    ASSERT_EQ(q.choices.size(), 3u);
    EXPECT_EQ(q.choices[0].text, "Ruaj");
    EXPECT_EQ(q.choices[1].text, "Hidh");
    EXPECT_EQ(q.choices[2].text, "Anulo");
    EXPECT_EQ(q.defaultChoice, std::string(kUnsavedCancelChoice));
    EXPECT_EQ(q.escapeChoice, std::string(kUnsavedCancelChoice));

    // An action with nothing to save first offers two buttons; one with its own names keeps them.
    UnsavedWorkButtons noSave;
    noSave.save.reset();
    EXPECT_EQ(unsavedWorkQuestion("k", "t", {}, noSave).question.choices.size(), 2u);
    const UnsavedWorkQuestion own =
        unsavedWorkQuestion("exitGuard", "t", {}, {{"exitStay", "Mbetu"}, {"exitLeave", "Dil pa ruajtur"}, {}});
    ASSERT_EQ(own.question.choices.size(), 2u);
    EXPECT_EQ(own.question.choices[0].key, "exitLeave");
    EXPECT_EQ(own.question.escapeChoice, "exitStay");
}

TEST(UnsavedWork, EachAnswerIsItsButtonAndADismissedQuestionCancels)
{
    struct Case {
        std::optional<std::string> answer;
        UnsavedAnswer meant;
    };
    const std::vector<Case> cases = {
        {std::string(kUnsavedSaveChoice), UnsavedAnswer::save},
        {std::string(kUnsavedDiscardChoice), UnsavedAnswer::discard},
        {std::string(kUnsavedCancelChoice), UnsavedAnswer::cancel},
        {std::nullopt, UnsavedAnswer::cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.value_or("dismissed"));
        testing::ScriptedInteraction interaction;
        interaction.answerNext(c.answer);
        EXPECT_EQ(unsavedWorkQuestion("k", "t").ask(interaction), c.meant);
        interaction.answerNext(c.answer);
        EXPECT_EQ(unsavedWorkQuestion("k", "t").confirmDiscard(interaction), c.meant == UnsavedAnswer::discard);
    }
}

TEST(UnsavedWork, ACopyTakesTheNextFreeName)
{
    struct Case {
        std::string stem;
        std::string extension;
        std::set<std::string> taken;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"Piano", ".sf2", {}, "Piano.sf2"},
        {"Piano", ".sf2", {"Piano.sf2"}, "Piano (2).sf2"},
        {"Piano", ".sf2", {"Piano.sf2", "Piano (2).sf2", "Piano (4).sf2"}, "Piano (3).sf2"},
        {"Vals", "", {"Vals"}, "Vals (2)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nextFreeName(c.stem, c.extension, [&](const std::string& n) { return c.taken.contains(n); }), c.name);
    const UnsavedWorkQuestion replace = replaceSameNameQuestion("libraryFileExists", "t");
    EXPECT_EQ(replace.question.title, "Ky emër është i zënë");
    ASSERT_EQ(replace.question.choices.size(), 3u);
    EXPECT_EQ(replace.question.choices[0].text, "Ruaj si kopje");
    EXPECT_EQ(replace.question.choices[1].text, "Zëvendëso");
    EXPECT_EQ(replace.question.escapeChoice, std::string(kUnsavedCancelChoice));
}

} // namespace
} // namespace brovane::shell
