/*
 * Finds a drum kit number by searching a name for known words. The name is lower-cased first
 * because the table words are lower case. Rules are tried from the top, so their order settles a
 * name with several hits: "Jazz Rock" gives 32, not 16. The caller's kit counts only when no word
 * hits.
 */
#include "app/formats/gm_drum_kit.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <utility>

namespace brovane::formats {

namespace {

struct KitRule {
    // Unfilled places are empty views; the lookup skips them, as an empty word would match every
    // name.
    std::array<std::string_view, 7> words;
    int kit;
};

constexpr std::array<KitRule, 9> kitRules{{
    {{"brush"}, 40},
    {{"jazz", "lounge", "cool"}, 32},
    {{"orch"}, 48},
    {{"sfx", "fx"}, 56},
    {{"808", "909", "analog", "hip", "rap", "tr-"}, 25},
    {{"elec", "dance", "techno", "trance", "house", "club", "disco"}, 24},
    {{"power", "rock", "gate"}, 16},
    {{"room"}, 8},
    {{"standard", "std", "pop", "funk", "studio", "real", "vintage"}, 0},
}};

bool startsWordAt(const std::string& text, std::size_t at)
{
    return at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]));
}

bool hasWordStart(const std::string& lower, std::string_view word)
{
    // A hit inside a word is passed over and the search resumes one byte later: for "fx" in "afx
    // fx", 1 fails and 4 succeeds.
    for (std::size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1))
        if (startsWordAt(lower, at))
            return true;
    return false;
}

} // namespace

int gmDrumKitForName(const std::string& name, int kit)
{
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const KitRule& rule : kitRules)
        for (const std::string_view word : rule.words)
            if (!word.empty() && hasWordStart(lower, word))
                return rule.kit;
    constexpr std::array<int, 9> gmKits{0, 8, 16, 24, 25, 32, 40, 48, 56};
    return std::find(gmKits.begin(), gmKits.end(), kit) != gmKits.end() ? kit : 0;
}

} // namespace brovane::formats
