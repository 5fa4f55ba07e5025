/*
 * Turns the stored stream paths into sound banks that read their samples through file mappings,
 * and keeps the program's list of loaded banks in step with them. Linking runs in two stages:
 * linkStreamedLibraries maps and parses the files and gathers banks and failures in a
 * StreamedLink, then addStreamedLink moves that result into the shared list. Connecting or
 * disconnecting a path edits the settings and starts a library reload, which brings the change
 * into the banks. The path list and the parse cache share one static state without a lock, but
 * linking gets its paths as an argument and leaves the stored list alone.
 */
#include "app/synth_model/synth_streaming.h"

#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/synth_engine/synth_zone.h"
#include "app/synth_model/library_banks.h"
#include "app/synth_model/performance_archive.h"
#include "app/synth_model/synth_library.h"
#include "platform/drives.h"
#include "platform/file_mapping.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>

namespace brovane::synth_model {

namespace fs = std::filesystem;

namespace {

// The mapping pointer is the cache's version mark: a parse counts as current only while the same
// mapping object is handed in again. The entry shares ownership, so mapping and bank stay alive
// until a newer parse replaces them.
struct CachedBank {
    std::shared_ptr<const platform::FileMapping> mapping;
    std::shared_ptr<const SoundFontBank> bank;
};

struct StreamState {
    std::vector<std::string> paths;
    // "<file>|<name>" -> the bank parsed over the file's mapping; parsed again only for a new mapping.
    std::map<std::string, CachedBank> banks;
};

// Built on first use and kept until the program ends. `banks` is touched by the linking functions
// only, `paths` by the two accessors and by dropVanishedStreamedBanks.
StreamState& state()
{
    static StreamState s;
    return s;
}

bool endsWith(const std::string& text, std::string_view ending)
{
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// Works on the text alone, so it also serves paths whose drive is gone, and symbolic links are not
// followed. For example "/mnt/usb//a/../" becomes "/mnt/usb/" and then "/mnt/usb"; the size test
// keeps the root "/" from being emptied.
std::string normalPath(const std::string& path)
{
    std::string text = fs::path(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

std::string fileNameOf(const std::string& path)
{
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::shared_ptr<const SoundFontBank> streamedBank(const std::shared_ptr<const platform::FileMapping>& mapping,
                                                  const std::string& file, const std::string& name,
                                                  std::span<const std::uint8_t> bytes)
{
    // The key joins file and name because one archive can hold several libraries. A first lookup
    // creates an empty entry; if the parse then throws, nothing is assigned, so the next load
    // tries again.
    CachedBank& cached = state().banks[file + "|" + name];
    if (cached.mapping != mapping || !cached.bank) {
        cached = CachedBank{mapping, parseSoundFont(name, bytes, mapping)};
    }
    // Every preset's zones read from the mapping and their records made here, so that no note reads them from
    // the drive while the block waits.
    cached.bank->presets();
    return cached.bank;
}

// Adds the bank of `name` unless a bank of that name is there already.
void link(StreamedLink& out, std::set<std::string>& names, const std::shared_ptr<const platform::FileMapping>& mapping,
          const std::string& file, const std::string& name, std::span<const std::uint8_t> bytes)
{
    // The insert is both the test and the claim: the first bank of a name wins, and a later one is
    // not even parsed. Names compare with letter case.
    if (names.insert(name).second) {
        out.banks.push_back(streamedBank(mapping, file, name, bytes));
    }
}

void linkStreamedFile(StreamedLink& out, std::set<std::string>& names, const std::string& file)
{
    if (isPerformanceArchivePath(file)) {
        const auto mapping = platform::mapFileForReading(file);
        const auto archive = decodeVexSynthArchive(mapping->bytes());
        // An archive that does not decode adds neither a bank nor an entry in the failures.
        if (!archive) {
            return;
        }
        for (const auto& [name, bytes] : archive->entries) {
            if (endsWith(shell::lowerAscii(name), ".sf2")) {
                link(out, names, mapping, file, name, bytes);
            }
        }
        return;
    }
    const std::string name = fileNameOf(file);
    // Checked before mapping, so a plain file whose name is already taken is never opened.
    if (names.contains(name)) {
        return;
    }
    const auto mapping = platform::mapFileForReading(file);
    link(out, names, mapping, file, name, mapping->bytes());
}

} // namespace

const std::vector<std::string>& libraryStreamPaths()
{
    return state().paths;
}

void setLibraryStreamPaths(std::vector<std::string> paths)
{
    state().paths = std::move(paths);
}

bool isSameOrInsidePath(const std::string& path, const std::string& folder)
{
    const std::string p = normalPath(path);
    const std::string f = normalPath(folder);
    if (p == f) {
        return true;
    }
    // The added slash keeps neighbours apart: "/mnt/usb2/a.sf2" does not start with "/mnt/usb/",
    // while "/mnt/usb/a.sf2" does. The root already ends in a slash, and "//" would match no
    // normalised path.
    const std::string prefix = f == "/" ? f : f + "/";
    return p.size() > prefix.size() && p.compare(0, prefix.size(), prefix) == 0;
}

bool isPerformanceArchivePath(const std::string& path)
{
    return endsWith(shell::lowerAscii(path), ".vexsynth");
}

std::vector<std::string> listLibraryFiles(const std::string& path)
{
    std::vector<std::string> files;
    std::error_code error;
    if (fs::is_directory(path, error)) {
        for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
            const std::string file = it->path().string();
            const std::string lower = shell::lowerAscii(file);
            if (it->is_regular_file(error) && (endsWith(lower, ".sf2") || endsWith(lower, ".vexsynth"))) {
                files.push_back(file);
            }
        }
        // A listing that breaks off part way gives no files at all instead of a partial list.
        if (error) {
            return {};
        }
        // Directory order is unspecified; sorting makes it repeatable which of two files with the
        // same library name is linked.
        std::sort(files.begin(), files.end());
    }
    else if (fs::is_regular_file(path, error)) {
        files.push_back(path);
    }
    return files;
}

StreamedLink linkStreamedLibraries(const std::vector<std::string>& paths, const std::vector<std::string>& loaded)
{
    StreamedLink out;
    std::set<std::string> names(loaded.begin(), loaded.end());
    for (const std::string& path : paths) {
        for (const std::string& file : listLibraryFiles(path)) {
            // One bad file does not stop the others. Banks already taken from the same archive
            // before the error stay in the result.
            try {
                linkStreamedFile(out, names, file);
            }
            catch (const std::exception&) {
                // The exception is kept whole because it is reported later, in addStreamedLink,
                // which needs the object itself and not just its text.
                out.failures.emplace_back(file, std::current_exception());
            }
        }
    }
    return out;
}

void addStreamedLink(const StreamedLink& linked)
{
    if (!linked.banks.empty()) {
        // Works on a copy and sets the whole list back, with the streamed banks behind those
        // already there.
        auto banks = loadedLibraryBanks();
        banks.insert(banks.end(), linked.banks.begin(), linked.banks.end());
        setLoadedLibraryBanks(std::move(banks));
    }
    for (const auto& [file, failure] : linked.failures) {
        // Rethrowing is the way to get the stored error back as a std::exception for
        // libraryErrorSource. Linking stores only such exceptions, so none slips past this catch.
        try {
            std::rethrow_exception(failure);
        }
        catch (const std::exception& e) {
            recordLibraryLoadError(file, libraryErrorSource(e));
        }
    }
}

std::vector<std::shared_ptr<const SoundFontBank>> banksStreamingFrom(const std::string& path)
{
    std::vector<std::shared_ptr<const SoundFontBank>> out;
    for (const auto& source : loadedLibraryBanks()) {
        // Sources of another kind give null here and are passed over, as are banks without a
        // stream path.
        const auto bank = std::dynamic_pointer_cast<const SoundFontBank>(source);
        if (bank && bank->streamPath() && isSameOrInsidePath(*bank->streamPath(), path)) {
            out.push_back(bank);
        }
    }
    return out;
}

void connectStreamPath(const StreamActions& actions, const std::string& path,
                       std::function<void(const StatusText& message)> done)
{
    // Taken before the reload so that the callback can report the growth.
    const std::uint64_t before = librarySampleBytes();
    auto paths = actions.settings.get("streamPaths");
    if (!paths.is_array()) {
        paths = shell::Json::array();
    }
    // Compared in normalised form, so "/mnt/usb/" is not added beside "/mnt/usb". Entries that are
    // not strings are ignored here but stay in the list.
    const bool known = std::any_of(paths.begin(), paths.end(), [&path](const auto& p) {
        return p.is_string() && normalPath(p.template get<std::string>()) == normalPath(path);
    });
    if (!known) {
        paths.push_back(path);
        actions.settings.set("streamPaths", paths);
        // The link stays in memory; the caller shows the failure.
        if (!actions.settings.save()) {
            throw std::runtime_error(
                shell::translate("cilësimet nuk u ruajtën në {p}", {{"p", actions.settings.file().string()}}));
        }
    }
    std::vector<StatusText> reports;
    if (actions.importArchive) {
        for (const std::string& file : listLibraryFiles(path)) {
            if (isPerformanceArchivePath(file)) {
                reports.push_back(actions.importArchive(file));
            }
        }
    }
    // The callback holds its own copy of `actions`, but the settings and task runner inside are
    // references and must outlive the reload.
    reloadSynthLibrary(actions.tasks, actions.settings, [actions, path, before, reports, done = std::move(done)] {
        const auto banks = banksStreamingFrom(path);
        if (!banks.empty() && actions.showLibrary) {
            actions.showLibrary(banks.front()->name());
        }
        const std::uint64_t after = librarySampleBytes();
        // The values are unsigned, so a total that shrank must give 0 instead of wrapping round to
        // a huge number.
        std::uint64_t size = after > before ? after - before : 0;
        // No growth is normal when the path was connected before. The size is then counted from
        // its banks at two bytes a sample: 1,000,000 samples give 2,000,000 bytes.
        if (size == 0) {
            for (const auto& bank : banks) {
                size += 2 * static_cast<std::uint64_t>(bank->sampleData().size());
            }
        }
        StatusText message{streamConnectedText,
                           {{"p", path}, {"n", std::to_string(banks.size())}, {"m", shell::formatMemorySize(size)}}};
        message.then.insert(message.then.end(), reports.begin(), reports.end());
        if (platform::isOnRemovableDrive(path)) {
            message.then.push_back({streamDontPullText});
        }
        done(message);
    });
}

std::string disconnectStreamPath(const StreamActions& actions, const std::string& path)
{
    auto paths = actions.settings.get("streamPaths");
    auto kept = shell::Json::array();
    if (paths.is_array()) {
        for (const auto& p : paths) {
            // Entries that are not strings are carried over unchanged. A setting that is no array
            // ends up as an empty one.
            if (!p.is_string() || normalPath(p.get<std::string>()) != normalPath(path)) {
                kept.push_back(p);
            }
        }
    }
    actions.settings.set("streamPaths", kept);
    actions.settings.save();
    reloadSynthLibrary(actions.tasks, actions.settings);
    return shell::translate(streamDisconnectedText, {{"p", path}});
}

bool dropVanishedStreamedBanks()
{
    auto banks = loadedLibraryBanks();
    bool dropped = false;
    std::error_code error;
    const auto vanished = [&error](const SoundFontBank& bank) {
        if (!bank.streamPath()) {
            return false;
        }
        // A dead mapping is enough on its own, even if the path exists again because the drive was
        // put back.
        const platform::FileMapping* mapping = bank.sampleData().mapping();
        if (mapping != nullptr && mapping->dead()) {
            return true;
        }
        const auto& paths = state().paths;
        // Only stream paths that contain the bank's file count. With "/mnt/usb" gone, a bank from
        // "/mnt/usb/a.sf2" is dropped, while one from "/mnt/other" stays. A failed check also
        // reads as not existing.
        return std::any_of(paths.begin(), paths.end(), [&bank, &error](const std::string& p) {
            return isSameOrInsidePath(*bank.streamPath(), p) && !fs::exists(p, error);
        });
    };
    std::erase_if(banks, [&](const auto& source) {
        const auto bank = std::dynamic_pointer_cast<const SoundFontBank>(source);
        if (!bank || !vanished(*bank)) {
            return false;
        }
        // Voices still holding its zones fall silent at their next block instead of touching the drive.
        if (const platform::FileMapping* mapping = bank->sampleData().mapping()) {
            mapping->markDead();
        }
        recordLibraryLoadError(*bank->streamPath(), {drivePulledText, {{"p", *bank->streamPath()}}});
        dropped = true;
        return true;
    });
    // A pass that finds nothing leaves the shared list untouched.
    if (dropped) {
        setLoadedLibraryBanks(std::move(banks));
    }
    return dropped;
}

// The timer's function owns `dropped`, which may be empty. `ui` is kept by reference and must
// outlive the watch, since the destructor cancels through it.
StreamMountWatch::StreamMountWatch(shell::UiThread& ui, std::function<void()> dropped)
    : ui_(ui), m_timer(ui.startRepeating(std::chrono::seconds(2), [dropped = std::move(dropped)] {
          if (dropVanishedStreamedBanks() && dropped) {
              dropped();
          }
      }))
{
}

StreamMountWatch::~StreamMountWatch()
{
    // Without this the repeating timer would go on calling `dropped` after the watch's owner is
    // gone.
    ui_.cancel(m_timer);
}

} // namespace brovane::synth_model
