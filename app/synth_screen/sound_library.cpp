// The synth window's sound library: opening performance archives into the synth's own set, adding a library file,
// reloading the library and linking a drive whose libraries play straight from it.
#include "app/devices/engine_binding.h"
#include "app/devices/midi_devices.h"
#include "app/devices/virtual_outputs.h"
#include "app/shell/app_modes.h"
#include "app/shell/safe_write.h"
#include "app/shell/text_helpers.h"
#include "app/synth_model/library_sound_font.h"
#include "app/synth_model/performance_archive.h"
#include "app/synth_model/stream_dialog_states.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_model/synth_streaming.h"
#include "app/synth_screen/synth_screen_state.h"
#include "platform/drives.h"
#include "platform/file_mapping.h"

#include <algorithm>
#include <stdexcept>

namespace brovane::synth_screen {

namespace fs = std::filesystem;
using shell::Json;

namespace {

std::string lastPartOf(const std::string& path)
{
    fs::path p = fs::path(path).lexically_normal();
    if (!p.has_filename() && p.has_parent_path()) {
        p = p.parent_path();
    }
    return p.filename().string();
}

bool endsWithSf2(std::string name)
{
    name = shell::lowerAscii(name);
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".sf2") == 0;
}

} // namespace

void SynthScreenState::openPerformanceFile(const std::optional<std::string>& given)
{
    std::optional<std::string> path = given;
    if (!path) {
        path = context_.fileDialogs.pickFile(tr("Hap një performancë Vex Synth (.vexsynth)"));
    }
    if (!path) {
        return;
    }
    if (platform::isOnRemovableDrive(*path)) {
        std::optional<bool> direct;
        if (services_.askStreamArchive) {
            direct = services_.askStreamArchive();
        }
        else {
            using Dialog = synth_model::StreamPerformanceDialogState;
            shell::Question question;
            question.key = "synthStreamArchive";
            question.title = Dialog::title;
            question.text = Dialog::text;
            question.choices = {{Dialog::copyKey, Dialog::copyText}, {Dialog::streamKey, Dialog::streamText}};
            question.defaultChoice = Dialog::streamKey;
            if (const auto answer = context_.interaction.ask(question)) {
                direct = *answer == Dialog::streamKey;
            }
        }
        if (!direct) {
            return;
        }
        if (*direct) {
            linkDiskLibraries(*path);
            return;
        }
    }
    // The stored layout is the settings' and is checked here; the worker reads, checks and unpacks the archive
    // with nothing of the page's, and the merge into the settings comes back to this thread.
    if (!synth_model::isMergeableSet(Json::object(), context_.settings)) {
        setStateAndNotify([&] { play_.statusText = tr(synth_model::notPerformanceArchiveText); });
        return;
    }
    struct Read {
        Json set;
        synth_model::LibraryUnpack unpacked;
    };
    runWithBusyOverlay(
        tr("Po hapet performanca..."), BusyWork([this, file = *path](const BusyJob& job) -> BusyApply {
            std::optional<Read> read;
            {
                // The entries are views into these bytes, which go once the libraries are written.
                const std::string bytes = shell::readWholeFile(file);
                job.stopIfCancelled();
                const auto archive = synth_model::decodeVexSynthArchive(
                    {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
                // The whole set is checked before anything is written, so a malformed one adds nothing.
                if (archive && synth_model::isMergeableSetShape(archive->set)) {
                    job.stopIfCancelled();
                    const fs::path designs = synth_model::synthDesignsFolder();
                    fs::create_directories(designs);
                    read =
                        Read{archive->set,
                             synth_model::unpackSetLibraries(designs, synth_model::incomingLibraries(*archive), false)};
                }
            }
            if (!read) {
                return
                    [this](const BusyFinish& finish) { finish(tr(synth_model::notPerformanceArchiveText), nullptr); };
            }
            auto shared = std::make_shared<const Read>(std::move(*read));
            return [this, file, shared](const BusyFinish& finish) {
                applyPerformanceArchive(file, shared->set, shared->unpacked, shared->unpacked.written,
                                        [finish](const std::string& report) { finish(report, nullptr); });
            };
        }),
        true);
}

std::string SynthScreenState::openPerformanceArchive(const std::string& path, const ArchiveOpen& how,
                                                     std::function<void(const std::string& report)> libraryReady)
{
    namespace model = synth_model;
    const auto ready = [&libraryReady](const std::string& report) {
        if (libraryReady) {
            libraryReady(report);
        }
        return report;
    };
    // Kept until the end: the entries are views into these bytes.
    std::string bytes;
    std::optional<model::PerformanceArchive> archive;
    Json set;
    std::vector<model::IncomingLibrary> libraries;
    if (how.setRecord) {
        set = how.setRecord->set;
        libraries = model::incomingLibraries(*how.setRecord);
    }
    else {
        std::span<const std::uint8_t> view;
        if (how.streamFromDisk) {
            view = platform::mapFileForReading(path)->bytes();
        }
        else {
            bytes = shell::readWholeFile(path);
            view = {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
        }
        archive = model::decodeVexSynthArchive(view);
        if (archive) {
            set = archive->set;
            libraries = model::incomingLibraries(*archive);
        }
    }
    // The whole set is checked before anything is written, so a malformed one adds nothing.
    if ((!how.setRecord && !archive) || !model::isMergeableSet(set, context_.settings)) {
        return ready(tr(model::notPerformanceArchiveText));
    }

    const fs::path designs = model::synthDesignsFolder();
    fs::create_directories(designs);
    model::LibraryUnpack unpacked;
    if (!how.streamFromDisk) {
        unpacked = model::unpackSetLibraries(designs, libraries, how.replace);
    }
    const int librariesCounted = how.streamFromDisk ? static_cast<int>(libraries.size()) : unpacked.written;
    return applyPerformanceArchive(path, set, unpacked, librariesCounted, libraryReady);
}

std::string SynthScreenState::applyPerformanceArchive(const std::string& path, const Json& set,
                                                      const synth_model::LibraryUnpack& unpacked, int librariesCounted,
                                                      std::function<void(const std::string& report)> libraryReady)
{
    namespace model = synth_model;
    // By value: the library's reload calls it after this function has returned.
    const auto ready = [libraryReady = std::move(libraryReady)](const std::string& report) {
        if (libraryReady) {
            libraryReady(report);
        }
        return report;
    };
    const model::SetMerge merged = model::mergeSynthSet(context_.settings, set);
    if (!context_.settings.save()) {
        throw std::runtime_error(tr("cilësimet nuk u ruajtën në {p}", {{"p", context_.settings.file().string()}}));
    }

    std::string report = tr(model::archiveOpenedText, {{"f", lastPartOf(path)},
                                                       {"p", std::to_string(model::incomingCount(set, "performances"))},
                                                       {"t", std::to_string(model::incomingCount(set, "patches"))},
                                                       {"l", std::to_string(librariesCounted)}});
    if (const int conflicts = merged.conflicts + unpacked.conflicts; conflicts > 0) {
        report += " " + tr(model::archiveConflictsText, {{"n", std::to_string(conflicts)}});
    }
    if (const auto needs = model::neededSets(set); !needs.empty()) {
        report += " " + tr(model::archiveNeedsSetsText, {{"s", shell::joined(needs, ", ")}});
    }
    setStateAndNotify([&] {
        ++libraryGeneration;
        if (merged.firstFolder) {
            liveFolder = merged.firstFolder;
            soundPage = 0;
        }
    });
    if (unpacked.lastWritten) {
        addLibraryFile(unpacked.lastWritten->string(),
                       [ready, report](const std::optional<synth_engine::SynthSound>&) { ready(report); });
        return report;
    }
    soundList();
    return ready(report);
}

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
        [this, alive = std::weak_ptr<bool>(mounted_), name = lastPartOf(path), done = std::move(done)] {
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
        context_.tasks, context_.settings, [this, alive = std::weak_ptr<bool>(mounted_), done = std::move(done)] {
            const auto m = alive.lock();
            if (m && *m) {
                // A hosted copy of the synth plug-in reads the library when it loads: it is loaded again.
                if (devices::vstSlotName(0) == std::string(devices::brovaneSynthPluginClass)) {
                    if (services_.loadSynthPlugin)
                        services_.loadSynthPlugin([](std::optional<std::string>) {});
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
    if (services_.pickStreamDrive) {
        answer = services_.pickStreamDrive(drives);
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
    runWithBusyOverlay(tr("Po lidhet leximi direkt nga disku..."), [this, path](BusyFinish finish) {
        synth_model::StreamActions actions{
            context_.settings, context_.tasks,
            [this](const std::string& archive) {
                ArchiveOpen how;
                how.streamFromDisk = true;
                return openPerformanceArchive(archive, how);
            },
            [this](const std::string& library) { setStateAndNotify([&] { libraryFilter = library; }); }};
        synth_model::connectStreamPath(
            actions, *path, [this, alive = std::weak_ptr<bool>(mounted_), finish](const std::string& message) {
                if (const auto m = alive.lock(); m && *m) {
                    setStateAndNotify([&] { ++libraryGeneration; });
                }
                finish(message, nullptr);
            });
    });
}

} // namespace brovane::synth_screen
