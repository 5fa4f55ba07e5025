// The library panel's actions on the window: libraries added, built from Korg sets, imported from KMP folders,
// renamed and removed, Korg sets opened and closed as sound sources, streaming roots disconnected.
#include "app/merge/resource_index.h"
#include "app/sampler/import/instrument_import.h"
#include "app/shell/text_helpers.h"
#include "app/synth_engine/synth_zone.h"
#include "app/synth_model/kmp_library.h"
#include "app/synth_model/library_banks.h"
#include "app/synth_model/set_sound_fonts.h"
#include "app/synth_model/set_synth_sounds.h"
#include "app/synth_model/sound_font_bank.h"
#include "app/synth_model/sound_font_file_name.h"
#include "app/synth_model/sound_refs.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_model/synth_set_body.h"
#include "app/synth_screen/synth_screen_state.h"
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

namespace {

// The Korg multisample folder import's summary (its English row splits the same way).
constexpr const char* kKorgImportSummary =
    "U importuan {n} multisamples Korg te biblioteka \"{l}\" ({x} KMP bosh u lanë jashtë). I gjen edhe te Tone "
    "Generator dhe Sampler si burim Sample.";

constexpr const char* fixedLibraryText = "Kjo bibliotekë është e programit ose e setit të hapur dhe s'ndryshohet.";
// Lower case and without the dot, because addSoundLibrary() compares them with the lowered
// extension after cutting its first character.
constexpr std::array<const char*, 7> libraryExtensions = {"sf2",       "sfz",         "dls", "dspreset",
                                                          "dslibrary", "multisample", "nki"};

// The path without "." and ".." steps and without a separator at its end.
fs::path normalised(const fs::path& path)
{
    fs::path normal = path.lexically_normal();
    // A trailing separator leaves an empty last component: "/music/fonts/" becomes "/music/fonts".
    // The root has no relative path and stays "/".
    if (normal.filename().empty() && normal.has_relative_path())
        normal = normal.parent_path();
    return normal;
}

// The folder's own name, also when the path ends in a separator.
std::string lastComponent(const std::string& folder)
{
    // "/sets/DEMO.SET/" gives "DEMO.SET"; without the normalising, filename() would be empty
    // there.
    return normalised(folder).filename().string();
}

// Compares the written paths only and never asks the disk, so it also works for files that are
// gone, while two links to one file count as different.
bool samePath(const fs::path& a, const fs::path& b)
{
    return normalised(a) == normalised(b);
}

// `step` with the same arguments, run only while the window that asked for it is there.
template <class Step> auto whileAlive(const std::shared_ptr<bool>& mounted, Step step)
{
    // The weak pointer keeps a waiting step from prolonging the flag's life. An expired flag and a
    // flag set to false both mean that the window is gone, and the step is then dropped silently.
    // The wrapper is not mutable, so `step` must be callable as const.
    return [alive = std::weak_ptr<bool>(mounted), step = std::move(step)](auto&&... args) {
        if (const auto m = alive.lock(); m && *m)
            step(std::forward<decltype(args)>(args)...);
    };
}

// A settings file that could not be written ends the action with the busy overlay's error line.
void saveOrThrow(shell::PageContext& context)
{
    if (!context.settings.save())
        throw std::runtime_error(
            context.translate("cilësimet nuk u ruajtën në {p}", {{"p", context.settings.file().string()}}));
}

// The settings' list under `key` without the entries `drop` picks.
template <class Drop> void removeFromList(shell::AppSettings& settings, const char* key, Drop drop)
{
    // The list is rebuilt and set as a whole. Entries that are not strings are kept, since `drop`
    // can only judge text.
    Json kept = Json::array();
    for (const Json& entry : settings.get(key))
        if (!(entry.is_string() && drop(entry.get<std::string>())))
            kept.push_back(entry);
    settings.set(key, std::move(kept));
}

} // namespace

std::uint64_t librariesRamBytes()
{
    // Only banks whose sample data has no file mapping are counted, at two bytes a sample:
    // 1,000,000 samples add 2,000,000 bytes. Sources of another type than SoundFontBank are passed
    // over.
    std::uint64_t bytes = 0;
    for (const auto& source : synth_model::loadedLibraryBanks())
        if (const auto* bank = dynamic_cast<const synth_model::SoundFontBank*>(source.get());
            bank && !bank->sampleData().mapping())
            bytes += bank->sampleData().size() * sizeof(std::int16_t);
    return bytes;
}

// Without a library the whole list is counted; an unknown name simply gives 0.
int SynthScreenState::librarySoundCount(const std::optional<std::string>& library)
{
    const auto& list = soundList();
    if (!library)
        return static_cast<int>(list.size());
    return static_cast<int>(std::count_if(list.begin(), list.end(),
                                          [&](const synth_engine::SynthSound& s) { return s.library == *library; }));
}

std::vector<std::string> SynthScreenState::libraryNames()
{
    std::vector<std::string> names;
    std::set<std::string> seen;
    // The names keep the order in which the sound list first mentions them: sounds from A, B, A
    // give A, B. The set is there only to spot repeats.
    for (const synth_engine::SynthSound& sound : soundList())
        if (seen.insert(sound.library).second)
            names.push_back(sound.library);
    return names;
}

bool SynthScreenState::hasSetLibrary(const std::string& name) const
{
    return std::any_of(setLibraries.begin(), setLibraries.end(), [&](const auto& set) { return set.first == name; });
}

// Covers both places a set can come from: the ones opened in this window and the ones in the
// program's shared list. hasSetLibrary() knows only the first.
bool SynthScreenState::isSetLibrary(const std::string& name) const
{
    const auto open = synth_model::openSetResourceIndexes();
    return hasSetLibrary(name) ||
           std::any_of(open.begin(), open.end(), [&](const auto& set) { return set.first == name; });
}

std::optional<fs::path> SynthScreenState::findLibraryFile(const std::string& name) const
{
    return synth_model::findLibraryFile({context_.settings, setLibraries}, name);
}

bool SynthScreenState::isLibraryReadOnly(const std::string& name) const
{
    // Decided by name before any file is looked up.
    if (name == synth_model::defaultLibraryName || hasSetLibrary(name))
        return true;
    // An added file deleted outside the program has nothing left to rename or remove.
    const auto file = findLibraryFile(name);
    // With the error code, a file that cannot be examined counts as not regular, and so as
    // read-only, instead of throwing.
    std::error_code error;
    return !file || !fs::is_regular_file(*file, error);
}

// Checks the picked file and settles its name in the library folder on the calling side, then
// leaves the copying or conversion to the worker. What the worker returns is a second function
// that reloads the library and shows the new entry, so the browser is not touched from the
// worker's own code.
void SynthScreenState::addSoundLibrary(bool kontaktOnly)
{
    const auto picked = context_.fileDialogs.pickFile(
        tr(kontaktOnly ? "Zgjidh instrumentin Kontakt (.nki)" : "Shto bibliotekë tingujsh"));
    // The window can go while the dialog is open, so mounted() is asked before any member is used
    // again. The same test follows the other dialogs and questions in these actions.
    if (!picked || !mounted())
        return;
    const fs::path file(*picked);
    // Lowered so that "PIANO.SF2" is accepted like "piano.sf2".
    std::string extension = shell::lowerAscii(file.extension().string());
    if (kontaktOnly && extension != ".nki") {
        setStateAndNotify([&] {
            m_play.showStatus({"Zgjidh një skedar .nki. Lëre brenda dosjes së librarisë, me dosjen Samples pranë."});
        });
        return;
    }
    // The empty test must come first: substr(1) on an empty string throws.
    if (extension.empty() ||
        std::find(libraryExtensions.begin(), libraryExtensions.end(), extension.substr(1)) == libraryExtensions.end()) {
        std::string accepted;
        for (const char* e : libraryExtensions)
            accepted += (accepted.empty() ? "." : ", .") + std::string(e);
        setStateAndNotify([&] { m_play.showStatus({"Pranohen biblioteka: {e}.", {{"e", accepted}}}); });
        return;
    }
    const std::int64_t rate = context_.settings.getInt("sampleRate");
    // Two target rates exist: 44100 stays, and other settings, such as 96000, give 48000.
    const int targetRate = rate == 44100 ? 44100 : 48000;
    // A library file of the instrument's name (a second "Piano.sfz") is the user's too: replaced only when they say so.
    const fs::path folder = synth_model::synthLibraryFolder();
    const fs::path target = sampler::libraryImportTarget(folder, file);
    std::error_code same;
    std::string fileName = target.filename().string();
    // A picked file that already is the target needs no question. When the target does not exist
    // yet, the comparison is false and no exception is thrown, so the target still goes through
    // confirmLibraryTarget().
    if (!fs::equivalent(file, target, same)) {
        const std::optional<fs::path> chosen = synth_model::confirmLibraryTarget(context_.interaction, target);
        if (!chosen || !mounted())
            return;
        // Only the name is taken from the answer, as the import gets the folder separately.
        fileName = chosen->filename().string();
    }
    // The copy or conversion runs on the worker with its share done on the overlay; Cancel stops it between two
    // pieces of the file, and whatever was written of it is removed, so the library folder stays as it was.
    runWithBusyOverlay(
        synth_model::StatusText{"Duke shtuar bibliotekën..."},
        BusyWork([this, file, folder, fileName, targetRate](const BusyJob& job) -> BusyApply {
            // The overlay counts whole steps, so the share is spread over 1000: 0.256 is reported
            // as 256 of 1000. The clamp keeps a share outside 0..1 from leaving that range.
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
                // Translates the importer's own cancel signal into the one that the busy job uses;
                // other exceptions pass through unchanged.
                throw BusyCancelled{};
            }
            // The report is captured by value because this function runs after the worker's locals
            // are gone.
            return [this, report](const BusyFinish& finish) {
                // Read from the path the import reports and not from `fileName`, so the browser
                // looks for the file that was written.
                const std::string name = fs::path(report.outputPath).filename().string();
                // finish is called only inside the reload's callback, so the success message waits
                // until the new library can be shown.
                reloadSoundLibrary(whileAlive(m_mounted, [this, finish, name, report] {
                    m_browser.showLibrary(name);
                    synth_model::StatusText text{"Biblioteka \"{n}\" u shtua te VexSynth.", {{"n", name}}};
                    for (synth_model::StatusText& sentence : report.summaryTexts())
                        text.then.push_back(std::move(sentence));
                    finish(text, nullptr);
                }));
            };
        }),
        true);
}

void SynthScreenState::buildLibraryFromSets()
{
    // A copy of the window's list, joined with the program's open sets, so that the worker does
    // not read a member that the window may change meanwhile.
    std::vector<synth_model::LabelledIndex> sources = setLibraries;
    for (auto& open : synth_model::openSetResourceIndexes())
        sources.push_back(std::move(open));
    if (sources.empty()) {
        setStateAndNotify([&] { m_play.showStatus({"Hap fillimisht një set me Sounds USER."}); });
        return;
    }
    // The indexes are immutable and shared: the worker reads the sets' samples while the synth plays the same
    // ones. Each set is a step; Cancel stops at the next sound, the files already built staying in the library.
    runWithBusyOverlay(
        synth_model::StatusText{"Po ndërtohet biblioteka nga seti..."},
        BusyWork([this, sources](const BusyJob& job) -> BusyApply {
            int presets = 0;
            int skipped = 0;
            std::optional<std::string> last;
            const int total = static_cast<int>(sources.size());
            for (int i = 0; i < total; ++i) {
                // Asked before each set, so a cancel that arrives between two sets does not start
                // the next one.
                job.stopIfCancelled();
                const auto& [label, index] = sources[static_cast<std::size_t>(i)];
                // The step is reported before the work: the first of three sets shows as 0 of 3,
                // with its label.
                job.step(i, total, label);
                const std::string fileName = synth_model::soundFontFileName(label);
                // Cancel also stops inside a large set, between its sounds; its file is then not written.
                const auto built = synth_model::buildSoundFontFromSet(index, fileName, std::nullopt,
                                                                      [&job] { job.stopIfCancelled(); });
                // Both counts add up over all the sets; the final message gives one total for
                // each.
                presets += built.presetCount;
                skipped += built.skippedCount;
                // A set that yielded no presets is not remembered, so the browser ends on the last
                // set that gave some. If none did, `last` stays empty and the browser keeps its
                // view.
                if (built.presetCount > 0)
                    last = fileName;
            }
            return [this, last, presets, skipped](const BusyFinish& finish) {
                reloadSoundLibrary(whileAlive(m_mounted, [this, finish, last, presets, skipped] {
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

void SynthScreenState::importKorgKmpFolder()
{
    const auto folder =
        context_.fileDialogs.pickFolder(tr("Zgjidh dosjen e setit Korg (M3, Kronos, Triton) me skedarët KMP dhe KSF"));
    if (!folder || !mounted())
        return;
    // A folder "/sets/Strings" gives "Strings (Korg KMP)". The label names the library in the
    // message and, through soundFontFileName(), the file.
    const std::string label = lastComponent(*folder) + " (Korg KMP)";
    // The library is built and written on the worker: the bank can be many megabytes.
    runWithBusyOverlay(
        synth_model::StatusText{"Po lexohen multisamples Korg (KMP + KSF)..."},
        BusyWork([this, folder = *folder, label](const BusyJob&) -> BusyApply {
            const synth_model::KmpLibrary library = synth_model::buildKmpLibrary(folder, label);
            // Returns before any folder or file is made, so a folder without readable multisamples
            // leaves no empty library behind.
            if (library.used == 0) {
                return [this](const BusyFinish& finish) {
                    finish(synth_model::StatusText{"Në këtë dosje s'u gjet asnjë multisample KMP me KSF që lexohet."},
                           nullptr);
                };
            }
            // The folder is created before the write, as it may not exist yet. Neither call takes
            // an error code here, so a failure to create it leaves the worker as an exception.
            const fs::path designs = synth_model::synthDesignsFolder();
            const fs::path path = designs / synth_model::soundFontFileName(label);
            fs::create_directories(designs);
            platform::writeFileSafely(path, library.bytes);
            // The KSF files left out, each by its name with the reason.
            std::vector<synth_model::StatusText> refused;
            for (const auto& [file, why] : library.refused) {
                // The kind of refusal chooses between two sentences. Both get the same parameters,
                // with the refused value under "r" and "k" alike and the shortest playable length
                // under "m".
                const bool rate = why.kind == formats::SampleRefusal::Kind::rate;
                refused.push_back({rate ? formats::sampleRateNotTakenText : formats::shortSampleNotTakenText,
                                   {{"n", platform::escapedName(file)},
                                    {"r", std::to_string(why.value)},
                                    {"k", std::to_string(why.value)},
                                    {"m", std::to_string(formats::minPlayableFrames)}}});
            }
            return [this, label, path, used = library.used, skipped = library.skipped,
                    refused = std::move(refused)](const BusyFinish& finish) {
                // The callback's sound is ignored: an import only shows the library and puts
                // nothing on a part.
                addLibraryFile(path.string(),
                               whileAlive(m_mounted, [this, finish, label, path, used, skipped,
                                                      refused](const std::optional<synth_engine::SynthSound>&) {
                                   m_browser.showLibrary(path.filename().string());
                                   synth_model::StatusText status{
                                       kKorgImportSummary,
                                       {{"n", std::to_string(used)}, {"l", label}, {"x", std::to_string(skipped)}}};
                                   // The refused files follow the summary as further sentences,
                                   // one for each file.
                                   status.then = refused;
                                   finish(status, nullptr);
                               }));
            };
        }),
        false);
}

// Opens a set for playing where it lies: the folder is read into an index, and the index joins
// setLibraries. No file is written, and closeSetLibrary() undoes it.
void SynthScreenState::openSetAsSoundSource()
{
    const auto folder = context_.fileDialogs.pickFolder(tr("Zgjidh setin (.SET ose .KST) me PCG dhe KMP"));
    if (!folder || !mounted())
        return;
    runWithBusyOverlay(
        synth_model::StatusText{"Po lexohen Sounds, multisamples dhe samples e setit..."},
        [this, folder = *folder](BusyFinish finish) {
            // The overlay's function only starts the task and returns. `finish` is carried into
            // the result callback, where each way out calls it once; a new early return there must
            // do so too, or the overlay gets no end.
            shell::runTask<merge::ResourceIndexPtr>(
                context_.tasks,
                [folder](const shell::ProgressReport&) { return merge::readResourceIndexOfFolder(folder); }, {},
                [this, finish, folder](shell::TaskResult<merge::ResourceIndexPtr> result) {
                    if (result.failed()) {
                        finish(std::nullopt, result.error());
                        return;
                    }
                    const merge::ResourceIndexPtr index = result.get();
                    // A reader that returns no index is treated like a set without sounds, and
                    // nothing is added in either case.
                    if (!index || index->sounds.empty()) {
                        finish(synth_model::StatusText{"Ky set s'ka Sounds USER (PCG)."}, nullptr);
                        return;
                    }
                    const std::string last = lastComponent(folder);
                    std::string name = last;
                    // Names must differ because closeSetLibrary() erases by name. Opening DEMO.SET
                    // three times gives "DEMO.SET", "DEMO.SET 2" and "DEMO.SET 3".
                    for (int n = 2; hasSetLibrary(name); ++n)
                        name = last + " " + std::to_string(n);
                    // Drum kits sit in the same list as the other sounds, so they are counted here
                    // and subtracted below: 200 entries with 8 kits read as 192 Sounds and 8 Drum
                    // Kits.
                    const auto kits = std::count_if(index->sounds.begin(), index->sounds.end(),
                                                    [](const formats::SoundEntry& s) { return s.isDrumKit(); });
                    // A set can lack the multisample file altogether; that counts as 0.
                    const std::size_t multisamples = index->kmpFile ? index->kmpFile->multisamples.size() : 0;
                    setLibraries.emplace_back(name, index);
                    // Dropped after the set was added, so that the next soundList() includes it,
                    // and before the browser is sent there.
                    invalidateSoundList();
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

void SynthScreenState::closeSetLibrary(const std::string& name)
{
    // Notes end first, since those sounding now may be using samples of the set about to go.
    m_play.allNotesOff();
    setStateAndNotify([&] {
        std::erase_if(setLibraries, [&](const auto& set) { return set.first == name; });
        // Parts that play a sound of this set are emptied, so none keeps a sound whose library is
        // no longer listed. Parts with sounds from elsewhere stay as they are.
        for (int part = 0; part < partCount; ++part)
            if (const auto sound = partSound(part); sound && sound->library == name)
                m_partActions.setPartSound(part, nullptr);
        // The browser would otherwise go on filtering by a library that has no sounds left. A
        // filter on another library is kept.
        if (m_browser.libraryFilter() == name)
            m_browser.showLibrary(std::nullopt);
        invalidateSoundList();
        m_play.showStatus({"Seti \"{n}\" u mbyll te VexSynth. Skedarët s'preken.", {{"n", name}}});
    });
}

// The read-only test covers the default library, opened sets and files that are gone, so only a
// file present on disk reaches the question.
void SynthScreenState::removeLibrary(const std::string& name)
{
    const auto path = findLibraryFile(name);
    if (!path || isLibraryReadOnly(name)) {
        setStateAndNotify([&] { m_play.showStatus({fixedLibraryText}); });
        return;
    }
    confirmAndRemoveLibrary(name, *path);
}

bool SynthScreenState::brokenLibraryRemovable(const std::string& path)
{
    const fs::path file(path);
    // The path must be written exactly as in the load errors. A bare name such as "Piano.sf2" has
    // no parent path and is refused, as are the default library's name and the library folder
    // itself.
    return synth_model::libraryLoadErrors().contains(path) && file.has_parent_path() &&
           file.filename() != synth_model::defaultLibraryName && !samePath(file, synth_model::synthLibraryFolder());
}

void SynthScreenState::removeBrokenLibrary(const std::string& path)
{
    // Tested again here, so a call with a path that is not a failed library does nothing.
    if (!brokenLibraryRemovable(path))
        return;
    confirmAndRemoveLibrary(fs::path(path).filename().string(), path);
}

// Common to healthy and broken libraries. It works from the path it is given, and `name` serves
// the texts and the browser's filter.
void SynthScreenState::confirmAndRemoveLibrary(const std::string& name, const fs::path& path)
{
    shell::Question question;
    question.key = "synthRemoveLibrary";
    question.kind = shell::MessageKind::warning;
    question.title = "Hiq bibliotekën?";
    question.text = "\"{n}\" hiqet nga VexSynth. Seti dhe skedari nga e more nuk preken.";
    question.params = {{"n", name}};
    question.choices = {{"cancel", "Anulo"}, {"synthRemoveOk", "Hiq"}};
    question.defaultChoice = "synthRemoveOk";
    // Only the explicit removal choice goes on; another answer leaves the settings and the file as
    // they were.
    if (!shell::confirm(context_.interaction, question, "synthRemoveOk") || !mounted())
        return;
    runWithBusyOverlay(synth_model::StatusText{"Duke hequr..."}, [this, name, path](BusyFinish finish) {
        // Matched by normalised path, so an entry written with ".." steps or a trailing separator
        // is found as well, and repeated entries all go.
        removeFromList(context_.settings, "soundFonts",
                       [&](const std::string& entry) { return samePath(entry, path); });
        std::error_code error;
        // Only the library's own copy goes; the file the user added it from stays where it is.
        if (samePath(path.parent_path(), synth_model::synthLibraryFolder()) && fs::exists(path, error))
            fs::remove(path);
        // Comes before the reload, so a settings file that cannot be written ends the action here,
        // with the error shown instead of the success message.
        saveOrThrow(context_);
        reloadSoundLibrary(whileAlive(m_mounted, [this, finish, name] {
            if (m_browser.libraryFilter() == name)
                m_browser.showLibrary(std::nullopt);
            finish(synth_model::StatusText{"Biblioteka \"{n}\" u hoq.", {{"n", name}}}, nullptr);
        }));
    });
}

void SynthScreenState::renameLibrary(const std::string& name)
{
    const auto path = findLibraryFile(name);
    if (!path || isLibraryReadOnly(name)) {
        setStateAndNotify([&] { m_play.showStatus({fixedLibraryText}); });
        return;
    }
    if (!m_services.askText)
        return;
    // The name is offered without its extension, "Piano" for "Piano.sf2"; soundFontFileName()
    // makes a file name of the answer again.
    const auto answer = m_services.askText(tr("Riemërto bibliotekën"), fs::path(name).stem().string());
    if (!answer || answer->empty() || !mounted())
        return;
    const std::string newName = synth_model::soundFontFileName(*answer);
    // An unchanged name ends here; the test below would otherwise find the library's own file and
    // report it as another library.
    if (newName == name)
        return;
    // The file stays in its folder, also when that is not the library folder.
    const fs::path newPath = path->parent_path() / newName;
    std::error_code error;
    if (fs::exists(newPath, error)) {
        setStateAndNotify([&] { m_play.showStatus({"Ka një bibliotekë tjetër me këtë emër."}); });
        return;
    }
    runWithBusyOverlay(
        synth_model::StatusText{"Duke riemërtuar..."}, [this, name, newName, path = *path, newPath](BusyFinish finish) {
            // The file moves first: if the rename throws, the settings have not been touched and
            // still name the existing file.
            fs::rename(path, newPath);
            Json fonts = context_.settings.get("soundFonts");
            if (fonts.is_array())
                for (Json& entry : fonts)
                    if (entry.is_string() && samePath(entry.get<std::string>(), path)) {
                        // Only the first matching entry is rewritten. A library that is not listed
                        // by path leaves the list as it was.
                        entry = newPath.string();
                        break;
                    }
            context_.settings.set("soundFonts", std::move(fonts));
            // The synth's own content follows the new name; left on the old one its sounds would fall silent.
            synth_model::rewriteSettingsSoundRefs(context_.settings, synth_model::libraryRenameMapping(name, newName));
            // One save covers both the new path and the rewritten sound references, before the
            // reload reads them.
            saveOrThrow(context_);
            reloadSoundLibrary(whileAlive(m_mounted, [this, finish, newName] {
                m_browser.showLibrary(newName);
                finish(synth_model::StatusText{"Biblioteka u riemërtua \"{n}\".", {{"n", newName}}}, nullptr);
            }));
        });
}

void SynthScreenState::disconnectStreamRoot(const std::string& root)
{
    setStateAndNotify([&] {
        // Only the entry in the settings goes; nothing under the root is deleted.
        removeFromList(context_.settings, "streamPaths",
                       [&](const std::string& entry) { return samePath(entry, root); });
        m_play.showStatus(
            {"\"{p}\" u shkëput. Tingujt që janë te pjesët mbeten deri në rindezjen e programit.", {{"p", root}}});
    });
    context_.settings.save();
    reloadSoundLibrary();
}

void SynthScreenState::addLibrarySoundFont(const fs::path& path)
{
    addLibraryFile(path.string(), whileAlive(m_mounted, [this](const std::optional<synth_engine::SynthSound>&) {
                       // The empty change makes the window redraw with the added library; there is
                       // nothing else to alter.
                       setStateAndNotify({});
                   }));
}

std::function<std::vector<sampler::OpenSet>()> SynthScreenState::samplerOpenSets() const
{
    // The window's sets are copied when the function is made, while the program's open sets are
    // asked for at each call. Sets opened there later therefore show up, but later changes of
    // setLibraries do not. `this` is not captured, so the function does not depend on the window's
    // life.
    return [sets = setLibraries] {
        std::vector<sampler::OpenSet> all;
        for (const auto& [name, index] : sets)
            all.push_back({name, index});
        for (const auto& [name, index] : synth_model::openSetResourceIndexes())
            all.push_back({name, index});
        return all;
    };
}

void SynthScreenState::openSampler()
{
    if (!m_services.runSamplerDialog)
        return;
    sampler::SamplerDialogInputs inputs;
    inputs.preview = m_tonePreview.makeHooks();
    inputs.libraryFolder = synth_model::synthDesignsFolder();
    inputs.openSets = samplerOpenSets();
    // The sampler may call this at a moment of its own choosing, so the window is checked at the
    // call and not when the hook is made.
    inputs.addLibraryFile = [this, alive = std::weak_ptr<bool>(m_mounted)](const fs::path& path) {
        if (const auto m = alive.lock(); m && *m)
            addLibrarySoundFont(path);
    };
    // Set before the dialog starts and cleared on both ways out, after an exception and after a
    // normal return, so the flag does not outlast the dialog while the window is there.
    setStateAndNotify([&] { m_partActions.setToneGeneratorOpen(true); });
    std::optional<fs::path> saved;
    try {
        saved = m_services.runSamplerDialog(std::move(inputs));
    }
    catch (...) {
        // Cleared before the exception travels on; the normal path below is skipped then.
        m_partActions.setToneGeneratorOpen(false);
        throw;
    }
    if (!mounted())
        return;
    setStateAndNotify([&] {
        m_partActions.setToneGeneratorOpen(false);
        // The preview is left without a sound once the dialog has closed.
        m_tonePreview.load(nullptr, std::nullopt);
    });
    // Closing the dialog without saving ends here, with the flag and the preview already reset.
    if (!saved)
        return;
    runWithBusyOverlay(
        synth_model::StatusText{"Po shtohet te biblioteka..."}, [this, path = *saved](BusyFinish finish) {
            addLibraryFile(
                path.string(),
                whileAlive(m_mounted, [this, finish, path](const std::optional<synth_engine::SynthSound>& sound) {
                    m_browser.showLibrary(path.filename().string());
                    // The file can be added without a sound coming back; the part then keeps what
                    // it has. Otherwise the part gets its own copy of the sound and is switched
                    // on. currentPart is read when the callback runs, not when the dialog opened.
                    if (sound)
                        setStateAndNotify([&] {
                            m_partActions.setPartSound(currentPart, std::make_shared<synth_engine::SynthSound>(*sound));
                            m_partActions.setPartOn(currentPart, true);
                        });
                    // Static, so the pattern is compiled once. It is anchored at the start: a file
                    // name without either prefix appears in the message unchanged.
                    static const std::regex prefix("^Vex (Tone|Sampler) - ");
                    finish(synth_model::StatusText{"Instrumenti \"{n}\" u ruajt te biblioteka dhe u vu te {p}.",
                                                   {{"n", std::regex_replace(path.stem().string(), prefix, "")},
                                                    {"p", partLabel(currentPart)}}},
                           nullptr);
                }));
        });
}

void SynthScreenState::openLibraryFolder()
{
    const fs::path folder = synth_model::synthLibraryFolder();
    std::error_code error;
    // Made first so that there is a folder to open even before the first library was added. The
    // error code keeps a failure from throwing.
    fs::create_directories(folder, error);
    if (m_services.openFolder)
        m_services.openFolder(folder);
}

} // namespace brovane::synth_screen
