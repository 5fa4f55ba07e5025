#include "app/sampler/import/kontakt/kontakt_samples.h"

#include "app/formats/korg_format_exception.h"
#include "app/sampler/import/kontakt/kontakt_container.h"
#include "app/shell/text_helpers.h"
#include "platform/text.h"

#include <algorithm>
#include <climits>
#include <system_error>
#include <vector>

namespace brovane::sampler {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t maxFolderParts = 6;
constexpr const char* audioExtensions[] = {".wav", ".ncw", ".aif", ".aiff"};

// A stored path may name a FIFO, a device or a folder; only a regular file with an audio extension counts.
bool isAudioFile(const fs::path& path)
{
    if (!isKontaktAudioName(shell::lowerAscii(path.filename().string()))) {
        return false;
    }
    return fs::is_regular_file(fs::status(path));
}

std::vector<std::string> splitPath(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start) {
            parts.push_back(path.substr(start, end - start));
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return parts;
}

// Lower-case file name to the folder that holds it, the first met.
void indexFolder(const fs::path& folder, std::map<std::string, fs::path>& index)
{
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    if (error) {
        return;
    }
    std::size_t examined = 0;
    for (const fs::recursive_directory_iterator end; it != end && examined < maxKontaktIndexEntries;
         it.increment(error)) {
        if (error) {
            return;
        }
        ++examined;
        std::error_code typeError;
        if (!it->is_regular_file(typeError) || typeError) {
            continue;
        }
        const std::string name = shell::lowerAscii(it->path().filename().string());
        if (isKontaktAudioName(name)) {
            index.emplace(name, it->path().parent_path());
        }
    }
}

} // namespace

void KontaktSampleSearch::buildIndex()
{
    m_index.emplace();
    indexFolder(m_instrumentFolder, *m_index);
    indexFolder(m_instrumentFolder.parent_path(), *m_index);
}

std::optional<fs::path> KontaktSampleSearch::findKontaktSample(const KontaktZone& zone)
{
    if (!zone.samplePath) {
        return std::nullopt;
    }
    std::string stored = *zone.samplePath;
    std::replace(stored.begin(), stored.end(), '\\', '/');
    std::vector<std::string> parts = splitPath(stored);
    if (parts.empty()) {
        return std::nullopt;
    }
    const std::string name = parts.back();
    parts.pop_back();
    std::erase_if(parts, [](const std::string& part) {
        return part == "." || part == ".." || part.find(':') != std::string::npos ||
               part.find('\\') != std::string::npos;
    });
    std::vector<fs::path> candidates;
    candidates.push_back(zone.pathAbsolute ? fs::path(stored).lexically_normal()
                                           : (m_instrumentFolder / stored).lexically_normal());
    candidates.push_back(m_instrumentFolder / name);
    for (std::size_t j = 1; j <= std::min(maxFolderParts, parts.size()); ++j) {
        fs::path candidate = m_instrumentFolder;
        for (std::size_t k = parts.size() - j; k < parts.size(); ++k) {
            candidate /= parts[k];
        }
        candidates.push_back(candidate / name);
    }
    // Each place as written, else its names matched without regard to case the way every reader matches them.
    for (const fs::path& candidate : candidates) {
        const std::optional<fs::path> resolved = findSampleName(candidate, m_instrumentFolder);
        if (resolved && isAudioFile(*resolved)) {
            return resolved;
        }
    }
    if (!m_index) {
        buildIndex();
    }
    const std::string lowerName = shell::lowerAscii(name);
    const auto dot = lowerName.rfind('.');
    const std::string stem = dot == std::string::npos ? lowerName : lowerName.substr(0, dot);
    std::vector<std::string> lookups;
    if (dot != std::string::npos) {
        lookups.push_back(lowerName);
    }
    for (const char* extension : audioExtensions) {
        lookups.push_back(stem + extension);
    }
    // The index only says which folder holds a file of that name; the file itself is matched there like any other.
    for (const std::string& key : lookups) {
        if (const auto found = m_index->find(key); found != m_index->end()) {
            const std::optional<fs::path> resolved = findSampleName(found->second / key, found->second);
            if (resolved && isAudioFile(*resolved)) {
                return resolved;
            }
        }
    }
    return std::nullopt;
}

namespace {

int clampedFrame(std::int64_t frame)
{
    return static_cast<int>(std::clamp<std::int64_t>(frame, INT_MIN, INT_MAX));
}

std::string lastComponent(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::optional<int> resolveZoneSample(KontaktZoneSamples& samples, const KontaktZone& zone)
{
    if (zone.inLibraryArchive) {
        ++samples.protectedCount;
        return std::nullopt;
    }
    const std::string path = zone.samplePath.value_or("");
    std::string key =
        shell::lowerAscii(path) + "|" + std::to_string(zone.sampleStart) + "|" + std::to_string(zone.sampleEnd) + "|";
    if (zone.loop) {
        key += std::to_string(zone.loop->first) + "-" + std::to_string(zone.loop->second);
    }
    if (const auto cached = samples.cache.find(key); cached != samples.cache.end()) {
        return cached->second;
    }
    const std::string fileKey = shell::lowerAscii(path);
    auto file = samples.files.find(fileKey);
    if (file == samples.files.end()) {
        KontaktZoneSamples::DecodedFile decodedFile;
        try {
            if (std::optional<DecodedSample> loaded = samples.loader(zone)) {
                decodedFile.held = samples.pool.hold(std::move(*loaded), platform::escapedName(lastComponent(path)));
            }
        }
        catch (const AmbiguousSampleName&) {
            // Which of the two files the instrument meant is not known: it is not imported.
            throw;
        }
        catch (const formats::KorgFormatException& error) {
            decodedFile.error = error.message();
        }
        file = samples.files.emplace(fileKey, std::move(decodedFile)).first;
    }
    if (file->second.error) {
        ++samples.failedCount;
        if (samples.firstError.empty()) {
            samples.firstError = platform::escapedName(lastComponent(path)) + ": " + *file->second.error;
        }
        return std::nullopt;
    }
    if (!file->second.held) {
        ++samples.failedCount;
        if (samples.firstMissing.empty()) {
            samples.firstMissing = platform::escapedName(lastComponent(path));
        }
        return std::nullopt;
    }
    // Every window is an entry over the one held file.
    const int held = *file->second.held;
    const auto length = static_cast<std::int64_t>(samples.pool.frames[static_cast<std::size_t>(held)].size());
    const std::int64_t end = zone.sampleEnd > 0 ? zone.sampleEnd : length + zone.sampleEnd;
    const int start = clampedFrame(zone.sampleStart);
    int index = 0;
    try {
        index = samples.pool.addWindow(held, start,
                                       end > zone.sampleStart ? std::optional<int>(clampedFrame(end)) : std::nullopt);
    }
    catch (const formats::KorgFormatException& error) {
        // A window past the sample's end costs this zone, named in the report.
        ++samples.failedCount;
        if (samples.firstError.empty()) {
            samples.firstError = error.message();
        }
        return std::nullopt;
    }
    auto& loop = samples.pool.loops[static_cast<std::size_t>(index)];
    loop.reset();
    if (zone.loop) {
        const std::int64_t offset = samples.pool.startOffsets[static_cast<std::size_t>(index)];
        const std::int64_t cut = samples.pool.lengths[static_cast<std::size_t>(index)];
        const std::int64_t loopStart = zone.loop->first - offset;
        const std::int64_t loopEnd = std::min(zone.loop->second - offset, cut);
        if (loopStart >= 0 && loopEnd > loopStart) {
            loop = std::make_pair(static_cast<int>(loopStart), static_cast<int>(loopEnd));
        }
    }
    samples.cache[key] = index;
    return index;
}

} // namespace brovane::sampler
