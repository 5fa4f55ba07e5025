#include "app/sampler/import/instrument_import.h"

#include "app/formats/bytes.h"
#include "app/formats/korg_format_exception.h"
#include "app/sampler/import/audio_probe.h"
#include "app/sampler/import/decent_sampler_reader.h"
#include "app/sampler/import/dls_reader.h"
#include "app/sampler/import/import_text.h"
#include "app/sampler/import/kontakt/kontakt_conversion.h"
#include "app/sampler/import/sfz_reader.h"
#include "app/sampler/import/sinc_resampler.h"
#include "app/shell/failure_text.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/user_error.h"
#include "app/synth_model/sound_font_bank.h"
#include "app/synth_model/synth_library.h"
#include "platform/safe_file.h"
#include "platform/text.h"
#include "platform/worker_pool.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace brovane::sampler {

using formats::KorgFormatException;

namespace {

bool pathExists(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found && !error;
}

} // namespace

namespace {

// Exact first, then part by part without regard to case; `refuseMissing` decides whether a part that matches nothing
// is an error or none.
std::optional<std::filesystem::path> matchSampleName(const std::filesystem::path& path,
                                                     const std::filesystem::path& searchFolder, bool refuseMissing)
{
    if (pathExists(path)) {
        return path;
    }
    const std::filesystem::path base = pathExists(searchFolder) ? searchFolder : path.parent_path();
    const std::filesystem::path relative = path.lexically_relative(base);
    const std::filesystem::path shownBase = relative.empty() || *relative.begin() == ".." ? path.parent_path() : base;
    const std::filesystem::path parts = path.lexically_relative(shownBase);
    const std::string shown = shownFileName(path);
    std::filesystem::path found = shownBase;
    for (const std::filesystem::path& part : parts) {
        if (pathExists(found / part)) {
            found /= part;
            continue;
        }
        const std::string wanted = shell::lowerAscii(part.string());
        std::vector<std::filesystem::path> matches;
        std::error_code error;
        for (std::filesystem::directory_iterator entry(found, error), end; !error && entry != end;
             entry.increment(error)) {
            if (shell::lowerAscii(entry->path().filename().string()) == wanted) {
                matches.push_back(entry->path().filename());
            }
        }
        // The folder as the user knows it: the instrument's folder by its name, and the parts below it.
        const std::filesystem::path below = found.lexically_relative(shownBase);
        const std::string folder = platform::escapedName(
            (below.empty() || below == "." ? shownBase.filename() : shownBase.filename() / below).generic_string());
        if (matches.empty()) {
            if (!refuseMissing) {
                return std::nullopt;
            }
            throw KorgFormatException(shell::translate(sampleNotInFolderText, {{"n", shown}, {"d", folder}}));
        }
        if (matches.size() > 1) {
            std::sort(matches.begin(), matches.end());
            throw AmbiguousSampleName(
                shell::translate(sampleNameTwiceText, {{"n", shown},
                                                       {"a", platform::escapedName(matches[0].string())},
                                                       {"b", platform::escapedName(matches[1].string())},
                                                       {"d", folder}}));
        }
        found /= matches.front();
    }
    return found;
}

} // namespace

std::filesystem::path resolveSampleName(const std::filesystem::path& path, const std::filesystem::path& searchFolder)
{
    return *matchSampleName(path, searchFolder, true);
}

std::optional<std::filesystem::path> findSampleName(const std::filesystem::path& path,
                                                    const std::filesystem::path& searchFolder)
{
    return matchSampleName(path, searchFolder, false);
}

std::string SamplePool::shownName(std::size_t index) const
{
    return index < names.size() && !names[index].empty() ? names[index] : "#" + std::to_string(index + 1);
}

namespace {

// A sample of too few frames, by its name: an empty one as such.
[[noreturn]] void refuseShortSample(const std::string& name, long long frames)
{
    if (frames <= 0) {
        throw KorgFormatException(shell::translate(emptySampleText, {{"n", name}}));
    }
    throw KorgFormatException(shell::translate(
        shortSampleText, {{"n", name}, {"k", std::to_string(frames)}, {"m", std::to_string(minPlayableFrames)}}));
}

} // namespace

int SamplePool::hold(DecodedSample decoded, const std::string& name)
{
    const std::string shown = name.empty() ? "#" + std::to_string(frames.size() + 1) : name;
    if (!playableSampleRate(decoded.sampleRate)) {
        throw KorgFormatException(
            shell::translate(sampleRateOutsideText, {{"n", shown}, {"r", std::to_string(decoded.sampleRate)}}));
    }
    const int held = static_cast<int>(frames.size());
    frames.push_back(std::move(decoded.samples));
    // The frames live in `frames` alone; the rest keeps what the file says about its pitch and loop.
    decoded.samples = {};
    m_held.push_back(std::move(decoded));
    m_heldNames.push_back(shown);
    return held;
}

int SamplePool::addWindow(int held, int start, std::optional<int> end)
{
    const auto h = static_cast<std::size_t>(held);
    const auto length = static_cast<long long>(frames[h].size());
    const long long first = std::clamp<long long>(start, 0, length);
    const long long last =
        std::clamp<long long>(end.value_or(static_cast<int>(std::min<long long>(length, INT32_MAX))), first, length);
    if (last - first < minPlayableFrames) {
        refuseShortSample(m_heldNames[h], last - first);
    }
    const int index = static_cast<int>(origins.size());
    origins.push_back(held);
    startOffsets.push_back(static_cast<int>(first));
    lengths.push_back(static_cast<int>(last - first));
    rates.push_back(m_held[h].sampleRate);
    bitDepths.push_back(m_held[h].bitDepth);
    names.push_back(m_heldNames[h]);
    loops.emplace_back();
    sources.push_back(m_held[h]);
    if (const std::optional<std::pair<int, int>> sourceLoop = m_held[h].loop) {
        setLoopFromSource(index, sourceLoop->first, sourceLoop->second);
    }
    return index;
}

int SamplePool::add(DecodedSample decoded, int start, std::optional<int> end, const std::string& name)
{
    return addWindow(hold(std::move(decoded), name), start, end);
}

std::span<const std::int16_t> SamplePool::window(std::size_t index) const
{
    return std::span<const std::int16_t>(frames[static_cast<std::size_t>(origins[index])])
        .subspan(static_cast<std::size_t>(startOffsets[index]), static_cast<std::size_t>(lengths[index]));
}

namespace {

std::optional<std::pair<int, int>> loopInWindow(long long offset, long long length, int loopStart, int loopEnd)
{
    const long long movedStart = loopStart - offset;
    const long long movedEnd = std::min<long long>(loopEnd - offset, length);
    if (movedStart < 0 || movedStart >= movedEnd) {
        return std::nullopt;
    }
    return std::pair{static_cast<int>(movedStart), static_cast<int>(movedEnd)};
}

} // namespace

void SamplePool::setLoopFromSource(int index, int loopStart, int loopEnd)
{
    const auto i = static_cast<std::size_t>(index);
    loops[i] = loopInWindow(startOffsets[i], lengths[i], loopStart, loopEnd);
}

std::size_t SamplePool::windowCount() const
{
    return size() - static_cast<std::size_t>(std::count(m_loopVariant.begin(), m_loopVariant.end(), true));
}

int SamplePool::withLoop(int index, int loopStart, int loopEnd)
{
    const auto i = static_cast<std::size_t>(index);
    const std::optional<std::pair<int, int>> loop = loopInWindow(startOffsets[i], lengths[i], loopStart, loopEnd);
    if (loop == loops[i]) {
        return index;
    }
    const auto key = std::pair{index, loop};
    if (const auto found = m_variants.find(key); found != m_variants.end()) {
        return found->second;
    }
    // Every per-entry list grows by the same copy; only the loop differs.
    const int variant = static_cast<int>(origins.size());
    origins.push_back(origins[i]);
    startOffsets.push_back(startOffsets[i]);
    lengths.push_back(lengths[i]);
    rates.push_back(rates[i]);
    bitDepths.push_back(bitDepths[i]);
    sources.push_back(sources[i]);
    names.push_back(names[i]);
    loops.push_back(loop);
    m_loopVariant.resize(origins.size(), false);
    m_loopVariant[static_cast<std::size_t>(variant)] = true;
    m_variants.emplace(key, variant);
    return variant;
}

int SamplePool::indexForFile(const std::filesystem::path& path, std::optional<int> end, int start,
                             const std::optional<std::filesystem::path>& instrumentFolder,
                             const std::optional<std::filesystem::path>& confinedTo)
{
    if (hasControlCharacter(path.string())) {
        throw KorgFormatException(shell::translate(controlInSamplePathText, {{"n", shownFileName(path)}}));
    }
    const std::string key =
        path.lexically_normal().string() + "|" + std::to_string(start) + "|" + (end ? std::to_string(*end) : "-");
    if (const auto found = keys.find(key); found != keys.end()) {
        return found->second;
    }
    const std::filesystem::path normal =
        resolveSampleName(path.lexically_normal(), instrumentFolder.value_or(path.lexically_normal().parent_path()));
    // An instrument may name any path; only regular audio files are opened, so a pipe or a device can never stall
    // or feed the import.
    const bool audio = isSamplerAudioFile(normal) || shell::lowerAscii(normal.extension().string()) == ".ncw";
    if (!audio) {
        throw KorgFormatException(shell::translate(missingSampleFileText, {{"n", shownFileName(normal)}}));
    }
    // By the path as it is, like the window's key: names that differ only in letter case are two files here.
    const std::string fileKey = normal.string();
    auto held = files.find(fileKey);
    if (held == files.end()) {
        held = files.emplace(fileKey, hold(readConfinedAudioSample(normal, confinedTo), shownFileName(normal))).first;
    }
    const int index = addWindow(held->second, start, end);
    keys[key] = index;
    return index;
}

namespace {

// A held file as the SF2 holds it: the span its windows cover, at the rate the file is written at.
struct WrittenSample {
    long long first = 0; // the span, in the held file's own frames
    long long last = 0;
    int rate = 0;
    int depth = 0;                       // the file's own bit depth, 0 when unknown
    std::vector<std::int16_t> converted; // the span resampled; empty when it is written as it is
    std::span<const std::int16_t> frames;
    std::optional<std::pair<int, int>> loop; // the header's loop, when an entry gives one
};

// An entry's window and loop in the frames of its written sample.
struct WrittenWindow {
    long long start = 0;
    long long end = 0;
    std::optional<std::pair<long long, long long>> loop;
};

} // namespace

ImportResult finishImportedInstrument(const std::string& name, SamplePool pool,
                                      std::vector<SoundFontPresetSpec> presets, std::optional<int> targetRate)
{
    KontaktImportReport report;
    report.targetRate = targetRate;
    const auto convertsFrom = [&](int rate) { return targetRate && rate >= 1 && rate != *targetRate; };

    // Each held file is written once, over the span its windows cover.
    std::vector<std::optional<WrittenSample>> written(pool.frames.size());
    for (std::size_t i = 0; i < pool.size(); ++i) {
        std::optional<WrittenSample>& sample = written[static_cast<std::size_t>(pool.origins[i])];
        const long long first = pool.startOffsets[i];
        const long long last = first + pool.lengths[i];
        if (!sample) {
            sample = WrittenSample{first, last, pool.rates[i], pool.bitDepths[i], {}, {}, std::nullopt};
        }
        sample->first = std::min(sample->first, first);
        sample->last = std::max(sample->last, last);
    }
    // What the file will hold is known before any conversion allocates it: the SF2 sample chunk counts its bytes
    // in 32 bits, and every sample is followed by 46 frames of silence.
    std::uint64_t fileBytes = 0;
    for (const std::optional<WrittenSample>& sample : written) {
        if (sample) {
            const auto span = static_cast<double>(sample->last - sample->first);
            const double frames = convertsFrom(sample->rate) ? span * *targetRate / sample->rate : span;
            fileBytes += 2 * (static_cast<std::uint64_t>(std::min(frames, 4.0e9)) + 46);
            if (fileBytes > UINT32_MAX) {
                throw KorgFormatException(shell::translate(importTooLargeText));
            }
        }
    }
    for (std::size_t h = 0; h < written.size(); ++h) {
        if (std::optional<WrittenSample>& sample = written[h]) {
            const std::span<const std::int16_t> span =
                std::span<const std::int16_t>(pool.frames[h])
                    .subspan(static_cast<std::size_t>(sample->first),
                             static_cast<std::size_t>(sample->last - sample->first));
            if (convertsFrom(sample->rate)) {
                sample->converted =
                    resampleSinc(std::vector<std::int16_t>(span.begin(), span.end()), sample->rate, *targetRate);
                sample->frames = sample->converted;
            }
            else {
                sample->frames = span;
            }
        }
    }

    std::vector<WrittenWindow> windows(pool.size());
    for (std::size_t i = 0; i < pool.size(); ++i) {
        WrittenSample& sample = *written[static_cast<std::size_t>(pool.origins[i])];
        const int rate = pool.rates[i];
        const bool converts = convertsFrom(rate);
        const auto n = static_cast<long long>(sample.frames.size());
        // A frame of the held file, as a frame of the written sample.
        const auto move = [&](long long frame) {
            const long long inSpan = frame - sample.first;
            return std::clamp<long long>(
                converts ? std::llround(static_cast<double>(*targetRate) * static_cast<double>(inSpan) / rate) : inSpan,
                0, n);
        };
        WrittenWindow& window = windows[i];
        window.start = move(pool.startOffsets[i]);
        window.end = move(static_cast<long long>(pool.startOffsets[i]) + pool.lengths[i]);
        if (window.end - window.start < minPlayableFrames) {
            // A window of a few frames at a high rate is nothing at the target rate.
            refuseShortSample(pool.shownName(i), window.end - window.start);
        }
        if (const auto loop = pool.loops[i]) {
            const long long s =
                std::clamp(move(pool.startOffsets[i] + static_cast<long long>(loop->first)), window.start, window.end);
            const long long e =
                std::clamp(move(pool.startOffsets[i] + static_cast<long long>(loop->second)), window.start, window.end);
            if (s < e) {
                window.loop = std::pair{s, e};
                sample.loop = synth_model::widenedHeaderLoop(sample.loop, *window.loop);
            }
        }
    }
    // The report counts files: one file resampled once is one conversion, however many zones play windows of it.
    report.sampleCount = 0;
    for (std::size_t h = 0; h < written.size(); ++h) {
        if (const std::optional<WrittenSample>& sample = written[h]) {
            ++report.sampleCount;
            bool converted = false;
            if (convertsFrom(sample->rate)) {
                ++report.rateCounts[sample->rate];
                converted = true;
            }
            if (sample->depth != 0 && sample->depth != 16) {
                ++report.bitDepthCounts[sample->depth];
                converted = true;
            }
            report.convertedCount += converted ? 1 : 0;
        }
    }
    for (const SoundFontPresetSpec& preset : presets) {
        report.zoneCount += static_cast<int>(preset.zones.size());
    }

    std::vector<int> writtenIndex(written.size(), -1);
    std::vector<std::span<const std::int16_t>> samples;
    std::vector<int> rates;
    std::vector<synth_model::SoundFontLoop> loops;
    for (std::size_t h = 0; h < written.size(); ++h) {
        if (const std::optional<WrittenSample>& sample = written[h]) {
            writtenIndex[h] = static_cast<int>(samples.size());
            samples.push_back(sample->frames);
            rates.push_back(convertsFrom(sample->rate) ? *targetRate : sample->rate);
            loops.push_back(sample->loop);
        }
    }
    std::vector<synth_model::SoundFontVoicePresetSpec> voicePresets;
    voicePresets.reserve(presets.size());
    for (SoundFontPresetSpec& preset : presets) {
        synth_model::SoundFontVoicePresetSpec& out = voicePresets.emplace_back(
            synth_model::SoundFontVoicePresetSpec{preset.name, preset.bank, preset.program, {}});
        out.groups.reserve(preset.zones.size());
        for (SoundFontZoneSpec zone : preset.zones) {
            const auto entry = static_cast<std::size_t>(zone.sampleIndex);
            if (zone.sampleIndex < 0 || entry >= pool.size()) {
                zone.sampleIndex = -1; // the writer refuses it by the preset's name
            }
            else {
                const auto h = static_cast<std::size_t>(pool.origins[entry]);
                const WrittenWindow& window = windows[entry];
                const auto n = static_cast<long long>(written[h]->frames.size());
                if (zone.loopOn && !window.loop) {
                    zone.loopOn = false;
                    zone.cutoffHz = 0.0;
                    zone.resonance = 0.707;
                    zone.filterEnvAmount = 0.0;
                }
                zone.sampleIndex = writtenIndex[h];
                synth_model::placeZoneWindow(zone, {window.start, window.end, zone.loopOn ? window.loop : std::nullopt},
                                             n, written[h]->loop);
            }
            out.groups.push_back({zone, {{zone.tuneCents, zone.pan}}});
        }
    }
    return {synth_model::buildSoundFontFromFrames(name, samples, rates, loops, voicePresets),
            report}; // = encodeSoundFont
}

ImportResult finishImportedInstrument(ImportedInstrument instrument, std::optional<int> targetRate)
{
    return finishImportedInstrument(instrument.name, std::move(instrument.pool), std::move(instrument.presets),
                                    targetRate);
}

namespace {

ImportResult importByExtension(const std::filesystem::path& path, std::optional<int> targetRate)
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
    throw KorgFormatException(shell::translate("Format i panjohur: {e}", {{"e", platform::escapedName(extension)}}));
}

// Every failure of an import as the program's own text in the user's language: a reader's message translated, the
// writer's limits in their user text, and memory or file-system failures named by the file, never the library's
// own words.
template <class Work> auto withImportTexts(const std::filesystem::path& instrument, Work work)
{
    const auto shown = [](const std::filesystem::path& path) {
        return platform::escapedName(path.filename().string());
    };
    try {
        return work();
    }
    catch (const KorgFormatException& error) {
        throw KorgFormatException(shell::translate(error.message()), error.place(), error.cause());
    }
    catch (const synth_model::SoundFontWriteError& error) {
        throw KorgFormatException(error.userText());
    }
    catch (const synth_model::SoundFontError& error) {
        throw KorgFormatException(
            shell::translate(refusedSoundFontText, {{"f", shown(instrument)}, {"e", error.userText()}}));
    }
    catch (const std::bad_alloc&) {
        throw KorgFormatException(shell::translate(importOutOfMemoryText, {{"f", shown(instrument)}}));
    }
    catch (const std::length_error&) {
        throw KorgFormatException(shell::translate(importOutOfMemoryText, {{"f", shown(instrument)}}));
    }
    catch (const std::filesystem::filesystem_error& error) {
        const std::filesystem::path& named = error.path1().empty() ? instrument : error.path1();
        // The file by its name and what the system found wrong with it, in the program's words.
        throw KorgFormatException(shell::failureText(error, named.filename().string()),
                                  formats::FormatPlace{{}, std::nullopt, named.string()}, error.what());
    }
}

} // namespace

ImportResult importInstrumentFile(const std::filesystem::path& path, std::optional<int> targetRate)
{
    // A relative name is the file in the current folder: every reader then finds the instrument's folder, and the
    // samples named beside it, from one absolute path.
    return withImportTexts(path, [&] { return importByExtension(std::filesystem::absolute(path), targetRate); });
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

namespace {

// A library file of hundreds of megabytes is read and written in pieces this large, so a stop comes quickly.
constexpr std::size_t importPieceBytes = std::size_t{1} << 20;

// The whole file, read a piece at a time with `between(done, total)` after each piece.
template <class Between>
std::vector<std::uint8_t> readInPieces(const std::filesystem::path& path, const Between& between)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size < 0)
        return formats::readFileBytes(path).toVector(); // its own error, in its own words
    in.seekg(0);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t piece = std::min(importPieceBytes, bytes.size() - done);
        if (!in.read(reinterpret_cast<char*>(bytes.data() + done), static_cast<std::streamsize>(piece)))
            return formats::readFileBytes(path).toVector(); // a file that changed under the read: read it whole
        done += piece;
        between(done, bytes.size());
    }
    return bytes;
}

// Replaces `target` with `bytes` through a temporary sibling written a piece at a time; `between` may throw, and the
// temporary file then goes with the writer, the target as it was.
template <class Between>
void writeInPieces(const std::filesystem::path& target, std::span<const std::uint8_t> bytes, const Between& between)
{
    platform::SafeFileWriter writer(target);
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t piece = std::min(importPieceBytes, bytes.size() - done);
        writer.write(bytes.subspan(done, piece));
        done += piece;
        between(done, bytes.size());
    }
    writer.commit();
}

} // namespace

KontaktImportReport importLibraryFileAs(const std::filesystem::path& libraryFolder,
                                        const std::filesystem::path& instrument, const std::string& fileName,
                                        std::optional<int> targetRate, const std::function<bool()>& stopRequested,
                                        const std::function<void(double share)>& progress)
{
    const auto stopIfRequested = [&] {
        if (stopRequested && stopRequested())
            throw synth_model::LibraryImportCancelled{};
    };
    // Reading is the first half of the work, writing the second.
    const auto piecesOf = [&](double from) {
        return [&, from](std::size_t done, std::size_t total) {
            if (progress)
                progress(from + 0.5 * static_cast<double>(done) / static_cast<double>(std::max<std::size_t>(total, 1)));
            stopIfRequested();
        };
    };
    // Only a plain name: the output stays in the library folder.
    const std::filesystem::path name = std::filesystem::path(fileName).filename();
    if (name.empty() || name != std::filesystem::path(fileName) || name == "." || name == "..")
        throw shell::UserError("Emër skedari i pavlefshëm: {f}", {{"f", fileName}});
    // A library folder that only this import made goes again with a stopped import, so the disk is as it was.
    std::error_code noFolder;
    const bool folderWasThere = std::filesystem::exists(libraryFolder, noFolder);
    try {
        return withImportTexts(instrument, [&]() -> KontaktImportReport {
            const std::filesystem::path output = libraryFolder / name;
            stopIfRequested();
            if (shell::lowerAscii(instrument.extension().string()) == ".sf2") {
                // The reader's own check comes first, so that a file the library could not play is refused with its
                // reason and nothing is copied.
                const std::vector<std::uint8_t> bytes = readInPieces(instrument, piecesOf(0.0));
                synth_model::checkSoundFont(instrument.filename().string(), bytes);
                stopIfRequested();
                std::filesystem::create_directories(libraryFolder);
                std::error_code same;
                if (!std::filesystem::equivalent(instrument, output, same))
                    writeInPieces(output, bytes, piecesOf(0.5));
                return KontaktImportReport{}.withName(output.string());
            }
            std::filesystem::create_directories(libraryFolder);
            const ImportResult result = importInstrumentFile(instrument, targetRate);
            stopIfRequested();
            writeInPieces(output, std::span<const std::uint8_t>(result.first.data(), result.first.size()),
                          piecesOf(0.5));
            return result.second.withName(output.string());
        });
    }
    catch (const synth_model::LibraryImportCancelled&) {
        if (!folderWasThere)
            std::filesystem::remove(libraryFolder, noFolder); // only while empty: a file put there meanwhile stays
        throw;
    }
}

} // namespace brovane::sampler
