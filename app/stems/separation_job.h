#pragma once
// The separation job: one song file becomes six stems and a stems session. A worker decodes the song, makes it
// stereo at 44,100 Hz, separates it in 45-second chunks with one second of context on each side, cross-fades the
// chunks into continuous stems and measures their levels. The UI thread reads the progress from two small blocks
// the library and the worker write, every 150 ms, and cancels through the first cell of the control block, which the
// library also reads between its own segments.
//
// A new separation writes its files under temporary names and puts them in place only after the last chunk, the
// session file last: a failed or cancelled run leaves an earlier session of the song whole.

#include "app/formats/safe_folder_save.h"
#include "app/shell/task_runner.h"
#include "app/shell/ui_thread.h"
#include "app/stems/stems_session.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace brovane::stems {

// A cancel request, mirrored into a 32-bit cell while a job runs. UI thread only.
class CancelToken {
  public:
    void cancel();
    void attach(std::int32_t* flag);
    void detach();
    bool cancelled() const { return m_cancelled; }

  private:
    bool m_cancelled = false;
    std::int32_t* m_flag = nullptr;
};

struct SeparationProgress {
    std::string phase; // "decode", "load" or "separate"
    double fraction = 0.0;

    friend bool operator==(const SeparationProgress&, const SeparationProgress&) = default;
};

// The end of a cancelled job, told apart from every failure.
class SeparationCancelled : public std::runtime_error {
  public:
    SeparationCancelled() : std::runtime_error("cancelled") {}
};

inline constexpr int stemsRate = 44100;
inline constexpr std::int64_t chunkFrames = 1984500;
inline constexpr std::int64_t contextFrames = 44100;
inline constexpr std::int64_t fadeFrames = 88200;
inline constexpr std::int64_t segmentCapacityFrames = chunkFrames + 2 * contextFrames;
inline constexpr const char* tooShortText = "Audio shumë i shkurtër (më pak se 1 sekondë)";
inline constexpr const char* noDecoderText = "Formati audio nuk lexohet pa brovane_vst.dll";
inline constexpr const char* sessionNotSavedText = "Sesioni nuk u ruajt";

// UI thread. With reuse and a complete stored session of the song, `finished` gets it at once and no worker starts.
// Otherwise the work runs as a task of `tasks`; `finished` gets the new session, or rethrows SeparationCancelled or
// a StemsError whose text tells the failure. The blocks the worker shares are freed only after the task ended and
// the progress timer stopped.
void runSeparationJob(shell::TaskRunner& tasks, shell::UiThread& ui, const std::filesystem::path& song,
                      std::shared_ptr<CancelToken> token, std::function<void(const SeparationProgress&)> onProgress,
                      bool reuse, std::function<void(shell::TaskResult<StemsSession>)> finished);

// What the worker is given; the blocks are the UI thread's.
struct SeparationStart {
    std::filesystem::path song;
    std::filesystem::path folder;
    std::filesystem::path model;
    std::filesystem::path cache;
    bool allowOptimize = false;
    std::int32_t* control = nullptr; // [0] stop, [1] chunk in hand, [2] chunk count, [3] unused
    float* progress = nullptr;       // [0] fraction of the chunk in hand, [1] unused
    int threads = 0;                 // the model's threads; 0 leaves them to ONNX Runtime
};
// The worker's body: phases go to `report` by name ("decode", "load", "separate"); it throws SeparationCancelled or
// StemsError, or returns after the session file is written.
void separationWorker(const SeparationStart& start, const std::function<void(const std::string&)>& report);

// Puts a finished separation in place in session.folder: the new files (each a ".part" sibling of its final name,
// flushed) and the session file become a folder that takes the stems folder's name in one step, the earlier folder
// going away after. So at every moment the folder holds the earlier session or the new one, whole; a run stopped
// between the steps is finished at the next start (platform::finishInterruptedSaves over the stems root).
void putSeparationInPlace(const StemsSession& session, const std::vector<std::filesystem::path>& parts,
                          const formats::SaveFaultHook& hook = {});

// Test seam: called on the worker before each chunk, after the chunk's index is published.
void setSeparationChunkHook(std::function<void(int chunk)> hook);

struct SongSamples {
    int channels = 0;
    std::vector<float> samples; // interleaved
    int rate = 0;
};
// The engine's decoder, else WAV and AIFF by the program's own reader (one channel); a format error otherwise.
SongSamples decodeSongSamples(const std::filesystem::path& path);
std::vector<float> toStereo(const std::vector<float>& samples, int channels);
// The program's one converter (sampler::resampleSinc) to floor(frames x 44,100 / rate) frames; unchanged at
// 44,100 Hz or a rate below 1.
std::vector<float> resampleTo44100(const std::vector<float>& samples, int rate);
// Raw little-endian floats, replacing the file, flushed to disk.
void writeFloatFile(const std::filesystem::path& path, const std::vector<float>& floats);
// Whole little-endian floats of a raw file.
std::vector<float> readFloatFile(const std::filesystem::path& path);
double rootMeanSquare(const std::vector<float>& floats);

struct StemLevel {
    StemKind kind;
    std::string file;
    double rms;
};
std::vector<StemInfo> stemInfosFromLevels(std::vector<StemLevel> levels, double mixRms);
std::int64_t totalPhysicalMemoryMb();

} // namespace brovane::stems
