// The synth window's sound list, built again only after the libraries changed.
#include "app/synth_screen/sound_list.h"

#include "app/synth_model/library_banks.h"

#include <algorithm>
#include <set>
#include <utility>

namespace brovane::synth_screen {

// The designs are handed over as a function rather than as text, so a rebuild reads the setting's
// present value. `settings` is captured by reference and must outlive the list.
SoundList::SoundList(shell::AppSettings& settings, std::function<std::vector<synth_engine::SynthSound>()> given)
    : m_given(std::move(given)), m_designed([&settings] { return settings.get("toneDesigns"); })
{
}

// The reference returned is to the cache itself. A later call may replace its contents, so
// pointers to single sounds must not be kept across a change of the libraries.
const std::vector<synth_engine::SynthSound>& SoundList::sounds()
{
    // The banks loaded and the sets open elsewhere change without telling the window: their counts are part of
    // what the list was built from.
    const int key = m_generation * 1009 + static_cast<int>(synth_model::loadedLibraryBanks().size()) * 31 +
                    static_cast<int>(synth_model::openSetResourceIndexes().size()) +
                    static_cast<int>(m_setLibraries.size()) * 7;
    // The key starts at -1 while these sums start at 0, so the first read builds the list. With
    // generation 1, two banks, no set open elsewhere and one set held here, the key is 1009 + 62 +
    // 0 + 7 = 1078.
    if (key != m_cacheKey) {
        m_cacheKey = key;
        m_cache = m_given ? m_given() : *m_designed.soundList(m_generation, m_setLibraries);
    }
    return m_cache;
}

const std::map<std::string, int>& SoundList::numbers()
{
    // Reading the sounds first brings m_cacheKey up to date. Comparing the keys before that could
    // hand out the numbers of the list as it was before a change.
    const auto& list = sounds();
    if (m_numbersKey != m_cacheKey) {
        m_numbersKey = m_cacheKey;
        m_numbers.clear();
        for (std::size_t i = 0; i < list.size(); ++i)
            m_numbers[list[i].libraryKey()] = static_cast<int>(i) + 1;
    }
    return m_numbers;
}

std::vector<std::string> SoundList::libraryNames()
{
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const synth_engine::SynthSound& sound : sounds())
        if (seen.insert(sound.library).second)
            names.push_back(sound.library);
    return names;
}

int SoundList::soundCount(const std::optional<std::string>& library)
{
    const auto& list = sounds();
    if (!library)
        return static_cast<int>(list.size());
    return static_cast<int>(std::count_if(list.begin(), list.end(),
                                          [&](const synth_engine::SynthSound& s) { return s.library == *library; }));
}

bool SoundList::hasSetLibrary(const std::string& name) const
{
    return std::any_of(m_setLibraries.begin(), m_setLibraries.end(),
                       [&](const auto& set) { return set.first == name; });
}

void SoundList::addSetLibrary(std::string name, merge::ResourceIndexPtr index)
{
    // A name added twice stands in the list twice, and removeSetLibrary then drops both entries.
    m_setLibraries.emplace_back(std::move(name), std::move(index));
    invalidate();
}

void SoundList::removeSetLibrary(const std::string& name)
{
    std::erase_if(m_setLibraries, [&](const auto& set) { return set.first == name; });
    invalidate();
}

} // namespace brovane::synth_screen
