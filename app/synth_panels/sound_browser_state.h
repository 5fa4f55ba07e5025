#pragma once
// The sound browser's state: the search, the library, family and favourites filters and the page shown of the
// synth window's sound list. The list itself, the sound on the current part and the picking are the window's, handed
// in when the state is made. UI thread.
#include "app/shell/page_context.h"
#include "app/synth_model/set_sound_source.h"
#include "app/synth_model/synth_play_state.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brovane::synth_panels {

// How a list area of a given height shows `count` rows.
struct SoundPaging {
    bool paged = false; // false: a plain scrolling list, no page bar
    int rowsPerPage = 0;
    int pages = 1;
};
SoundPaging soundPaging(int listHeight, int count);
inline constexpr int soundRowHeight = 34;

class SoundBrowserState {
  public:
    struct Links {
        // Every sound the synth can choose, in the owner's order; library key -> 1 + its position in that list.
        std::function<const std::vector<synth_engine::SynthSound>&()> sounds;
        std::function<const std::map<std::string, int>&()> numbers;
        // Runs a change of what the browser shows so that the window redraws once after it.
        std::function<void(const std::function<void()>& change)> change;
        // Writes the settings file; a failure shows on the status line.
        std::function<bool()> saveSettings;
        // The status line, set inside a change.
        std::function<void(synth_model::StatusText text)> showStatus;
        // The current part: its name, its sound (null for none), and a sound put on it.
        std::function<std::string()> currentPartLabel;
        std::function<synth_engine::SynthSoundPtr()> currentSound;
        std::function<void(const synth_engine::SynthSound& sound)> pick;
    };
    // The favourites are read from and written to the context's settings ("synthFavorites").
    SoundBrowserState(shell::PageContext& context, Links links);

    const shell::PageContext& context() const { return m_context; }
    const std::vector<synth_engine::SynthSound>& sounds() const { return m_links.sounds(); }
    const std::map<std::string, int>& soundNumbers() const { return m_links.numbers(); }
    synth_engine::SynthSoundPtr currentSound() const { return m_links.currentSound(); }
    void pick(const synth_engine::SynthSound& sound) { m_links.pick(sound); }

    const std::optional<std::string>& libraryFilter() const { return m_libraryFilter; }
    const std::optional<std::string>& familyFilter() const { return m_familyFilter; }
    const std::string& search() const { return m_search; }
    bool favouritesOnly() const { return m_favouritesOnly; }
    int page() const { return m_page; }

    // Positions in sounds() of the sounds the filters let through, in list order.
    std::vector<std::size_t> filtered() const;
    // The families of the list (of the chosen library), in first-seen order; drops a family filter not among them.
    std::vector<std::string> familyEntries();
    // A new search, family or favourites choice shows the first page.
    void setSearch(const std::string& text);
    void setFamilyFilter(std::optional<std::string> family);
    void setFavouritesOnly(bool on);
    void setLibraryFilter(std::optional<std::string> library);
    // The library shown, for a change the caller runs itself.
    void showLibrary(std::optional<std::string> library) { m_libraryFilter = std::move(library); }
    // Back to the first page, inside the caller's change.
    void toFirstPage() { m_page = 0; }
    // The page the browser shows for a list area of the given height, clamped in place.
    struct SoundPage {
        SoundPaging paging;
        std::vector<std::size_t> shown; // filtered()
        std::size_t start = 0;
        std::size_t stop = 0;
        std::string pageLine; // "Faqja {p}/{n} · {a}-{b}"
    };
    SoundPage pageFor(int listHeight);
    // Within the pages the last pageFor() counted.
    void turnPage(int step);
    // A wheel signal: forward for a vertical delta above 0, else back.
    void wheelPage(int deltaY);
    bool isFavourite(const synth_engine::SynthSound& sound) const;
    void toggleFavourite(const synth_engine::SynthSound& sound);
    // The page holding the sound of that number among those shown, and the sound picked; else the status line says
    // there is none.
    void goToNumber(int number);
    std::string countLine() const;
    std::string emptyText() const;

  private:
    std::string tr(std::string_view source, const shell::TextParams& params = {}) const
    {
        return m_context.translate(source, params);
    }

    shell::PageContext& m_context;
    Links m_links;
    std::optional<std::string> m_libraryFilter;
    std::optional<std::string> m_familyFilter;
    std::string m_search;
    bool m_favouritesOnly = false;
    int m_page = 0;
    int m_lastPageCount = 1;
    int m_lastRowsPerPage = 28;
};

} // namespace brovane::synth_panels
