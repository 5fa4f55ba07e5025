#pragma once
// The errors the program's own operations give the user, and how any error reads to the user.

#include "app/shell/failure_text.h"

#include "platform/source_text_error.h"

#include <exception>
#include <string>

namespace brovane::shell {

// A refusal or failure of one of the program's operations as the user reads it: an Albanian source text and the
// values of its placeholders. what() is the text filled in the program's own language, as the log keeps it; a page
// shows translate(source(), params()) in its own language.
class UserError : public platform::SourceTextError {
  public:
    explicit UserError(std::string source, TextParams params = {})
        : platform::SourceTextError(fillPlaceholders(source, params), source, params)
    {
    }
};

// An error as the user reads it: a file-system error in the program's own words with its path (the library's text
// is English and names the error's class), an error that carries a source text (UserError, a format error) by that
// text without a class name ("KorgFormatException: ..."), any other error by its own text.
std::string userErrorText(const std::exception& error);
// The same as a source text with its values ("Nuk ekziston: {p}"), for the screen that shows it to translate.
FailureText userErrorSource(const std::exception& error);
// userErrorSource read in the translator's language (in the program-wide one without a translator): the line that
// shows a refusal shows it in the language of the rest of the line.
std::string translatedUserError(const Translator& translator, const std::exception& error);
std::string translatedUserError(const std::exception& error);
// userErrorText in the given language ("en", "sq", ...), for a screen or a job that shows it in its own.
std::string userErrorTextIn(std::string_view language, const std::exception& error);

// The parameters that carry `inner` as the placeholder "{@name}" of an outer text: translate() reads it in the
// outer text's language.
TextParams nestedText(const std::string& name, const FailureText& inner);

} // namespace brovane::shell
