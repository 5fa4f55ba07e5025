#pragma once
// The language a page's texts are shown in (translate.h has the program-wide one and the tables).

#include "app/shell/listeners.h"
#include "app/shell/text_params.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace brovane::shell {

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

} // namespace brovane::shell
