#pragma once
// The LIVE performances grid and the live page: performances and sounds as tiles in folders, what a tile shows, its
// tap and its menu, the folders themselves, and the live page's paging. Items are "p:" and a performance name or
// "s:" and a sound's library key; folders are "*" (every performance), "★" (the favourites), "♪" (every sound) and
// the user folders of the stored layout ("synthLive"). Every change is written to the settings file within the same
// action. The playing state, the parts and the status line are the window's, handed in when the model is made.
// UI thread.
#include "app/shell/page_context.h"
#include "app/synth_model/set_sound_source.h"
#include "app/synth_model/synth_play_state.h"
#include "app/synth_model/synth_set_body.h"
#include "app/synth_screen/performance_store.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brovane::synth_screen {

// A tile this high or higher shows its summary under the name; a lower one is the compact one-line form.
inline constexpr int liveTileFullHeight = 84;

class LiveGridModel {
  public:
    struct Links {
        // Runs a change of what the window shows so that it redraws once after it.
        std::function<void(const std::function<void()>& change)> change;
        // The status line; called inside a change.
        std::function<void(synth_model::StatusText text)> showStatus;
        // Writes the settings file; a failure shows on the status line.
        std::function<bool()> saveSettings;
        // The window's text prompt; none when it was cancelled.
        std::function<std::optional<std::string>(const std::string& title, const std::string& initial)> askText;
        // False once the window has gone: a choice made in a dialog after that is dropped.
        std::function<bool()> shown;
        // The sound list the performances choose from and library key -> 1 + its position in it.
        std::function<const std::vector<synth_engine::SynthSound>&()> soundList;
        std::function<const std::map<std::string, int>&()> soundNumbers;
        // The playing state as a performance map.
        std::function<shell::Json()> currentPerformance;
        // Puts the sound on the current part.
        std::function<void(const synth_engine::SynthSound& sound)> pickSound;
        std::function<int()> currentPart;
        std::function<synth_engine::SynthSoundPtr(int part)> partSound;
        // The LIVE item the window plays from (none: none); the setter is called inside a change.
        std::function<std::optional<std::string>()> selected;
        std::function<void(std::optional<std::string> id)> setSelected;
        // Whether the live page is on show, and switching it on (inside a change).
        std::function<bool()> liveMode;
        std::function<void()> enterLiveMode;
    };
    LiveGridModel(shell::PageContext& context, PerformanceStore& performances, Links links);

    std::string text(std::string_view source, const shell::TextParams& params = {}) const;
    bool shown() const;
    bool liveMode() const;
    std::optional<std::string> liveSelected() const;
    bool anyPerformanceStored() const;

    // The layout as stored now; a damaged "synthLive" reads as the default layout rather than failing the screen.
    synth_model::LiveLayout storedLiveLayout() const;
    // Stores the layout and saves the settings; a failed write shows on the status line, the layout kept in memory.
    bool saveLiveLayout(const synth_model::LiveLayout& layout);
    // The folder on show: none before one was chosen, which shows as "*". Setting it shows nothing by itself.
    const std::optional<std::string>& liveFolder() const { return m_folder; }
    void setLiveFolder(std::optional<std::string> folder) { m_folder = std::move(folder); }
    std::string currentLiveFolder() const { return m_folder.value_or("*"); }
    bool isUserLiveFolder(const std::string& folder) const;
    // The grid's chips: "*", "★", then the user folders; the live page's: "♪" before them.
    std::vector<std::string> liveFolderNames() const;
    std::vector<std::string> livePageFolders() const;
    std::string liveFolderLabel(const std::string& folder) const;
    std::string livePageFolderLabel(const std::string& folder) const;
    std::vector<std::string> liveItemsOf(const std::optional<std::string>& folder = std::nullopt);
    std::string liveItemName(const std::string& id);
    std::string liveItemSummary(const std::string& id);
    bool liveItemExists(const std::string& id);
    bool liveItemFavourite(const std::string& id) const;
    int liveTileColourIndex(const std::string& id) const;
    // Everything a tile shows of an item, for many items at once.
    struct LiveItemView {
        std::string id;
        std::string name;
        std::string summary;
        bool exists = false;
        bool favourite = false;
        int colour = 1;
    };
    std::vector<LiveItemView> liveItemViews(const std::vector<std::string>& ids);
    // A tap: the performance applied or the sound put on the current part; a gone item only says so.
    void openLiveItem(const std::string& id);
    // A tile menu's entry: its key, its text and the choice it gives.
    struct LiveMenuEntry {
        std::string key;
        std::string label;
        std::string choice;
    };
    std::vector<LiveMenuEntry> liveItemMenu(const std::string& id);
    // A choice of the menu, dropped once the window has gone.
    void applyLiveItemChoice(const std::string& id, const std::string& choice);
    std::vector<LiveMenuEntry> emptyTileMenu();
    void applyEmptyTileChoice(const std::string& choice);
    void setLiveTileColour(const std::string& id, int colour);
    void addToLiveFolder(const std::string& id, const std::string& folder);
    void toggleLiveFavourite(const std::string& id);
    void moveInLiveFolder(const std::string& id, int delta);
    void removeFromLiveFolder(const std::string& id);
    void overwriteLivePerformance(const std::string& id);
    void renameLivePerformance(const std::string& id);
    void deleteLivePerformance(const std::string& id);
    void addSoundToLiveFolder();
    // A chip: that folder becomes current; `firstPage` also turns the live page to 0.
    void showLiveFolder(const std::string& folder, bool firstPage);
    void stepLiveFolder(int delta);
    void createLiveFolder();
    void openLivePage();
    // What the page that shows the grid does for it: the save dialog with no preset folder, and handing the
    // keyboard focus back to the window's key handler after a tap.
    void setPageActions(std::function<void()> showSavePerformance, std::function<void()> takeKeysFocus);
    void savePerformance();
    void takeKeysFocus();

    // The centre panel shows the grid instead of the sound browser.
    bool liveGridShown() const { return m_gridShown; }
    void setLiveGridShown(bool shown);
    // Where the folder bar's chip row was scrolled to, kept over its rebuilds.
    double gridFolderScroll() const { return m_folderScroll; }
    void setGridFolderScroll(double value) { m_folderScroll = value; }

    // The live page. Columns and rows of a page, and the position a cell shows (from 0 in the live folder).
    struct LiveGridShape {
        int columns = 4;
        int rows = 4;
        int gap = 8;
    };
    static LiveGridShape liveGridShape(int tilesPerPage, bool list);
    static int liveCellPosition(int first, int row, int column, const LiveGridShape& shape, bool list);
    // The page on show, from 0. Setting it keeps it as given: checkLivePage puts it in range before it shows.
    int livePage() const { return m_page; }
    void setLivePageIndex(int page) { m_page = page; }
    // Puts an unknown live folder back to "*" and the page within the page count.
    void checkLivePage();
    int livePageCount();
    void stepLivePage(int delta);
    void setLivePage(int page);
    // The live page's own page controls: only the page number changes, with no window rebuild (the page renders
    // its tile area itself). False when the page stays.
    bool turnLivePage(int page);
    void goToLiveItem(int index);
    void stepLiveItem(int delta);
    void askGoToLiveNumber();
    void setLiveTilesPerPage(int count);
    void setLiveListView(bool on);
    bool liveListView() const { return storedLiveLayout().list; }
    void renameLiveFolder(const std::string& folder);
    void deleteLiveFolder(const std::string& folder);

  private:
    shell::PageContext& m_context;
    PerformanceStore& m_performances;
    Links m_links;
    std::optional<std::string> m_folder;
    int m_page = 0;
    bool m_gridShown = false;
    double m_folderScroll = 0.0;
    std::function<void()> m_showSavePerformance;
    std::function<void()> m_takeKeysFocus;
};

} // namespace brovane::synth_screen
