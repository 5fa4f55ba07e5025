#include "app/shell/translate.h"

#include "app/shell/english/english_rows.h"
#include "platform/text.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>

namespace brovane::shell {

namespace {

std::mutex& languageMutex()
{
    static std::mutex m;
    return m;
}

std::string& languageSlot()
{
    static std::string code = "sq";
    return code;
}

const std::unordered_map<std::string_view, std::string_view>& englishLookup()
{
    static const auto table = [] {
        std::unordered_map<std::string_view, std::string_view> map;
        for (const auto rows : english::roomRows())
            for (const auto& row : rows)
                map.emplace(row.source, row.english);
        return map;
    }();
    return table;
}

// Only an English table ships; the other languages read it through the fallback.
const std::unordered_map<std::string_view, std::string_view>* tableFor(const std::string& code)
{
    if (code == "en")
        return &englishLookup();
    return nullptr;
}

} // namespace

const std::vector<std::pair<std::string_view, std::string_view>>& englishTable()
{
    static const auto table = [] {
        std::vector<std::pair<std::string_view, std::string_view>> rows;
        for (const auto room : english::roomRows())
            for (const auto& row : room)
                rows.emplace_back(row.source, row.english);
        return rows;
    }();
    return table;
}

const std::vector<UiLanguage>& uiLanguages()
{
    static const std::vector<UiLanguage> languages = {
        {"sq", "Shqip"},    {"en", "English"}, {"mk", "Македонски"}, {"bg", "Български"}, {"sr", "Srpski"},
        {"hr", "Hrvatski"}, {"ro", "Română"},  {"el", "Ελληνικά"},   {"tr", "Türkçe"},
    };
    return languages;
}

namespace {

std::string knownLanguageOr(const std::string& code)
{
    for (const auto& language : uiLanguages())
        if (language.code == code)
            return code;
    return "sq";
}

} // namespace

const std::string& currentLanguage()
{
    std::lock_guard lock(languageMutex());
    return languageSlot();
}

void setCurrentLanguage(const std::string& code)
{
    const std::string known = knownLanguageOr(code);
    std::lock_guard lock(languageMutex());
    languageSlot() = known;
}

Translator::Translator(const std::string& language) : language_(knownLanguageOr(language)) {}

void Translator::setLanguage(const std::string& code)
{
    const std::string known = knownLanguageOr(code);
    if (known == language_)
        return;
    language_ = known;
    m_changed.notify();
}

// Besides "{name}", a text may hold "{name|one|other}": `one` where that parameter is "1", `other` for any other
// count, so "{b} {b|bankë|banka}" reads "1 bankë" and "2 banka", and its English row "{b} {b|bank|banks}" the same.
// A parameter named "@name" holds a source text of its own, read in the same language as the text around it, with
// the parameters named "@name.x" as its "{x}": so a refusal can carry the reason it wraps and still read in one
// language ("Rikthimi u ndal te veprimi {n} i ditarit: {@r}").
std::string fillPlaceholders(std::string_view text, const TextParams& params)
{
    return translateTo("sq", text, params);
}

std::string translate(std::string_view source, const TextParams& params)
{
    std::string code;
    {
        std::lock_guard lock(languageMutex());
        code = languageSlot();
    }
    return translateTo(code, source, params);
}

std::string translateTo(std::string_view language, std::string_view source, const TextParams& params)
{
    const std::string code(language);
    std::string_view shown = source;
    if (code != "sq") {
        auto lookIn = [&](const std::unordered_map<std::string_view, std::string_view>* table) {
            if (table == nullptr)
                return false;
            const auto hit = table->find(source);
            if (hit == table->end())
                return false;
            shown = hit->second;
            return true;
        };
        if (!lookIn(tableFor(code)))
            lookIn(&englishLookup());
    }
    const bool nested = std::any_of(params.begin(), params.end(), [](const auto& p) {
        return p.first.starts_with('@') && p.first.find('.') == std::string::npos;
    });
    if (!nested)
        return platform::fillPlaceholders(shown, params);
    TextParams filled;
    for (const auto& [name, value] : params) {
        if (!name.starts_with('@')) {
            filled.emplace_back(name, value);
            continue;
        }
        if (name.find('.') != std::string::npos)
            continue;
        const std::string prefix = name + ".";
        TextParams inner;
        for (const auto& [innerName, innerValue] : params)
            if (innerName.starts_with(prefix))
                inner.emplace_back(innerName.substr(prefix.size()), innerValue);
        filled.emplace_back(name, translateTo(code, value, inner));
    }
    return platform::fillPlaceholders(shown, filled);
}

} // namespace brovane::shell
