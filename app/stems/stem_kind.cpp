/*
 * Converts a StemKind to and from its stored name, and gives its shown text and its place in the
 * display order. The names in memberName are the one table of stored names: stemKindFromMember
 * searches it in reverse and stemFileName builds on it, so changing a name there changes which
 * stored data is recognised.
 */
#include "app/stems/stem_kind.h"

#include <algorithm>

namespace brovane::stems {

std::string_view memberName(StemKind kind)
{
    switch (kind) {
    case StemKind::vocals:
        return "vocals";
    case StemKind::drums:
        return "drums";
    case StemKind::bass:
        return "bass";
    case StemKind::guitar:
        return "guitar";
    case StemKind::piano:
        return "piano";
    case StemKind::other:
        return "other";
    }
    return "other";
}

std::optional<StemKind> stemKindFromMember(std::string_view name)
{
    // The match is exact, so "Vocals" or an empty name gives nullopt.
    for (StemKind kind : allStemKinds)
        if (memberName(kind) == name)
            return kind;
    return std::nullopt;
}

std::string stemFileName(StemKind kind)
{
    return std::string(memberName(kind)) + ".f32";
}

std::string_view displayName(StemKind kind)
{
    switch (kind) {
    case StemKind::vocals:
        return "Zëri";
    case StemKind::drums:
        return "Bateria";
    case StemKind::bass:
        return "Basi";
    case StemKind::guitar:
        return "Kitara";
    case StemKind::piano:
        return "Piano";
    case StemKind::other:
        return "Të tjera";
    }
    return "Të tjera";
}

int displayRank(StemKind kind)
{
    // Counts from 0: piano gives 3 and guitar 4, the reverse of their enum order.
    return static_cast<int>(std::find(stemDisplayOrder.begin(), stemDisplayOrder.end(), kind) -
                            stemDisplayOrder.begin());
}

} // namespace brovane::stems
