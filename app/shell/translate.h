#pragma once
// The user interface is written in Albanian; every text a user sees passes through translate().

#include "app/shell/listeners.h"
#include "app/shell/text_params.h"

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

// The same lookup in a given language rather than the program-wide one.
std::string translateTo(std::string_view language, std::string_view source, const TextParams& params = {});

// The language of the screens, handed to every page in its context: pages translate through it and re-render
// their texts when it changes, so tests choose a language without touching the program-wide one.
class Translator {
  public:
    explicit Translator(const std::string& language = "sq");
    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;

    const std::string& language() const { return language_; }
    // An unknown code gives "sq". Listeners hear of a change only, not of choosing the language already in use.
    void setLanguage(const std::string& code);
    [[nodiscard]] Subscription onLanguageChanged(std::function<void()> listener)
    {
        return m_changed.subscribe(std::move(listener));
    }

    std::string operator()(std::string_view source, const TextParams& params = {}) const
    {
        return translateTo(language_, source, params);
    }

  private:
    std::string language_;
    Listeners<> m_changed;
};

// Replaces "{name}" placeholders only (no lookup): for texts that are shown as they were built.
std::string fillPlaceholders(std::string_view text, const TextParams& params);

// The English table (source text -> English), for tests and tools.
const std::vector<std::pair<std::string_view, std::string_view>>& englishTable();

} // namespace brovane::shell
