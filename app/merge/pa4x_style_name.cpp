#include "app/merge/pa4x_style_name.h"

#include "app/style_ops/style_names.h"

namespace brovane::merge {

namespace {
constexpr std::size_t pa4xStyleNameMaxCharacters = 16;
}

std::optional<std::string> pa4xStyleNameError(std::string_view name)
{
    if (auto error = style_ops::validateStyleName(name))
        return error;
    if (name.size() > pa4xStyleNameMaxCharacters)
        return "Te Pa4X emri mund të ketë deri 16 shkronja";
    return std::nullopt;
}

} // namespace brovane::merge
