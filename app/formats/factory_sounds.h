// The factory Sounds of each keyboard model, from the catalogue built into the program.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::formats {

struct FactorySound {
    std::string model;    // "Pa4X" or "Pa5X"
    std::string category; // a path such as "GM/Piano"
    std::string name;
    int msb = 0;
    int lsb = 0;
    int program = 0;
};

// The catalogue's rows as text (one "model;category;name;msb;lsb;program" line each).
std::string_view factorySoundCatalogueText();

// Parses catalogue text; std::invalid_argument naming the line for a row that is not six fields with numbers in
// 0..127 where numbers belong.
std::map<std::string, std::vector<FactorySound>> parseFactorySoundCatalogue(std::string_view text);

// The built-in catalogue by model, in catalogue order; parsed once.
const std::map<std::string, std::vector<FactorySound>>& factorySoundCatalogue();
// The model's sounds; std::out_of_range when the model is not in the catalogue.
const std::vector<FactorySound>& factorySoundList(const std::string& model);
// The sound at that address in the model's catalogue, else in the other model's; the first row counts where an
// address is listed twice; null when neither has it.
const FactorySound* factorySoundInfo(int msb, int lsb, int program, const std::string& model);

} // namespace brovane::formats
