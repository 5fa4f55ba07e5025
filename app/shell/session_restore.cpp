/*
 * Builds the restore question and turns its answer into yes, no or dismissed; the choice keys set
 * in the first function are compared in the second, so they must change together.
 */
#include "app/shell/session_restore.h"

#include <string>

namespace brovane::shell {

Question sessionRestoreQuestion(int changeCount)
{
    Question question;
    question.key = "sessionRestore";
    question.title = "Rikthe punën e fundit?";
    question.text = "Brovane u mbyll pa ruajtur {n} ndryshime. Mund t'i rikthesh nga skedarët origjinalë; asgjë "
                    "s'është shkruar në to.";
    question.params = {{"n", std::to_string(changeCount)}};
    question.choices = {{"restoreNo", "Jo, fillo nga e para"}, {"restoreYes", "Rikthe"}};
    question.defaultChoice = "restoreYes";
    return question;
}

std::optional<bool> askSessionRestore(Interaction& interaction, int changeCount)
{
    const std::optional<std::string> answer = interaction.ask(sessionRestoreQuestion(changeCount));
    // A dismissed dialog stays distinct from "no": check for nullopt before reading the bool.
    if (!answer)
        return std::nullopt;
    return *answer == "restoreYes";
}

} // namespace brovane::shell
