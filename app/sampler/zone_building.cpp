#include "app/sampler/zone_building.h"

#include "app/sampler/import/audio_probe.h"
#include "app/sampler/sample_tools.h"
#include "app/shell/text_helpers.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace brovane::sampler {

std::vector<int> SamplingPlan::notes() const
{
    const int lo = std::clamp(std::min(lowNote, highNote), 0, 127);
    const int hi = std::clamp(std::max(lowNote, highNote), 0, 127);
    const int s = std::max(step, 1);
    std::vector<int> result;
    for (int note = lo; note <= hi; note += s) {
        result.push_back(note);
    }
    return result;
}

std::vector<int> SamplingPlan::velocityLayers() const
{
    std::set<int> layers;
    for (const int velocity : velocities) {
        layers.insert(std::clamp(velocity, 1, 127));
    }
    return {layers.begin(), layers.end()};
}

int SamplingPlan::takeCount() const
{
    return static_cast<int>(notes().size() * velocityLayers().size());
}

int SamplingPlan::holdFrames() const
{
    return std::max(static_cast<int>(std::round(holdSeconds * sampleRate)), 1);
}

int SamplingPlan::takeFrames() const
{
    return holdFrames() + std::max(static_cast<int>(std::round(tailSeconds * sampleRate)), 0);
}

std::optional<SamplerZone> SamplingPlan::zoneFromTake(std::span<const float> take, int note, int velocity,
                                                      int heldFrames) const
{
    const std::size_t frames = take.size() / 2;
    if (take.size() < 2) {
        return std::nullopt;
    }
    // Mixed as it is read: a take is seconds of stereo, and a mono copy of it would be one more buffer per take.
    const auto mono = [&take](std::size_t i) {
        const float left = take[2 * i];
        const float right = take[2 * i + 1];
        return 0.5 * (std::isfinite(left) ? left : 0.0f) + 0.5 * (std::isfinite(right) ? right : 0.0f);
    };
    const auto loud = [&mono](std::size_t i) { return std::abs(mono(i)) >= takeSilenceThreshold; };
    std::size_t first = 0;
    while (first < frames && !loud(first)) {
        ++first;
    }
    if (first == frames) {
        return std::nullopt;
    }
    std::size_t last = frames - 1;
    while (!loud(last)) {
        --last;
    }
    for (std::size_t i = 0; i < first; ++i) {
        if (std::abs(mono(i)) >= 1e-6) {
            first = 0;
            break;
        }
    }
    const std::size_t end = last + static_cast<std::size_t>(std::max(sampleRate, 0) / 100) + 1;
    const int n = static_cast<int>(std::min(frames, end) - first);
    if (n < 64) {
        return std::nullopt;
    }
    const int fade = std::min(sampleRate / 200, n / 4);
    synth_engine::SampleFrames samples(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
        double x = mono(first + static_cast<std::size_t>(j));
        if (n - j <= fade) {
            x = x * (n - j) / (fade + 1);
        }
        samples[static_cast<std::size_t>(j)] =
            static_cast<std::int16_t>(std::clamp(std::round(x * 32767.0), -32768.0, 32767.0));
    }
    SamplerZone zone;
    zone.name = name + "_" + shell::keyNoteName(note) + "_v" + std::to_string(velocity);
    zone.setFrames(std::move(samples));
    zone.sampleRate = sampleRate;
    zone.rootKey = note;
    zone.loopEnd = n;
    zone.rootSource = "auto";
    if (autoLoop) {
        const int held = std::min(n, std::max(heldFrames - static_cast<int>(first), 0));
        const std::span<const std::int16_t> heldPart(zone.frames().data(), static_cast<std::size_t>(held));
        if (held > 0 && isSustainedTake(heldPart, held, sampleRate)) {
            if (const std::optional<SampleLoop> loop = findSampleLoop(heldPart, sampleRate, note)) {
                zone.loop = true;
                zone.loopStart = loop->first;
                zone.loopEnd = loop->second;
            }
        }
    }
    return zone;
}

bool isSustainedTake(std::span<const std::int16_t> samples, int heldFrames, int sampleRate)
{
    const int w = std::max(sampleRate / 10, 64);
    const int a = std::min(heldFrames, static_cast<int>(samples.size()));
    if (a < 3 * w) {
        return false;
    }
    const auto rms = [&](int start) {
        double sum = 0;
        for (int i = start; i < start + w; ++i) {
            const double v = samples[static_cast<std::size_t>(i)];
            sum += v * v;
        }
        return std::sqrt(sum / w);
    };
    double peak = 0;
    for (int start = w / 2; start + w <= a - w; start += w) {
        peak = std::max(peak, rms(start));
    }
    if (peak < 1.0) {
        return false;
    }
    return rms(a - w) / peak > 0.35;
}

void layoutSampledZones(const SamplingPlan& /*plan*/, std::vector<SamplerZone>& zones,
                        const std::function<int(const SamplerZone&)>& velocityOf)
{
    autoLayoutZones(zones);
    std::map<int, std::vector<SamplerZone*>> groups;
    for (SamplerZone& zone : zones) {
        groups[zone.rootKey].push_back(&zone);
    }
    for (auto& [root, members] : groups) {
        std::stable_sort(members.begin(), members.end(),
                         [&](const SamplerZone* a, const SamplerZone* b) { return velocityOf(*a) < velocityOf(*b); });
        for (std::size_t k = 0; k < members.size(); ++k) {
            members[k]->lowVelocity = k == 0 ? 0 : velocityOf(*members[k - 1]) + 1;
            members[k]->highVelocity = k + 1 == members.size() ? 127 : velocityOf(*members[k]);
        }
    }
}

std::vector<std::filesystem::path> audioFilesInFolder(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file() && isSamplerAudioFile(entry.path())) {
            files.push_back(entry.path());
        }
    }
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return compareNatural(a, b) < 0; });
    return files;
}

namespace {

std::vector<std::string> naturalRuns(const std::filesystem::path& path)
{
    const std::string name = shell::lowerAscii(path.filename().string());
    std::vector<std::string> runs;
    for (std::size_t i = 0; i < name.size();) {
        const bool digit = std::isdigit(static_cast<unsigned char>(name[i])) != 0;
        std::size_t j = i;
        while (j < name.size() && (std::isdigit(static_cast<unsigned char>(name[j])) != 0) == digit) {
            ++j;
        }
        runs.push_back(name.substr(i, j - i));
        i = j;
    }
    return runs;
}

bool isDigitRun(const std::string& run)
{
    return !run.empty() && std::isdigit(static_cast<unsigned char>(run[0]));
}

// Digit runs by value whatever their length: leading zeros dropped, then the shorter is smaller, then digit by digit.
int compareDigitRuns(const std::string& a, const std::string& b)
{
    const auto strip = [](const std::string& run) {
        const std::size_t first = run.find_first_not_of('0');
        return first == std::string::npos ? std::string() : run.substr(first);
    };
    const std::string x = strip(a);
    const std::string y = strip(b);
    if (x.size() != y.size()) {
        return x.size() < y.size() ? -1 : 1;
    }
    return x.compare(y) < 0 ? -1 : (x == y ? 0 : 1);
}

} // namespace

int compareNatural(const std::filesystem::path& a, const std::filesystem::path& b)
{
    const std::vector<std::string> x = naturalRuns(a);
    const std::vector<std::string> y = naturalRuns(b);
    for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
        const int order = isDigitRun(x[i]) && isDigitRun(y[i]) ? compareDigitRuns(x[i], y[i]) : x[i].compare(y[i]);
        if (order != 0) {
            return order < 0 ? -1 : 1;
        }
    }
    return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

} // namespace brovane::sampler
