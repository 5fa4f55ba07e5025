// The synth window's sound library: adding a library file, reloading the library and linking a drive whose libraries
// play straight from it.
#include "app/devices/engine_binding.h"
#include "app/devices/midi_devices.h"
#include "app/devices/virtual_outputs.h"
#include "app/shell/app_modes.h"
#include "app/shell/own_files.h"
#include "app/shell/safe_write.h"
#include "app/shell/text_helpers.h"
#include "app/synth_model/library_sound_font.h"
#include "app/synth_model/stream_dialog_states.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_model/synth_streaming.h"
#include "app/synth_screen/synth_screen_state.h"

#include <algorithm>
#include <stdexcept>

namespace brovane::synth_screen {

namespace fs = std::filesystem;
using shell::Json;

namespace {

bool endsWithSf2(std::string name)
{
    name = shell::lowerAscii(name);
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".sf2") == 0;
}

} // namespace

void SynthScreenState::addLibraryFile(const std::string& path,
                                      std::function<void(std::optional<synth_engine::SynthSound>)> done)
{
    std::vector<std::string> paths;
    const Json added = context_.settings.get("soundFonts");
    if (added.is_array()) {
        for (const Json& entry : added) {
            if (entry.is_string() && std::find(paths.begin(), paths.end(), entry.get<std::string>()) == paths.end()) {
                paths.push_back(entry.get<std::string>());
            }
        }
    }
    const fs::path designs = synth_model::synthDesignsFolder();
    if (designs != synth_model::synthLibraryFolder()) {
        std::vector<std::string> designed;
        std::error_code error;
        for (fs::directory_iterator it(designs, error), end; !error && it != end; it.increment(error)) {
            if (endsWithSf2(it->path().filename().string())) {
                designed.push_back(it->path().string());
            }
        }
        std::sort(designed.begin(), designed.end());
        paths.insert(paths.end(), designed.begin(), designed.end());
    }
    paths.push_back(path);
    synth_model::loadSynthLibrary(
        context_.tasks, std::move(paths),
        [this, alive = std::weak_ptr<bool>(m_mounted), name = lastPathPart(path), done = std::move(done)] {
            std::optional<synth_engine::SynthSound> first;
            if (const auto m = alive.lock(); m && *m) {
                setStateAndNotify([&] { ++libraryGeneration; });
                const auto& list = soundList();
                const auto it = std::find_if(list.begin(), list.end(),
                                             [&name](const synth_engine::SynthSound& s) { return s.library == name; });
                if (it != list.end()) {
                    first = *it;
                }
            }
            if (done) {
                done(first);
            }
        });
}

void SynthScreenState::reloadSoundLibrary(std::function<void()> done)
{
    synth_model::reloadSynthLibrary(
        context_.tasks, context_.settings, [this, alive = std::weak_ptr<bool>(m_mounted), done = std::move(done)] {
            const auto m = alive.lock();
            if (m && *m) {
                // A hosted copy of the synth plug-in reads the library when it loads: it is loaded again.
                if (devices::vstSlotName(0) == std::string(devices::brovaneSynthPluginClass)) {
                    if (m_services.loadSynthPlugin)
                        m_services.loadSynthPlugin([](std::optional<std::string>) {});
                    else if (!shell::testModeEnabled())
                        devices::loadSynthPlugin(context_.uiThread, devices::midiOutputs(), context_.settings,
                                                 [](std::optional<std::string>) {});
                }
                setStateAndNotify([&] { ++libraryGeneration; });
            }
            if (done) {
                done();
            }
        });
}

std::optional<std::string> SynthScreenState::pickStreamLocation()
{
    using Dialog = synth_model::StreamDriveDialogState;
    const std::vector<std::string> drives = synth_model::removableDriveRoots();
    std::optional<std::string> answer;
    if (m_services.pickStreamDrive) {
        answer = m_services.pickStreamDrive(drives);
    }
    else {
        shell::Question question;
        question.key = "synthStreamDrive";
        question.title = Dialog::title;
        question.text = drives.empty() ? Dialog::noDriveNote : Dialog::text;
        for (const std::string& root : drives) {
            question.choices.push_back({Dialog::driveKey(root), root});
        }
        question.choices.push_back({Dialog::pickKey, Dialog::pickText});
        question.choices.push_back({"synthStreamCancel", Dialog::cancelText});
        question.escapeChoice = "synthStreamCancel";
        const auto key = context_.interaction.ask(question);
        if (key == Dialog::pickKey) {
            answer.emplace(synth_model::pickFolderAnswer);
        }
        for (const std::string& root : drives) {
            if (key == Dialog::driveKey(root)) {
                answer = root;
            }
        }
    }
    if (answer == synth_model::pickFolderAnswer) {
        return context_.fileDialogs.pickFolder(tr(Dialog::folderPickerTitle));
    }
    return answer;
}

void SynthScreenState::linkDiskLibraries(const std::optional<std::string>& given)
{
    const std::optional<std::string> path = given ? given : pickStreamLocation();
    if (!path || !mounted()) {
        return;
    }
    runWithBusyOverlay(synth_model::StatusText{"Po lidhet leximi direkt nga disku..."}, [this,
                                                                                         path](BusyFinish finish) {
        synth_model::StreamActions actions{context_.settings, context_.tasks,
                                           [this](const std::string& archive) {
                                               ArchiveOpen how;
                                               how.streamFromDisk = true;
                                               return m_setSession.openPerformanceArchive(archive, how);
                                           },
                                           [this](const std::string& library) { m_browser.setLibraryFilter(library); }};
        synth_model::connectStreamPath(
            actions, *path,
            [this, alive = std::weak_ptr<bool>(m_mounted), finish](const synth_model::StatusText& message) {
                if (const auto m = alive.lock(); m && *m) {
                    setStateAndNotify([&] { ++libraryGeneration; });
                }
                finish(message, nullptr);
            });
    });
}

} // namespace brovane::synth_screen
