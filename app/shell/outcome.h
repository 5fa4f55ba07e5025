#pragma once
// What a page command gives back: its kind and the text to show, an Albanian source text with its placeholder
// values (translated only where it is shown). A command that changes nothing says so by its kind, never by a
// text that looks like success.

#include "app/shell/text_params.h"

#include <string>

namespace brovane::shell {

enum class OutcomeKind {
    done,      // the command did its work; the text, when there is one, says what
    cancelled, // the user cancelled a picker or a confirmation; nothing changed
    refused,   // the input or the state does not allow it; nothing changed; the text says why
    failed,    // the work failed on the way ("Gabim: {e}"); what it leaves is the command's to say
};

struct Outcome {
    OutcomeKind kind = OutcomeKind::done;
    std::string text;
    TextParams params;

    bool ok() const { return kind == OutcomeKind::done; }

    static Outcome done(std::string text = {}, TextParams params = {})
    {
        return {OutcomeKind::done, std::move(text), std::move(params)};
    }
    static Outcome cancelled() { return {OutcomeKind::cancelled, {}, {}}; }
    static Outcome refused(std::string text, TextParams params = {})
    {
        return {OutcomeKind::refused, std::move(text), std::move(params)};
    }
    static Outcome failed(std::string text, TextParams params = {})
    {
        return {OutcomeKind::failed, std::move(text), std::move(params)};
    }

    friend bool operator==(const Outcome&, const Outcome&) = default;
};

} // namespace brovane::shell
