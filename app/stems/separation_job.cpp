/*
 * Turns one song into stem files and a session on a worker thread, while the UI thread polls
 * progress and can request a stop. The worker decodes, converts and normalises the mix, then feeds
 * overlapping windows to the model and carries one faded tail per source from each chunk to the
 * next, so chunks must run in order. Output goes to ".part" files, which are moved into the
 * session folder at the end or deleted on failure. Both threads share only a few 32-bit cells,
 * accessed atomically and owned by the UI side's job state. That state must outlive the worker, so
 * it is released when the task has finished or could not be started.
 */
#include "app/stems/separation_job.h"

#include "app/formats/korg_format_exception.h"
#include "app/formats/safe_folder_save.h"
#include "app/sampler/import/audio_probe.h"
#include "app/sampler/import/sinc_resampler.h"
#include "app/shell/safe_write.h"
#include "app/shell/text_helpers.h"
#include "app/stems/stems_binding.h"
#include "platform/temporary_folders.h"
#include "platform/worker_pool.h"

#include <fcntl.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

namespace brovane::stems {
namespace {

// Sizes the output buffer, the tails and the level sums, and index k selects the same source in
// all of them, in `files` and in `modelOutputOrder`.
constexpr int kSources = 6;
// One cross-fade region in interleaved stereo: 2 x 88,200 = 176,400 floats.
constexpr std::int64_t kTailFloats = 2 * fadeFrames;
// Floor for the mix's standard deviation, so that normalising a silent song does not divide by
// zero.
constexpr double kMinimumDeviation = 0.00001;
constexpr std::int64_t kOptimizeAboveMb = 11999;
constexpr std::int64_t kSliceFrames = 65536;

// The cells are plain integers because the model call takes raw pointers to them. Relaxed order is
// enough: each cell is a number on its own, and no other data is published through it.
std::int32_t loadCell(std::int32_t* cell)
{
    return std::atomic_ref<std::int32_t>(*cell).load(std::memory_order_relaxed);
}

void storeCell(std::int32_t* cell, std::int32_t value)
{
    std::atomic_ref<std::int32_t>(*cell).store(value, std::memory_order_relaxed);
}

std::mutex hookMutex;
std::function<void(int)> chunkHook;

// The hook is copied under the lock and called outside it, so a slow hook does not block
// `setSeparationChunkHook`, and a hook may replace itself without a deadlock.
void runChunkHook(int chunk)
{
    std::function<void(int)> hook;
    {
        std::lock_guard lock(hookMutex);
        hook = chunkHook;
    }
    if (hook)
        hook(chunk);
}

// Call it straight after the failing system call, because anything in between could change
// `errno`.
[[noreturn]] void throwErrno(const char* what, const std::filesystem::path& path)
{
    throw std::filesystem::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// Raw little-endian floats appended to a file, synced to disk when finished.
class FloatFileWriter {
  public:
    explicit FloatFileWriter(std::filesystem::path path) : path_(std::move(path))
    {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0)
            throwErrno("open", path_);
    }
    ~FloatFileWriter()
    {
        // Reached with an open descriptor only when `finish` was not called or its fsync failed;
        // the file is then closed without reporting errors.
        if (fd_ >= 0)
            ::close(fd_);
    }
    FloatFileWriter(const FloatFileWriter&) = delete;
    FloatFileWriter& operator=(const FloatFileWriter&) = delete;

    void append(const float* values, std::size_t count)
    {
        const char* bytes = reinterpret_cast<const char*>(values);
        std::vector<float> swapped;
        if constexpr (std::endian::native != std::endian::little) {
            swapped.assign(values, values + count);
            for (float& value : swapped)
                value = std::bit_cast<float>(__builtin_bswap32(std::bit_cast<std::uint32_t>(value)));
            bytes = reinterpret_cast<const char*>(swapped.data());
        }
        std::size_t left = count * sizeof(float);
        // `write` may take fewer bytes than asked or be interrupted by a signal, so the loop
        // continues from where the last call stopped until every byte is written.
        while (left > 0) {
            const ssize_t written = ::write(fd_, bytes, left);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                throwErrno("write", path_);
            }
            bytes += written;
            left -= static_cast<std::size_t>(written);
        }
    }

    void finish()
    {
        if (::fsync(fd_) != 0)
            throwErrno("fsync", path_);
        // The descriptor is given up before `close` is checked: if `close` fails and this throws,
        // the destructor must not close the same number again, as it may by then belong to another
        // file.
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            throwErrno("close", path_);
    }

  private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// Appends to the whole file name rather than replacing its extension, so that
// `putSeparationInPlace` can recover the final name with `stem()`.
std::filesystem::path partName(const std::filesystem::path& file)
{
    return file.string() + ".part";
}

// Format exceptions supply their text through `message()`; other exceptions fall back to `what()`.
std::string failureText(const std::exception& error)
{
    if (const auto* format = dynamic_cast<const formats::KorgFormatException*>(&error))
        return format->message();
    return error.what();
}

// Allocated on the heap by the UI side and handed to the worker as bare pointers. Everything
// starts at zero, so a poll before the first chunk reads no stop, chunk 0 and count 0.
struct JobBlocks {
    alignas(16) std::int32_t control[4] = {0, 0, 0, 0};
    alignas(16) float progress[2] = {0.0f, 0.0f};
};

} // namespace

// The request is remembered even with no cell attached, and `attach` passes it on later.
void CancelToken::cancel()
{
    m_cancelled = true;
    if (m_flag != nullptr)
        storeCell(m_flag, 1);
}

void CancelToken::attach(std::int32_t* flag)
{
    m_flag = flag;
    // Writes both values: a cancel made before the job started stops it at its first check, and an
    // uncancelled token clears the cell.
    if (m_flag != nullptr)
        storeCell(m_flag, m_cancelled ? 1 : 0);
}

void CancelToken::detach()
{
    m_flag = nullptr;
}

void setSeparationChunkHook(std::function<void(int chunk)> hook)
{
    std::lock_guard lock(hookMutex);
    chunkHook = std::move(hook);
}

// Tries the general decoder first. If that yields nothing or throws, WAV and AIFF files get a
// second chance with the program's own reader, whose exceptions pass through. For other extensions
// the decoder's own error text is reported, or `noDecoderText` when it gave none.
SongSamples decodeSongSamples(const std::filesystem::path& path)
{
    std::optional<std::string> decodeError;
    try {
        if (auto decoded = sampler::decodeAudioFile(path))
            return SongSamples{decoded->channels, std::move(decoded->samples), decoded->sampleRate};
    }
    catch (const std::exception& error) {
        decodeError = failureText(error);
    }
    const std::string extension = shell::lowerAscii(path.extension().string());
    if (extension == ".wav" || extension == ".aif" || extension == ".aiff") {
        const auto sample = sampler::readAudioSample(path);
        SongSamples song{1, {}, sample.sampleRate};
        song.samples.reserve(sample.samples.size());
        // Scales 16-bit values to -1.0 up to just under 1.0: -32768 becomes -1.0 and 16384 becomes
        // 0.5.
        for (std::int16_t value : sample.samples)
            song.samples.push_back(static_cast<float>(value) / 32768.0f);
        return song;
    }
    throw formats::KorgFormatException(decodeError.value_or(noDecoderText),
                                       formats::FormatPlace{{}, std::nullopt, path.string()});
}

// Mono is doubled into both sides; with more than two channels only the first two are kept.
// Samples left over from an incomplete last frame are dropped, and a channel count below 1 gives
// an empty result.
std::vector<float> toStereo(const std::vector<float>& samples, int channels)
{
    if (channels == 2)
        return samples;
    if (channels < 1)
        return {};
    const std::size_t width = static_cast<std::size_t>(channels);
    const std::size_t frames = samples.size() / width;
    std::vector<float> stereo(2 * frames);
    for (std::size_t f = 0; f < frames; ++f) {
        stereo[2 * f] = samples[width * f];
        stereo[2 * f + 1] = channels == 1 ? samples[width * f] : samples[width * f + 1];
    }
    return stereo;
}

std::vector<float> resampleTo44100(const std::vector<float>& samples, int rate)
{
    if (rate == stemsRate || rate < 1)
        return samples;
    // The floor of frames x 44,100 / rate, exactly.
    const std::int64_t inFrames = static_cast<std::int64_t>(samples.size() / 2);
    // The product needs 64 bits: 100,000 frames at 48,000 Hz give 4,410,000,000 before the
    // division, then 91,875 frames.
    const std::int64_t outFrames = inFrames * stemsRate / rate;
    return sampler::resampleSinc(samples, 2, rate, stemsRate, static_cast<std::size_t>(outFrames));
}

void writeFloatFile(const std::filesystem::path& path, const std::vector<float>& floats)
{
    FloatFileWriter writer(path);
    writer.append(floats.data(), floats.size());
    writer.finish();
}

std::vector<float> readFloatFile(const std::filesystem::path& path)
{
    const std::string bytes = shell::readWholeFile(path);
    // One to three stray bytes at the end are ignored.
    std::vector<float> floats(bytes.size() / 4);
    for (std::size_t i = 0; i < floats.size(); ++i) {
        std::uint32_t word = 0;
        // Builds each word from its highest byte down, so the result does not depend on the
        // machine's byte order.
        for (int b = 3; b >= 0; --b)
            word = (word << 8) | static_cast<unsigned char>(bytes[4 * i + static_cast<std::size_t>(b)]);
        floats[i] = std::bit_cast<float>(word);
    }
    return floats;
}

double rootMeanSquare(const std::vector<float>& floats)
{
    if (floats.empty())
        return 0.0;
    double sum = 0.0;
    // The cast makes the product and the sum double, which keeps precision over millions of
    // samples.
    for (float value : floats)
        sum += static_cast<double>(value) * value;
    return std::sqrt(sum / static_cast<double>(floats.size()));
}

// Sorts the stems for display, labels them and marks the quiet ones. The sort is stable, so stems
// of equal rank keep the order they came in.
std::vector<StemInfo> stemInfosFromLevels(std::vector<StemLevel> levels, double mixRms)
{
    std::stable_sort(levels.begin(), levels.end(),
                     [](const StemLevel& a, const StemLevel& b) { return displayRank(a.kind) < displayRank(b.kind); });
    std::vector<StemInfo> stems;
    int accompaniment = 0;
    for (const auto& level : levels) {
        // A stem is quiet below 3% of the mix level: with a mix of 0.2, a stem at 0.005 (2.5%) is
        // quiet and one at 0.007 (3.5%) is not. A silent mix makes every stem quiet, and a NaN mix
        // level makes none quiet.
        const bool quiet = std::isnan(mixRms) ? false : (mixRms > 0.0 ? level.rms / mixRms < 0.03 : true);
        std::string label;
        switch (level.kind) {
        case StemKind::vocals:
            label = "Vocal";
            break;
        case StemKind::drums:
            label = "Drums";
            break;
        case StemKind::bass:
            label = "Bass";
            break;
        default:
            // Only audible accompaniment stems use up a number, so the numbering has no gaps when
            // a quiet one stands between them.
            label = quiet ? "Acc" : "Acc " + std::to_string(++accompaniment);
            break;
        }
        stems.push_back(StemInfo{level.kind, label, level.file, level.rms, quiet});
    }
    return stems;
}

std::int64_t totalPhysicalMemoryMb()
{
    struct sysinfo info {};
    // With 0 returned on failure, `runSeparationJob` does not allow the model to be optimised.
    if (::sysinfo(&info) != 0)
        return 0;
    // `totalram` counts units of `mem_unit` bytes, so it is widened and multiplied before the
    // division, which rounds down.
    return static_cast<std::int64_t>(static_cast<unsigned long long>(info.totalram) * info.mem_unit / 1048576ULL);
}

// Runs the whole job on the calling thread. Each ".part" path is listed in `parts` before its file
// is opened, so the catch block also removes files that were only partly written.
void separationWorker(const SeparationStart& start, const std::function<void(const std::string&)>& report)
{
    StemsModel model = nullptr;
    std::vector<std::filesystem::path> parts;
    std::vector<std::unique_ptr<FloatFileWriter>> files;
    std::optional<platform::TemporaryFolderLock> folderLock;
    const auto cancelled = [&start] { return loadCell(&start.control[0]) != 0; };
    try {
        report("decode");
        // A long song is hours of samples: the decoded ones are moved on, not copied, where they are stereo at the
        // model's rate already.
        SongSamples song = decodeSongSamples(start.song);
        std::vector<float> stereo =
            song.channels == 2 ? std::move(song.samples) : toStereo(song.samples, song.channels);
        // Assigning a new vector frees the buffer, which `clear()` would not, so the decoded song
        // does not take up memory during resampling.
        song.samples = std::vector<float>();
        const std::vector<float> mix =
            song.rate == stemsRate || song.rate < 1 ? std::move(stereo) : resampleTo44100(stereo, song.rate);
        stereo = std::vector<float>();
        const std::int64_t frames = static_cast<std::int64_t>(mix.size() / 2);
        if (cancelled())
            throw SeparationCancelled();
        // Shorter than one second is refused before any folder or file is made. This also rules
        // out zero frames, by which the mean is divided below.
        if (frames < stemsRate)
            throw formats::KorgFormatException(tooShortText);

        std::filesystem::create_directories(start.folder);
        // Held while the job runs: another instance starting meanwhile never takes its ".part" files for leftovers.
        folderLock.emplace(start.folder);
        const auto mixPart = partName(start.folder / mixFileName);
        parts.push_back(mixPart);
        writeFloatFile(mixPart, mix);

        // Mean and deviation are taken from the mono average of the two channels over the whole
        // song, not per chunk, so every chunk is scaled alike and the joins show no jump in level.
        double sum = 0.0;
        for (std::int64_t f = 0; f < frames; ++f)
            sum += (static_cast<double>(mix[2 * f]) + mix[2 * f + 1]) * 0.5;
        const double mean = sum / static_cast<double>(frames);
        double squares = 0.0;
        for (std::int64_t f = 0; f < frames; ++f) {
            const double d = (static_cast<double>(mix[2 * f]) + mix[2 * f + 1]) * 0.5 - mean;
            squares += d * d;
        }
        const double deviation = std::max(
            std::sqrt(squares / static_cast<double>(std::max<std::int64_t>(1, frames - 1))), kMinimumDeviation);

        report("load");
        model = loadStemsModel(start.model, start.cache, start.allowOptimize, start.threads);
        // A model of four sources leaves guitar and piano silent; the session keeps their files all the same.
        const int modelSources = stemsModelSources(model);
        if (modelSources != 4 && modelSources != kSources)
            throw stemsLastError();

        report("separate");
        // Rounds up: 4,000,000 frames make 3 chunks, the last holding only frames 3,969,000 to
        // 3,999,999.
        const std::int64_t chunks = (frames + chunkFrames - 1) / chunkFrames;
        storeCell(&start.control[2], static_cast<std::int32_t>(chunks));

        for (StemKind kind : modelOutputOrder) {
            parts.push_back(partName(start.folder / stemFileName(kind)));
            files.push_back(std::make_unique<FloatFileWriter>(parts.back()));
        }
        // Both buffers are sized for the longest window, a full chunk with context on both sides
        // (2,072,700 frames), and are reused for every chunk.
        std::vector<float> input(static_cast<std::size_t>(2 * segmentCapacityFrames), 0.0f);
        std::vector<float> output(static_cast<std::size_t>(kSources * 2 * segmentCapacityFrames), 0.0f);
        std::vector<std::vector<float>> tails(kSources, std::vector<float>(kTailFloats, 0.0f));
        std::vector<double> sums(kSources, 0.0);
        // The sources share the mix's mean; those a four-source model lacks stay silent.
        const double meanShare = mean / modelSources;

        for (std::int64_t j = 0; j < chunks; ++j) {
            if (cancelled())
                throw SeparationCancelled();
            // The index is stored before the fraction is reset. Both come before the hook and the
            // model call, so progress during the call refers to this chunk.
            storeCell(&start.control[1], static_cast<std::int32_t>(j));
            std::atomic_ref<float>(start.progress[0]).store(0.0f, std::memory_order_relaxed);
            runChunkHook(static_cast<int>(j));

            const bool lastChunk = j == chunks - 1;
            // u to e is the chunk itself, and s0 to s1 is the window the model sees, cut at the
            // song's ends. For 4,000,000 frames, chunk 1 has u = 1,984,500 and e = 3,969,000, with
            // a window from 1,940,400 to 4,000,000, because the right context is cut short.
            const std::int64_t u = j * chunkFrames;
            const std::int64_t e = std::min(frames, u + chunkFrames);
            const std::int64_t s0 = std::max<std::int64_t>(0, u - contextFrames);
            const std::int64_t s1 = std::min(frames, e + contextFrames);
            const std::int64_t length = s1 - s0;
            for (std::int64_t i = 0; i < 2 * length; ++i)
                input[static_cast<std::size_t>(i)] =
                    static_cast<float>((mix[static_cast<std::size_t>(2 * s0 + i)] - mean) / deviation);

            const std::int32_t status =
                separateChunk(model, input.data(), length, output.data(), start.progress, start.control);
            // Status 2 means the library stopped on the cancel cell, which must end as a
            // cancellation and not as a failure.
            if (status == 2)
                throw SeparationCancelled();
            if (status != 0)
                throw stemsLastError();

            // a to b is the range written for this chunk. It trails the chunk by one context
            // length, because the last 88,200 frames around the boundary wait for the next chunk's
            // fade-in. Each b equals the next chunk's a, so the files are continuous and end at
            // exactly `frames`.
            const std::int64_t a = j == 0 ? 0 : u - contextFrames;
            const std::int64_t b = lastChunk ? frames : e - contextFrames;
            const auto sourceValue = [&](int k, int c, std::int64_t l) {
                if (k >= modelSources)
                    return 0.0;
                // The output is planar, unlike the interleaved input: all of one channel, then the
                // next, with the current window length as stride and not the buffer's capacity.
                // Scaling by the deviation and adding the share of the mean undoes the
                // normalisation, so the sources together regain the full mean.
                return output[static_cast<std::size_t>((2 * k + c) * length + (l - s0))] * deviation + meanShare;
            };
            // The six sources are independent: each is cross-faded, measured, written and given its tail on a
            // worker of its own, in slices so that no copy of the chunk is made.
            const auto errors = platform::runOnWorkerPool(kSources, [&](std::size_t source) {
                const int k = static_cast<int>(source);
                std::vector<float>& tail = tails[source];
                std::vector<float> slice;
                double squareSum = 0.0;
                for (std::int64_t from = a; from < b; from += kSliceFrames) {
                    const std::int64_t to = std::min(b, from + kSliceFrames);
                    slice.resize(static_cast<std::size_t>(2 * (to - from)));
                    for (std::int64_t l = from; l < to; ++l)
                        for (int c = 0; c < 2; ++c) {
                            double v = sourceValue(k, c, l);
                            // The fade-in weight rises from 0 at a, and the tail already holds the
                            // previous chunk times 1 minus that weight, so the two weights add up
                            // to 1. Halfway, at l = u, each chunk counts for half.
                            if (j > 0 && l < u + contextFrames)
                                v = static_cast<double>(l - a) / fadeFrames * v +
                                    tail[static_cast<std::size_t>(2 * (l - a) + c)];
                            // The level is measured on the rounded float, so it describes what the
                            // file really holds.
                            const float stored = static_cast<float>(v);
                            slice[static_cast<std::size_t>(2 * (l - from) + c)] = stored;
                            squareSum += static_cast<double>(stored) * stored;
                        }
                    files[source]->append(slice.data(), slice.size());
                }
                sums[source] += squareSum;
                // The last chunk has written everything up to `frames`, so nothing is left for a
                // successor.
                if (lastChunk)
                    return;
                // When the song ends inside the right context, the loop below fills only part of
                // the tail; clearing it first removes the previous chunk's values from the rest.
                std::fill(tail.begin(), tail.end(), 0.0f);
                const std::int64_t tailStart = e - contextFrames;
                for (std::int64_t l = tailStart; l < s1; ++l) {
                    const double g = 1.0 - static_cast<double>(l - tailStart) / fadeFrames;
                    for (int c = 0; c < 2; ++c)
                        tail[static_cast<std::size_t>(2 * (l - tailStart) + c)] =
                            static_cast<float>(sourceValue(k, c, l) * g);
                }
            });
            // Errors raised on the pool come back as a list, and the first one ends the job
            // through the catch block below.
            for (const auto& error : errors)
                if (error)
                    std::rethrow_exception(error);
        }
        // All stem files must be synced and closed before they are moved under their final names.
        for (const auto& error : platform::runOnWorkerPool(files.size(), [&](std::size_t i) { files[i]->finish(); }))
            if (error)
                std::rethrow_exception(error);
        files.clear();

        const double mixRms = rootMeanSquare(mix);
        std::vector<StemLevel> levels;
        for (int k = 0; k < kSources; ++k) {
            const StemKind kind = modelOutputOrder[static_cast<std::size_t>(k)];
            // Divides by 2 x frames, the number of floats in each file, so the levels compare
            // directly with `mixRms`.
            levels.push_back(
                StemLevel{kind, stemFileName(kind), std::sqrt(sums[static_cast<std::size_t>(k)] / (2.0 * frames))});
        }
        StemsSession session;
        session.source = start.song.string();
        session.folder = start.folder;
        session.rate = stemsRate;
        session.frames = frames;
        session.stems = stemInfosFromLevels(std::move(levels), mixRms);
        // Sets the flag whatever the levels say; with a NaN mix level, `stemInfosFromLevels` would
        // have left these two marked as audible.
        if (modelSources < kSources)
            for (StemInfo& info : session.stems)
                if (info.kind == StemKind::guitar || info.kind == StemKind::piano)
                    info.quiet = true;
        session.seconds = static_cast<double>(frames) / stemsRate;

        putSeparationInPlace(session, parts);
        // The files now have their final names, so there is nothing left to clean up.
        parts.clear();
    }
    catch (...) {
        files.clear();
        for (const auto& part : parts) {
            // Removal errors are ignored so that they do not replace the failure being handled.
            std::error_code ignored;
            std::filesystem::remove(part, ignored);
        }
        if (model != nullptr) {
            try {
                freeStemsModel(model);
            }
            catch (const std::exception&) { // the failure that ended the job is the one to tell
            }
        }
        // Rethrows the current exception to sort it by type. The two specific handlers must come
        // before `std::exception`, which would otherwise turn a cancellation into an ordinary
        // `StemsError`.
        try {
            throw;
        }
        catch (const SeparationCancelled&) {
            throw;
        }
        catch (const StemsError&) { // its source text and values reach the page whole
            throw;
        }
        catch (const std::exception& error) {
            throw StemsError(failureText(error));
        }
    }
    // Outside the try block, because the catch block would free the same model a second time if
    // this call threw.
    freeStemsModel(model);
}

void putSeparationInPlace(const StemsSession& session, const std::vector<std::filesystem::path>& parts,
                          const formats::SaveFaultHook& hook)
{
    const std::string json = stemsSessionJson(session);
    formats::saveFolderSafely(
        session.folder, std::nullopt,
        [&](formats::FolderWriter& writer) {
            // `stem()` strips only the last extension, ".part", which leaves the final file name.
            for (const auto& part : parts)
                writer.moveFile(part.stem().string(), part);
            // Last, as in every stems folder: its files are all there before the session names them.
            writer.writeFile(stemsSessionFile({}).string(),
                             std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
        },
        hook, formats::OldTarget::discard);
}

// Returns once the task is started. When the song's folder cannot be determined or a stored
// session is reused, `finished` is called before this returns and the token is never attached.
void runSeparationJob(shell::TaskRunner& tasks, shell::UiThread& ui, const std::filesystem::path& song,
                      std::shared_ptr<CancelToken> token, std::function<void(const SeparationProgress&)> onProgress,
                      bool reuse, std::function<void(shell::TaskResult<StemsSession>)> finished)
{
    std::filesystem::path folder;
    try {
        folder = stemsFolderFor(song);
    }
    catch (const std::exception& error) { // the song has gone since the page chose it
        finished(shell::TaskResult<StemsSession>(std::nullopt, std::make_exception_ptr(StemsError(error.what()))));
        return;
    }
    if (reuse)
        if (auto stored = readStemsSession(folder)) {
            finished(shell::TaskResult<StemsSession>(std::move(stored)));
            return;
        }

    // Shared by the timer, the task's callbacks and `release`, so it lives as long as the last of
    // them. The blocks are held separately so that they can be freed earlier.
    struct JobState {
        std::unique_ptr<JobBlocks> blocks = std::make_unique<JobBlocks>();
        std::string phase = "decode";
        shell::UiThread::TimerId timer = 0;
    };
    auto state = std::make_shared<JobState>();
    // Attached before the task starts, so a cancel made from here on, or earlier, is seen by the
    // worker.
    token->attach(&state->blocks->control[0]);

    SeparationStart start{song,
                          folder,
                          stemsModelPath(),
                          optimizedModelCachePath(stemsModelPath()),
                          totalPhysicalMemoryMb() > kOptimizeAboveMb,
                          state->blocks->control,
                          state->blocks->progress};

    state->timer = ui.startRepeating(std::chrono::milliseconds(150), [state, onProgress] {
        // The decode and load phases have no fraction to show, so the timer reports only while
        // chunks are running.
        if (state->phase != "separate" || !state->blocks)
            return;
        const double chunk = loadCell(&state->blocks->control[1]);
        // The phase may be reported before the worker has stored the count, so at least 1 is used
        // to avoid dividing by zero. Chunk 2 of 4, half done, gives (2 + 0.5) / 4 = 0.625.
        const double chunks = std::max(loadCell(&state->blocks->control[2]), 1);
        const double part = std::atomic_ref<float>(state->blocks->progress[0]).load(std::memory_order_relaxed);
        if (onProgress)
            onProgress(SeparationProgress{"separate", std::clamp((chunk + part) / chunks, 0.0, 1.0)});
    });
    // Every outcome ends here: the timer stops before the blocks it reads are freed.
    auto release = [state, token, &ui] {
        if (state->timer != 0)
            ui.cancel(state->timer);
        state->timer = 0;
        // Detached before the blocks are freed, or a later `cancel()` would write into freed
        // memory.
        token->detach();
        state->blocks.reset();
    };

    shell::Task task;
    // `start` is captured by value because the work runs after this function has returned; the
    // pointers inside it stay valid until `release`.
    task.work = [start](const shell::ProgressReport& report) {
        separationWorker(start, [&report](const std::string& phase) { report(shell::TaskProgress{0, 0, phase}); });
    };
    task.progress = [state, onProgress](const shell::TaskProgress& record) {
        state->phase = record.name;
        if (onProgress)
            onProgress(SeparationProgress{record.name, 0.0});
    };
    // The worker hands back no session object. Success is judged by reading the session from disk,
    // so the caller gets what a later run with `reuse` would find.
    task.finished = [release, folder, finished](std::exception_ptr error) {
        release();
        if (error) {
            finished(shell::TaskResult<StemsSession>(std::nullopt, error));
            return;
        }
        if (auto session = readStemsSession(folder)) {
            finished(shell::TaskResult<StemsSession>(std::move(session)));
            return;
        }
        finished(
            shell::TaskResult<StemsSession>(std::nullopt, std::make_exception_ptr(StemsError(sessionNotSavedText))));
    };
    try {
        tasks.start(std::move(task));
    }
    catch (...) {
        // The task did not start, so its `finished` callback cannot be relied on to stop the timer
        // and free the blocks.
        release();
        finished(shell::TaskResult<StemsSession>(std::nullopt, std::current_exception()));
    }
}

} // namespace brovane::stems
