#include "app/synth_model/synth_library.h"

#include "app/formats/set_folder.h"
#include "app/shell/app_modes.h"
#include "app/shell/safe_write.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"
#include "app/synth_engine/synth_zone.h"
#include "app/synth_model/library_banks.h"
#include "app/synth_model/synth_streaming.h"
#include "platform/synth_folders.h"
#include "platform/system.h"
#include "platform/temporary_folders.h"
#include "platform/text.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <span>

namespace brovane::synth_model {

namespace fs = std::filesystem;
using synth_engine::SoundSourceList;
using synth_engine::SynthSound;

namespace {

// One instance serves the whole program. Apart from importRate nothing here is synchronised, so
// worker lambdas get copies of what they need and hand results back through their completion
// handlers.
struct LibraryState {
    std::map<std::string, formats::SourceText> errors;
    bool loading = false;
    // The optional separates "no load is waiting" from "a load with no added files is waiting",
    // since an empty vector is a valid request.
    std::optional<std::vector<std::string>> pending;
    // Callbacks of the running load. Those of requests made meanwhile wait in pendingFinishing, so
    // none runs at the end of a load that did not read its files.
    std::vector<std::function<void()>> finishing;
    std::vector<std::function<void()>> pendingFinishing;
    std::function<void()> outputUpdater;
    // Read by the import on its worker while the UI thread may set it for the next one.
    std::atomic<int> importRate{48000};
    LibraryImporter importer;
    std::uint64_t prefetched = 0;
    LibraryLoadProgress progress;
    shell::Listeners<> steps;
};

LibraryState& state()
{
    // A function-local static is created at first use, so the order in which other files
    // initialise their globals does not matter.
    static LibraryState s;
    return s;
}

// Lower-cases the first argument only, so `ending` has to be given in lower case already:
// "PIANO.SF2" matches ".sf2" but nothing matches ".SF2".
bool endsWithLowerCase(std::string_view original, std::string_view ending)
{
    const std::string text = shell::lowerAscii(original);
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// Compares the end of the string, so that the bare file name and a full path to it both count.
// Letter case matters here, unlike in the ".sf2" test.
bool isDefaultLibrary(const std::string& path)
{
    const std::string_view name = defaultLibraryName;
    return path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0;
}

// The program's own library is installed and the folder listed unless a test runs without a folder of its own.
bool libraryFolderInUse()
{
    return !shell::testModeEnabled() || platform::synthLibraryFolderIsGiven();
}

// Accepts both kinds of slash on every platform; a path without one is returned whole.
std::string fileNameOf(const std::string& path)
{
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void loadFrom(shell::TaskRunner& tasks, std::vector<std::string> addedPaths);

void finishLoad(shell::TaskRunner& tasks);

// The streamed libraries are mapped and their presets read on a worker, then join the loaded ones.
void endLoad(shell::TaskRunner& tasks)
{
    // The names are gathered before the task starts and moved into it, so the worker does not read
    // the bank list while handlers may replace it.
    std::vector<std::string> loaded;
    for (const auto& bank : loadedLibraryBanks()) {
        loaded.push_back(bank->name());
    }
    shell::runTask<StreamedLink>(
        tasks,
        [paths = libraryStreamPaths(), loaded = std::move(loaded)](const shell::ProgressReport&) {
            return linkStreamedLibraries(paths, loaded);
        },
        {},
        [&tasks](shell::TaskResult<StreamedLink> result) {
            // result.get() rethrows what the worker threw. The error is filed under the library
            // folder because no single file can be named, and finishLoad follows in both cases.
            try {
                addStreamedLink(result.get());
            }
            catch (const std::exception& e) {
                recordLibraryLoadError(synthLibraryFolder().string(), libraryErrorSource(e));
            }
            finishLoad(tasks);
        });
}

void finishLoad(shell::TaskRunner& tasks)
{
    LibraryState& s = state();
    // Runs while `loading` is still true: a load requested from inside the updater is queued and
    // then picked up by the `pending` check below, instead of starting a second chain.
    if (s.outputUpdater) {
        s.outputUpdater();
    }
    s.loading = false;
    s.progress.file.clear();
    s.progress.done = s.progress.count;
    s.steps.notify();
    // Taken out of the state before the next load starts, because that load fills `finishing` with
    // its own callbacks.
    const auto served = std::exchange(s.finishing, {});
    if (s.pending) {
        auto next = std::move(*s.pending);
        s.pending.reset();
        // The waiting callbacks become those of the load about to start. synthLibraryLoading is
        // not set to false in this branch, so back-to-back loads look like one to its observers.
        s.finishing = std::exchange(s.pendingFinishing, {});
        loadFrom(tasks, std::move(next));
    }
    else {
        synthLibraryLoading().set(false);
    }
    // Runs last and over a local list, so a callback may call loadSynthLibrary, which can append
    // to s.finishing, without disturbing this loop.
    for (const auto& finished : served) {
        finished();
    }
}

// Handles one file per call and calls itself from the completion handler with the next index. With
// two files the progress goes (first, 0, 2), (second, 1, 2), ("", 2, 2) and then endLoad runs; an
// empty list goes straight to endLoad. The shared pointer keeps the path list alive between tasks.
void parseFrom(shell::TaskRunner& tasks, std::shared_ptr<const std::vector<std::string>> paths, std::size_t next)
{
    if (next == paths->size()) {
        state().progress = {{}, next, next};
        state().steps.notify();
        endLoad(tasks);
        return;
    }
    const std::string path = (*paths)[next];
    state().progress = {fileNameOf(path), next, paths->size()};
    state().steps.notify();
    shell::runTask<std::shared_ptr<const SoundFontBank>>(
        tasks, [path](const shell::ProgressReport&) { return parseLibraryFile(path); }, {},
        [&tasks, paths, next, path](shell::TaskResult<std::shared_ptr<const SoundFontBank>> result) {
            try {
                // Works on a copy and publishes it whole, so the library grows by one bank per
                // parsed file. If get() throws, the published list stays as it was.
                SoundSourceList banks = loadedLibraryBanks();
                banks.push_back(result.get());
                setLoadedLibraryBanks(std::move(banks));
            }
            catch (const std::exception& e) {
                recordLibraryLoadError(path, libraryErrorSource(e));
            }
            // Outside the try block, so a damaged file costs only its own bank and the remaining
            // files are still read.
            parseFrom(tasks, paths, next + 1);
        });
}

// What a load reads, found on the worker: the program's library installed first (a copy of many megabytes), then
// the files listed.
struct LoadPlan {
    // Carried separately from the file list, since a failed installation does not stop the other
    // files from loading.
    std::optional<formats::SourceText> installError;
    std::vector<std::string> files;
};

std::optional<formats::SourceText> installDefaultLibraryCopy(const fs::path& shipped);

// Callers must have made sure that no load is running: loadSynthLibrary checks the flag and
// finishLoad clears it first.
void loadFrom(shell::TaskRunner& tasks, std::vector<std::string> addedPaths)
{
    LibraryState& s = state();
    s.loading = true;
    s.progress = {};
    synthLibraryLoading().set(true);
    // Errors are dropped at the start, so whatever is recorded from here on belongs to this load.
    s.errors.clear();
    shell::runTask<LoadPlan>(
        tasks,
        [shipped = shippedLibraryFolder(), addedPaths = std::move(addedPaths)](const shell::ProgressReport&) {
            LoadPlan plan;
            plan.installError = installDefaultLibraryCopy(shipped);
            plan.files = libraryFilesToLoad(addedPaths);
            return plan;
        },
        {},
        [&tasks](shell::TaskResult<LoadPlan> result) {
            LoadPlan plan;
            try {
                plan = std::move(result.get());
            }
            catch (const std::exception& e) {
                // Without a plan the banks of the previous load stay in place, because they are
                // only emptied further down. endLoad still runs to link the streams and close the
                // load.
                recordLibraryLoadError(synthLibraryFolder().string(), libraryErrorSource(e));
                endLoad(tasks);
                return;
            }
            if (plan.installError) {
                recordLibraryLoadError(defaultLibraryName, *plan.installError);
            }
            // The old banks go only once the new file list is known; parseFrom then appends to an
            // empty list.
            setLoadedLibraryBanks({});
            parseFrom(tasks, std::make_shared<const std::vector<std::string>>(std::move(plan.files)), 0);
        });
}

// Returns the error instead of recording it, because a load calls this on its worker and the error
// map is filled from the completion handler. No error comes back when there was nothing to do:
// folder not in use, no shipped folder, no shipped file, or a copy of equal length.
std::optional<formats::SourceText> installDefaultLibraryCopy(const fs::path& shipped)
{
    if (!libraryFolderInUse() || shipped.empty()) {
        return std::nullopt;
    }
    const fs::path source = shipped / defaultLibraryName;
    const fs::path target = synthLibraryFolder() / defaultLibraryName;
    try {
        if (!fs::is_regular_file(source)) {
            return std::nullopt;
        }
        // The error_code overload makes a missing target an ordinary case that leads to the copy.
        // The calls on the source throw instead and end in the handler below.
        std::error_code missing;
        const auto installed = fs::file_size(target, missing);
        // Only lengths are compared, not contents: a shipped file that changed but kept its exact
        // size is not copied again.
        if (!missing && installed == fs::file_size(source)) {
            return std::nullopt;
        }
        // On a first run the library folder may not exist yet, and copy_file does not create it.
        fs::create_directories(target.parent_path());
        fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    }
    catch (const fs::filesystem_error& e) {
        shell::FailureText reason = shell::userErrorSource(e);
        return formats::SourceText{std::move(reason.source), std::move(reason.params)};
    }
    return std::nullopt;
}

} // namespace

const LibraryLoadProgress& libraryLoadProgress()
{
    return state().progress;
}

shell::Listeners<>& libraryLoadSteps()
{
    return state().steps;
}

const std::map<std::string, formats::SourceText>& libraryLoadErrors()
{
    return state().errors;
}

void recordLibraryLoadError(const std::string& path, formats::SourceText text)
{
    // Keyed by path, so a second error for the same file replaces the first.
    state().errors[path] = std::move(text);
}

// Tests the two specific error types first, as they carry their own source text; any other
// exception goes through the shell's general wording. The font's id is passed as a parameter, so
// the text can be translated before the value is filled in.
formats::SourceText libraryErrorSource(const std::exception& error)
{
    if (const auto* font = dynamic_cast<const SoundFontError*>(&error)) {
        return {font->source(), {{"id", font->id()}}};
    }
    if (const auto* mapping = dynamic_cast<const platform::FileMappingError*>(&error)) {
        return {mapping->source(), {}};
    }
    // A file that is gone or cannot be read: in the program's words, not the library's English.
    shell::FailureText reason = shell::userErrorSource(error);
    return formats::SourceText{std::move(reason.source), std::move(reason.params)};
}

void prefetchSamplePages(shell::TaskRunner& tasks, std::vector<platform::PageRange> ranges,
                         std::shared_ptr<const void> keep, std::function<void(std::uint64_t)> done)
{
    // With nothing to read, `done` runs inside this very call, before it returns. Callers must not
    // count on it coming later.
    if (ranges.empty()) {
        if (done) {
            done(0);
        }
        return;
    }
    // `keep` is captured by the work lambda and not used there: holding it is what stops the pages
    // from being unmapped during the read-ahead.
    shell::runTask<std::uint64_t>(
        tasks,
        [ranges = std::move(ranges), keep = std::move(keep)](const shell::ProgressReport&) {
            return platform::prefetchMappedPages(ranges);
        },
        {},
        [done = std::move(done)](shell::TaskResult<std::uint64_t> result) {
            std::uint64_t taken = 0;
            try {
                taken = result.get();
            }
            catch (const std::exception&) {
                // Read-ahead is a hint: a failure only means the first notes wait for the drive.
            }
            // Added in the completion handler rather than on the worker, which is why the counter
            // needs no atomic. A failed task adds 0 and still calls `done`.
            state().prefetched += taken;
            if (done) {
                done(taken);
            }
        });
}

std::uint64_t prefetchedSampleBytes()
{
    return state().prefetched;
}

// Sources of other types and banks without a stream path are skipped, even if their name matches;
// the first match in load order is returned.
std::shared_ptr<const SoundFontBank> streamedLibraryBank(const std::string& name)
{
    for (const auto& source : loadedLibraryBanks()) {
        const auto bank = std::dynamic_pointer_cast<const SoundFontBank>(source);
        if (bank && bank->streamPath() && bank->name() == name) {
            return bank;
        }
    }
    return nullptr;
}

std::string libraryImportFileName(const fs::path& source)
{
    // stem() drops only the last extension: "Grand.v2.wav" becomes "Grand.v2.sf2".
    return source.stem().string() + ".sf2";
}

LibraryImporter setLibraryImporter(LibraryImporter importer)
{
    return std::exchange(state().importer, std::move(importer));
}

const LibraryImporter& libraryImporter()
{
    return state().importer;
}

int libraryImportRate()
{
    // Relaxed order is enough, since the rate stands alone and no other data is published through
    // it.
    return state().importRate.load(std::memory_order_relaxed);
}

void setLibraryImportRate(int rate)
{
    state().importRate.store(rate, std::memory_order_relaxed);
}

fs::path synthLibraryFolder()
{
    return platform::synthLibraryFolder();
}

fs::path synthDesignsFolder()
{
    // In test mode the static below is created on the first call, and later calls return the same
    // folder.
    if (!shell::testModeEnabled()) {
        return synthLibraryFolder();
    }
    // Removed with its contents when the run ends.
    static const platform::OwnTemporaryFolder own("brovane_synth_designs_", fs::temp_directory_path());
    return own.path();
}

bool compareLibraryFiles(const std::string& a, const std::string& b)
{
    // Two default libraries, or two other files, compare as equal. That keeps this a valid strict
    // weak ordering, as the standard sort functions require.
    return !isDefaultLibrary(a) && isDefaultLibrary(b);
}

std::shared_ptr<const SoundFontBank> parseLibraryFile(const std::string& path)
{
    return readSoundFontFile(fileNameOf(path), path);
}

std::vector<std::string> libraryFilesToLoad(const std::vector<std::string>& addedPaths)
{
    std::vector<std::string> listed;
    std::error_code error;
    const fs::path folder = synthLibraryFolder();
    if (libraryFolderInUse() && fs::is_directory(folder, error)) {
        // The error_code forms keep an unreadable folder from throwing; the loop ends and the
        // files found so far are used. increment() resets the code, so a failed check of one entry
        // does not end the listing.
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            if (it->is_regular_file(error) && endsWithLowerCase(it->path().filename().string(), ".sf2")) {
                listed.push_back(it->path().string());
            }
        }
        // Directory iteration has no guaranteed order; sorting makes the load order repeatable.
        std::sort(listed.begin(), listed.end());
    }
    std::vector<std::string> files;
    for (const std::string& path : addedPaths) {
        // Paths are compared as plain text, so two spellings of the same file count as two files.
        if (std::find(files.begin(), files.end(), path) == files.end()) {
            files.push_back(path);
        }
    }
    for (const std::string& path : listed) {
        if (std::find(files.begin(), files.end(), path) == files.end()) {
            files.push_back(path);
        }
    }
    // Stability matters, as the comparison only separates the default library from the rest. Added
    // "/x/z.sf2" with a folder holding "Brovane Sounds.sf2" and "a.sf2" gives z, a, Brovane
    // Sounds.
    std::stable_sort(files.begin(), files.end(), compareLibraryFiles);
    return files;
}

fs::path shippedLibraryFolder()
{
    // A test run installs the program's library only from a folder it names, so that the one the build leaves
    // beside the test programs does not join the library of every test.
    if (shell::testModeEnabled()) {
        // A variable that is set but empty counts as not set, and the empty path makes the
        // installation do nothing.
        const char* given = std::getenv("BROVANE_SYNTH_SHIPPED");
        return given != nullptr && *given != '\0' ? fs::path(given) : fs::path();
    }
    return platform::executableFolder() / "Synth";
}

void installDefaultLibrary(const fs::path& shipped)
{
    if (const auto error = installDefaultLibraryCopy(shipped)) {
        recordLibraryLoadError(defaultLibraryName, *error);
    }
}

void loadSynthLibrary(shell::TaskRunner& tasks, std::vector<std::string> addedPaths, std::function<void()> finished)
{
    LibraryState& s = state();
    if (s.loading) {
        // The paths of an earlier waiting request are replaced while its callback is kept. If B
        // and then C are asked for during A, B's files are never listed, and both callbacks run
        // after C's load.
        s.pending = std::move(addedPaths);
        if (finished) {
            s.pendingFinishing.push_back(std::move(finished));
        }
        return;
    }
    if (finished) {
        s.finishing.push_back(std::move(finished));
    }
    loadFrom(tasks, std::move(addedPaths));
}

void reloadSynthLibrary(shell::TaskRunner& tasks, const shell::AppSettings& settings, std::function<void()> finished)
{
    // Reads a setting leniently: a value that is no array gives an empty list, and items that are
    // not strings are left out.
    const auto texts = [&settings](const char* key) {
        std::vector<std::string> out;
        const auto list = settings.get(key);
        if (list.is_array()) {
            for (const auto& item : list) {
                if (item.is_string()) {
                    out.push_back(item.get<std::string>());
                }
            }
        }
        return out;
    };
    // Set before the load is requested, because endLoad reads the stream paths when it runs. A
    // load already in progress that has not reached endLoad will therefore link the new paths too.
    setLibraryStreamPaths(texts("streamPaths"));
    loadSynthLibrary(tasks, texts("soundFonts"), std::move(finished));
}

std::function<void()> setLibraryOutputUpdater(std::function<void()> update)
{
    return std::exchange(state().outputUpdater, std::move(update));
}

// XORs a whole 16-bit unit per step, not single bytes, and relies on unsigned wrap-around in the
// multiplication. "a" hashes to 0xE40C292C, which is 3826002220, so its number is 2220. Different
// names can share a number, so it is no unique key.
int patchKeyNumber(const std::string& name)
{
    std::uint32_t hash = 0x811c9dc5U;
    for (const char16_t unit : platform::utf8ToUtf16(name.c_str())) {
        hash ^= static_cast<std::uint32_t>(unit);
        hash *= 16777619U;
    }
    return static_cast<int>(hash % 100000U);
}

std::vector<SynthSound> designedSoundList(const nlohmann::ordered_json& designs,
                                          const std::shared_ptr<PatchBuilderRegistry>& builders)
{
    std::vector<SynthSound> sounds;
    if (!designs.is_object()) {
        return sounds;
    }
    // Each name is paired with its UTF-16 form so that the pair sort orders by code units. This
    // differs from UTF-8 order for characters above U+FFFF, whose surrogates sort before U+E000 to
    // U+FFFF.
    std::vector<std::pair<std::u16string, std::string>> names;
    for (const auto& [name, design] : designs.items()) {
        names.emplace_back(platform::utf8ToUtf16(name.c_str()), name);
    }
    std::sort(names.begin(), names.end());
    // The sounds hold the registry weakly, so a list that outlives it neither keeps it alive nor
    // fails: its sounds give no zones.
    const std::weak_ptr<PatchBuilderRegistry> registry = builders;
    // Built here, off the thread that starts notes, so a note finds its builder published.
    if (builders) {
        builders->buildAll(designs);
    }
    for (const auto& [units, name] : names) {
        const auto& design = designs.at(name);
        SynthSound s;
        s.library = designedLibraryName;
        s.name = name;
        s.program = patchKeyNumber(name);
        // Each step of the check guards the next, so a damaged design still gets an entry in the
        // list, just without a category.
        const auto category = design.is_object() && design.contains("cat") && design.at("cat").is_string()
                                  ? design.at("cat").get<std::string>()
                                  : std::string();
        s.categoryText = category.empty() ? "Vex Patch" : "Vex Patch · " + category;
        s.zoneSource = [registry, name = name](int key, int velocity) -> synth_engine::ZoneList {
            const auto held = registry.lock();
            if (!held) {
                return {};
            }
            try {
                return held->patchBuilder(name)->zonesFor(key, velocity);
            }
            catch (const std::exception&) {
                // A design removed or damaged since the list was made: the note stays silent.
                return {};
            }
        };
        // The note path: the builder published in the name's slot, no lock and no lookup by name; a design not
        // built (damaged, or removed) stays silent as zoneSource's does.
        const std::size_t slot = builders ? builders->slotOf(name) : 0;
        // The slot was looked up once while the list was made, so it fits the registry as built
        // for this list. Without builders it is 0 and never used, since lock() then gives null.
        s.zoneAppender = [registry, slot](int key, int velocity, synth_engine::ZoneList& out) {
            if (const auto held = registry.lock()) {
                held->appendZones(slot, key, velocity, out);
            }
        };
        s.prepareZones = [registry, name = name] {
            if (const auto held = registry.lock()) {
                try {
                    held->patchBuilder(name)->prepareZones();
                }
                catch (const std::exception&) {
                    // Nothing to make ahead: the notes stay silent as zoneSource's do.
                }
            }
        };
        sounds.push_back(std::move(s));
    }
    return sounds;
}

std::uint64_t librarySampleBytes()
{
    std::uint64_t total = 0;
    for (const auto& source : loadedLibraryBanks()) {
        const auto bank = std::dynamic_pointer_cast<const SoundFontBank>(source);
        if (bank && bank->streamPath()) {
            // Each element of the sample data counts as two bytes: 1,000,000 elements add
            // 2,000,000. Widening to 64 bits comes before the multiplication.
            total += 2 * static_cast<std::uint64_t>(bank->sampleData().size());
        }
    }
    return total;
}

// m_byKey is created in the initialiser list because the registry made in the body captures it.
// The map is empty at first and filled by soundList.
SoundListCache::SoundListCache(std::function<nlohmann::ordered_json()> designs)
    : m_designs(std::move(designs)), m_byKey(std::make_shared<std::map<std::string, ZoneSource>>())
{
    // The registry resolves sample oscillators in the list it belongs to; weakly, as the list's own sounds hold
    // the registry.
    const std::weak_ptr<std::map<std::string, ZoneSource>> keys = m_byKey;
    m_builders = std::make_shared<PatchBuilderRegistry>(m_designs, [keys](const std::string& key) {
        const auto known = keys.lock();
        std::optional<ZoneSource> found;
        if (known) {
            if (const auto it = known->find(key); it != known->end()) {
                found = it->second;
            }
        }
        return found;
    });
}

std::shared_ptr<const SoundList> SoundListCache::soundList(int libraryRevision,
                                                           const std::vector<LabelledIndex>& setLibraries)
{
    // Without a design source an empty object stands in, so the list then holds set and bank
    // sounds only.
    const nlohmann::ordered_json designs = m_designs ? m_designs() : nlohmann::ordered_json::object();
    std::string signature =
        std::to_string(libraryRevision) + "|" + std::to_string(designs.is_object() ? designs.size() : 0);
    // Adds an object's address to the signature, so a reloaded bank or index counts as new even
    // under the same name. With revision 3 and 2 designs the text starts "3|2|". Editing a design
    // without changing the count leaves the signature alone, so the caller has to pass a new
    // revision.
    const auto identity = [&signature](const void* p) {
        signature += "|" + std::to_string(reinterpret_cast<std::uintptr_t>(p));
    };
    for (const auto& bank : loadedLibraryBanks()) {
        identity(bank.get());
    }
    for (const auto& [label, index] : setLibraries) {
        identity(index.get());
    }
    for (const auto& [label, index] : openSetResourceIndexes()) {
        identity(index.get());
    }
    // An unchanged signature returns the same list object. After a rebuild, holders of the old
    // pointer keep a complete old list, as the new one is a separate object.
    if (m_list && signature == m_signature) {
        return m_list;
    }
    m_signature = std::move(signature);
    // Has to come before designedSoundList, which builds the designs into this registry and stores
    // their slots in the sounds.
    m_builders->clear();
    auto sounds = std::make_shared<SoundList>(designedSoundList(designs, m_builders));
    for (SynthSound& s : setAndBankSynthSounds(setLibraries)) {
        sounds->push_back(std::move(s));
    }
    // Emptied in place, not replaced: the registry's lookup holds a weak pointer to this very map
    // and would find nothing in a new one.
    m_byKey->clear();
    for (const SynthSound& s : *sounds) {
        if (s.zoneSource) {
            // try_emplace keeps the first sound of a key, so on a clash a designed sound wins over
            // a set or bank sound, being earlier in the list.
            m_byKey->try_emplace(s.libraryKey(), s.zoneSource);
        }
    }
    m_list = std::move(sounds);
    return m_list;
}

std::optional<ZoneSource> SoundListCache::zoneSourceForKey(const std::string& libraryKey) const
{
    if (const auto it = m_byKey->find(libraryKey); it != m_byKey->end()) {
        return it->second;
    }
    return std::nullopt;
}

nlohmann::ordered_json LiveLayout::toJson() const
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    auto folderList = nlohmann::ordered_json::array();
    for (const Folder& folder : folders) {
        folderList.push_back({{"name", folder.name}, {"items", folder.items}});
    }
    out["folders"] = std::move(folderList);
    auto colours = nlohmann::ordered_json::object();
    for (const auto& [item, number] : colour) {
        colours[item] = number;
    }
    out["colour"] = std::move(colours);
    // "per" and "list" are written only when they differ from the defaults; fromJson starts from
    // those defaults, so leaving them out loses nothing.
    if (per != 16) {
        out["per"] = per;
    }
    if (list) {
        out["list"] = true;
    }
    return out;
}

// Strict about containers, lenient about their contents: a folder without a text name, an item
// that is no text or a colour that is no integer is skipped, while a container of the wrong type
// throws. A value that is no object at all gives the default layout.
LiveLayout LiveLayout::fromJson(const nlohmann::ordered_json& json)
{
    using type_error = nlohmann::json::type_error;
    LiveLayout layout;
    if (!json.is_object()) {
        return layout;
    }
    if (const auto it = json.find("folders"); it != json.end()) {
        if (!it->is_array()) {
            throw type_error::create(302, "\"folders\" is not a list", nullptr);
        }
        for (const auto& entry : *it) {
            if (!entry.is_object() || !entry.contains("name") || !entry.at("name").is_string()) {
                continue;
            }
            Folder folder{entry.at("name").get<std::string>(), {}};
            if (const auto items = entry.find("items"); items != entry.end()) {
                if (!items->is_array()) {
                    throw type_error::create(302, "a folder's \"items\" is not a list", nullptr);
                }
                for (const auto& item : *items) {
                    if (item.is_string()) {
                        folder.items.push_back(item.get<std::string>());
                    }
                }
            }
            layout.folders.push_back(std::move(folder));
        }
    }
    if (const auto it = json.find("colour"); it != json.end()) {
        if (!it->is_object()) {
            throw type_error::create(302, "\"colour\" is not a map", nullptr);
        }
        for (const auto& [item, value] : it->items()) {
            if (value.is_number_integer()) {
                // Clamped as a 64-bit value before narrowing to int, so huge numbers cannot wrap:
                // 12 becomes 9 and -3 becomes 0.
                layout.colour[item] = static_cast<int>(std::clamp<long long>(value.get<long long>(), 0, 9));
            }
        }
    }
    if (const auto it = json.find("per"); it != json.end() && it->is_number_integer()) {
        const long long per = it->get<long long>();
        // Only listed values are taken: 20 is kept, while 14 matches none and leaves the default
        // 16.
        for (const int allowed : {8, 10, 12, 16, 20, 24, 32}) {
            if (per == allowed) {
                layout.per = allowed;
            }
        }
    }
    if (const auto it = json.find("list"); it != json.end() && it->is_boolean() && it->get<bool>()) {
        layout.list = true;
    }
    return layout;
}

int applyArchiveImportRules(shell::AppSettings& settings, const nlohmann::ordered_json& set,
                            const std::map<std::string, std::string>& renames)
{
    if (!set.is_object()) {
        return 0;
    }
    int added = 0;
    // Pairs each section name of the archive's set with the settings key that holds the user's
    // presets of that kind.
    const std::pair<const char*, const char*> sections[] = {{"osc", "oscPresets"},      {"fxp", "fxPresets"},
                                                            {"tracks", "trackPresets"}, {"bus", "busPresets"},
                                                            {"glides", "glidePresets"}, {"harmony", "harmonyPresets"}};
    for (const auto& [section, key] : sections) {
        const auto incoming = set.find(section);
        if (incoming == set.end() || !incoming->is_object()) {
            continue;
        }
        // A copy that is changed locally and written back below; a stored value that is no object
        // is treated as an empty map.
        auto presets = settings.get(key);
        if (!presets.is_object()) {
            presets = nlohmann::ordered_json::object();
        }
        bool changed = false;
        for (const auto& [name, preset] : incoming->items()) {
            // The user's preset wins a name clash: with "Warm" already stored, an archive's "Warm"
            // is dropped and not counted.
            if (preset.is_object() && !presets.contains(name)) {
                presets[name] = preset;
                changed = true;
                ++added;
            }
        }
        if (changed) {
            settings.set(key, presets);
        }
    }
    if (const auto live = set.find("live"); live != set.end() && live->is_object()) {
        LiveLayout stored;
        LiveLayout incoming;
        try {
            stored = LiveLayout::fromJson(settings.get("synthLive"));
        }
        catch (const nlohmann::json::exception&) {
            // A stored layout of the wrong shape: the default one takes the colours.
        }
        try {
            incoming = LiveLayout::fromJson(*live);
        }
        catch (const nlohmann::json::exception&) {
            // Returns before the settings are touched, so an unreadable archive layout leaves the
            // stored one as it is. Presets added above stay.
            return added;
        }
        // Only colours are taken over; the archive's folders, "per" and "list" are ignored, and
        // colours do not count towards the result. If "Pad" was renamed "Pad 2", its colour goes
        // to "Pad 2" unless that tile already has one.
        for (const auto& [item, colour] : incoming.colour) {
            const auto renamed = renames.find(item);
            stored.colour.try_emplace(renamed != renames.end() ? renamed->second : item, colour);
        }
        settings.set("synthLive", stored.toJson());
    }
    return added;
}

} // namespace brovane::synth_model
