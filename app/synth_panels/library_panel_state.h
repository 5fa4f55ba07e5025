#pragma once
// The library column's state: whether it is collapsed, and the library actions its tiles and buttons start. The
// libraries, the sound counts, the busy flag and the actions are the window's, handed in when the state is made.
// UI thread.
#include "app/shell/page_context.h"
#include "app/synth_panels/sound_browser_state.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brovane::synth_panels {

class LibraryPanelState {
  public:
    struct Links {
        // Runs a change of what the column shows so that the window redraws once after it.
        std::function<void(const std::function<void()>& change)> change;
        // Work runs under the busy overlay: the actions that start more wait.
        std::function<bool()> busy;
        // The libraries in the order the column lists them, and the sound count of one (all of them for none).
        std::function<std::vector<std::string>()> names;
        std::function<int(const std::optional<std::string>& library)> soundCount;
        std::function<bool(const std::string& name)> isSetLibrary;
        std::function<bool(const std::string& name)> isReadOnly;
        std::function<bool(const std::string& name)> hasSetLibrary;
        // Any set is open, here or elsewhere in the program, to build a library from.
        std::function<bool()> anySetOpen;
        std::function<bool(const std::string& path)> brokenRemovable;
        // Bytes of sample data of the loaded libraries held in memory.
        std::function<std::uint64_t()> librariesRamBytes;

        std::function<void(const std::string& name)> closeSetLibrary;
        std::function<void(const std::string& name)> rename;
        std::function<void(const std::string& name)> remove;
        std::function<void(const std::string& path)> removeBroken;
        std::function<void(const std::string& root)> disconnectStreamRoot;
        std::function<void()> openToneGenerator;
        std::function<void()> openSampler;
        std::function<void()> importKorgKmp;
        // Kontakt instruments (true) or libraries of any kind.
        std::function<void(bool kontakt)> addLibrary;
        std::function<void()> openSetAsSoundSource;
        std::function<void()> linkDiskLibraries;
        std::function<void()> saveSynthSet;
        std::function<void()> buildLibraryFromSets;
        std::function<void()> openLibraryFolder;
    };
    // The tiles filter the browser; the stream roots are read from the context's settings ("streamPaths").
    LibraryPanelState(shell::PageContext& context, SoundBrowserState& browser, Links links);

    const shell::PageContext& context() const { return m_context; }
    std::string translate(std::string_view source, const shell::TextParams& params = {}) const
    {
        return m_context.translate(source, params);
    }
    SoundBrowserState& browser() { return m_browser; }

    // Collapsed to a narrow strip, in one change.
    bool hidden() const { return m_hidden; }
    void setHidden(bool hidden);

    bool busy() const { return m_links.busy(); }
    std::vector<std::string> names() const { return m_links.names(); }
    int soundCount(const std::optional<std::string>& library) const { return m_links.soundCount(library); }
    bool isSetLibrary(const std::string& name) const { return m_links.isSetLibrary(name); }
    bool isReadOnly(const std::string& name) const { return m_links.isReadOnly(name); }
    bool hasSetLibrary(const std::string& name) const { return m_links.hasSetLibrary(name); }
    bool anySetOpen() const { return m_links.anySetOpen(); }
    bool brokenRemovable(const std::string& path) const { return m_links.brokenRemovable(path); }
    std::uint64_t librariesRamBytes() const { return m_links.librariesRamBytes(); }

    void closeSetLibrary(const std::string& name) { m_links.closeSetLibrary(name); }
    void rename(const std::string& name) { m_links.rename(name); }
    void remove(const std::string& name) { m_links.remove(name); }
    void removeBroken(const std::string& path) { m_links.removeBroken(path); }
    void disconnectStreamRoot(const std::string& root) { m_links.disconnectStreamRoot(root); }
    void openToneGenerator() { m_links.openToneGenerator(); }
    void openSampler() { m_links.openSampler(); }
    void importKorgKmp() { m_links.importKorgKmp(); }
    void addLibrary(bool kontakt = false) { m_links.addLibrary(kontakt); }
    void openSetAsSoundSource() { m_links.openSetAsSoundSource(); }
    void linkDiskLibraries() { m_links.linkDiskLibraries(); }
    void saveSynthSet() { m_links.saveSynthSet(); }
    void buildLibraryFromSets() { m_links.buildLibraryFromSets(); }
    void openLibraryFolder() { m_links.openLibraryFolder(); }

  private:
    shell::PageContext& m_context;
    SoundBrowserState& m_browser;
    Links m_links;
    bool m_hidden = false;
};

} // namespace brovane::synth_panels
