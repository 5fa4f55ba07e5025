#pragma once
// Sound libraries played straight from a drive: the stream paths (the settings' "streamPaths"), the loader that maps
// their SF2 files and the libraries inside their performance archives at the end of every library load, the
// connect and disconnect actions, and the watch that drops the banks of a drive pulled out while they play.
#include "app/shell/app_settings.h"
#include "app/shell/task_runner.h"
#include "app/shell/ui_thread.h"
#include "app/synth_model/sound_font_bank.h"
#include "app/synth_model/synth_play_state.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace brovane::synth_model {

inline constexpr const char* streamConnectedText =
    "U lidh \"{p}\": {n} biblioteka lexohen direkt nga disku ({m}), pa u ngarkuar në RAM.";
inline constexpr const char* streamDontPullText = "Mos e hiq USB / SD-në ndërsa luan.";
inline constexpr const char* streamDisconnectedText =
    "\"{p}\" u shkëput. Tingujt që janë te pjesët mbeten deri në rindezjen e programit.";
inline constexpr const char* drivePulledText = "USB / SD u hoq: {p}";

const std::vector<std::string>& libraryStreamPaths();
void setLibraryStreamPaths(std::vector<std::string> paths);

// Equal paths, or `path` inside `folder`, after "." and ".." and repeated separators are resolved (letter case
// counts, as it does on this system's drives).
bool isSameOrInsidePath(const std::string& path, const std::string& folder);
bool isPerformanceArchivePath(const std::string& path);
// A folder's ".sf2" and ".vexsynth" files directly inside it, sorted; an existing file alone; else none.
std::vector<std::string> listLibraryFiles(const std::string& path);

// What the streamed part of a library load found: the banks in the order of their paths and files, and each file
// that failed with its error.
struct StreamedLink {
    std::vector<std::shared_ptr<const SoundFontBank>> banks;
    std::vector<std::pair<std::string, std::exception_ptr>> failures;
};
// The streamed part of every library load, on a worker: the files of each of `paths` mapped and parsed once per run
// (found again while the file is unchanged), a name in `loaded` or linked before skipped, and every preset's zones
// read, so a note never reads them from the drive. Loads run one at a time, and only this touches the files' cache.
StreamedLink linkStreamedLibraries(const std::vector<std::string>& paths, const std::vector<std::string>& loaded);
// The link's banks added to the loaded ones and its failures listed (UI thread).
void addStreamedLink(const StreamedLink& linked);
// The loaded banks whose stream path is `path` or lies inside it.
std::vector<std::shared_ptr<const SoundFontBank>> banksStreamingFrom(const std::string& path);

struct StreamActions {
    shell::AppSettings& settings;
    shell::TaskRunner& tasks;
    // The window's import of a performance archive in its streamed form: the archive's path -> what it reports.
    std::function<StatusText(const std::string& archivePath)> importArchive;
    // Shows the library of this name in the window's sound browser.
    std::function<void(const std::string& libraryName)> showLibrary;
};

// Adds the path to "streamPaths" (once), imports its archives, reloads the library and gives the message as source
// texts, the archives' reports after it. Throws when the settings file cannot be written (the
// link then stays in memory only).
void connectStreamPath(const StreamActions& actions, const std::string& path,
                       std::function<void(const StatusText& message)> done);
// Removes every equal entry from "streamPaths", reloads the library and returns the status text; banks parts still
// hold keep playing from their mapping.
std::string disconnectStreamPath(const StreamActions& actions, const std::string& path);

// Drops the loaded banks of a stream path that no longer exists or whose mapping failed under a read, silences
// their voices and lists drivePulledText for each; true when anything was dropped.
bool dropVanishedStreamedBanks();

// Runs dropVanishedStreamedBanks every 2 s on the UI loop while it lives; `dropped` runs after a drop.
class StreamMountWatch {
  public:
    StreamMountWatch(shell::UiThread& ui, std::function<void()> dropped);
    ~StreamMountWatch();
    StreamMountWatch(const StreamMountWatch&) = delete;
    StreamMountWatch& operator=(const StreamMountWatch&) = delete;

  private:
    shell::UiThread& ui_;
    shell::UiThread::TimerId m_timer;
};

} // namespace brovane::synth_model
