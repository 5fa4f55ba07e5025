#pragma once
// The synth's own set as a whole and the performance archives: the set bar's menu, whether the set changed since it
// was saved (a poll once a second), New Set, Load Set of a ".VEXSYNTH" folder or a ".vexsynth" archive, Save Set to
// a folder, the ready-made sets, and the archives added to the set or exported from it. The playing state, the
// library and the status line are the window's, reached through the links it gives. UI thread.
#include "app/merge/resource_index.h"
#include "app/synth_model/archive_import.h"
#include "app/synth_window/synth_window.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brovane::synth_screen {

// How a performance archive is opened.
// An archive read and decoded on a worker; its entries are views into `bytes`, so it is made in place and never moved.
struct DecodedArchive {
    std::string bytes;
    std::optional<synth_model::PerformanceArchive> archive;
};

struct ArchiveOpen {
    // Read through a file mapping, the libraries left on the drive.
    bool streamFromDisk = false;
    // A library of the same name and other bytes is overwritten instead of kept.
    bool replace = false;
    // A set folder already read stands in for the archive; the path is then the folder.
    std::optional<synth_model::SynthSetRecord> setRecord;
    // The archive at the path, already read and decoded.
    std::shared_ptr<const DecodedArchive> decoded;
    // Its libraries already copied into their staging folder on a worker, and there put in place too (committed);
    // the settings step here makes the Load stay.
    std::shared_ptr<synth_model::StagedSetLibraries> staged;
    // The set's collections are emptied first (Load Set), in the same step as the adding.
    bool clearFirst = false;
};
// Empties what New and Load replace; the libraries ("soundFonts", "streamPaths") are not among them.
void clearSetCollections(shell::AppSettings& settings);
// The last part of a path: a folder's name even with a separator after it.
std::string lastPathPart(const std::string& path);

class SynthSetSession {
  public:
    using BusyFinish = synth_window::SynthWindow::BusyFinish;
    using BusyTask = synth_window::SynthWindow::BusyTask;
    using BusyWork = synth_window::SynthWindow::BusyWork;
    using BusyJob = synth_window::SynthWindow::BusyJob;
    using BusyApply = synth_window::SynthWindow::BusyApply;
    // The Korg sets opened in the window as sound sources, by name: a saved set or an export packs what they play.
    using SetLibraries = std::vector<std::pair<std::string, merge::ResourceIndexPtr>>;

    struct Links {
        // A change that shows, in one state change.
        std::function<void(const std::function<void()>& change)> change;
        // The status line's text; the caller makes it show.
        std::function<void(synth_model::StatusText text)> showStatus;
        std::function<void()> allNotesOff;
        // Writes the settings file; a failure shows on the status line.
        std::function<bool()> saveSettings;
        // The set's name as the window shows it.
        std::function<std::string()> setName;
        // The sound list is out of date (the set or the libraries changed).
        std::function<void()> soundListChanged;
        // The LIVE folder on show becomes this one, the browser on its first page.
        std::function<void(const std::string& folder)> showLiveFolder;
        // The busy overlay over asynchronous work, and over long work on a worker (cancellable or not).
        std::function<void(const synth_model::StatusText& message, BusyTask task)> runBusy;
        std::function<void(const synth_model::StatusText& message, BusyWork work, bool cancellable)> runBusyWork;
        // A step on the UI thread later, dropped once the window has gone.
        std::function<void(std::function<void()> step)> defer;
        // The playing state stored for the next start.
        std::function<void()> storeSession;
        // The library: reloaded with the settings' links and files; reloaded with one file among the added ones;
        // the sound list built again now; a folder or file linked for reading straight from its drive.
        std::function<void(std::function<void()> done)> reloadLibrary;
        std::function<void(const std::string& path, std::function<void()> done)> addLibraryFile;
        std::function<void()> rebuildSoundList;
        std::function<void(const std::string& path)> linkDiskLibraries;
    };
    // `services` gives the text prompt, the DJ decks and the stick archive question; `shown` is false once the
    // window has gone.
    SynthSetSession(shell::PageContext& context, const synth_window::SynthWindowServices& services,
                    const SetLibraries& setLibraries, std::weak_ptr<const bool> shown, Links links);
    ~SynthSetSession();
    SynthSetSession(const SynthSetSession&) = delete;
    SynthSetSession& operator=(const SynthSetSession&) = delete;

    // The window's start: a set never saved nor opened counts as saved, the unsaved mark is worked out and the poll
    // starts; the window's end stops the poll.
    void start();
    void stop();
    const shell::PageContext& context() const { return m_context; }
    std::string setName() const { return m_links.setName(); }

    // The synth's own set and whether it changed since saved.
    std::string synthSetSignature() const;
    bool unsaved() const { return m_unsaved; }
    // The set bar's menu (an entry with an empty value is a divider) and what its choices run.
    struct SetMenuEntry {
        std::string title;
        std::string subtitle;
        std::string value;
    };
    std::vector<SetMenuEntry> synthSetMenuEntries() const;
    void onSetMenuChoice(const std::string& value);
    // Empties the set's collections (the libraries stay), all notes off; the settings file is not written.
    void clearSynthSet();
    // The current set becomes the saved one of `path` (none: an unnamed set). False when the settings file could
    // not be written: the set then stays marked unsaved and the status line shows the error.
    bool rememberSavedSynthSet(const std::optional<std::string>& path);
    void startNewSynthSet();
    // Asks about unsaved work before the set is replaced; true when the flow may go on.
    bool confirmSetReplace();
    void newSynthSet();
    void loadSynthSet();
    // Reads the set folder or archive, checks it, then replaces the synth's set with it; on any error of the
    // replacing the previous set is put back. `finish` gets the report or the error.
    void readAndApplySet(const std::string& path, bool archive, BusyFinish finish);
    // Save Set: to the set's own folder when it has one, else as Save Set As. True when the set was saved.
    bool saveSynthSet();
    bool saveSynthSetAs();
    bool saveSynthSetTo(const std::filesystem::path& folder);
    // The set bar's "DJ": the DJ decks' panel shows over every page.
    void openDjPanel();
    // The ready-made sets, built in memory, written as an archive into a private temporary folder and added like
    // any archive under the busy overlay; the folder goes in every case. The base set is then marked loaded.
    void loadFactorySet();
    void loadBaseSet();
    // After the first frame, outside test mode, until the base set has been loaded once.
    void loadBaseSetAtFirstStart();
    // Stores the playing state and, when the set's collections or the saved signature changed, the unsaved mark.
    void pollUnsaved();

    // The page's opening of a ".vexsynth" archive: asks for the file when none is given, offers reading one on a
    // removable drive directly, and adds it under the busy overlay with its report on the status line.
    void openPerformanceFile(const std::optional<std::string>& path = std::nullopt);
    // Adds the archive's content to the synth's own set without deleting anything and returns the report; a file
    // that is no archive, or whose set is malformed anywhere, changes nothing. `libraryReady` runs once the library
    // holds what was unpacked, with the report (at once when nothing was). Throws when the settings cannot be saved.
    synth_model::StatusText
    openPerformanceArchive(const std::string& path, const ArchiveOpen& how = {},
                           std::function<void(const synth_model::StatusText& report)> libraryReady = {});
    // The libraries of a set to be opened, copied into their staging folder, checked and put in place on a worker;
    // then `then` on this thread with `how.staged` set (the settings step still to come), or `finish` with the
    // refusal in the user's language.
    void placeSetLibraries(ArchiveOpen how, std::function<void(const ArchiveOpen& how)> then, BusyFinish finish);
    // A set's refusal (SynthSetFolderError) as an error in the user's language; any other error as it is.
    std::exception_ptr inUserLanguage(std::exception_ptr error) const;
    // Packs every stored performance and designed sound with the libraries they play into one ".vexsynth" file
    // chosen by the user, under the busy overlay; an archive of 4 GiB or more is refused before anything is read.
    void exportPerformances();

  private:
    bool shown() const;
    std::string tr(std::string_view source, const shell::TextParams& params = {}) const
    {
        return m_context.translate(source, params);
    }
    // What the poll compares: the settings' save count, the collections' sizes and the saved signature.
    std::string fingerprint() const;

    shell::PageContext& m_context;
    const synth_window::SynthWindowServices& m_services;
    const SetLibraries& m_setLibraries;
    std::weak_ptr<const bool> m_shown;
    Links m_links;
    bool m_unsaved = false;
    std::string m_pollFingerprint;
    std::optional<shell::UiThread::TimerId> m_unsavedPoll;
    bool m_baseSetStartDone = false;
};

} // namespace brovane::synth_screen
