// The sound library's actions: libraries added, built from Korg sets, imported from KMP folders, renamed and removed,
// Korg sets opened and closed as sound sources, streaming roots linked and disconnected, the library reloaded.
#include "app/synth_screen/sound_library_actions.h"

#include "app/devices/engine_binding.h"
#include "app/devices/midi_devices.h"
#include "app/devices/virtual_outputs.h"
#include "app/merge/resource_index.h"
#include "app/sampler/import/instrument_import.h"
#include "app/shell/app_modes.h"
#include "app/shell/text_helpers.h"
#include "app/synth_engine/synth_zone.h"
#include "app/synth_model/kmp_library.h"
#include "app/synth_model/library_banks.h"
#include "app/synth_model/set_sound_fonts.h"
#include "app/synth_model/set_synth_sounds.h"
#include "app/synth_model/sound_font_bank.h"
#include "app/synth_model/sound_font_file_name.h"
#include "app/synth_model/sound_refs.h"
#include "app/synth_model/stream_dialog_states.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_model/synth_set_body.h"
#include "app/synth_model/synth_streaming.h"
#include "platform/safe_file.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <regex>
#include <set>

namespace brovane::synth_screen {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using BusyApply = synth_window::SynthWindow::BusyApply;
using BusyJob = synth_window::SynthWindow::BusyJob;
using BusyCancelled = synth_window::SynthWindow::BusyCancelled;

namespace {

// The Korg multisample folder import's summary (its English row splits the same way).
constexpr const char* kKorgImportSummary =
    "U importuan {n} multisamples Korg te biblioteka \"{l}\" ({x} KMP bosh u lanë jashtë). I gjen edhe te Tone "
    "Generator dhe Sampler si burim Sample.";

// Shown by both removeLibrary and renameLibrary, when the name leads to no file as well as when
// the library is read-only.
constexpr const char* fixedLibraryText = "Kjo bibliotekë është e programit ose e setit të hapur dhe s'ndryshohet.";
// Lower case and without the dot: addSoundLibrary lowers the picked file's extension and cuts its
// dot before it searches here, and puts the dots back when it lists the accepted kinds in the
// status line.
constexpr std::array<const char*, 7> libraryExtensions = {"sf2",       "sfz",         "dls", "dspreset",
                                                          "dslibrary", "multisample", "nki"};

// The path without "." and ".." steps and without a separator at its end.
fs::path normalised(const fs::path& path)
{
    // Works on the text of the path alone, so it also serves for files that no longer exist;
    // symbolic links are not followed.
    fs::path normal = path.lexically_normal();
    // A trailing separator leaves an empty filename: "/sets/Gold/" becomes "/sets/Gold". A bare
    // root such as "/" has no relative part and stays as it is, since there is nothing to cut from
    // it.
    if (normal.filename().empty() && normal.has_relative_path())
        normal = normal.parent_path();
    return normal;
}

// The folder's own name, also when the path ends in a separator.
std::string lastComponent(const std::string& folder)
{
    // "/sets/Gold/." gives "Gold". For a file the extension stays, and addLibraryFile relies on
    // this when it compares the result with a sound's library name.
    return normalised(folder).filename().string();
}

// Equal means equal spelling after normalising, not the same file on disk. Two links to one file
// count as different, while a deleted file can still be matched with its settings entry.
bool samePath(const fs::path& a, const fs::path& b)
{
    return normalised(a) == normalised(b);
}

bool endsWithSf2(std::string name)
{
    name = shell::lowerAscii(name);
    // The size test comes first because size() - 4 would wrap around for names shorter than four
    // characters.
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".sf2") == 0;
}

// A settings file that could not be written ends the action with the busy overlay's error line.
void saveOrThrow(shell::PageContext& context)
{
    // The change in memory is not taken back here: callers alter the settings first and then save,
    // so after the throw the running program still has the new values.
    if (!context.settings.save())
        throw std::runtime_error(
            context.translate("cilësimet nuk u ruajtën në {p}", {{"p", context.settings.file().string()}}));
}

// The settings' list under `key` without the entries `drop` picks.
template <class Drop> void removeFromList(shell::AppSettings& settings, const char* key, Drop drop)
{
    // Rebuilds the list instead of erasing in place. Every string entry that `drop` accepts goes,
    // repeated ones included, while entries that are not strings are kept in their order. A null
    // value has nothing to iterate, so an empty array is stored.
    Json kept = Json::array();
    for (const Json& entry : settings.get(key))
        if (!(entry.is_string() && drop(entry.get<std::string>())))
            kept.push_back(entry);
    settings.set(key, std::move(kept));
}

} // namespace

SoundLibraryActions::SoundLibraryActions(shell::PageContext& context, const synth_window::SynthWindowServices& services,
                                         SoundList& sounds, synth_panels::SoundBrowserState& browser,
                                         std::weak_ptr<const bool> alive, Links links)
    : m_context(context), m_services(services), m_sounds(sounds), m_browser(browser), m_alive(std::move(alive)),
      m_links(std::move(links))
{
}

void SoundLibraryActions::showStatus(synth_model::StatusText text)
{
    // The lambda holds `text` by reference, so change has to run it before it returns.
    m_links.change([&] { m_links.showStatus(std::move(text)); });
}

// Wraps a step for a callback that may arrive after the page is gone: an expired flag and a flag
// set to false both turn the call into nothing. Steps that use `this` from a library load need it,
// because the load does not wait for the page. The return type is deduced, so this definition has
// to stand above its uses.
template <class Step> auto SoundLibraryActions::whileAlive(Step step) const
{
    return [alive = m_alive, step = std::move(step)](auto&&... args) {
        if (const auto m = alive.lock(); m && *m)
            step(std::forward<decltype(args)>(args)...);
    };
}

std::uint64_t librariesRamBytes()
{
    // Adds up only sound font banks whose samples are not mapped from a file. Samples are 16-bit,
    // so a bank of 1,000,000 samples counts as 2,000,000 bytes; other kinds of bank fail the cast
    // and add nothing.
    std::uint64_t bytes = 0;
    for (const auto& source : synth_model::loadedLibraryBanks())
        if (const auto* bank = dynamic_cast<const synth_model::SoundFontBank*>(source.get());
            bank && !bank->sampleData().mapping())
            bytes += bank->sampleData().size() * sizeof(std::int16_t);
    return bytes;
}

bool SoundLibraryActions::isSetLibrary(const std::string& name) const
{
    // Kept in a variable so that begin and end below belong to the same list. It covers the sets
    // known outside this page, while hasSetLibrary covers those opened here.
    const auto open = synth_model::openSetResourceIndexes();
    return hasSetLibrary(name) ||
           std::any_of(open.begin(), open.end(), [&](const auto& set) { return set.first == name; });
}

bool SoundLibraryActions::anySetOpen() const
{
    return !m_sounds.setLibraries().empty() || !synth_model::openSetResourceIndexes().empty();
}

std::optional<fs::path> SoundLibraryActions::findLibraryFile(const std::string& name) const
{
    return synth_model::findLibraryFile({m_context.settings, m_sounds.setLibraries()}, name);
}

bool SoundLibraryActions::isLibraryReadOnly(const std::string& name) const
{
    // Both answers are known from the name alone, so they are settled before the file is looked
    // up.
    if (name == synth_model::defaultLibraryName || hasSetLibrary(name))
        return true;
    // An added file deleted outside the program has nothing left to rename or remove.
    const auto file = findLibraryFile(name);
    // With an error code the query does not throw: a file that cannot be examined counts as not
    // regular and so as read-only. The same holds for a library that is a folder.
    std::error_code error;
    return !file || !fs::is_regular_file(*file, error);
}

void SoundLibraryActions::addSoundLibrary(bool kontaktOnly)
{
    const auto picked = m_context.fileDialogs.pickFile(
        tr(kontaktOnly ? "Zgjidh instrumentin Kontakt (.nki)" : "Shto bibliotekë tingujsh"));
    // The page can be closed while the dialog is up, so alive() is asked again after each dialog
    // before members are used.
    if (!picked || !alive())
        return;
    const fs::path file(*picked);
    // Lowered so that "PIANO.SF2" is accepted like "piano.sf2".
    std::string extension = shell::lowerAscii(file.extension().string());
    if (kontaktOnly && extension != ".nki") {
        showStatus({"Zgjidh një skedar .nki. Lëre brenda dosjes së librarisë, me dosjen Samples pranë."});
        return;
    }
    // The empty test must come first: substr(1) throws on an empty string, which is what a file
    // without an extension gives.
    if (extension.empty() ||
        std::find(libraryExtensions.begin(), libraryExtensions.end(), extension.substr(1)) == libraryExtensions.end()) {
        std::string accepted;
        for (const char* e : libraryExtensions)
            accepted += (accepted.empty() ? "." : ", .") + std::string(e);
        showStatus({"Pranohen biblioteka: {e}.", {{"e", accepted}}});
        return;
    }
    const std::int64_t rate = m_context.settings.getInt("sampleRate");
    // Only two rates are handed to the import: 44100 stays 44100, and any other setting, such as
    // 96000, becomes 48000.
    const int targetRate = rate == 44100 ? 44100 : 48000;
    // A library file of the instrument's name (a second "Piano.sfz") is the user's too: replaced only when they say so.
    const fs::path folder = synth_model::synthLibraryFolder();
    const fs::path target = sampler::libraryImportTarget(folder, file);
    std::error_code same;
    std::string fileName = target.filename().string();
    // No question is asked when the picked file already is the target file. A target that does not
    // exist yet makes the comparison false, so that case goes through confirmLibraryTarget as
    // well.
    if (!fs::equivalent(file, target, same)) {
        const std::optional<fs::path> chosen = synth_model::confirmLibraryTarget(m_context.interaction, target);
        if (!chosen || !alive())
            return;
        // Just the name is taken over from the answer; the import still writes into the library
        // folder.
        fileName = chosen->filename().string();
    }
    // The copy or conversion runs on the worker with its share done on the overlay; Cancel stops it between two
    // pieces of the file, and whatever was written of it is removed, so the library folder stays as it was.
    m_links.runBusyWork(
        synth_model::StatusText{"Duke shtuar bibliotekën..."},
        BusyWork([this, file, folder, fileName, targetRate](const BusyJob& job) -> BusyApply {
            // The import reports a share between 0 and 1 while the overlay counts whole steps, so
            // 0.25 becomes step 250 of 1000. The clamp keeps a share slightly outside the range
            // from giving a step below 0 or above 1000.
            constexpr int steps = 1000;
            synth_model::KontaktImportReport report;
            try {
                report = sampler::importLibraryFileAs(
                    folder, file, fileName, targetRate, [&job] { return job.cancelled(); },
                    [&job](double share) {
                        job.step(static_cast<int>(std::lround(std::clamp(share, 0.0, 1.0) * steps)), steps);
                    });
            }
            catch (const synth_model::LibraryImportCancelled&) {
                // The import has its own exception for cancelling; it is turned into the one the
                // busy work uses, so that a cancel is not reported as an error.
                throw BusyCancelled{};
            }
            // The report is captured by copy because the work's local variables are gone when this
            // function runs.
            return [this, report](const BusyFinish& finish) {
                // The name comes from the path the import reports as written, not from the picked
                // file, whose extension may differ after a conversion.
                const std::string name = fs::path(report.outputPath).filename().string();
                reloadSoundLibrary(whileAlive([this, finish, name, report] {
                    m_browser.showLibrary(name);
                    synth_model::StatusText text{"Biblioteka \"{n}\" u shtua te VexSynth.", {{"n", name}}};
                    // The import's own sentences follow the main one in the same status text.
                    for (synth_model::StatusText& sentence : report.summaryTexts())
                        text.then.push_back(std::move(sentence));
                    finish(text, nullptr);
                }));
            };
        }),
        true);
}

// Turns each open set into one sound font file of its own, named after the set's label, and then
// reloads the library once for all of them.
void SoundLibraryActions::buildLibraryFromSets()
{
    // The sets opened on this page come first and the other open sets after them; this is also the
    // order in which they are built.
    std::vector<synth_model::LabelledIndex> sources = m_sounds.setLibraries();
    for (auto& open : synth_model::openSetResourceIndexes())
        sources.push_back(std::move(open));
    if (sources.empty()) {
        showStatus({"Hap fillimisht një set me Sounds USER."});
        return;
    }
    // The indexes are immutable and shared: the worker reads the sets' samples while the synth plays the same
    // ones. Each set is a step; Cancel stops at the next sound, the files already built staying in the library.
    m_links.runBusyWork(
        synth_model::StatusText{"Po ndërtohet biblioteka nga seti..."},
        BusyWork([this, sources](const BusyJob& job) -> BusyApply {
            int presets = 0;
            int skipped = 0;
            std::optional<std::string> last;
            const int total = static_cast<int>(sources.size());
            for (int i = 0; i < total; ++i) {
                // Asked before each set, so a cancel between two sets does not begin the next one.
                job.stopIfCancelled();
                const auto& [label, index] = sources[static_cast<std::size_t>(i)];
                job.step(i, total, label);
                const std::string fileName = synth_model::soundFontFileName(label);
                // Cancel also stops inside a large set, between its sounds; its file is then not written.
                const auto built = synth_model::buildSoundFontFromSet(index, fileName, std::nullopt,
                                                                      [&job] { job.stopIfCancelled(); });
                presets += built.presetCount;
                skipped += built.skippedCount;
                // Remembers the last set that really gave sounds. With sets giving 12, 5 and 0
                // presets the browser ends on the second one's file and the status reports 17;
                // when no set gives any, the browser's filter is left alone.
                if (built.presetCount > 0)
                    last = fileName;
            }
            return [this, last, presets, skipped](const BusyFinish& finish) {
                reloadSoundLibrary(whileAlive([this, finish, last, presets, skipped] {
                    if (last)
                        m_browser.showLibrary(last);
                    finish(
                        synth_model::StatusText{
                            "Biblioteka u ndërtua: {n} tinguj. {x} u lanë jashtë sepse samples s'lexohen.",
                            {{"n", std::to_string(presets)}, {"x", std::to_string(skipped)}}},
                        nullptr);
                }));
            };
        }),
        true);
}

// Everything found under the picked folder goes into one library file in the designs folder, which
// addLibraryFile then loads together with the libraries already in use.
void SoundLibraryActions::importKorgKmpFolder()
{
    const auto folder =
        m_context.fileDialogs.pickFolder(tr("Zgjidh dosjen e setit Korg (M3, Kronos, Triton) me skedarët KMP dhe KSF"));
    if (!folder || !alive())
        return;
    // "/sets/Gold" gives the label "Gold (Korg KMP)", which keeps the import apart from a library
    // named after the same folder. The file name is made from this label too.
    const std::string label = lastComponent(*folder) + " (Korg KMP)";
    // The library is built and written on the worker: the bank can be many megabytes.
    m_links.runBusyWork(
        synth_model::StatusText{"Po lexohen multisamples Korg (KMP + KSF)..."},
        BusyWork([this, folder = *folder, label](const BusyJob&) -> BusyApply {
            // The whole library is built in memory before anything is written, so a folder without
            // usable multisamples leaves the disk untouched.
            const synth_model::KmpLibrary library = synth_model::buildKmpLibrary(folder, label);
            if (library.used == 0) {
                return [this](const BusyFinish& finish) {
                    finish(synth_model::StatusText{"Në këtë dosje s'u gjet asnjë multisample KMP me KSF që lexohet."},
                           nullptr);
                };
            }
            const fs::path designs = synth_model::synthDesignsFolder();
            const fs::path path = designs / synth_model::soundFontFileName(label);
            // Has to come before the write, since the designs folder may not exist yet; a folder
            // that is already there is no error.
            fs::create_directories(designs);
            platform::writeFileSafely(path, library.bytes);
            // The KSF files left out, each by its name with the reason.
            std::vector<synth_model::StatusText> refused;
            for (const auto& [file, why] : library.refused) {
                // A refusal is either about the sample rate or, for every other kind, reported as
                // a sample that is too short. Both texts get the same parameters, with the refused
                // value under "r" and "k" alike.
                const bool rate = why.kind == formats::SampleRefusal::Kind::rate;
                refused.push_back({rate ? formats::sampleRateNotTakenText : formats::shortSampleNotTakenText,
                                   {{"n", platform::escapedName(file)},
                                    {"r", std::to_string(why.value)},
                                    {"k", std::to_string(why.value)},
                                    {"m", std::to_string(formats::minPlayableFrames)}}});
            }
            return [this, label, path, used = library.used, skipped = library.skipped,
                    refused = std::move(refused)](const BusyFinish& finish) {
                // The step ignores the sound it receives: an imported folder is shown in the
                // browser but not put on a part.
                addLibraryFile(path.string(), whileAlive([this, finish, label, path, used, skipped,
                                                          refused](const std::optional<synth_engine::SynthSound>&) {
                                   m_browser.showLibrary(path.filename().string());
                                   synth_model::StatusText status{
                                       kKorgImportSummary,
                                       {{"n", std::to_string(used)}, {"l", label}, {"x", std::to_string(skipped)}}};
                                   status.then = refused;
                                   finish(status, nullptr);
                               }));
            };
        }),
        false);
}

// Reads the folder's index in a task and registers it as a set library. Nothing is copied or
// written, so the set has to be opened again to be used after closeSetLibrary.
void SoundLibraryActions::openSetAsSoundSource()
{
    const auto folder = m_context.fileDialogs.pickFolder(tr("Zgjidh setin (.SET ose .KST) me PCG dhe KMP"));
    if (!folder || !alive())
        return;
    m_links.runBusy(
        synth_model::StatusText{"Po lexohen Sounds, multisamples dhe samples e setit..."},
        [this, folder = *folder](BusyFinish finish) {
            shell::runTask<merge::ResourceIndexPtr>(
                m_context.tasks,
                [folder](const shell::ProgressReport&) { return merge::readResourceIndexOfFolder(folder); }, {},
                [this, finish, folder](shell::TaskResult<merge::ResourceIndexPtr> result) {
                    if (result.failed()) {
                        // An error goes in finish's second argument with no status text. The
                        // outcome below, a set without sounds, is an ordinary status with no
                        // error.
                        finish(std::nullopt, result.error());
                        return;
                    }
                    const merge::ResourceIndexPtr index = result.get();
                    if (!index || index->sounds.empty()) {
                        finish(synth_model::StatusText{"Ky set s'ka Sounds USER (PCG)."}, nullptr);
                        return;
                    }
                    const std::string last = lastComponent(folder);
                    std::string name = last;
                    // Set libraries are told apart by name, so a second folder of the same name
                    // gets a number: with "Gold" and "Gold 2" open the next one becomes "Gold 3".
                    for (int n = 2; hasSetLibrary(name); ++n)
                        name = last + " " + std::to_string(n);
                    // Drum kits sit in the same list as the other sounds, so they are counted here
                    // and subtracted for the status: 130 entries with 2 kits read as 128 Sounds
                    // and 2 Drum Kits.
                    const auto kits = std::count_if(index->sounds.begin(), index->sounds.end(),
                                                    [](const formats::SoundEntry& s) { return s.isDrumKit(); });
                    // A set may have no multisample file at all, which counts as zero.
                    const std::size_t multisamples = index->kmpFile ? index->kmpFile->multisamples.size() : 0;
                    // The set is added before the browser is pointed at it, so the filter names a
                    // library that exists.
                    m_sounds.addSetLibrary(name, index);
                    m_browser.showLibrary(name);
                    finish(
                        synth_model::StatusText{
                            "U hap \"{n}\": {s} Sounds, {k} Drum Kits, {m} multisamples, {p} samples. Luhen me "
                            "samples e vetë setit.",
                            {{"n", name},
                             {"s", std::to_string(static_cast<long>(index->sounds.size()) - kits)},
                             {"k", std::to_string(kits)},
                             {"m", std::to_string(multisamples)},
                             {"p", std::to_string(index->samples.size())}}},
                        nullptr);
                });
        });
}

// Undoes openSetAsSoundSource: the set leaves the sound list, the parts that play from it are
// emptied and the browser stops filtering by it.
void SoundLibraryActions::closeSetLibrary(const std::string& name)
{
    // Notes are stopped first, while the parts still have the sounds they are playing.
    m_links.allNotesOff();
    m_links.change([&] {
        m_sounds.removeSetLibrary(name);
        // Parts keep their own sound, so removing the set from the list does not clear them; each
        // part whose library has this name is emptied here.
        for (int part = 0; part < synth_window::partCount; ++part)
            if (const auto sound = m_links.partSound(part); sound && sound->library == name)
                m_links.setPartSound(part, nullptr);
        // A filter left on the closed set would name a library that is no longer in the list.
        if (m_browser.libraryFilter() == name)
            m_browser.showLibrary(std::nullopt);
        // Goes to the link directly because this already runs inside a change; the class's own
        // showStatus would start another one.
        m_links.showStatus({"Seti \"{n}\" u mbyll te VexSynth. Skedarët s'preken.", {{"n", name}}});
    });
}

void SoundLibraryActions::removeLibrary(const std::string& name)
{
    const auto path = findLibraryFile(name);
    // The path is tested before it is dereferenced below. The second test keeps the default
    // library and the open sets out of the removal.
    if (!path || isLibraryReadOnly(name)) {
        showStatus({fixedLibraryText});
        return;
    }
    confirmAndRemoveLibrary(name, *path);
}

// Load errors are looked up by the exact path text. The default library is refused whatever its
// folder, and so is the library folder itself, because confirmAndRemoveLibrary would otherwise be
// asked to delete the folder that holds the others.
bool SoundLibraryActions::brokenLibraryRemovable(const std::string& path)
{
    const fs::path file(path);
    return synth_model::libraryLoadErrors().contains(path) && file.has_parent_path() &&
           file.filename() != synth_model::defaultLibraryName && !samePath(file, synth_model::synthLibraryFolder());
}

void SoundLibraryActions::removeBrokenLibrary(const std::string& path)
{
    // This way in does not use isLibraryReadOnly, which calls a library with a missing file
    // read-only; a broken entry must be removable even then.
    if (!brokenLibraryRemovable(path))
        return;
    confirmAndRemoveLibrary(fs::path(path).filename().string(), path);
}

// Shared by the normal and the broken removal; both have decided beforehand that the library may
// go. After the answer, the settings entry goes first, then the file, then the settings are saved
// and the library is reloaded.
void SoundLibraryActions::confirmAndRemoveLibrary(const std::string& name, const fs::path& path)
{
    shell::Question question;
    question.key = "synthRemoveLibrary";
    question.kind = shell::MessageKind::warning;
    question.title = "Hiq bibliotekën?";
    question.text = "\"{n}\" hiqet nga VexSynth. Seti dhe skedari nga e more nuk preken.";
    question.params = {{"n", name}};
    question.choices = {{"cancel", "Anulo"}, {"synthRemoveOk", "Hiq"}};
    question.defaultChoice = "synthRemoveOk";
    if (!shell::confirm(m_context.interaction, question, "synthRemoveOk") || !alive())
        return;
    m_links.runBusy(synth_model::StatusText{"Duke hequr..."}, [this, name, path](BusyFinish finish) {
        // Compared after normalising, so each entry that spells this path differently, for example
        // with a "." step, goes too.
        removeFromList(m_context.settings, "soundFonts",
                       [&](const std::string& entry) { return samePath(entry, path); });
        // The error code quiets the existence test alone. fs::remove is the throwing form, so a
        // file that cannot be deleted ends the work before the settings are saved.
        std::error_code error;
        // Only the library's own copy goes; the file the user added it from stays where it is.
        if (samePath(path.parent_path(), synth_model::synthLibraryFolder()) && fs::exists(path, error))
            fs::remove(path);
        saveOrThrow(m_context);
        reloadSoundLibrary(whileAlive([this, finish, name] {
            if (m_browser.libraryFilter() == name)
                m_browser.showLibrary(std::nullopt);
            finish(synth_model::StatusText{"Biblioteka \"{n}\" u hoq.", {{"n", name}}}, nullptr);
        }));
    });
}

// Renames the file and carries the new name into the places that refer to it: the list of added
// libraries and the sound references in the settings.
void SoundLibraryActions::renameLibrary(const std::string& name)
{
    const auto path = findLibraryFile(name);
    if (!path || isLibraryReadOnly(name)) {
        showStatus({fixedLibraryText});
        return;
    }
    if (!m_services.askText)
        return;
    // The dialog starts from the name without its extension: "Piano.sf2" is offered as "Piano".
    const auto answer = m_services.askText(tr("Riemërto bibliotekën"), fs::path(name).stem().string());
    if (!answer || answer->empty() || !alive())
        return;
    // The answer is turned into a file name before it is compared, so an answer that leads back to
    // the old name ends here without touching the disk.
    const std::string newName = synth_model::soundFontFileName(*answer);
    if (newName == name)
        return;
    const fs::path newPath = path->parent_path() / newName;
    std::error_code error;
    // Needed because a rename can silently replace an existing file.
    if (fs::exists(newPath, error)) {
        showStatus({"Ka një bibliotekë tjetër me këtë emër."});
        return;
    }
    m_links.runBusy(
        synth_model::StatusText{"Duke riemërtuar..."}, [this, name, newName, path = *path, newPath](BusyFinish finish) {
            // The file goes first: this form throws on failure, and then neither the list nor the
            // sound references have been changed.
            fs::rename(path, newPath);
            Json fonts = m_context.settings.get("soundFonts");
            // Works on a copy of the list that is stored back below. A library that was not added
            // through this list has no entry, and then the list goes back unchanged.
            if (fonts.is_array())
                for (Json& entry : fonts)
                    if (entry.is_string() && samePath(entry.get<std::string>(), path)) {
                        entry = newPath.string();
                        break;
                    }
            m_context.settings.set("soundFonts", std::move(fonts));
            // The synth's own content follows the new name; left on the old one its sounds would fall silent.
            synth_model::rewriteSettingsSoundRefs(m_context.settings, synth_model::libraryRenameMapping(name, newName));
            // Saved once after both changes, so the new path and the rewritten references reach
            // the file together.
            saveOrThrow(m_context);
            reloadSoundLibrary(whileAlive([this, finish, newName] {
                m_browser.showLibrary(newName);
                finish(synth_model::StatusText{"Biblioteka u riemërtua \"{n}\".", {{"n", newName}}}, nullptr);
            }));
        });
}

// Takes the root out of the settings and reloads the library from what is left. "/disk/Strings/"
// and "/disk/Strings" count as the same root.
void SoundLibraryActions::disconnectStreamRoot(const std::string& root)
{
    m_links.change([&] {
        removeFromList(m_context.settings, "streamPaths",
                       [&](const std::string& entry) { return samePath(entry, root); });
        m_links.showStatus(
            {"\"{p}\" u shkëput. Tingujt që janë te pjesët mbeten deri në rindezjen e programit.", {{"p", root}}});
    });
    m_context.settings.save();
    reloadSoundLibrary();
}

// Adds a file without the busy overlay; openSampler hands this to its dialog. The sound list has
// already been invalidated when the step runs, so change is given no work of its own.
void SoundLibraryActions::addLibrarySoundFont(const fs::path& path)
{
    addLibraryFile(path.string(),
                   whileAlive([this](const std::optional<synth_engine::SynthSound>&) { m_links.change({}); }));
}

// The returned function needs no access to this object. The sets opened on this page are copied
// now and stay as they were, while the other open sets are asked for afresh at each call.
std::function<std::vector<sampler::OpenSet>()> SoundLibraryActions::samplerOpenSets() const
{
    return [sets = m_sounds.setLibraries()] {
        std::vector<sampler::OpenSet> all;
        for (const auto& [name, index] : sets)
            all.push_back({name, index});
        for (const auto& [name, index] : synth_model::openSetResourceIndexes())
            all.push_back({name, index});
        return all;
    };
}

void SoundLibraryActions::openSampler()
{
    if (!m_services.runSamplerDialog)
        return;
    sampler::SamplerDialogInputs inputs;
    inputs.preview = m_links.previewHooks();
    inputs.libraryFolder = synth_model::synthDesignsFolder();
    inputs.openSets = samplerOpenSets();
    inputs.addLibraryFile = [this, alive = m_alive](const fs::path& path) {
        if (const auto m = alive.lock(); m && *m)
            addLibrarySoundFont(path);
    };
    // The open mark is set before the dialog runs and cleared both on a normal return and on an
    // exception; without that the page would go on believing the sampler is open.
    m_links.change([&] { m_links.samplerOpen(true); });
    std::optional<fs::path> saved;
    try {
        saved = m_services.runSamplerDialog(std::move(inputs));
    }
    catch (...) {
        m_links.samplerOpen(false);
        throw;
    }
    if (!alive())
        return;
    // Runs also when nothing was saved, because the preview has to end in either case.
    m_links.change([&] {
        m_links.samplerOpen(false);
        m_links.endPreview();
    });
    if (!saved)
        return;
    m_links.runBusy(synth_model::StatusText{"Po shtohet te biblioteka..."}, [this, path = *saved](BusyFinish finish) {
        addLibraryFile(path.string(),
                       whileAlive([this, finish, path](const std::optional<synth_engine::SynthSound>& sound) {
                           m_browser.showLibrary(path.filename().string());
                           if (sound)
                               m_links.change([&] { m_links.putOnCurrentPart(*sound); });
                           // The prefix is cut for the message: "Vex Tone - Bells" is shown as
                           // "Bells", and a name without it is shown whole. Being static, the
                           // expression is compiled once.
                           static const std::regex prefix("^Vex (Tone|Sampler) - ");
                           finish(synth_model::StatusText{"Instrumenti \"{n}\" u ruajt te biblioteka dhe u vu te {p}.",
                                                          {{"n", std::regex_replace(path.stem().string(), prefix, "")},
                                                           {"p", m_links.currentPartLabel()}}},
                                  nullptr);
                       }));
    });
}

// The folder is created first so there is something to open before any library was added. A
// failure to create it is ignored and the folder is still passed on.
void SoundLibraryActions::openLibraryFolder()
{
    const fs::path folder = synth_model::synthLibraryFolder();
    std::error_code error;
    fs::create_directories(folder, error);
    if (m_services.openFolder)
        m_services.openFolder(folder);
}

// Loads the new file together with the known ones: the loader gets the complete list of added
// files, designed files and this path. `done` receives the first sound of the new library, or
// nothing when none is found; it runs even if the page is gone, so callers wrap their step in
// whileAlive.
void SoundLibraryActions::addLibraryFile(const std::string& path,
                                         std::function<void(std::optional<synth_engine::SynthSound>)> done)
{
    std::vector<std::string> paths;
    const Json added = m_context.settings.get("soundFonts");
    if (added.is_array()) {
        for (const Json& entry : added) {
            // Repeated entries are dropped by exact text, and the first occurrence keeps its
            // place.
            if (entry.is_string() && std::find(paths.begin(), paths.end(), entry.get<std::string>()) == paths.end()) {
                paths.push_back(entry.get<std::string>());
            }
        }
    }
    const fs::path designs = synth_model::synthDesignsFolder();
    if (designs != synth_model::synthLibraryFolder()) {
        std::vector<std::string> designed;
        std::error_code error;
        // A missing or unreadable folder sets the error and the loop does not start; an error
        // while stepping ends it with the files found so far.
        for (fs::directory_iterator it(designs, error), end; !error && it != end; it.increment(error)) {
            if (endsWithSf2(it->path().filename().string())) {
                designed.push_back(it->path().string());
            }
        }
        // A directory lists its files in no fixed order, so sorting gives the same load order each
        // time.
        std::sort(designed.begin(), designed.end());
        paths.insert(paths.end(), designed.begin(), designed.end());
    }
    paths.push_back(path);
    synth_model::loadSynthLibrary(
        m_context.tasks, std::move(paths), [this, alive = m_alive, name = lastComponent(path), done = std::move(done)] {
            std::optional<synth_engine::SynthSound> first;
            if (const auto m = alive.lock(); m && *m) {
                // Has to come before sounds() is read, otherwise the search below would go through
                // the list from before the load.
                m_links.change([&] { m_sounds.invalidate(); });
                const auto& list = m_sounds.sounds();
                const auto it = std::find_if(list.begin(), list.end(),
                                             [&name](const synth_engine::SynthSound& s) { return s.library == name; });
                if (it != list.end()) {
                    // Copied out because the list belongs to m_sounds and can be rebuilt later.
                    first = *it;
                }
            }
            if (done) {
                done(first);
            }
        });
}

// Loads the library again from the settings, so callers change and save them first. `done` may be
// empty, and when given it is called even if the page is gone.
void SoundLibraryActions::reloadSoundLibrary(std::function<void()> done)
{
    synth_model::reloadSynthLibrary(
        m_context.tasks, m_context.settings, [this, alive = m_alive, done = std::move(done)] {
            const auto m = alive.lock();
            if (m && *m) {
                // A hosted copy of the synth plug-in reads the library when it loads: it is loaded again.
                if (devices::vstSlotName(0) == std::string(devices::brovaneSynthPluginClass)) {
                    // A supplied service takes precedence over the real loader. In test mode
                    // without a service no plug-in is loaded. The result is ignored in both cases,
                    // so a plug-in that fails to load does not hold up the reload.
                    if (m_services.loadSynthPlugin)
                        m_services.loadSynthPlugin([](std::optional<std::string>) {});
                    else if (!shell::testModeEnabled())
                        devices::loadSynthPlugin(m_context.uiThread, devices::midiOutputs(), m_context.settings,
                                                 [](std::optional<std::string>) {});
                }
                m_links.change([&] { m_sounds.invalidate(); });
            }
            if (done) {
                done();
            }
        });
}

// Gives a drive root, a folder the user picked, or nothing on cancel. The marker pickFolderAnswer
// stands for "choose a folder" and is replaced by the picker's result before returning.
std::optional<std::string> SoundLibraryActions::pickStreamLocation()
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
        // Without a removable drive the question still appears with another text, because a folder
        // can be picked all the same.
        question.text = drives.empty() ? Dialog::noDriveNote : Dialog::text;
        for (const std::string& root : drives) {
            // Each drive's choice key is computed from its root; the loop after the answer
            // computes the keys again to find which root was chosen.
            question.choices.push_back({Dialog::driveKey(root), root});
        }
        question.choices.push_back({Dialog::pickKey, Dialog::pickText});
        question.choices.push_back({"synthStreamCancel", Dialog::cancelText});
        question.escapeChoice = "synthStreamCancel";
        // The cancel key matches neither the folder choice nor a drive, so the answer stays empty.
        const auto key = m_context.interaction.ask(question);
        if (key == Dialog::pickKey) {
            answer.emplace(synth_model::pickFolderAnswer);
        }
        for (const std::string& root : drives) {
            if (key == Dialog::driveKey(root)) {
                answer = root;
            }
        }
    }
    // An empty answer does not equal the marker, so a cancel passes through to the return below.
    if (answer == synth_model::pickFolderAnswer) {
        return m_context.fileDialogs.pickFolder(tr(Dialog::folderPickerTitle));
    }
    return answer;
}

void SoundLibraryActions::linkDiskLibraries(const std::optional<std::string>& given)
{
    // A path given by the caller skips the question; the picker opens only without one.
    const std::optional<std::string> path = given ? given : pickStreamLocation();
    if (!path || !alive()) {
        return;
    }
    m_links.runBusy(synth_model::StatusText{"Po lidhet leximi direkt nga disku..."}, [this, path](BusyFinish finish) {
        synth_model::StreamActions actions{
            m_context.settings, m_context.tasks,
            [this](const std::string& archive) { return m_links.openStreamedArchive(archive); },
            [this](const std::string& library) { m_browser.setLibraryFilter(library); }};
        // The guard covers just the sound list here: finish is called even when the page is gone,
        // so the busy state does not stay open.
        synth_model::connectStreamPath(actions, *path,
                                       [this, alive = m_alive, finish](const synth_model::StatusText& message) {
                                           if (const auto m = alive.lock(); m && *m) {
                                               m_links.change([&] { m_sounds.invalidate(); });
                                           }
                                           finish(message, nullptr);
                                       });
    });
}

} // namespace brovane::synth_screen
