#pragma once
// The synth plug-in's sound library: the SF2 and WAV files of the library folder and of its index files.txt, plus
// the built-in sounds. One library is published per loaded module and shared by every synth instance in it; a
// published library is never changed, every change builds a new one.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace brovane::plugins::synth {

// All 16-bit mono samples of one file, or those of the built-in sounds.
using SampleBuffer = std::vector<std::int16_t>;

struct SoundZone {
    std::int32_t keyLo = 0, keyHi = 127;
    std::int32_t velLo = 0, velHi = 127;
    std::int32_t start = 0;     // first frame played
    std::int32_t end = 0;       // frame after the last one (exclusive)
    std::int32_t loopStart = 0; // first frame of the loop
    std::int32_t loopEnd = 0;   // frame after the loop's last frame
    bool loop = false;
    std::int32_t sampleRate = 0;
    std::int32_t rootKey = 60;
    float tuneCents = 0;
    float gain = 1;
    float pan = 0;
    float attack = 0, hold = 0, decay = 0;
    float sustain = 1;
    float release = 0;
    // SF2 zones follow that format's envelope: it starts after `delay`, its decay and release fall linearly in dB
    // (to the sustain level, and to -100 dB) where the other sources' fall linearly in amplitude, and channel volume
    // and expression reach it through the format's concave curve. A zone of sample mode 3 loops while its key is
    // down and plays on to its end after; a note of a non-zero exclusive class cuts its channel's voices of that
    // class.
    bool soundFont = false;
    float delay = 0;
    bool loopUntilRelease = false;
    std::int32_t exclusiveClass = 0;
    // Timecents the hold and the decay lose per key above key 60 (and gain per key below).
    float keyToHold = 0, keyToDecay = 0;
    // The SF2 low-pass: cutoff in absolute cents (13500 and up leaves it open, before the velocity's share) and its
    // resonance in centibels above the level below the cutoff.
    float cutoffCents = 13500;
    float filterQ = 0;
    // The modulation envelope and the cents it moves the cutoff by at its top; its decay and release move it
    // linearly, by the whole range in their times.
    float modEnvToCutoff = 0;
    float modDelay = 0, modAttack = 0, modHold = 0, modDecay = 0, modSustain = 1, modRelease = 0;
    float modKeyToHold = 0, modKeyToDecay = 0;
    // The cents the modulation envelope moves the pitch by at its top.
    float modEnvToPitch = 0;
    // The two triangle LFOs: each rises from 0 once its delay (s from the note-on) is over, at its rate. The vibrato
    // LFO moves the pitch; the modulation LFO the pitch and the cutoff (cents at the top of its swing) and the level
    // (cB at the top, louder for a positive depth, though never above the envelope's full level).
    float vibLfoDelay = 0, vibLfoHz = 8.176f, vibLfoToPitch = 0;
    float modLfoDelay = 0, modLfoHz = 8.176f, modLfoToPitch = 0, modLfoToCutoff = 0, modLfoToVolume = 0;
    // The bank's own shares of the reverb and the chorus, 0 .. 1, added to the channel's sends.
    float reverbSend = 0, chorusSend = 0;
    // First sample of the buffer the zone plays from; the library that holds the buffer keeps it alive.
    const std::int16_t* samples = nullptr;
};

struct LibrarySound {
    std::string name;
    std::int32_t bank = 0;
    std::int32_t program = 0;
    std::vector<SoundZone> zones;
    std::string source; // the file's path, or a label for the built-in sounds
};

struct Library {
    std::vector<std::shared_ptr<SampleBuffer>> sampleData;
    std::vector<LibrarySound> sounds;
    std::vector<std::filesystem::path> loadedFiles;
    std::vector<std::filesystem::path> failedFiles;
};

// The module-wide state. libraryMutex guards the published library, its signature and the owners every slot holds;
// the audio threads never take it. libraryGeneration counts publications (the editor watches it).
extern std::mutex libraryMutex;
extern std::atomic<std::int32_t> libraryGeneration;

// One synth instance's side of the publication. Each published library is offered to every slot as a raw pointer
// that the instance's audio thread takes with one atomic exchange (so a library is either still offered or taken,
// never both); the library it let go of goes back through a small ring, and the shared owners stay in the slot,
// on the publishing and sweeping threads. The audio thread thus never waits, allocates or frees for a library.
class LibrarySlot {
  public:
    // Joins the publication and is offered the library published now, if any.
    LibrarySlot();
    // Leaves it; the owners it held are let go on the calling thread.
    ~LibrarySlot();
    LibrarySlot(const LibrarySlot&) = delete;
    LibrarySlot& operator=(const LibrarySlot&) = delete;

    // Audio thread: the library offered since the last call, `current` going back to be freed; `current` itself
    // when nothing new was offered or the way back is full (the next call takes it then).
    const Library* take(const Library* current);
    // Any other thread: lets go of the libraries the audio thread gave back.
    void sweep();

    // Under libraryMutex: offers `library`; one offered before and never taken is let go into `released`.
    void offer(std::shared_ptr<const Library> library, std::vector<std::shared_ptr<const Library>>& released);
    // Under libraryMutex: moves the owners of the libraries given back into `released`.
    void collect(std::vector<std::shared_ptr<const Library>>& released);

  private:
    static constexpr std::uint32_t returnSlots = 8;
    std::atomic<const Library*> m_offered{nullptr};
    std::array<std::atomic<const Library*>, returnSlots> m_returned{};
    std::atomic<std::uint32_t> m_returnWrite{0};
    std::atomic<std::uint32_t> m_returnRead{0};
    std::vector<std::shared_ptr<const Library>> m_owned;
};
// The published library (empty before the first load), copied under libraryMutex.
std::shared_ptr<const Library> currentLibrary();
std::string currentLibrarySignature();

// The library folder: BROVANE_SYNTH_LIBRARY as given (never created), else the default folder, created when missing.
std::filesystem::path libraryFolderPath();
std::filesystem::path libraryIndexPath();
// The index's paths in order; CR and LF at line ends are dropped, blank lines and lines with other control
// characters skipped. Missing index, or one that is not a regular file: empty. Lines past the first 16 MiB (far
// more paths than any library holds) are not read.
inline constexpr std::size_t kMostLibraryIndexBytes = std::size_t{16} << 20;
std::vector<std::filesystem::path> readLibraryIndex();
// Replaces the index whole; a failed write leaves the old index as it was.
void writeLibraryIndex(const std::vector<std::filesystem::path>& paths);
// The folder's SF2 files, then its WAV files (each sorted by name), then the index's paths not listed yet; paths
// naming the default sound bank come first.
std::vector<std::filesystem::path> listLibraryFiles();
// One line per listed file with its size and modification time: a changed file list changes the signature.
std::string librarySignature();

// A library built from the files as they were listed, not yet published. Builds are numbered in the order they
// listed the files.
struct LibraryBuild {
    std::shared_ptr<const Library> library;
    std::string signature;
    std::uint64_t order = 0;
};
// Lists the files and reads them. A file that cannot be read lands in failedFiles.
LibraryBuild buildLibrary();
// Publishes the build unless one that listed the files later is published already (then false): a slow build of
// an older listing never brings back a file that a newer listing no longer has.
bool publishLibrary(LibraryBuild build);
// Builds a library and publishes it.
void loadLibrary();
// Builds and publishes a library when none is published or the files changed since; otherwise does nothing.
void makeLibraryCurrent();

// Asks the module's loader thread for a new library. Requests are served in order, and a build that a newer
// request overtook is not published.
void reloadLibraryInBackground();
// Blocks until every reload asked for so far has been served.
void waitForLibraryReloads();
// Joins the loader thread; runs when the module goes, and may be called earlier. Later reloads start it again.
void stopLibraryLoader();

// Appends the files the picker returns (nothing when it returns none) to the index and reloads.
void addLibraryFiles(const std::function<std::vector<std::filesystem::path>()>& pickFiles);
// Removes the sound at list position `position` (position 0 is not a library sound; sound position - 1 of
// `library` is meant) from the index. A file inside the library folder stays: `showMessage` tells the user so.
void removeLibraryFile(int position, const Library* library,
                       const std::function<void(const std::string&)>& showMessage);

} // namespace brovane::plugins::synth
