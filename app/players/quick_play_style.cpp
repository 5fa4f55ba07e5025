#include "app/players/quick_play_style.h"

#include <algorithm>
#include <cctype>

namespace brovane::players {

int firstVariationIndex(const QuickPlayStyle& style)
{
    for (std::size_t i = 0; i < style.elements.size(); ++i) {
        std::string name = style.elements[i].name;
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (name.find("var") != std::string::npos)
            return static_cast<int>(i);
    }
    return 0;
}

} // namespace brovane::players
