#pragma once
// An error on a page as the user reads it: a format error by its message alone (no class name), a file-system error
// in the program's words, any other by its own text; the error's full text, class name included, goes to the log.
#include "app/formats/source_text.h"

#include <exception>
#include <string>

namespace brovane::synth_model {

std::string shownErrorText(const std::exception& error);
// The same text as its Albanian source and values, for a page that keeps it and translates it when it shows it (and
// again when the language changes).
formats::SourceText shownErrorSource(const std::exception& error);

} // namespace brovane::synth_model
