#include "app/shell/failure_text.h"
#include "app/shell/translate.h"

#include "platform/text.h"

#include <array>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

namespace brovane::shell {

namespace {

struct CodeText {
    std::errc code;
    const char* withFile;
    const char* withoutFile;
};

// The codes a file's reading or writing meets; any other is named by its number.
constexpr std::array<CodeText, 11> codeTexts{{
    {std::errc::not_a_directory, "{file}: një pjesë e shtegut është skedar, jo dosje",
     "Një pjesë e shtegut është skedar, jo dosje"},
    {std::errc::filename_too_long, "{file}: emri ose shtegu është tepër i gjatë",
     "Emri ose shtegu i skedarit është tepër i gjatë"},
    {std::errc::no_such_file_or_directory, "{file}: skedari ose dosja nuk ekziston", "Skedari ose dosja nuk ekziston"},
    {std::errc::permission_denied, "{file}: nuk ka leje", "Nuk ka leje për skedarin"},
    {std::errc::operation_not_permitted, "{file}: nuk ka leje", "Nuk ka leje për skedarin"},
    {std::errc::no_space_on_device, "{file}: disku është plot", "Disku është plot"},
    {std::errc::read_only_file_system, "{file}: disku lejon vetëm leximin", "Disku lejon vetëm leximin"},
    {std::errc::file_exists, "{file}: ekziston tashmë", "Skedari ekziston tashmë"},
    {std::errc::is_a_directory, "{file}: është dosje, jo skedar", "Shtegu është dosje, jo skedar"},
    {std::errc::too_many_symbolic_link_levels, "{file}: lidhje që çojnë njëra te tjetra pa fund",
     "Lidhje që çojnë njëra te tjetra pa fund"},
    {std::errc::io_error, "{file}: gabim leximi ose shkrimi në disk", "Gabim leximi ose shkrimi në disk"},
}};

FailureText named(const char* withFile, const char* withoutFile, const std::string& file, TextParams params = {})
{
    if (file.empty()) {
        return {withoutFile, std::move(params)};
    }
    params.emplace_back("file", platform::escapedName(file));
    return {withFile, std::move(params)};
}

} // namespace

FailureText describeFailure(const std::exception& failure, const std::string& file)
{
    if (const auto* system = dynamic_cast<const std::system_error*>(&failure)) {
        std::string path = file;
        if (const auto* fileSystem = dynamic_cast<const std::filesystem::filesystem_error*>(&failure);
            path.empty() && fileSystem != nullptr) {
            path = fileSystem->path1().string();
        }
        for (const CodeText& text : codeTexts) {
            // Compared as conditions: a code of the system category (what the platform throws) matches its errc.
            if (system->code() == text.code) {
                return named(text.withFile, text.withoutFile, path);
            }
        }
        return named("{file}: gabim i sistemit (kodi {code})", "Gabim i sistemit (kodi {code})", path,
                     {{"code", std::to_string(system->code().value())}});
    }
    if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr ||
        dynamic_cast<const std::length_error*>(&failure) != nullptr) {
        return named("{file}: nuk ka memorie të mjaftueshme për të", "Nuk ka memorie të mjaftueshme për këtë punë",
                     file);
    }
    if (file.empty()) {
        return {failure.what(), {}};
    }
    return {"{file}: {e}", {{"file", platform::escapedName(file)}, {"e", translate(failure.what())}}};
}

std::optional<std::string> filledText(const std::optional<FailureText>& text)
{
    if (!text)
        return std::nullopt;
    return platform::fillPlaceholders(text->source, text->params);
}

std::string failureText(const std::exception& failure, const std::string& file)
{
    const FailureText text = describeFailure(failure, file);
    return translate(text.source, text.params);
}

} // namespace brovane::shell
