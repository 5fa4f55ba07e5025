// The name rule of a style renamed in a Pa4X set.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brovane::merge {

// None for a name the Pa4X shows whole; else the general name rule's text, or the Pa4X's own limit of 16 characters.
std::optional<std::string> pa4xStyleNameError(std::string_view name);

} // namespace brovane::merge
