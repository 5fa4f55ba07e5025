/*
 * Looks names up in two fixed tables by exact, case-sensitive comparison; any other name, such as
 * "Var1.scn" with its extension or "bass.pdc", gives nullopt.
 */
#include "app/convert/pa5x_scene_tables.h"

#include <utility>

namespace brovane::convert {

namespace {

// clang-format off
constexpr std::array<std::pair<std::string_view, int>, 16> kSceneElements = {{
    {"Var1", 0}, {"Var2", 1}, {"Var3", 2}, {"Var4", 3},
    {"Intro1", 4}, {"Intro2", 5},
    {"Fill1", 6}, {"Fill2", 7},
    {"End1", 8}, {"End2", 9},
    {"Break", 10},
    {"End3", 11},
    {"CountIn", 12}, {"Intro3", 12},
    {"Fill3", 13}, {"Fill4", 14},
}};
// The position in this array is the track number returned, so the order must not change:
// "Acc1.pdc" sits at position 3 and gives track 3.
constexpr std::array<std::string_view, 8> kClipTracks = {
    "Drum.pdc", "Perc.pdc", "Bass.pdc", "Acc1.pdc", "Acc2.pdc", "Acc3.pdc", "Acc4.pdc", "Acc5.pdc"};
// clang-format on

} // namespace

std::optional<int> sceneElementIndex(std::string_view sceneName)
{
    for (const auto& [name, element] : kSceneElements)
        if (name == sceneName)
            return element;
    return std::nullopt;
}

std::optional<int> clipTrackIndex(std::string_view clipName)
{
    for (std::size_t t = 0; t < kClipTracks.size(); ++t)
        if (kClipTracks[t] == clipName)
            return static_cast<int>(t);
    return std::nullopt;
}

} // namespace brovane::convert
