// The synth window's performance archives: opened into the synth's own set, read from the file or straight from a
// drive, their libraries staged and put in place.
#include "app/devices/engine_binding.h"
#include "app/devices/midi_devices.h"
#include "app/devices/virtual_outputs.h"
#include "app/shell/app_modes.h"
#include "app/shell/own_files.h"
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

// Gives the last component of a path, also when it ends in a separator: "music/sets/" normalises
// to a path with no filename, so its parent "music/sets" is taken and the result is "sets". The
// archive report shows this name, and addLibraryFile compares it with the library field of each
// sound.
std::string lastPartOf(const std::string& path)
{
    fs::path p = fs::path(path).lexically_normal();
    if (!p.has_filename() && p.has_parent_path()) {
        p = p.parent_path();
    }
    return p.filename().string();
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
        if (m_services.askStreamArchive) {
            direct = m_services.askStreamArchive();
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
            m_soundLibrary.linkDiskLibraries(*path);
            return;
        }
    }
    // The stored layout is the settings' and is checked here; the worker reads and checks the archive and copies its
    // libraries into their staging folder with nothing of the page's, and the adding (the libraries put in place, the
    // set merged into the settings) comes back to this thread.
    if (!synth_model::isMergeableSet(Json::object(), context_.settings)) {
        setStateAndNotify([&] { m_play.showStatus({synth_model::notPerformanceArchiveText}); });
        return;
    }
    runWithBusyOverlay(
        synth_model::StatusText{"Po hapet performanca..."},
        BusyWork([this, file = *path](const BusyJob& job) -> BusyApply {
            // Made in place: the entries are views into its bytes.
            auto decoded = std::make_shared<DecodedArchive>();
            decoded->bytes = shell::readWholeFile(file);
            job.stopIfCancelled();
            decoded->archive = synth_model::decodeVexSynthArchive(
                {reinterpret_cast<const std::uint8_t*>(decoded->bytes.data()), decoded->bytes.size()});
            // The whole set is checked before anything is written, so a malformed one adds nothing.
            if (!decoded->archive || !synth_model::isMergeableSetShape(decoded->archive->set)) {
                return [this](const BusyFinish& finish) {
                    finish(synth_model::StatusText{synth_model::notPerformanceArchiveText}, nullptr);
                };
            }
            job.stopIfCancelled();
            const fs::path designs = synth_model::synthDesignsFolder();
            fs::create_directories(designs);
            // A refusal (SynthSetFolderError) is shown in the user's language by the overlay's end.
            // Cancel is heard between the libraries and their pieces; the renames happen here too,
            // never on the page's thread.
            auto staged = std::make_shared<synth_model::StagedSetLibraries>(
                designs, synth_model::incomingLibraries(*decoded->archive), false, [&job] { job.stopIfCancelled(); });
            job.stopIfCancelled();
            staged->commit();
            return [this, file, decoded = std::shared_ptr<const DecodedArchive>(decoded),
                    staged](const BusyFinish& finish) {
                ArchiveOpen how;
                how.decoded = decoded;
                how.staged = staged;
                openPerformanceArchive(file, how,
                                       [finish](const synth_model::StatusText& report) { finish(report, nullptr); });
            };
        }),
        true);
}

synth_model::StatusText
SynthScreenState::openPerformanceArchive(const std::string& path, const ArchiveOpen& how,
                                         std::function<void(const synth_model::StatusText& report)> libraryReady)
{
    namespace model = synth_model;
    const auto ready = [&libraryReady](const model::StatusText& report) {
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
    else if (how.decoded) {
        archive = how.decoded->archive;
        if (archive) {
            set = archive->set;
            libraries = model::incomingLibraries(*archive);
        }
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
        return ready({model::notPerformanceArchiveText});
    }

    // Nothing of the user's changes until the whole set is in: the merge goes into a copy of the settings, which
    // must still fit their file, and the libraries into a folder of their own; then both are put in place.
    shell::AppSettings merging = context_.settings;
    if (how.clearFirst) {
        clearSetCollections(merging);
    }
    const model::SetMerge merged = model::mergeSynthSet(merging, set);
    if (!model::settingsFitTheirFile(merging)) {
        throw std::runtime_error(
            tr(model::setTooLargeForSettingsText, {{"m", std::to_string(shell::kSettingsFileCap >> 20)}}));
    }
    const fs::path designs = model::synthDesignsFolder();
    fs::create_directories(designs);
    std::shared_ptr<model::StagedSetLibraries> staged = how.staged;
    try {
        if (!staged) {
            staged = std::make_shared<model::StagedSetLibraries>(
                designs, how.streamFromDisk ? std::vector<model::IncomingLibrary>{} : libraries, how.replace);
        }
        staged->commit();
    }
    catch (const model::SynthSetFolderError& e) {
        throw std::runtime_error(tr(e.source(), e.params()));
    }
    const shell::AppSettings before = context_.settings;
    context_.settings = std::move(merging);
    // The settings name this Load and are saved in one step: a start after a kill keeps the new libraries when they
    // were, and puts the user's files back when they were not.
    if (!model::saveSettingsOfLoad(context_.settings, *staged)) {
        context_.settings = before;
        staged->rollBack();
        throw std::runtime_error(tr("cilësimet nuk u ruajtën në {p}", {{"p", context_.settings.file().string()}}));
    }
    const model::LibraryUnpack unpacked = staged->result();

    const int librariesCounted = how.streamFromDisk ? static_cast<int>(libraries.size()) : unpacked.written;
    model::StatusText report{model::archiveOpenedText,
                             {{"f", lastPartOf(path)},
                              {"p", std::to_string(model::incomingCount(set, "performances"))},
                              {"t", std::to_string(model::incomingCount(set, "patches"))},
                              {"l", std::to_string(librariesCounted)}}};
    if (const int conflicts = merged.conflicts + unpacked.conflicts; conflicts > 0) {
        report.then.push_back({model::archiveConflictsText, {{"n", std::to_string(conflicts)}}});
    }
    if (const auto needs = model::neededSets(set); !needs.empty()) {
        report.then.push_back({model::archiveNeedsSetsText, {{"s", shell::joined(needs, ", ")}}});
    }
    setStateAndNotify([&] {
        m_soundList.invalidate();
        if (merged.firstFolder) {
            liveFolder = merged.firstFolder;
            m_browser.toFirstPage();
        }
    });
    if (unpacked.lastWritten) {
        m_soundLibrary.addLibraryFile(
            unpacked.lastWritten->string(),
            [ready, report](const std::optional<synth_engine::SynthSound>&) { ready(report); });
        return report;
    }
    m_soundList.sounds();
    return ready(report);
}

// Rethrows the stored exception to find out its type: a SynthSetFolderError becomes a
// runtime_error with translated text, and others come back as they were. The pointer must not be
// null, since rethrowing a null exception_ptr is undefined; placeSetLibraries calls this only
// after the task has failed.
std::exception_ptr SynthScreenState::inUserLanguage(std::exception_ptr error) const
{
    try {
        std::rethrow_exception(error);
    }
    catch (const synth_model::SynthSetFolderError& e) {
        return std::make_exception_ptr(std::runtime_error(tr(e.source(), e.params())));
    }
    catch (...) {
        return std::current_exception();
    }
}

// Stages and commits a set's libraries on a worker, then calls then with how.staged filled in. On
// success finish is not called here, so then has to see to it; on failure finish gets the error
// and then is not run.
void SynthScreenState::placeSetLibraries(ArchiveOpen how, std::function<void(const ArchiveOpen& how)> then,
                                         BusyFinish finish)
{
    // Nothing is left to copy when the libraries are already staged or are to be streamed, so then
    // runs at once, inside this call.
    if (how.staged || how.streamFromDisk) {
        then(how);
        return;
    }
    shell::runTask<std::shared_ptr<synth_model::StagedSetLibraries>>(
        context_.tasks,
        [how, designs = synth_model::synthDesignsFolder()](const shell::ProgressReport&) {
            // Stays empty when how carries neither a record nor a decoded archive; the staged
            // object is still made, so then receives one in that case too.
            std::vector<synth_model::IncomingLibrary> libraries;
            if (how.setRecord)
                libraries = synth_model::incomingLibraries(*how.setRecord);
            else if (how.decoded && how.decoded->archive)
                libraries = synth_model::incomingLibraries(*how.decoded->archive);
            fs::create_directories(designs);
            auto staged = std::make_shared<synth_model::StagedSetLibraries>(designs, libraries, how.replace);
            staged->commit();
            return staged;
        },
        {},
        [this, how, then = std::move(then), finish = std::move(finish), alive = std::weak_ptr<bool>(m_mounted)](
            shell::TaskResult<std::shared_ptr<synth_model::StagedSetLibraries>> placed) mutable {
            // Two things are checked: the shared flag may be gone with its page, or still exist
            // but say the page is no longer mounted. Page members may be touched only after both
            // tests.
            const auto m = alive.lock();
            if (!m || !*m)
                return; // the staged libraries go back as their owner goes
            if (placed.failed()) {
                finish(std::nullopt, inUserLanguage(placed.error()));
                return;
            }
            // With this set, a later openPerformanceArchive call skips its own staging and works
            // with these files.
            how.staged = std::move(placed.get());
            then(how);
        });
}

} // namespace brovane::synth_screen
