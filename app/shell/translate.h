#pragma once
// The user interface is written in Albanian; every text a user sees passes through translate().

#include "app/shell/text_params.h"
#include "app/shell/translator.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::shell {

struct UiLanguage {
    std::string code; // "sq", "en", ...
    std::string name; // the language's own name, shown in the language choice
};

// The languages the user can choose, Albanian first.
const std::vector<UiLanguage>& uiLanguages();

// The chosen language; "sq" until one is chosen. An unknown code falls back to "sq".
const std::string& currentLanguage();
void setCurrentLanguage(const std::string& code);

// Albanian source text -> the text in the chosen language: the language's own table, then the English table,
// then the source text itself. Then every "{name}" whose name is a parameter is replaced by its value.
std::string translate(std::string_view source, const TextParams& params = {});

// The English table (source text -> English), for tests and tools.
const std::vector<std::pair<std::string_view, std::string_view>>& englishTable();

} // namespace brovane::shell
