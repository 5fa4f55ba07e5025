#include "app/shell/user_error.h"

#include "app/shell/translate.h"
#include "app/shell/translator.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace brovane::shell {

namespace fs = std::filesystem;

std::string userErrorText(const std::exception& error)
{
    const FailureText text = userErrorSource(error);
    return fillPlaceholders(text.source, text.params);
}

std::string translatedUserError(const Translator& translator, const std::exception& error)
{
    return userErrorTextIn(translator.language(), error);
}

std::string translatedUserError(const std::exception& error)
{
    const FailureText text = userErrorSource(error);
    return translate(text.source, text.params);
}

std::string userErrorTextIn(std::string_view language, const std::exception& error)
{
    const FailureText text = userErrorSource(error);
    return translateTo(language, text.source, text.params);
}

FailureText userErrorSource(const std::exception& error)
{
    if (const auto* sourced = dynamic_cast<const platform::SourceText*>(&error))
        return {sourced->source(), sourced->params()};
    const auto* failure = dynamic_cast<const fs::filesystem_error*>(&error);
    if (failure == nullptr)
        return {error.what(), {}};
    std::string reason;
    switch (failure->code().value()) {
    case ENOENT:
        reason = "Nuk ekziston";
        break;
    case ENOTDIR:
    case EISDIR:
    case EEXIST:
        reason = "një skedar dhe një dosje kanë të njëjtin emër";
        break;
    case EACCES:
    case EPERM:
        reason = "nuk ka leje";
        break;
    case ENOSPC:
    case EDQUOT:
        reason = "disku është plot";
        break;
    case EROFS:
        reason = "disku është vetëm për lexim";
        break;
    case ENAMETOOLONG:
        reason = "emri është shumë i gjatë";
        break;
    case EIO:
        reason = "gabim leximi ose shkrimi në disk";
        break;
    default:
        reason = "gabim i sistemit të skedarëve (kodi {c})";
    }
    FailureText text{reason, {}};
    if (reason.find("{c}") != std::string::npos)
        text.params.emplace_back("c", std::to_string(failure->code().value()));
    if (const fs::path& path = failure->path1(); !path.empty()) {
        text.source += ": {p}";
        text.params.emplace_back("p", path.string());
    }
    return text;
}

TextParams nestedText(const std::string& name, const FailureText& inner)
{
    TextParams params{{"@" + name, inner.source}};
    for (const auto& [key, value] : inner.params)
        params.emplace_back("@" + name + "." + key, value);
    return params;
}

} // namespace brovane::shell
