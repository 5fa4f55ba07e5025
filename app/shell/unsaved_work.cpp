#include "app/shell/unsaved_work.h"

#include <utility>

namespace brovane::shell {

UnsavedAnswer UnsavedWorkQuestion::ask(Interaction& interaction) const
{
    const std::optional<std::string> answer = interaction.ask(question);
    if (!answer)
        return UnsavedAnswer::cancel;
    if (buttons.save && *answer == buttons.save->key)
        return UnsavedAnswer::save;
    if (*answer == buttons.discard.key)
        return UnsavedAnswer::discard;
    return UnsavedAnswer::cancel;
}

UnsavedWorkQuestion unsavedWorkQuestion(std::string key, std::string text, TextParams params,
                                        UnsavedWorkButtons buttons)
{
    UnsavedWorkQuestion made;
    Question& question = made.question;
    question.key = std::move(key);
    question.kind = MessageKind::warning;
    question.title = "Ke punë të paruajtur";
    question.text = std::move(text);
    question.params = std::move(params);
    if (buttons.save)
        question.choices.push_back(*buttons.save);
    question.choices.push_back(buttons.discard);
    question.choices.push_back(buttons.cancel);
    // Enter and Escape keep the work.
    question.defaultChoice = buttons.cancel.key;
    question.escapeChoice = buttons.cancel.key;
    made.buttons = std::move(buttons);
    return made;
}

UnsavedWorkQuestion replaceSameNameQuestion(std::string key, std::string text, TextParams params)
{
    UnsavedWorkButtons buttons;
    buttons.save = Choice{std::string(kUnsavedSaveChoice), "Ruaj si kopje"};
    buttons.discard = Choice{std::string(kUnsavedDiscardChoice), "Zëvendëso"};
    UnsavedWorkQuestion made =
        unsavedWorkQuestion(std::move(key), std::move(text), std::move(params), std::move(buttons));
    // Nothing unsaved is at stake here: the question is about the name that is taken.
    made.question.title = "Ky emër është i zënë";
    return made;
}

std::optional<std::string> askReplaceOrCopy(Interaction& interaction, const UnsavedWorkQuestion& question,
                                            const std::string& name, const std::string& copy)
{
    switch (question.ask(interaction)) {
    case UnsavedAnswer::save:
        return copy;
    case UnsavedAnswer::discard:
        return name;
    case UnsavedAnswer::cancel:
        break;
    }
    return std::nullopt;
}

std::string nextFreeName(const std::string& stem, const std::string& extension,
                         const std::function<bool(const std::string&)>& taken)
{
    std::string name = stem + extension;
    for (int n = 2; taken(name); ++n)
        name = stem + " (" + std::to_string(n) + ")" + extension;
    return name;
}

} // namespace brovane::shell
