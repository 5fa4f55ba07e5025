/*
 * Keeps which strips are expanded and works out which of their buttons are marked as changed,
 * reading the parts through the links at each call.
 */
#include "app/synth_panels/part_strips.h"

#include <algorithm>
#include <array>
#include <utility>

namespace brovane::synth_panels {

PartStrips::PartStrips(shell::PageContext& context, Links links) : m_context(context), m_links(std::move(links)) {}

void PartStrips::toggleExpanded(int part)
{
    m_links.change([&] {
        // erase returns how many entries it removed, so 0 means the strip was closed and must be
        // opened.
        if (!m_expanded.erase(part))
            m_expanded.insert(part);
    });
}

bool PartStrips::effectsChanged(int part) const
{
    const auto& p = m_links.part(part);
    if (p.voice.mono)
        return true;
    const auto& defaults = synth_model::defaultPartControllers();
    return std::any_of(p.cc.begin(), p.cc.end(), [&](const auto& entry) {
        const auto d =
            std::find_if(defaults.begin(), defaults.end(), [&](const auto& e) { return e.first == entry.first; });
        return d == defaults.end() || d->second != entry.second;
    });
}

bool PartStrips::envelopeChanged(int part) const
{
    // These are the controllers envelopeRows() lists, and 64 is the value formatEnvelopeScale
    // shows as "origjinal".
    const auto& p = m_links.part(part);
    static constexpr std::array envelopeControllers{73, 75, 79, 72};
    return std::any_of(envelopeControllers.begin(), envelopeControllers.end(),
                       [&](int c) { return p.controller(c, 64) != 64; });
}

void PartStrips::editPatch(int part, const std::optional<synth_model::SynthPatch>& patch)
{
    // choosePatch takes no part number, so the part has to be made current first.
    m_links.select(part);
    m_links.choosePatch(patch);
}

} // namespace brovane::synth_panels
