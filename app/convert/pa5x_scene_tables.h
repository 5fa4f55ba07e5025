// How the scenes and track clips of a Pa5X style correspond to the elements and tracks of a Pa4X style.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace brovane::convert {

// The Pa4X element (0..14) a scene name (without ".scn") stands for; CountIn and Intro3 both take element 12.
std::optional<int> sceneElementIndex(std::string_view sceneName);
// The Pa4X track (0 Drum, 1 Perc, 2 Bass, 3..7 Acc1..Acc5) of a track clip name such as "Bass.pdc".
std::optional<int> clipTrackIndex(std::string_view clipName);

} // namespace brovane::convert
