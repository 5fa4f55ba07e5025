#pragma once
// The sound library's actions: libraries added, built from Korg sets, imported from KMP folders, renamed and
// removed, Korg sets opened and closed as sound sources, streaming drives linked and disconnected, the sampler's
// instruments joining the library, and the library reloaded after each of them. The parts, the status line and the
// busy overlay are the window's, handed in when the actions are made. UI thread.
#include "app/sampler/sampler_dialog_inputs.h"
#include "app/shell/page_context.h"
#include "app/synth_panels/sound_browser_state.h"
#include "app/synth_screen/sound_list.h"
#include "app/synth_window/synth_window.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brovane::synth_screen {

// Bytes of sample data of the loaded SF2 libraries held in memory (not viewed in a mapped file).
std::uint64_t librariesRamBytes();

class SoundLibraryActions {
  public:
    using BusyFinish = synth_window::SynthWindow::BusyFinish;
    using BusyTask = synth_window::SynthWindow::BusyTask;
    using BusyWork = synth_window::SynthWindow::BusyWork;
    struct Links {
        // Runs a change so that the window redraws once after it; the status line, inside such a change.
        std::function<void(const std::function<void()>& change)> change;
        std::function<void(synth_model::StatusText text)> showStatus;
        // The busy overlay over asynchronous work, and over work on the worker (cancellable or not).
        std::function<void(const synth_model::StatusText& message, BusyTask task)> runBusy;
        std::function<void(const synth_model::StatusText& message, BusyWork work, bool cancellable)> runBusyWork;
        // The parts: every note let go, a part's sound read and replaced, and a sound put on the current part,
        // switched on, with that part's name.
        std::function<void()> allNotesOff;
        std::function<synth_engine::SynthSoundPtr(int part)> partSound;
        std::function<void(int part, synth_engine::SynthSoundPtr sound)> setPartSound;
        std::function<void(const synth_engine::SynthSound& sound)> putOnCurrentPart;
        std::function<std::string()> currentPartLabel;
        // While the sampler's dialog is open; its preview part, and the preview emptied once it closed.
        std::function<void(bool open)> samplerOpen;
        std::function<synth_model::TonePreviewHooks()> previewHooks;
        std::function<void()> endPreview;
        // A performance archive on a linked drive opened for reading straight from it; its report.
        std::function<synth_model::StatusText(const std::string& archive)> openStreamedArchive;
    };
    // `alive` is false once the window is gone: a step that comes back after that does nothing.
    SoundLibraryActions(shell::PageContext& context, const synth_window::SynthWindowServices& services,
                        SoundList& sounds, synth_panels::SoundBrowserState& browser, std::weak_ptr<const bool> alive,
                        Links links);

    // What the library column lists and shows of a library.
    std::vector<std::string> libraryNames() { return m_sounds.libraryNames(); }
    int librarySoundCount(const std::optional<std::string>& library) { return m_sounds.soundCount(library); }
    // A Korg set opened here as a sound source.
    bool hasSetLibrary(const std::string& name) const { return m_sounds.hasSetLibrary(name); }
    // An opened set or a set open in Merge.
    bool isSetLibrary(const std::string& name) const;
    // Any set is open, here or elsewhere in the program.
    bool anySetOpen() const;
    std::optional<std::filesystem::path> findLibraryFile(const std::string& name) const;
    // The program's library, an opened set, and any library whose file is not found cannot be renamed or removed.
    bool isLibraryReadOnly(const std::string& name) const;

    // Each long action runs under the busy overlay and ends with the library reloaded; a refusal only sets the
    // status line.
    void addSoundLibrary(bool kontaktOnly = false);
    void buildLibraryFromSets();
    void importKorgKmpFolder();
    void openSetAsSoundSource();
    void closeSetLibrary(const std::string& name);
    void removeLibrary(const std::string& name);
    // A file the last load listed as broken (its path as libraryLoadErrors keys it) leaves the list the same way;
    // the program's own library and the folder's own failure cannot.
    void removeBrokenLibrary(const std::string& path);
    static bool brokenLibraryRemovable(const std::string& path);
    void renameLibrary(const std::string& name);
    void disconnectStreamRoot(const std::string& root);
    void openLibraryFolder();
    // The sampler as a dialog (incoming notes go to its preview meanwhile); the instrument it saved joins the
    // library and goes on the current part, switched on.
    void openSampler();
    // The sampler's callback for every SF2 it writes.
    void addLibrarySoundFont(const std::filesystem::path& path);
    // The sets a Sampler opened from the window may take multisamples from: the sets opened here and the sets open
    // elsewhere in the program.
    std::function<std::vector<sampler::OpenSet>()> samplerOpenSets() const;

    // Reloads the library with the file among the added ones (and the designs folder's SF2 files) and hands over
    // the first sound of that library, or none.
    void addLibraryFile(const std::string& path,
                        std::function<void(std::optional<synth_engine::SynthSound>)> done = {});
    // Reloads the library with the settings' links and added files; the window is rebuilt when it is still shown.
    void reloadSoundLibrary(std::function<void()> done = {});
    // Links a folder or file for reading straight from its drive (asking where when no path is given), under the
    // busy overlay; the status line reports the libraries linked.
    void linkDiskLibraries(const std::optional<std::string>& path = std::nullopt);
    // The drive choice: a removable drive's root, a folder picked, or none.
    std::optional<std::string> pickStreamLocation();

  private:
    bool alive() const
    {
        const auto m = m_alive.lock();
        return m && *m;
    }
    std::string tr(std::string_view source, const shell::TextParams& params = {}) const
    {
        return m_context.translate(source, params);
    }
    void showStatus(synth_model::StatusText text);
    // `step` with the same arguments, run only while the window is there.
    template <class Step> auto whileAlive(Step step) const;
    void confirmAndRemoveLibrary(const std::string& name, const std::filesystem::path& path);

    shell::PageContext& m_context;
    const synth_window::SynthWindowServices& m_services;
    SoundList& m_sounds;
    synth_panels::SoundBrowserState& m_browser;
    std::weak_ptr<const bool> m_alive;
    Links m_links;
};

} // namespace brovane::synth_screen
