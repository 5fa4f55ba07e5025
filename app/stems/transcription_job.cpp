/*
 * Transcribes a list of stems one at a time through the task runner and gathers the notes into a
 * single result. A shared job holds the inputs, the callbacks and the results so far; each
 * completion handler stores its notes and starts the next index. The chain ends with one call of
 * `finished`, either after the last stem or at the first failure.
 */
#include "app/stems/transcription_job.h"

#include "app/stems/drum_transcription.h"
#include "app/stems/pitch_transcription.h"
#include "app/stems/separation_job.h"
#include "app/stems/stems_binding.h"

#include <memory>

namespace brovane::stems {
namespace {

// Kept alive by the completion handler of the running task. `tasks` is held by reference, so the
// runner must outlive the whole chain.
struct StemListJob {
    shell::TaskRunner& tasks;
    std::filesystem::path folder;
    int sampleRate;
    std::vector<StemInfo> stems;
    TranscriptionProgress onProgress;
    std::function<void(shell::TaskResult<std::vector<StemTranscription>>)> finished;
    std::vector<StemTranscription> results;
};

void startStem(const std::shared_ptr<StemListJob>& job, std::size_t index)
{
    // Also the path for an empty list, where both callbacks run before transcribeStemList returns.
    if (index == job->stems.size()) {
        job->onProgress("", 1.0);
        job->finished(shell::TaskResult<std::vector<StemTranscription>>(std::move(job->results)));
        return;
    }
    const StemInfo& stem = job->stems[index];
    // Counts the stems already done: the third of four reports 2 / 4 = 0.5.
    job->onProgress(stem.label, static_cast<double>(index) / static_cast<double>(job->stems.size()));
    const TranscribeMode mode = transcribeModeFor(stem.kind);
    // The worker gets its inputs by value and hands back a copy of the notes.
    shell::runTask<std::vector<TranscribedNote>>(
        job->tasks,
        [path = job->folder / stem.file, rate = job->sampleRate, mode, kind = stem.kind](const shell::ProgressReport&) {
            return transcribeStem(readStemSamples(path), rate, mode, kind);
        },
        {},
        [job, index, mode](shell::TaskResult<std::vector<TranscribedNote>> result) {
            // Checked before the notes are taken; results of earlier stems are dropped with the
            // job.
            if (result.failed()) {
                job->finished(shell::TaskResult<std::vector<StemTranscription>>(std::nullopt, result.error()));
                return;
            }
            const StemInfo& done = job->stems[index];
            // Pushed before the next stem starts, which keeps the results in the order of the
            // stems.
            job->results.push_back(StemTranscription{done.label, done.kind, mode, std::move(result.get())});
            startStem(job, index + 1);
        });
}

} // namespace

std::vector<float> readStemSamples(const std::filesystem::path& path)
{
    return readFloatFile(path);
}

bool pitchModelAvailable()
{
    if (stemsLibrary() == nullptr)
        return false;
    // The error_code overload does not throw, so a path that cannot be examined simply counts as
    // no model.
    std::error_code error;
    return std::filesystem::is_regular_file(pitchModelPath(), error);
}

std::vector<TranscribedNote> transcribeStem(const std::vector<float>& samples, int sampleRate, TranscribeMode mode,
                                            StemKind kind)
{
    if (mode == TranscribeMode::drums)
        return transcribeDrums(samples, sampleRate);
    return transcribePitched(samples, sampleRate, mode, kind);
}

void transcribeStemList(shell::TaskRunner& tasks, const StemsSession& session, std::vector<StemInfo> stems,
                        TranscriptionProgress onProgress,
                        std::function<void(shell::TaskResult<std::vector<StemTranscription>>)> finished)
{
    auto job = std::make_shared<StemListJob>(StemListJob{
        tasks, session.folder, session.rate, std::move(stems), std::move(onProgress), std::move(finished), {}});
    startStem(job, 0);
}

} // namespace brovane::stems
