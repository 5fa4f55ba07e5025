#include "app/merge_screens/style_user_sounds.h"

#include <set>

namespace brovane::merge_screens {

std::vector<std::string> styleUserSoundLines(merge::MergeWorkspace& workspace, const formats::KorfItem& style,
                                             bool preferB)
{
    const auto print = workspace.styleMarks().fingerprint(style);
    if (!print || !print->style)
        return {};
    std::set<std::string> lines; // plain text order: program 10 before program 9
    for (const formats::SoundAddress& address : print->soundAddresses())
        if (const auto label = workspace.userSoundLabel(address.msb, address.lsb, address.program, preferB))
            lines.insert(address.toText() + "  " + *label);
    return {lines.begin(), lines.end()};
}

} // namespace brovane::merge_screens
