/*
 * Builds a sound library from SF2 and WAV files and passes it to the running synth instances
 * without making their audio threads wait. A build lists the files, notes their sizes and times as
 * a signature, reads them and is then published under libraryMutex, which also offers it to every
 * registered slot. The audio thread swaps raw pointers through atomics, while the shared owners
 * stay in the slot until the old pointer comes back and another thread drops them. Reloads run on
 * one background thread; edits to the index file are written first and then ask for such a reload.
 */
#include "plugins/synth/library.h"

#include "plugins/synth/built_in_sounds.h"
#include "plugins/synth/readers.h"

#include "platform/safe_file.h"
#include "platform/synth_folders.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

namespace brovane::plugins::synth {

namespace fs = std::filesystem;

// Not recursive: code that holds it, such as publishLibrary, must not call currentLibrary() or
// anything else that locks it.
std::mutex libraryMutex;
std::atomic<std::int32_t> libraryGeneration{0};

namespace {

// Null until the first build is published, which is how makeLibraryCurrent knows that it must
// build.
std::shared_ptr<const Library> publishedLibrary;
std::string publishedSignature;
// Every synth instance's slot, under libraryMutex.
std::vector<LibrarySlot*>& slots()
{
    // Built on first use, so a slot constructed during static initialization elsewhere still finds
    // the list.
    static std::vector<LibrarySlot*> all;
    return all;
}
// Every build takes a number when it lists the files; the published build's number is kept under libraryMutex.
std::atomic<std::uint64_t> lastBuildOrder{0};
// Build numbers start at 1, so the first build passes the order test against this 0.
std::uint64_t publishedOrder = 0;

constexpr const char* defaultBankName = "Brovane Sounds.sf2";

// Compares the tail of the text, so "KICK.WAV" ends with ".wav".
bool endsWithIgnoringCase(const std::string& text, const std::string& ending)
{
    // A shorter text would put the start iterator below before the beginning of the string.
    if (text.size() < ending.size())
        return false;
    return std::equal(ending.begin(), ending.end(), text.end() - static_cast<std::ptrdiff_t>(ending.size()),
                      [](char a, char b) {
                          // Folds ASCII letters only, whatever the locale: 'W' (87) becomes 'w'
                          // (119), and other bytes must match exactly.
                          auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
                          return lower(a) == lower(b);
                      });
}

std::vector<fs::path> folderFilesEndingWith(const fs::path& folder, const std::string& ending)
{
    std::vector<fs::path> found;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A missing or unreadable folder counts as an empty one.
    if (ec)
        return found;
    for (const fs::directory_entry& entry : it) {
        if (endsWithIgnoringCase(entry.path().filename().string(), ending))
            found.push_back(entry.path());
    }
    // Directory order is unspecified; without the sort, the same files could give another
    // signature and a needless rebuild.
    std::sort(found.begin(), found.end());
    return found;
}

// Gives "size|time", the part of the signature that changes when a file is rewritten under the
// same name.
std::string fileStamp(const fs::path& path)
{
    struct stat info {};
    // A missing file still gets a stamp, so its later appearance changes the signature.
    if (::stat(path.c_str(), &info) != 0)
        return "0|0";
    // One number in nanoseconds: 2 s and 5 ns give 2000000005.
    const auto nanoseconds = static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000000000u +
                             static_cast<std::uint64_t>(info.st_mtim.tv_nsec);
    return std::to_string(static_cast<std::uint64_t>(info.st_size)) + "|" + std::to_string(nanoseconds);
}

// Depends on the order too: the same files listed in another order give another signature.
std::string signatureOf(const std::vector<fs::path>& files)
{
    std::string signature;
    for (const fs::path& file : files)
        signature += file.string() + "|" + fileStamp(file) + "\n";
    return signature;
}

// The one thread that serves reloads. Requests only raise a counter: a build serves every request made before it
// started, so a burst of reloads costs one or two builds and the newest listing is the one that stays.
class LibraryLoader {
  public:
    // Destroying a std::thread that is still joinable would end the program, so the thread is
    // joined first.
    ~LibraryLoader() { stop(); }

    void request()
    {
        std::lock_guard lock(m_mutex);
        ++m_requested;
        // True for the first request and for the first one after stop(). m_stopping must be
        // cleared before the thread starts, or run() would return at once.
        if (!m_thread.joinable()) {
            m_stopping = false;
            m_thread = std::thread([this] { run(); });
        }
        m_wake.notify_all();
    }

    // The counter is read anew at each wake, so a request made during the wait is waited for as
    // well. With no thread running there is nothing to wait for.
    void waitIdle()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_served >= m_requested || !m_thread.joinable(); });
    }

    // A build under way is finished first, since run() looks at m_stopping only between builds.
    // The lock is let go before the join because run() needs it to see the flag and return.
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_wake.notify_all();
        }
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard lock(m_mutex);
        m_thread = std::thread();
        // Requests not served yet are dropped, and counting them as served lets waitIdle() return.
        m_served = m_requested;
        m_idle.notify_all();
    }

  private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (true) {
            // The condition is tested before sleeping, so a request raised before the thread got
            // here is not missed.
            m_wake.wait(lock, [this] { return m_stopping || m_served < m_requested; });
            if (m_stopping)
                return;
            // Fixed before the build starts: if requests 2 and 3 arrive while request 1 is being
            // built, m_served becomes 1 and one more build with target 3 serves both.
            const std::uint64_t target = m_requested;
            // Without the unlock, request() would block its caller for the whole build.
            lock.unlock();
            // An exception leaving the thread function would end the program.
            try {
                loadLibrary();
            }
            catch (...) {
                // Out of memory while building: the published library stays; the next request tries again.
            }
            lock.lock();
            // Set after a failed build too; otherwise waitIdle() would hang and the loop would
            // retry without pause.
            m_served = target;
            m_idle.notify_all();
        }
    }

    // Guards the two counters and m_stopping. It is not held during loadLibrary(), so it is never
    // held together with libraryMutex.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::thread m_thread;
    std::uint64_t m_requested = 0;
    std::uint64_t m_served = 0;
    bool m_stopping = false;
};

LibraryLoader& loader()
{
    static LibraryLoader instance;
    return instance;
}

// Compares text only; links and ".." are not resolved.
bool startsWithFolder(const std::string& path, const fs::path& folder)
{
    std::string prefix = folder.string();
    // An empty folder would turn into "/" below and match every absolute path.
    if (prefix.empty())
        return false;
    // The slash keeps "/lib" from matching "/library2/a.wav".
    if (prefix.back() != '/')
        prefix += '/';
    return path.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

LibrarySlot::LibrarySlot()
{
    std::vector<std::shared_ptr<const Library>> released;
    // Joining and the first offer share one lock, so no publication can fall between them and be
    // missed.
    std::lock_guard lock(libraryMutex);
    slots().push_back(this);
    if (publishedLibrary)
        offer(publishedLibrary, released);
}

LibrarySlot::~LibrarySlot()
{
    // Declared outside the locked block, so libraries whose last owner was here are freed after
    // the unlock. The audio thread must have finished with this instance, since its raw pointer
    // loses this owner.
    std::vector<std::shared_ptr<const Library>> released;
    {
        std::lock_guard lock(libraryMutex);
        std::erase(slots(), this);
        released = std::move(m_owned);
    }
}

const Library* LibrarySlot::take(const Library* current)
{
    // The usual case, nothing new, costs one relaxed load per call.
    if (m_offered.load(std::memory_order_relaxed) == nullptr)
        return current;
    const std::uint32_t write = m_returnWrite.load(std::memory_order_relaxed);
    // Must come before the exchange: once the new library is taken, the old one needs a free place
    // in the ring. With write 9 and read 1, all 8 places are used and the offer stays for a later
    // call.
    if (current != nullptr && write - m_returnRead.load(std::memory_order_acquire) >= returnSlots)
        return current;
    // The acquire half makes the library's contents, written by the building thread, visible here.
    const Library* next = m_offered.exchange(nullptr, std::memory_order_acq_rel);
    if (next == nullptr)
        return current;
    if (current != nullptr) {
        m_returned[write % returnSlots].store(current, std::memory_order_relaxed);
        // Release after the entry is stored, so collect() cannot see the new index before the
        // pointer.
        m_returnWrite.store(write + 1, std::memory_order_release);
    }
    return next;
}

void LibrarySlot::offer(std::shared_ptr<const Library> library, std::vector<std::shared_ptr<const Library>>& released)
{
    const Library* raw = library.get();
    // The owner is stored before the pointer is offered, so the audio thread cannot take a library
    // this slot does not keep alive.
    m_owned.push_back(std::move(library));
    // A pointer still here was never taken, so its owner can go at once. If A and then B are
    // published with no take() between, offering B releases A.
    if (const Library* untaken = m_offered.exchange(raw, std::memory_order_acq_rel)) {
        const auto it = std::find_if(m_owned.begin(), m_owned.end(), [&](const auto& l) { return l.get() == untaken; });
        if (it != m_owned.end()) {
            released.push_back(std::move(*it));
            m_owned.erase(it);
        }
    }
}

void LibrarySlot::collect(std::vector<std::shared_ptr<const Library>>& released)
{
    const std::uint32_t write = m_returnWrite.load(std::memory_order_acquire);
    for (std::uint32_t read = m_returnRead.load(std::memory_order_relaxed); read != write; ++read) {
        const Library* given = m_returned[read % returnSlots].load(std::memory_order_relaxed);
        const auto it = std::find_if(m_owned.begin(), m_owned.end(), [&](const auto& l) { return l.get() == given; });
        if (it != m_owned.end()) {
            // Moved, not dropped: freeing the samples is left to the caller, after it unlocks.
            released.push_back(std::move(*it));
            m_owned.erase(it);
        }
        // Frees the ring place for take(), so it must follow the read of the entry.
        m_returnRead.store(read + 1, std::memory_order_release);
    }
}

void LibrarySlot::sweep()
{
    // Keeps frequent calls off the mutex. A stale read index costs at most a needless lock.
    if (m_returnWrite.load(std::memory_order_acquire) == m_returnRead.load(std::memory_order_relaxed))
        return;
    std::vector<std::shared_ptr<const Library>> released;
    {
        std::lock_guard lock(libraryMutex);
        collect(released);
    }
    // The samples of the libraries given back are freed here, outside the lock.
}

std::shared_ptr<const Library> currentLibrary()
{
    std::lock_guard lock(libraryMutex);
    // The copy is an owner of its own and keeps the library alive after a newer one replaces it.
    return publishedLibrary;
}

std::string currentLibrarySignature()
{
    std::lock_guard lock(libraryMutex);
    return publishedSignature;
}

fs::path libraryFolderPath()
{
    fs::path folder = platform::synthLibraryFolder();
    if (!platform::synthLibraryFolderIsGiven()) {
        std::error_code ec;
        // A failure is ignored; the folder is then listed as empty.
        fs::create_directories(folder, ec);
    }
    return folder;
}

fs::path libraryIndexPath()
{
    return libraryFolderPath() / "files.txt";
}

std::vector<fs::path> readLibraryIndex()
{
    std::vector<fs::path> paths;
    const fs::path file = libraryIndexPath();
    std::error_code ec;
    // Only a file of its own size: a link to a device or a FIFO would never end or never answer.
    if (!fs::is_regular_file(file, ec))
        return paths;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    std::size_t read = 0;
    // The limit is tested before each line, so a line that starts below it is read whole.
    while (in && read < kMostLibraryIndexBytes && std::getline(in, line)) {
        read += line.size() + 1;
        // The file is opened in binary mode, so a CRLF ending leaves a '\r' after getline.
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        // A control character, NUL above all, would make the path open another file than the one it names.
        const bool control = std::any_of(line.begin(), line.end(), [](char c) {
            // As a signed char, a UTF-8 byte such as 0xC3 would be -61, below 0x20, and paths with
            // accented letters would be skipped.
            const auto u = static_cast<unsigned char>(c);
            return u < 0x20 || u == 0x7F;
        });
        if (!line.empty() && !control)
            paths.emplace_back(line);
    }
    return paths;
}

void writeLibraryIndex(const std::vector<fs::path>& paths)
{
    std::string text;
    for (const fs::path& path : paths)
        text += path.string() + "\n";
    try {
        platform::writeFileSafely(libraryIndexPath(), text);
    }
    catch (const std::exception&) {
        // An index that cannot be written stays as it was; the reload that follows runs all the same.
    }
}

std::vector<fs::path> listLibraryFiles()
{
    const fs::path folder = libraryFolderPath();
    std::vector<fs::path> files = folderFilesEndingWith(folder, ".sf2");
    for (fs::path& wave : folderFilesEndingWith(folder, ".wav"))
        files.push_back(std::move(wave));
    for (fs::path& path : readLibraryIndex()) {
        // Compares paths without touching the disk: a file reached by two different spellings is
        // listed twice.
        if (std::find(files.begin(), files.end(), path) == files.end())
            files.push_back(std::move(path));
    }
    // Stable, so the rest keep their order: a.sf2, Brovane Sounds.sf2, k.wav becomes Brovane
    // Sounds.sf2, a.sf2, k.wav. The name may stand anywhere in the path, and its case counts.
    std::stable_partition(files.begin(), files.end(),
                          [](const fs::path& p) { return p.string().find(defaultBankName) != std::string::npos; });
    return files;
}

std::string librarySignature()
{
    return signatureOf(listLibraryFiles());
}

LibraryBuild buildLibrary()
{
    LibraryBuild build;
    // Taken before the listing, so a build sees the file changes made before it got its number.
    // Taken after it, an older listing could get the higher number and stay published.
    build.order = ++lastBuildOrder;
    const std::vector<fs::path> files = listLibraryFiles();
    // Stamped before the files are read: if one changes during the build, the next
    // makeLibraryCurrent() finds another signature and builds again.
    build.signature = signatureOf(files);

    auto library = std::make_shared<Library>();
    unsigned waveIndex = 0;
    for (const fs::path& file : files) {
        bool read = false;
        // Index paths can have any ending; whatever is not a WAV is tried as an SF2 file.
        if (endsWithIgnoringCase(file.string(), ".wav"))
            read = loadWaveFile(file, library->sounds, library->sampleData, waveIndex++);
        else
            read = loadSoundFontFile(file, library->sounds, library->sampleData);
        (read ? library->loadedFiles : library->failedFiles).push_back(file);
    }
    addBuiltInSounds(*library);
    // The last point where the library can be changed; from here it is held as const.
    build.library = std::move(library);
    return build;
}

bool publishLibrary(LibraryBuild build)
{
    // Freed after the lock, on this thread: the library replaced, those never taken, those given back.
    std::shared_ptr<const Library> replaced;
    // Locals are destroyed in reverse order, so these two must be declared before the lock for the
    // freeing to happen after the unlock.
    std::vector<std::shared_ptr<const Library>> released;
    std::lock_guard lock(libraryMutex);
    // If build 5 is published while build 4 is still reading, build 4 ends here and changes
    // nothing.
    if (build.order < publishedOrder)
        return false;
    publishedOrder = build.order;
    // Slots hold their own owners, so an instance still playing the old library keeps it alive
    // until it gives it back.
    replaced = std::move(publishedLibrary);
    publishedLibrary = std::move(build.library);
    publishedSignature = std::move(build.signature);
    for (LibrarySlot* slot : slots()) {
        // Empties the return ring first, which leaves the audio thread room to take the library
        // offered next.
        slot->collect(released);
        slot->offer(publishedLibrary, released);
    }
    // Raised inside the lock after the swap, so whoever sees the new count gets this library or a
    // newer one from currentLibrary().
    libraryGeneration.fetch_add(1);
    return true;
}

void loadLibrary()
{
    // A false result is dropped: a newer listing is then already published.
    publishLibrary(buildLibrary());
}

void makeLibraryCurrent()
{
    // The folder is listed and every file looked at outside the lock: a new instance never holds up the others.
    const std::string signature = librarySignature();
    {
        std::lock_guard lock(libraryMutex);
        if (publishedLibrary && signature == publishedSignature)
            return;
    }
    // Two instances starting together may both get here and build; the build order decides which
    // result stays.
    loadLibrary();
}

void reloadLibraryInBackground()
{
    loader().request();
}

void waitForLibraryReloads()
{
    loader().waitIdle();
}

void stopLibraryLoader()
{
    loader().stop();
}

void addLibraryFiles(const std::function<std::vector<fs::path>()>& pickFiles)
{
    // Runs on the calling thread with no lock held, so a picker that waits for the user holds up
    // no other instance.
    const std::vector<fs::path> chosen = pickFiles();
    if (chosen.empty())
        return;
    // Read after the picker returns, so index changes made while it was open are kept. Paths
    // already present may be added again; the listing skips them.
    std::vector<fs::path> index = readLibraryIndex();
    index.insert(index.end(), chosen.begin(), chosen.end());
    writeLibraryIndex(index);
    reloadLibraryInBackground();
}

void removeLibraryFile(int position, const Library* library, const std::function<void(const std::string&)>& showMessage)
{
    if (position <= 0 || library == nullptr || library->sounds.size() < static_cast<std::size_t>(position))
        return;
    // Positions count from 1: position 3 means sounds[2].
    const std::string source = library->sounds[static_cast<std::size_t>(position - 1)].source;
    std::vector<fs::path> index = readLibraryIndex();
    // Removes each line with this path, and with it every sound that came from the same file.
    std::erase_if(index, [&](const fs::path& p) { return p.string() == source; });
    writeLibraryIndex(index);
    // The folder scan would list the file again whatever the index says, so a reload would bring
    // nothing new.
    if (startsWithFolder(source, libraryFolderPath())) {
        showMessage("Ky skedar është te dosja e bibliotekës. Hiqe nga dosja Brovane\\Synth Library.");
        return;
    }
    reloadLibraryInBackground();
}

} // namespace brovane::plugins::synth
