#pragma once
// The user's words for a failure of the system under a file's reading or writing: a file system error by its
// code, memory that ran out, a name too long. The system's own English texts ("filesystem error: cannot create
// directories: Not a directory", "std::bad_alloc") never reach a screen.
#include "app/shell/text_params.h"

#include <exception>
#include <optional>
#include <string>

namespace brovane::shell {

// The Albanian source text and its parameters for `failure`, naming `file` (the file system error's own path when
// empty; none when neither is known). A failure that is none of these keeps its what() as the source, for the
// program's own errors carry Albanian source texts.
struct FailureText {
    std::string source;
    TextParams params;
};
FailureText describeFailure(const std::exception& failure, const std::string& file = {});

// The text filled in with its values, untranslated (the program's own language, as a log keeps it); none for none.
std::optional<std::string> filledText(const std::optional<FailureText>& text);

// describeFailure in the program-wide language.
std::string failureText(const std::exception& failure, const std::string& file = {});

} // namespace brovane::shell
