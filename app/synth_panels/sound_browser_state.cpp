/*
 * Narrows the window's sound list to the rows one page shows and turns clicks, typing and wheel
 * signals into state changes. Rows are passed around as positions in sounds(), so they hold only
 * while that list stays the same. Setters go through m_links.change, whose callback captures
 * locals by reference and so has to run before change returns. pageFor() runs filtered(), clamps
 * the page and remembers the page count and rows per page; turnPage() and goToNumber() work from
 * those remembered numbers, so they follow the last paged layout. Favourites are not cached here
 * but read from the settings when needed.
 */
#include "app/synth_panels/sound_browser_state.h"

#include "app/shell/text_helpers.h"

#include <algorithm>
#include <set>
#include <utility>

namespace brovane::synth_panels {

using shell::Json;

SoundPaging soundPaging(int listHeight, int count)
{
    // A height of 176 is exactly 40 plus four rows of 34, so anything lower cannot hold four rows
    // and scrolls instead. For example, height 500 with 100 sounds gives 460 / 34 = 13 rows and
    // (100 + 12) / 13 = 8 pages. An empty list still counts as one page, which keeps the clamp in
    // pageFor() valid.
    SoundPaging paging;
    if (listHeight < 176)
        return paging;
    paging.paged = true;
    paging.rowsPerPage = std::max(4, (listHeight - 40) / soundRowHeight);
    paging.pages = std::max(1, (count + paging.rowsPerPage - 1) / paging.rowsPerPage);
    return paging;
}

SoundBrowserState::SoundBrowserState(shell::PageContext& context, Links links)
    : m_context(context), m_links(std::move(links))
{
}

bool SoundBrowserState::isFavourite(const synth_engine::SynthSound& sound) const
{
    const Json favourites = m_context.settings.get("synthFavorites");
    const std::string key = sound.libraryKey();
    // The type is checked first because get<std::string>() throws on an entry that is not a
    // string.
    return favourites.is_array() && std::any_of(favourites.begin(), favourites.end(), [&](const Json& entry) {
               return entry.is_string() && entry.get<std::string>() == key;
           });
}

std::vector<std::size_t> SoundBrowserState::filtered() const
{
    const auto& list = sounds();
    const std::string query = shell::lowerAscii(shell::trimmed(m_search));
    // Collected once before the loop, so the settings are not read again for each sound as calling
    // isFavourite() would do.
    std::set<std::string> favourites;
    if (m_favouritesOnly) {
        const Json stored = m_context.settings.get("synthFavorites");
        for (const Json& entry : stored)
            if (entry.is_string())
                favourites.insert(entry.get<std::string>());
    }
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& s = list[i];
        if (m_libraryFilter && *m_libraryFilter != s.library)
            continue;
        if (m_familyFilter && *m_familyFilter != s.category())
            continue;
        if (m_favouritesOnly && !favourites.contains(s.libraryKey()))
            continue;
        // The search passes a sound when either its name or its key contains the text; a blank
        // search trims to empty and lets everything through.
        if (!query.empty() && shell::lowerAscii(s.name).find(query) == std::string::npos &&
            s.key().find(query) == std::string::npos)
            continue;
        shown.push_back(i);
    }
    return shown;
}

std::vector<std::string> SoundBrowserState::familyEntries()
{
    std::vector<std::string> families;
    for (const auto& s : sounds()) {
        if (m_libraryFilter && *m_libraryFilter != s.library)
            continue;
        std::string family = s.category();
        if (std::find(families.begin(), families.end(), family) == families.end())
            families.push_back(std::move(family));
    }
    // After a library change the chosen family may have no sounds left, and the list would stay
    // empty under a filter with no entry to show for it. The drop happens without a redraw and
    // counts only for filtered() calls made after this one.
    if (m_familyFilter && std::find(families.begin(), families.end(), *m_familyFilter) == families.end())
        m_familyFilter.reset();
    return families;
}

void SoundBrowserState::setSearch(const std::string& text)
{
    m_links.change([&] {
        m_search = text;
        m_page = 0;
    });
}

void SoundBrowserState::setFamilyFilter(std::optional<std::string> family)
{
    m_links.change([&] {
        m_familyFilter = std::move(family);
        m_page = 0;
    });
}

void SoundBrowserState::setFavouritesOnly(bool on)
{
    m_links.change([&] {
        m_favouritesOnly = on;
        m_page = 0;
    });
}

void SoundBrowserState::setLibraryFilter(std::optional<std::string> library)
{
    // The page number is kept here; pageFor() pulls it back if the new library has fewer pages.
    m_links.change([&] { m_libraryFilter = std::move(library); });
}

SoundBrowserState::SoundPage SoundBrowserState::pageFor(int listHeight)
{
    SoundPage page;
    page.shown = filtered();
    const int count = static_cast<int>(page.shown.size());
    page.paging = soundPaging(listHeight, count);
    if (!page.paging.paged) {
        // A scrolling list shows every row: start stays 0, the page line stays empty, and m_page
        // and the remembered counts are left alone.
        page.stop = page.shown.size();
        return page;
    }
    const int rows = page.paging.rowsPerPage;
    m_lastPageCount = page.paging.pages;
    m_lastRowsPerPage = rows;
    // Filters may have shortened the list since the page was set. With 13 rows and 100 sounds,
    // page index 7 covers positions 91 up to but not including 100, and the line counts from one:
    // 8/8, 92-100.
    m_page = std::clamp(m_page, 0, page.paging.pages - 1);
    page.start = static_cast<std::size_t>(m_page * rows);
    page.stop = std::min(page.shown.size(), page.start + static_cast<std::size_t>(rows));
    page.pageLine = tr("Faqja {p}/{n} · {a}-{b}", {{"p", std::to_string(m_page + 1)},
                                                   {"n", std::to_string(page.paging.pages)},
                                                   {"a", std::to_string(page.start + 1)},
                                                   {"b", std::to_string(page.stop)}});
    return page;
}

void SoundBrowserState::turnPage(int step)
{
    const int next = std::clamp(m_page + step, 0, std::max(0, m_lastPageCount - 1));
    m_links.change([&] { m_page = next; });
}

void SoundBrowserState::wheelPage(int deltaY)
{
    turnPage(deltaY > 0 ? 1 : -1);
}

void SoundBrowserState::toggleFavourite(const synth_engine::SynthSound& sound)
{
    const std::string key = sound.libraryKey();
    m_links.change([&] {
        // The list is rebuilt without the key, so duplicates of it all go at once, while entries
        // of other types are carried over. A setting that is no array is replaced by a fresh one.
        Json favourites = m_context.settings.get("synthFavorites");
        if (!favourites.is_array())
            favourites = Json::array();
        Json next = Json::array();
        bool removed = false;
        for (const Json& entry : favourites) {
            if (entry.is_string() && entry.get<std::string>() == key)
                removed = true;
            else
                next.push_back(entry);
        }
        if (!removed)
            next.push_back(key);
        m_context.settings.set("synthFavorites", std::move(next));
    });
    m_links.saveSettings();
}

void SoundBrowserState::goToNumber(int number)
{
    const std::vector<std::size_t> shown = filtered();
    const auto& numbers = soundNumbers();
    const auto& list = sounds();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Only the shown sounds are searched, so a number hidden by a filter ends at the status
        // message below.
        const auto found = numbers.find(list[shown[i]].libraryKey());
        if (found == numbers.end() || found->second != number)
            continue;
        // The index among the shown sounds decides the page: index 30 at 13 rows per page is page
        // index 2. The page moves before the pick.
        m_links.change([&] { m_page = static_cast<int>(i) / std::max(1, m_lastRowsPerPage); });
        m_links.pick(list[shown[i]]);
        return;
    }
    m_links.change([&] {
        m_links.showStatus({"S'ka tingull me numrin {n} te kjo listë.", {{"n", std::to_string(number)}}});
    });
}

std::string SoundBrowserState::countLine() const
{
    return tr("{n} tinguj · klikimi e vë tingullin te {p}",
              {{"n", std::to_string(filtered().size())}, {"p", m_links.currentPartLabel()}});
}

std::string SoundBrowserState::emptyText() const
{
    return sounds().empty() ? tr("Libraria është bosh. Shto një bibliotekë ose hap një set.")
                            : tr("Asnjë tingull me këtë kërkim.");
}

} // namespace brovane::synth_panels
