#include "app/formats/factory_sounds.h"

#include <charconv>

namespace brovane::formats {

namespace {

int parseMidiNumber(std::string_view field, std::size_t line)
{
    int value = -1;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (ec != std::errc() || end != field.data() + field.size() || value < 0 || value > 127) {
        throw std::invalid_argument("factory sound catalogue line " + std::to_string(line) + ": bad number");
    }
    return value;
}

} // namespace

std::map<std::string, std::vector<FactorySound>> parseFactorySoundCatalogue(std::string_view text)
{
    std::map<std::string, std::vector<FactorySound>> catalogue;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty()) {
            continue;
        }
        std::vector<std::string_view> fields;
        for (std::size_t start = 0;;) {
            const auto semicolon = line.find(';', start);
            fields.push_back(line.substr(start, semicolon - start));
            if (semicolon == std::string_view::npos) {
                break;
            }
            start = semicolon + 1;
        }
        if (fields.size() != 6 || fields[0].empty() || fields[2].empty()) {
            throw std::invalid_argument("factory sound catalogue line " + std::to_string(lineNumber) +
                                        ": expected six fields");
        }
        catalogue[std::string(fields[0])].push_back(
            FactorySound{std::string(fields[0]), std::string(fields[1]), std::string(fields[2]),
                         parseMidiNumber(fields[3], lineNumber), parseMidiNumber(fields[4], lineNumber),
                         parseMidiNumber(fields[5], lineNumber)});
    }
    return catalogue;
}

const std::map<std::string, std::vector<FactorySound>>& factorySoundCatalogue()
{
    static const auto catalogue = parseFactorySoundCatalogue(factorySoundCatalogueText());
    return catalogue;
}

const std::vector<FactorySound>& factorySoundList(const std::string& model)
{
    const auto& catalogue = factorySoundCatalogue();
    const auto it = catalogue.find(model);
    if (it == catalogue.end()) {
        throw std::out_of_range("no factory sound catalogue for " + model);
    }
    return it->second;
}

const FactorySound* factorySoundInfo(int msb, int lsb, int program, const std::string& model)
{
    const auto& catalogue = factorySoundCatalogue();
    const auto lookIn = [&](const std::string& m) -> const FactorySound* {
        const auto it = catalogue.find(m);
        if (it == catalogue.end()) {
            return nullptr;
        }
        for (const auto& sound : it->second) {
            if (sound.msb == msb && sound.lsb == lsb && sound.program == program) {
                return &sound;
            }
        }
        return nullptr;
    };
    if (const FactorySound* own = lookIn(model)) {
        return own;
    }
    return lookIn(model == "Pa5X" ? "Pa4X" : "Pa5X");
}

} // namespace brovane::formats
