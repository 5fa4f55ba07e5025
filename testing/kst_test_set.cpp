#include "testing/kst_test_set.h"

#include <utility>

namespace brovane::testing {

KstTestSet& KstTestSet::typicalStyles(int count)
{
    for (int i = 0; i < count; ++i)
        m_spec.styles.push_back(typicalKstStyle("Style " + std::to_string(i), i));
    return *this;
}

KstTestSet& KstTestSet::typicalStyle(const std::string& name, int seed)
{
    m_spec.styles.push_back(typicalKstStyle(name, seed));
    return *this;
}

KstTestSet& KstTestSet::style(KstStyleSpec spec)
{
    m_spec.styles.push_back(std::move(spec));
    return *this;
}

KstTestSet& KstTestSet::pads(std::vector<std::string> names)
{
    m_spec.pads = std::move(names);
    return *this;
}

KstTestSet& KstTestSet::keyboardSets(std::vector<std::string> names)
{
    m_spec.keyboardSets = std::move(names);
    return *this;
}

KstTestSet& KstTestSet::withoutSoundBanks()
{
    m_spec.soundBanks = false;
    return *this;
}

KstTestSet& KstTestSet::resources(const FixtureResources& resources, std::vector<FixtureSound> sounds)
{
    m_spec.soundBanks = false;
    m_resources = ResourceSetSpec{resources, std::move(sounds)};
    return *this;
}

std::filesystem::path KstTestSet::write(const std::filesystem::path& folder) const
{
    writeKstFolder(folder, m_spec);
    if (m_resources)
        writeTree(folder, resourceSetFiles(*m_resources));
    return folder;
}

} // namespace brovane::testing
