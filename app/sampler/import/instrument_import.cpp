#include "app/sampler/import/instrument_import.h"

#include "app/formats/bytes.h"
#include "app/formats/korg_format_exception.h"
#include "app/sampler/import/audio_probe.h"
#include "app/sampler/import/decent_sampler_reader.h"
#include "app/sampler/import/dls_reader.h"
#include "app/sampler/import/kontakt/kontakt_conversion.h"
#include "app/sampler/import/sfz_reader.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/synth_model/synth_library.h"
#include "platform/safe_file.h"
#include "platform/worker_pool.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace brovane::sampler {

using formats::KorgFormatException;

namespace {

constexpr int kernelZeroCrossings = 24;
constexpr int kernelSteps = 512;
constexpr std::size_t kernelUsed = kernelZeroCrossings * kernelSteps; // 12288

double besselI0(double z)
{
    const double quarter = (z / 2.0) * (z / 2.0);
    double sum = 1.0;
    double term = 1.0;
    for (int m = 1; m <= 59; ++m) {
        term *= quarter / (static_cast<double>(m) * m);
        sum += term;
        if (term < 1e-12 * sum) {
            break;
        }
    }
    return sum;
}

const std::array<double, kernelUsed + 2>& sincKernelTable()
{
    static const std::array<double, kernelUsed + 2> table = [] {
        std::array<double, kernelUsed + 2> t{};
        const double norm = besselI0(8.6);
        for (std::size_t i = 0; i <= kernelUsed; ++i) {
            const double x = static_cast<double>(i) / kernelSteps;
            const double sinc = i == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
            const double r = x / kernelZeroCrossings;
            const double window = r < 1.0 ? besselI0(8.6 * std::sqrt(1.0 - r * r)) / norm : 0.0;
            t[i] = sinc * window;
        }
        return t;
    }();
    return table;
}

bool isRegularFile(const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

int SamplePool::add(DecodedSample decoded, int start, std::optional<int> end)
{
    const auto length = static_cast<long long>(decoded.samples.size());
    const long long first = std::clamp<long long>(start, 0, length);
    const long long last =
        std::clamp<long long>(end.value_or(static_cast<int>(std::min<long long>(length, INT32_MAX))), first, length);
    std::vector<std::int16_t> frames;
    if (first > 0 || last < length) {
        frames.assign(decoded.samples.begin() + first, decoded.samples.begin() + last);
    }
    else {
        frames = std::move(decoded.samples);
    }
    // The frames live in `data` alone; the source keeps what the file says about its pitch.
    decoded.samples = {};
    decoded.samples.shrink_to_fit();
    const int index = static_cast<int>(data.size());
    data.push_back(std::move(frames));
    rates.push_back(decoded.sampleRate);
    bitDepths.push_back(decoded.bitDepth);
    startOffsets.push_back(static_cast<int>(first));
    loops.emplace_back();
    const std::optional<std::pair<int, int>> sourceLoop = decoded.loop;
    sources.push_back(std::move(decoded));
    if (sourceLoop) {
        setLoopFromSource(index, sourceLoop->first, sourceLoop->second);
    }
    return index;
}

void SamplePool::setLoopFromSource(int index, int loopStart, int loopEnd)
{
    const auto i = static_cast<std::size_t>(index);
    const long long offset = startOffsets[i];
    const long long length = static_cast<long long>(data[i].size());
    const long long movedStart = loopStart - offset;
    const long long movedEnd = std::min<long long>(loopEnd - offset, length);
    if (movedStart < 0 || movedStart >= movedEnd) {
        loops[i].reset();
    }
    else {
        loops[i] = std::pair{static_cast<int>(movedStart), static_cast<int>(movedEnd)};
    }
}

int SamplePool::indexForFile(const std::filesystem::path& path, std::optional<int> end, int start)
{
    const std::filesystem::path normal = path.lexically_normal();
    const std::string key =
        shell::lowerAscii(normal.string()) + "|" + std::to_string(start) + "|" + (end ? std::to_string(*end) : "-");
    if (const auto found = keys.find(key); found != keys.end()) {
        return found->second;
    }
    // An instrument may name any path; only regular audio files are opened, so a pipe or a device can never stall
    // or feed the import.
    const bool audio = isSamplerAudioFile(normal) || shell::lowerAscii(normal.extension().string()) == ".ncw";
    if (!audio || !isRegularFile(normal)) {
        throw KorgFormatException("Mungon sample-i: " + normal.filename().string());
    }
    const int index = add(readAudioSample(normal), start, end);
    keys[key] = index;
    return index;
}

std::size_t resampledLength(std::size_t length, int from, int to)
{
    return static_cast<std::size_t>(std::llround(static_cast<double>(length) * to / from));
}

std::vector<std::int16_t> resampleSinc(const std::vector<std::int16_t>& frames, int from, int to)
{
    if (from <= 0 || to <= 0 || from == to || frames.empty()) {
        return frames;
    }
    const auto& table = sincKernelTable();
    const std::size_t outLength = resampledLength(frames.size(), from, to);
    const double q = static_cast<double>(to) / from;
    const double c = q >= 1.0 ? 1.0 : 0.97 * q;
    const double reach = kernelZeroCrossings / c;
    const double scale = kernelSteps * c;
    const auto last = static_cast<long long>(frames.size()) - 1;
    std::vector<std::int16_t> out(outLength);
    // Every output frame stands on its own, so blocks of them go to the worker pool; each frame's sum is taken in
    // the same order as on one thread, so the result is the same to the bit.
    constexpr std::size_t block = 16384;
    const std::size_t blocks = (outLength + block - 1) / block;
    const auto errors = platform::runOnWorkerPool(blocks, [&](std::size_t b) {
        const std::size_t end = std::min(outLength, (b + 1) * block);
        for (std::size_t j = b * block; j < end; ++j) {
            const double t = static_cast<double>(j) / q;
            const long long kFirst = std::max<long long>(0, static_cast<long long>(std::ceil(t - reach)));
            const long long kLast = std::min<long long>(last, static_cast<long long>(std::floor(t + reach)));
            // Within the reach the table index is at most its last used entry, where the window (and so the weight)
            // is 0, so no tap needs a test of its own.
            double sum = 0.0;
            double distance = t - static_cast<double>(kFirst);
            for (long long k = kFirst; k <= kLast; ++k, distance -= 1.0) {
                const double u = scale * std::fabs(distance);
                const auto i = static_cast<std::size_t>(u);
                const double w = table[i] + (table[i + 1] - table[i]) * (u - static_cast<double>(i));
                sum += frames[static_cast<std::size_t>(k)] * w;
            }
            out[j] = static_cast<std::int16_t>(std::clamp(std::round(sum * c), -32768.0, 32767.0));
        }
    });
    for (const std::exception_ptr& error : errors)
        if (error)
            std::rethrow_exception(error);
    return out;
}

ImportResult finishImportedInstrument(const std::string& name, SamplePool pool,
                                      std::vector<SoundFontPresetSpec> presets, std::optional<int> targetRate)
{
    KontaktImportReport report;
    report.targetRate = targetRate;
    report.sampleCount = static_cast<int>(pool.size());
    for (std::size_t i = 0; i < pool.size(); ++i) {
        const int rate = pool.rates[i];
        bool converted = false;
        if (targetRate && rate >= 1 && rate != *targetRate) {
            const int target = *targetRate;
            pool.data[i] = resampleSinc(pool.data[i], rate, target);
            pool.rates[i] = target;
            ++report.rateCounts[rate];
            converted = true;
            if (const auto loop = pool.loops[i]) {
                const auto n = static_cast<long long>(pool.data[i].size());
                const auto move = [&](int frame) {
                    return std::clamp<long long>(std::llround(static_cast<double>(target) * frame / rate), 0, n);
                };
                const long long s = move(loop->first);
                const long long e = move(loop->second);
                pool.loops[i] =
                    s < e ? std::optional{std::pair{static_cast<int>(s), static_cast<int>(e)}} : std::nullopt;
            }
        }
        const int depth = pool.bitDepths[i];
        if (depth != 0 && depth != 16) {
            ++report.bitDepthCounts[depth];
            converted = true;
        }
        report.convertedCount += converted ? 1 : 0;
    }
    for (SoundFontPresetSpec& preset : presets) {
        for (SoundFontZoneSpec& zone : preset.zones) {
            const auto sample = static_cast<std::size_t>(zone.sampleIndex);
            if (zone.loopOn && (sample >= pool.loops.size() || !pool.loops[sample])) {
                zone.loopOn = false;
                zone.cutoffHz = 0.0;
                zone.resonance = 0.707;
                zone.filterEnvAmount = 0.0;
            }
        }
    }
    return {synth_model::buildSoundFontBytes(name, pool.data, pool.rates, pool.loops, presets),
            report}; // = encodeSoundFont
}

ImportResult finishImportedInstrument(ImportedInstrument instrument, std::optional<int> targetRate)
{
    return finishImportedInstrument(instrument.name, std::move(instrument.pool), std::move(instrument.presets),
                                    targetRate);
}

ImportResult importInstrumentFile(const std::filesystem::path& path, std::optional<int> targetRate)
{
    const std::string extension = shell::lowerAscii(path.extension().string());
    if (extension == ".sfz") {
        return importSfz(path, targetRate);
    }
    if (extension == ".dls") {
        return importDls(formats::readFileBytes(path), path.stem().string(), targetRate);
    }
    if (extension == ".dspreset") {
        return importDecentSampler(path, targetRate);
    }
    if (extension == ".dslibrary") {
        return importDecentSamplerLibrary(path, targetRate);
    }
    if (extension == ".multisample") {
        return importMultisampleArchive(path, targetRate);
    }
    if (extension == ".nki") {
        return importKontaktFile(path, targetRate);
    }
    throw KorgFormatException("Format i panjohur: " + extension);
}

std::filesystem::path libraryImportTarget(const std::filesystem::path& libraryFolder,
                                          const std::filesystem::path& instrument)
{
    return libraryFolder / synth_model::libraryImportFileName(instrument);
}

KontaktImportReport importLibraryFile(const std::filesystem::path& libraryFolder,
                                      const std::filesystem::path& instrument, std::optional<int> targetRate)
{
    return importLibraryFileAs(libraryFolder, instrument,
                               libraryImportTarget(libraryFolder, instrument).filename().string(), targetRate);
}

KontaktImportReport importLibraryFileAs(const std::filesystem::path& libraryFolder,
                                        const std::filesystem::path& instrument, const std::string& fileName,
                                        std::optional<int> targetRate)
{
    // Only a plain name: the output stays in the library folder.
    const std::filesystem::path name = std::filesystem::path(fileName).filename();
    if (name.empty() || name != std::filesystem::path(fileName) || name == "." || name == "..")
        throw std::invalid_argument("Emër skedari i pavlefshëm: " + fileName);
    std::filesystem::create_directories(libraryFolder);
    const std::filesystem::path output = libraryFolder / name;
    if (shell::lowerAscii(instrument.extension().string()) == ".sf2") {
        std::error_code same;
        if (!std::filesystem::equivalent(instrument, output, same)) {
            const formats::SharedBytes bytes = formats::readFileBytes(instrument);
            platform::writeFileSafely(output, std::span<const std::uint8_t>(bytes.data(), bytes.size()));
        }
        return KontaktImportReport{}.withName(output.string());
    }
    const ImportResult result = importInstrumentFile(instrument, targetRate);
    platform::writeFileSafely(output, std::span<const std::uint8_t>(result.first.data(), result.first.size()));
    return result.second.withName(output.string());
}

} // namespace brovane::sampler
