#include "app/time_slice/time_slice_state.h"

#include "app/formats/pcg_sounds.h"
#include "app/shell/user_error.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>

namespace brovane::style_ops {

namespace {

std::string proposedName(const std::string& path)
{
    std::string name;
    for (const char c : std::filesystem::path(path).stem().string()) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u <= 0x7E) {
            name.push_back(c);
        }
    }
    return name.substr(0, kTimeSliceProposedNameMax);
}

} // namespace

int guessLoopBars(const LoopAudio& loop, double quartersPerBar)
{
    const double frames = static_cast<double>(loop.frameCount());
    if (frames <= 0 || loop.sampleRate <= 0) {
        return 1;
    }
    const double seconds = frames / loop.sampleRate;
    int best = 1;
    std::optional<double> bestScore;
    for (const int bars : {1, 2, 4, 8}) {
        const double tempo = bars * quartersPerBar * 60.0 / seconds;
        const double score = std::abs(tempo - 110.0) + (tempo < 60.0 || tempo > 200.0 ? 1000.0 : 0.0);
        if (!bestScore || score < *bestScore) {
            bestScore = score;
            best = bars;
        }
    }
    return best;
}

bool TimeSliceState::pickWav(const OpenFile& openFile, const ReadBytes& readBytes, double quartersPerBar)
{
    const auto path = openFile(kTimeSlicePickTitle);
    if (!path) {
        return false;
    }
    std::vector<std::uint8_t> bytes;
    try {
        bytes = readBytes(*path);
    }
    catch (const std::exception& e) {
        failLoad(shell::userErrorSource(e));
        return true;
    }
    loadWav(*path, bytes, quartersPerBar);
    return true;
}

void TimeSliceState::loadWav(const std::string& path, std::span<const std::uint8_t> bytes, double quartersPerBar)
{
    LoopAudio decoded;
    try {
        decoded = readTimeSliceWav(bytes);
    }
    catch (const LoopFormatError& e) {
        failLoad(shell::userErrorSource(e));
        return;
    }
    // Without a whole frame there is no tempo and nothing to click on: such a file is refused as having no data.
    if (decoded.frameCount() == 0) {
        failLoad({"WAV pa të dhëna", {}});
        return;
    }
    points = detectSlicePoints(decoded, sensitivity);
    bars = guessLoopBars(decoded, quartersPerBar);
    barsField = std::to_string(bars);
    nameField = proposedName(path);
    wavPath = path;
    loop = std::move(decoded);
    error.reset();
    errorSource.clear();
    errorReason = {};
}

void TimeSliceState::failLoad(const shell::FailureText& reason)
{
    errorSource = kTimeSliceWavUnread;
    errorReason = reason;
    error = "WAV-i nuk lexohet: " + *shell::filledText(reason);
}

void TimeSliceState::failPlay()
{
    errorSource = kTimeSliceLoopUnplayable;
    errorReason = {};
    error = errorSource;
}

void TimeSliceState::setSensitivity(double value)
{
    sensitivity = std::clamp(value, 0.0, 1.0);
    if (loop) {
        points = detectSlicePoints(*loop, sensitivity);
    }
}

void TimeSliceState::setBarsText(const std::string& text)
{
    barsField = text;
    long long value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    const auto [at, code] = std::from_chars(begin, end, value);
    if (text.empty() || code == std::errc::invalid_argument || at != end) {
        return;
    }
    // Out of range for the integer type is still a number, beyond either end.
    if (code == std::errc::result_out_of_range) {
        value = text.front() == '-' ? 1 : kTimeSliceMaxBars;
    }
    bars = static_cast<int>(std::clamp<long long>(value, 1, kTimeSliceMaxBars));
}

void TimeSliceState::toggleSliceAt(double x, double width)
{
    if (!loop || loop->frameCount() == 0 || !(width > 0)) {
        return;
    }
    const auto frames = static_cast<std::int64_t>(loop->frameCount());
    const auto p = std::clamp<std::int64_t>(std::llround(x / width * static_cast<double>(frames)), 0, frames - 1);
    const auto tolerance = std::llround(static_cast<double>(frames) * 6.0 / width);
    const auto near = std::find_if(points.begin(), points.end(), [&](std::int64_t point) {
        return point != 0 && std::llabs(point - p) <= tolerance;
    });
    if (near != points.end()) {
        points.erase(near);
        return;
    }
    if (points.size() < kMaxSlices) {
        points.push_back(p);
        std::sort(points.begin(), points.end());
    }
}

std::optional<SlicedAudio> TimeSliceState::slicing() const
{
    if (!loop) {
        return std::nullopt;
    }
    return SlicedAudio{*loop, normalizeSlicePoints(points, static_cast<std::int64_t>(loop->frameCount()))};
}

std::optional<int> TimeSliceState::loopTempo(double quartersPerBar) const
{
    if (!loop || loop->frameCount() == 0) {
        return std::nullopt;
    }
    const double quarters = std::round(bars * quartersPerBar);
    return static_cast<int>(std::lround(quarters * 60.0 * loop->sampleRate / static_cast<double>(loop->frameCount())));
}

std::string trimmedName(const std::string& name)
{
    const auto first = name.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

bool TimeSliceState::canCreate(std::size_t templateCount) const
{
    return loop.has_value() && templateCount > 0 && !trimmedName(nameField).empty();
}

std::optional<TimeSliceRequest> TimeSliceState::request(const std::vector<TimeSliceTemplate>& templates,
                                                        double quartersPerBar) const
{
    if (!canCreate(templates.size()) || templateIndex >= templates.size()) {
        return std::nullopt;
    }
    const auto address = formats::userSoundAddress(templates[templateIndex].sound);
    if (!address) {
        return std::nullopt;
    }
    return TimeSliceRequest{*wavPath, *slicing(), trimmedName(nameField), *address,
                            kind,     bars,       setStyleTempo,          *loopTempo(quartersPerBar)};
}

} // namespace brovane::style_ops
