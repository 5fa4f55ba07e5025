#pragma once
// The six kinds of stem the separation model gives. Member names name the stem files and the "kind" values of a
// session file, so they are part of the stored format.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace brovane::stems {

// Declaration order: the enum's own.
enum class StemKind { vocals, drums, bass, guitar, piano, other };

inline constexpr std::array<StemKind, 6> allStemKinds = {StemKind::vocals, StemKind::drums, StemKind::bass,
                                                         StemKind::guitar, StemKind::piano, StemKind::other};
// The order the model writes its outputs in.
inline constexpr std::array<StemKind, 6> modelOutputOrder = {StemKind::drums,  StemKind::bass,   StemKind::other,
                                                             StemKind::vocals, StemKind::guitar, StemKind::piano};
// The order the page and the session list stems in.
inline constexpr std::array<StemKind, 6> stemDisplayOrder = {StemKind::vocals, StemKind::drums,  StemKind::bass,
                                                             StemKind::piano,  StemKind::guitar, StemKind::other};

// "vocals", "drums", ...
std::string_view memberName(StemKind kind);
std::optional<StemKind> stemKindFromMember(std::string_view name);
// The member name + ".f32".
std::string stemFileName(StemKind kind);
// The Albanian source text shown for the kind ("Zëri", "Bateria", ...), to pass through translate.
std::string_view displayName(StemKind kind);
// Position in stemDisplayOrder.
int displayRank(StemKind kind);

} // namespace brovane::stems
