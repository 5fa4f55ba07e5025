/*
 * Converts the overlap and filter choices to text and back through two constant tables, each
 * shared by both directions, so a name given out by one function is recognised by its counterpart.
 */
#include "app/chord_pads/pad_writing.h"

#include <array>
#include <utility>

namespace brovane::chord_pads {

namespace {

// A new enum member needs its own pair here and a larger array size; lookups compare the text
// exactly, case included.
constexpr std::array<std::pair<PadOverlap, std::string_view>, 2> kOverlapNames{
    {{PadOverlap::holdFirst, "holdFirst"}, {PadOverlap::cutPrevious, "cutPrevious"}}};
constexpr std::array<std::pair<PadFilter, std::string_view>, 3> kFilterNames{
    {{PadFilter::off, "off"}, {PadFilter::inside, "inside"}, {PadFilter::fold, "fold"}}};

template <typename Enum, std::size_t N>
std::string_view nameOf(const std::array<std::pair<Enum, std::string_view>, N>& names, Enum value)
{
    for (const auto& [member, name] : names)
        if (member == value)
            return name;
    // A value without a pair gives an empty view.
    return {};
}

template <typename Enum, std::size_t N>
std::optional<Enum> valueNamed(const std::array<std::pair<Enum, std::string_view>, N>& names, std::string_view name)
{
    for (const auto& [member, text] : names)
        if (text == name)
            return member;
    // Unknown text gives no value, so the caller picks the fallback.
    return std::nullopt;
}

} // namespace

std::string_view padOverlapName(PadOverlap overlap)
{
    return nameOf(kOverlapNames, overlap);
}

std::string_view padFilterName(PadFilter filter)
{
    return nameOf(kFilterNames, filter);
}

std::optional<PadOverlap> padOverlapNamed(std::string_view name)
{
    return valueNamed(kOverlapNames, name);
}

std::optional<PadFilter> padFilterNamed(std::string_view name)
{
    return valueNamed(kFilterNames, name);
}

} // namespace brovane::chord_pads
