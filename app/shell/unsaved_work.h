// The program's one question before unsaved work is dropped: "Ke punë të paruajtur", with "Ruaj", "Hidh" and
// "Anulo". Every action that would lose changes asks it first; "Anulo", Escape, closing the question and Enter change
// nothing. An action whose own question names other buttons (the Merge pages' "Anulo" / "Hidhi", the exit guard's
// "Mbetu" / "Dil pa ruajtur") builds it here with those, so the title, the kind and the safe default stay one.
#pragma once

#include "app/shell/interaction.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brovane::shell {

enum class UnsavedAnswer { save, discard, cancel };

inline constexpr std::string_view kUnsavedSaveChoice = "unsavedSave";
inline constexpr std::string_view kUnsavedDiscardChoice = "unsavedDiscard";
inline constexpr std::string_view kUnsavedCancelChoice = "unsavedCancel";

struct UnsavedWorkButtons {
    Choice cancel{std::string(kUnsavedCancelChoice), "Anulo"};
    Choice discard{std::string(kUnsavedDiscardChoice), "Hidh"};
    // None where the action has no save of its own to run first.
    std::optional<Choice> save = Choice{std::string(kUnsavedSaveChoice), "Ruaj"};
};

struct UnsavedWorkQuestion {
    Question question;
    UnsavedWorkButtons buttons;

    // Asks; anything but "Ruaj" or "Hidh" (a dismissed question too) is cancel.
    UnsavedAnswer ask(Interaction& interaction) const;
    // True only for "Hidh": for actions that offer no save.
    bool confirmDiscard(Interaction& interaction) const { return ask(interaction) == UnsavedAnswer::discard; }
};

// `key` names the action's dialog, `text` says what would be lost.
UnsavedWorkQuestion unsavedWorkQuestion(std::string key, std::string text, TextParams params = {},
                                        UnsavedWorkButtons buttons = {});

// The same question before something stored under a name is replaced by a new one of that name: "Ruaj si kopje"
// (save) keeps both under the next free name, "Zëvendëso" (discard) replaces, "Anulo" changes nothing.
UnsavedWorkQuestion replaceSameNameQuestion(std::string key, std::string text, TextParams params = {});
// Asks it: the name to store under, `name` for "Zëvendëso" and `copy` for "Ruaj si kopje"; none for "Anulo".
std::optional<std::string> askReplaceOrCopy(Interaction& interaction, const UnsavedWorkQuestion& question,
                                            const std::string& name, const std::string& copy);

// `stem` + `extension` when nothing has that name, else the first of "stem (2)", "stem (3)", ... that is free
// ("Piano (2).sf2").
std::string nextFreeName(const std::string& stem, const std::string& extension,
                         const std::function<bool(const std::string&)>& taken);

} // namespace brovane::shell
