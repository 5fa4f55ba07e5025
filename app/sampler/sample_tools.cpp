/*
 * Turns audio files into sampler zones and works out root key, tuning, level, start, loop and
 * ranges from file names and the samples themselves. Reading goes file by file through decoding,
 * the limits and a root key from the name, or else from the pitch heard. Once the whole folder is
 * in, the named roots are compared with the heard pitches and shifted together if they disagree
 * alike. The rootSource text ("name", "pitch", "shift") decides which zones those steps touch.
 * Pitch detection rests on a Fourier transform whose cached plans are the one changing state that
 * calls share, kept under a mutex.
 */
#include "app/sampler/sample_tools.h"

#include "app/formats/sample_limits.h"
#include "app/sampler/import/audio_probe.h"
#include "app/shell/text_helpers.h"
#include "app/shell/user_error.h"
#include "app/synth_model/shown_error.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fftw3.h>
#include <limits>
#include <map>
#include <mutex>
#include <regex>
#include <string>

namespace brovane::sampler {

namespace {

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int roundToInt(double value)
{
    return static_cast<int>(std::round(value));
}

// Clamped before the cast, since converting a double outside the 16-bit range is undefined.
std::int16_t clampToInt16(double value)
{
    return static_cast<std::int16_t>(std::clamp(std::round(value), -32768.0, 32767.0));
}

// Plans made once per size and kept: the planner is the one part of the library that is not safe on several
// threads at once, while executing a plan on arrays of its own is. Arrays from fftw_alloc share the alignment the
// plans were made with.
// The plans go with the program: a map destroyed at exit without them would leave them unreachable.
struct PlanCache {
    // Transform size to its forward plan (first) and inverse plan (second).
    std::map<std::size_t, std::pair<fftw_plan, fftw_plan>> plans;
    PlanCache() = default;
    // A copy would hold the same plan handles, and both destructors would destroy them.
    PlanCache(const PlanCache&) = delete;
    PlanCache& operator=(const PlanCache&) = delete;
    ~PlanCache()
    {
        for (const auto& [size, pair] : plans) {
            fftw_destroy_plan(pair.first);
            fftw_destroy_plan(pair.second);
        }
    }
};

std::pair<fftw_plan, fftw_plan> transformsOfSize(std::size_t n, double* real, fftw_complex* spectrum)
{
    static std::mutex planning;
    static PlanCache cache;
    auto& plans = cache.plans;
    // Held over the lookup as well as the planning, because another thread may be inserting into
    // the map.
    const std::lock_guard<std::mutex> lock(planning);
    auto hit = plans.find(n);
    if (hit == plans.end()) {
        const int size = static_cast<int>(n);
        // FFTW_ESTIMATE plans without writing to the arrays. The caller has already filled `real`
        // with its signal, which a measuring flag would overwrite.
        hit = plans
                  .emplace(n, std::make_pair(fftw_plan_dft_r2c_1d(size, real, spectrum, FFTW_ESTIMATE),
                                             fftw_plan_dft_c2r_1d(size, spectrum, real, FFTW_ESTIMATE)))
                  .first;
    }
    return hit->second;
}

// d[t] = sum over i < W - maxLag of (x[i] - x[i + t])^2 for t = 0..maxLag, as the two energies less twice the
// cross-correlation, which one forward and one inverse transform give for every lag at once: the window of a deep
// note has 1600 lags of 2500 products each, too many to sum one by one for a folder of takes.
std::vector<double> differenceFunction(const std::vector<double>& x, int maxLag)
{
    const std::size_t w = x.size();
    // The number of products per lag, the same for each lag. With 4096 samples and a maxLag of
    // 1470 it is 2626.
    const std::size_t m = w - static_cast<std::size_t>(maxLag);
    std::size_t n = 1;
    // A power of two no smaller than the window. The furthest index read is (m - 1) + maxLag = w -
    // 1, so the circular correlation does not wrap round for the lags used.
    while (n < w) {
        n *= 2;
    }
    double* a = fftw_alloc_real(n);
    double* b = fftw_alloc_real(n);
    fftw_complex* fa = fftw_alloc_complex(n / 2 + 1);
    fftw_complex* fb = fftw_alloc_complex(n / 2 + 1);
    std::fill(a, a + n, 0.0);
    std::fill(b, b + n, 0.0);
    // Only the first m samples go into a, while b takes the whole window, so that a can slide by
    // up to maxLag and stay inside it.
    std::copy(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(m), a);
    std::copy(x.begin(), x.end(), b);
    const auto [forward, backward] = transformsOfSize(n, a, fa);
    fftw_execute_dft_r2c(forward, a, fa);
    fftw_execute_dft_r2c(forward, b, fb);
    for (std::size_t k = 0; k < n / 2 + 1; ++k) {
        // conj(A) x B: the correlation of a against b shifted by the lag.
        const double re = fa[k][0] * fb[k][0] + fa[k][1] * fb[k][1];
        const double im = fa[k][0] * fb[k][1] - fa[k][1] * fb[k][0];
        fa[k][0] = re;
        fa[k][1] = im;
    }
    fftw_execute_dft_c2r(backward, fa, a);
    // Running sums of squares: squares[j] - squares[i] is the energy of x[i..j), so each lag's
    // energy costs one subtraction.
    std::vector<double> squares(w + 1, 0.0);
    for (std::size_t i = 0; i < w; ++i) {
        squares[i + 1] = squares[i] + x[i] * x[i];
    }
    std::vector<double> d(static_cast<std::size_t>(maxLag) + 1, 0.0);
    // Starts at 1 because d[0], a signal compared with itself, is already 0.
    for (std::size_t t = 1; t <= static_cast<std::size_t>(maxLag); ++t) {
        // FFTW's inverse is unnormalised and returns n times the value.
        const double cross = a[t] / static_cast<double>(n);
        // Rounding can push a near-perfect match slightly below zero, which a sum of squares
        // cannot be.
        d[t] = std::max(0.0, squares[m] + (squares[t + m] - squares[t]) - 2.0 * cross);
    }
    fftw_free(a);
    fftw_free(b);
    fftw_free(fa);
    fftw_free(fb);
    return d;
}

} // namespace

SamplerZone zoneFromAudioFile(const std::filesystem::path& path)
{
    DecodedSample decoded = readAudioSample(path);
    const std::string shown = shownFileName(path);
    if (!formats::playableSampleRate(decoded.sampleRate)) {
        throw shell::UserError(formats::sampleRateNotTakenText,
                               {{"n", shown}, {"r", std::to_string(decoded.sampleRate)}});
    }
    if (decoded.samples.size() < static_cast<std::size_t>(formats::minPlayableFrames)) {
        throw shell::UserError(formats::shortSampleNotTakenText, {{"n", shown},
                                                                  {"k", std::to_string(decoded.samples.size())},
                                                                  {"m", std::to_string(formats::minPlayableFrames)}});
    }
    SamplerZone zone;
    zone.name = path.string();
    zone.sampleRate = decoded.sampleRate;
    // Read before the samples are moved out on the next line.
    const int frames = static_cast<int>(decoded.samples.size());
    zone.setFrames(std::move(decoded.samples));
    zone.loopEnd = frames;
    // A loop from the file is kept only if it is longer than 16 frames and lies within the sample:
    // 0..17 passes, 0..16 does not. Otherwise loopEnd stays at the last frame's end.
    if (decoded.loop && decoded.loop->second - decoded.loop->first > 16 && decoded.loop->second <= frames &&
        decoded.loop->first >= 0) {
        zone.loop = true;
        zone.loopStart = decoded.loop->first;
        zone.loopEnd = decoded.loop->second;
    }
    // A note in the name wins over the pitch heard. If neither gives a root, the zone keeps its
    // default one.
    if (const std::optional<int> note = noteFromFileName(path)) {
        zone.rootKey = *note;
        zone.rootSource = "name";
    }
    else if (const std::optional<double> pitch = detectPitch(zone.frames(), zone.sampleRate);
             pitch && *pitch >= 0.0 && *pitch <= 127.0) {
        zone.rootKey = std::clamp(roundToInt(*pitch), 0, 127);
        // The tuning cancels the deviation: a pitch of 60.30 gives root 60 and -30 cents.
        zone.tuneCents = -roundToInt((*pitch - zone.rootKey) * 100.0);
        zone.rootSource = "pitch";
    }
    return zone;
}

std::vector<SamplerZone> readZonesFromFiles(const std::vector<std::filesystem::path>& paths,
                                            std::vector<RefusedAudioFile>* refused)
{
    std::vector<SamplerZone> zones;
    for (const std::filesystem::path& path : paths) {
        // The try is inside the loop, so one bad file costs only its own zone.
        try {
            zones.push_back(zoneFromAudioFile(path));
        }
        catch (const std::exception& e) {
            if (refused != nullptr) {
                refused->push_back({shownFileName(path), synth_model::shownErrorSource(e)});
            }
        }
    }
    return zones;
}

// Tries the readings in order of trust: a three-digit number at the end, the last note name, a
// two-digit number at the end, then the last number anywhere. "Piano C4 060" gives 60 from its
// number, while "Piano C4 90" gives 60 from C4, the 90 being held back.
std::optional<int> noteFromFileName(const std::filesystem::path& path)
{
    const std::string name = shell::trimmed(path.stem().string());
    static const std::regex trailing("(?:^|[^0-9])(\\d{2,3})$");
    // The letter may not follow another letter, nor the octave be followed by a digit. An "s"
    // counts as a sharp only directly before the octave, as in "Cs4".
    static const std::regex letterNote("(?:^|[^A-Za-z])([A-Ga-g])([#b]|s(?=-?\\d))?(-?[0-8])(?![0-9])");
    static const std::regex anyNumber("(?:^|[^0-9])(\\d{2,3})(?![0-9])");

    std::optional<int> trailingNumber;
    std::smatch match;
    if (std::regex_search(name, match, trailing)) {
        trailingNumber = std::stoi(match[1].str());
        if (match[1].length() == 3 && *trailingNumber <= 127) {
            return trailingNumber;
        }
    }
    std::optional<int> letter;
    for (auto it = std::sregex_iterator(name.begin(), name.end(), letterNote); it != std::sregex_iterator(); ++it) {
        static const int letterValues[] = {9, 11, 0, 2, 4, 5, 7}; // A..G
        const char first = static_cast<char>(std::toupper(static_cast<unsigned char>((*it)[1].str()[0])));
        const std::string accidental = (*it)[2].str();
        const int shift = accidental.empty() ? 0 : (accidental == "b" ? -1 : 1);
        const int octave = std::stoi((*it)[3].str());
        // Octave -1 starts at note 0, so C4 is 0 + 5 * 12 = 60 and Bb3 is 11 - 1 + 48 = 58. A
        // later match overwrites an earlier one.
        letter = letterValues[first - 'A'] + shift + (octave + 1) * 12;
    }
    // A low octave can fall below the range, as "Cb-1" gives -1; the numbers are then tried
    // instead.
    if (letter && *letter >= 0 && *letter <= 127) {
        return letter;
    }
    if (trailingNumber && *trailingNumber <= 127) {
        return trailingNumber;
    }
    std::optional<int> last;
    for (auto it = std::sregex_iterator(name.begin(), name.end(), anyNumber); it != std::sregex_iterator(); ++it) {
        last = std::stoi((*it)[1].str());
    }
    // A number amid other text is weaker evidence, so the range is narrower: "60_soft" gives 60,
    // "05_soft" gives nothing.
    if (last && *last >= 12 && *last <= 120) {
        return last;
    }
    return std::nullopt;
}

// Follows the YIN method: find the lag at which the window best matches itself, refine it between
// samples and turn that period into a note.
std::optional<double> detectPitch(std::span<const std::int16_t> samples, int sampleRate)
{
    const int n = static_cast<int>(samples.size());
    if (n < 2048 || sampleRate <= 0) {
        return std::nullopt;
    }
    // Starts a fifth of the way in, or 50 ms if that is later, to get past the attack, but early
    // enough to leave 2048 frames. One second at 44100 starts at frame 8820.
    const int s0 = std::min(n - 2048, std::max(n / 5, sampleRate / 20));
    const int w = std::min(4096, n - s0);
    std::vector<double> x(static_cast<std::size_t>(w));
    for (int i = 0; i < w; ++i) {
        x[static_cast<std::size_t>(i)] = samples[static_cast<std::size_t>(s0 + i)] / 32768.0;
    }
    // The lags span roughly 4200 Hz down to 30 Hz: 10 to 1470 at 44100. Half the window caps the
    // longest one, so a short sound cannot show the lowest notes.
    const int minLag = std::max(2, sampleRate / 4200);
    const int maxLag = std::min(w / 2, sampleRate / 30);
    if (maxLag <= minLag + 2) {
        return std::nullopt;
    }
    const std::vector<double> d = differenceFunction(x, maxLag);
    std::vector<double> c(static_cast<std::size_t>(maxLag) + 1, 1.0);
    double running = 0;
    for (int t = 1; t <= maxLag; ++t) {
        running += d[static_cast<std::size_t>(t)];
        // Each difference is divided by the mean of those up to its lag, which makes the
        // thresholds below independent of level. Digital silence has a running sum of 0 and gets
        // 1, meaning no match.
        c[static_cast<std::size_t>(t)] = running == 0 ? 1.0 : d[static_cast<std::size_t>(t)] * t / running;
    }
    const auto at = [&](int t) { return c[static_cast<std::size_t>(t)]; };
    int lag = -1;
    for (int t = minLag; t < maxLag; ++t) {
        // The first dip under 0.15 is taken, not the deepest, because multiples of the period
        // match as well and would read an octave or more too low. The inner loop walks down to the
        // bottom of that dip.
        if (at(t) < 0.15) {
            while (t + 1 < maxLag && at(t + 1) < at(t)) {
                ++t;
            }
            lag = t;
            break;
        }
    }
    // With no clear dip the lowest value of all will do, up to 0.4; beyond that the sound counts
    // as unpitched.
    if (lag < 0) {
        lag = minLag;
        for (int t = minLag; t < maxLag; ++t) {
            if (at(t) < at(lag)) {
                lag = t;
            }
        }
        if (at(lag) > 0.4) {
            return std::nullopt;
        }
    }
    double period = lag;
    // A parabola through the dip and its neighbours places the minimum between samples: 0.20,
    // 0.10, 0.16 around lag 100 give 100 + 0.04 * 0.5 / 0.16 = 100.125. Nearly flat points would
    // divide by almost zero and are left alone.
    if (lag > 1 && lag < maxLag) {
        const double a = at(lag - 1);
        const double b = at(lag);
        const double e = at(lag + 1);
        const double m = a - 2 * b + e;
        if (std::abs(m) > 1e-12) {
            period = lag + (a - e) * 0.5 / m;
        }
    }
    if (period <= 0) {
        return std::nullopt;
    }
    // 440 Hz is note 69, with 12 notes per octave: a period of 200 at 44100 is 220.5 Hz, about
    // 57.04.
    return 69.0 + 12.0 * std::log2(sampleRate / period / 440.0);
}

// Looks for one offset shared by the zones whose root came from a file name. Roots taken from
// pitch would agree with themselves and are left out.
std::optional<int> findNoteShift(const std::vector<SamplerZone>& zones)
{
    std::vector<const SamplerZone*> candidates;
    for (const SamplerZone& zone : zones) {
        if (zone.rootSource == "name" && !zoneIsSilent(zone)) {
            candidates.push_back(&zone);
        }
    }
    if (candidates.size() < 3) {
        return std::nullopt;
    }
    std::vector<std::pair<int, int>> counts; // offset, count, in the order first counted
    int detections = 0;
    for (const SamplerZone* zone : candidates) {
        const std::optional<double> pitch = detectPitch(zone->frames(), zone->sampleRate);
        if (!pitch) {
            continue;
        }
        ++detections;
        // Roots 48, 60 and 72 heard as 60, 72 and 84 each count for an offset of 12.
        const int offset = roundToInt(*pitch - zone->rootKey);
        auto found = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == offset; });
        if (found == counts.end()) {
            counts.emplace_back(offset, 1);
        }
        else {
            ++found->second;
        }
    }
    if (detections < 3) {
        return std::nullopt;
    }
    const auto best = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    // The leading offset needs 60% of the detections, so 3 of 5 pass and 2 of 5 do not. A lead for
    // 0 means the names are already right.
    if (best->first == 0 || best->second < 0.6 * detections) {
        return std::nullopt;
    }
    return best->first;
}

void applyNoteShift(std::vector<SamplerZone>& zones, int shift)
{
    for (SamplerZone& zone : zones) {
        if (zone.rootSource != "name") {
            continue;
        }
        zone.rootKey = std::clamp(zone.rootKey + shift, 0, 127);
        // Retuned only if the pitch heard lies within a semitone of the new root. A larger gap,
        // such as an octave misheard, keeps the old tuning.
        if (const std::optional<double> pitch = detectPitch(zone.frames(), zone.sampleRate);
            pitch && std::abs(*pitch - zone.rootKey) < 1.0) {
            zone.tuneCents = -roundToInt((*pitch - zone.rootKey) * 100.0);
        }
        // The new mark keeps a second call from shifting the zone again.
        zone.rootSource = "shift";
    }
}

ReadAudioFilesResult readAudioFilesInBackground(const std::vector<std::filesystem::path>& paths)
{
    ReadAudioFilesResult result;
    result.zones = readZonesFromFiles(paths, &result.refused);
    // Needs all zones at once, since a shift is judged over the whole folder.
    result.shift = findNoteShift(result.zones);
    if (result.shift) {
        applyNoteShift(result.zones, *result.shift);
    }
    return result;
}

// Ranges from 0 to 32768: the lowest 16-bit value has no positive counterpart in 16 bits, so the
// peak is an int.
int zonePeak(const SamplerZone& zone)
{
    int peak = 0;
    for (const std::int16_t value : zone.frames()) {
        peak = std::max(peak, std::abs(static_cast<int>(value)));
    }
    return peak;
}

bool zoneIsSilent(const SamplerZone& zone)
{
    const auto& frames = zone.frames();
    return std::all_of(frames.begin(), frames.end(), [](std::int16_t v) { return v == 0; });
}

void normalizeZone(SamplerZone& zone)
{
    const int peak = zonePeak(zone);
    // Silence has nothing to scale, and the factor below would divide by 0.
    if (peak == 0) {
        return;
    }
    // Brings the peak to 1 dB below full scale, about 29204. A peak of 10000 gets a factor of
    // about 2.92.
    const double factor = std::pow(10.0, -0.05) * 32767.0 / peak;
    synth_engine::SampleFrames scaled;
    scaled.reserve(zone.frames().size());
    for (const std::int16_t value : zone.frames()) {
        scaled.push_back(clampToInt16(factor * value));
    }
    zone.setFrames(std::move(scaled));
}

int trimLeadingSilence(SamplerZone& zone)
{
    constexpr int threshold = 131;
    const synth_engine::SampleFrames& frames = zone.frames();
    const int n = static_cast<int>(frames.size());
    const auto onset = std::find_if(frames.begin(), frames.end(),
                                    [](std::int16_t v) { return std::abs(static_cast<int>(v)) >= threshold; });
    const int j = static_cast<int>(onset - frames.begin());
    // Keeps 32 frames before the first loud sample, so the attack is not clipped: an onset at 1000
    // cuts 968.
    const int cut = std::max(0, j - 32);
    // Also covers a zone with no loud sample: the onset is then n and the cut at least n - 32, so
    // the zone is left whole.
    if (cut == 0 || cut >= n - 64) {
        return 0;
    }
    // The remainder is copied before the call, because cutFront replaces the zone's frames and
    // `frames` may not be read after that.
    cutFront(zone, cut, std::make_shared<const synth_engine::SampleFrames>(frames.begin() + cut, frames.end()));
    return cut;
}

void cutFront(SamplerZone& zone, int cut, SharedFrames rest)
{
    const int remaining = rest ? static_cast<int>(rest->size()) : 0;
    zone.samples = std::move(rest);
    // The start is moved first, as the end is held at least one frame after it. A loop of
    // 1000..5000 with a cut of 968 becomes 32..4032; a start inside the cut becomes 0.
    zone.loopStart = std::max(0, zone.loopStart - cut);
    zone.loopEnd = std::min(std::max(zone.loopStart + 1, zone.loopEnd - cut), remaining);
}

// Gives up to `count` positions where the signal goes from negative to zero or above, each being
// the first sample that is not negative.
std::vector<int> risingZeroCrossings(std::span<const std::int16_t> samples, int from, int to, int count)
{
    std::vector<int> found;
    to = std::min(to, static_cast<int>(samples.size()));
    if (count <= 0) {
        return found;
    }
    // Skipping ahead after each find spreads the results out: a range of 14400 and a count of 24
    // give a step of 100.
    const int step = std::max(1, (to - from) / (count * 6));
    // At least 1, because the test reads the sample before p.
    int p = std::max(from, 1);
    while (p < to && static_cast<int>(found.size()) < count) {
        if (samples[static_cast<std::size_t>(p - 1)] < 0 && samples[static_cast<std::size_t>(p)] >= 0) {
            found.push_back(p);
            p += step + 1;
        }
        else {
            ++p;
        }
    }
    return found;
}

// Tries pairs of rising zero crossings, starts early and ends late in the sample, and keeps the
// pair whose surroundings look most alike, so the jump back is hard to hear.
std::optional<SampleLoop> findSampleLoop(std::span<const std::int16_t> s, int sampleRate, std::optional<int> rootKey)
{
    const int n = static_cast<int>(s.size());
    if (sampleRate <= 0 || n < sampleRate / 4) {
        return std::nullopt;
    }
    const double period = rootKey ? sampleRate / (440.0 * std::pow(2.0, (*rootKey - 69) / 12.0)) : sampleRate / 220.0;
    // At least a tenth of a second and at least 8 periods: at 44100, key 69 gives 4410 and key 33
    // gives 6415. Without a root key the period of 220 Hz stands in.
    const int minLength = std::max(sampleRate / 10, roundToInt(8.0 * period));
    const int endFrom = roundToInt(0.55 * n);
    // Leaves out sounds too short to hold a search range for both the ends and the starts.
    if (n - 64 - endFrom < 4 || endFrom - minLength < 192) {
        return std::nullopt;
    }
    const std::vector<int> ends = risingZeroCrossings(s, endFrom, n - 64, 24);
    const std::vector<int> starts =
        risingZeroCrossings(s, std::max(192, roundToInt(0.15 * n)), endFrom - minLength, 60);
    if (ends.empty() || starts.empty()) {
        return std::nullopt;
    }
    // Outside the samples counts as silence (only reachable at very low rates, where a loop is short).
    const auto sample = [&](int i) {
        return i >= 0 && i < n ? static_cast<double>(s[static_cast<std::size_t>(i)]) : 0.0;
    };
    double bestScore = std::numeric_limits<double>::infinity();
    std::optional<SampleLoop> best;
    for (const int u : ends) {
        for (const int v : starts) {
            if (u - v < minLength) {
                continue;
            }
            double energy = 0;
            double difference = 0;
            // Compares every second sample up to 191 frames on either side of the two points.
            // Starts begin at 192 or later, so the left side stays inside the sample.
            for (int l = 1; l <= 191; l += 2) {
                const double before = sample(u - l);
                const double after = u + l < n ? sample(u + l - 1) : 0.0;
                energy += before * before + after * after;
                const double d1 = before - sample(v - l);
                const double d2 = after - sample(v + l - 1);
                difference += d1 * d1 + d2 * d2;
            }
            // Dividing by the energy around the end lets loud and quiet places compete equally; 0
            // is a perfect match. Silence around the end gets infinity and cannot win.
            const double score = energy == 0 ? std::numeric_limits<double>::infinity() : difference / energy;
            if (score < bestScore) {
                bestScore = score;
                best = SampleLoop{v, u};
            }
        }
    }
    if (best && bestScore < 0.25) {
        return best;
    }
    return std::nullopt;
}

std::vector<std::optional<SampleLoop>> findLoopsInBackground(const std::vector<LoopSearchInput>& inputs)
{
    std::vector<std::optional<SampleLoop>> results;
    results.reserve(inputs.size());
    for (const LoopSearchInput& input : inputs) {
        // An input without samples is searched as an empty sound and yields an empty result, so
        // results stay aligned with inputs.
        const synth_engine::SampleFrames none;
        const synth_engine::SampleFrames& frames = input.samples ? *input.samples : none;
        results.push_back(findSampleLoop(frames, input.sampleRate, input.rootKey));
    }
    return results;
}

double zoneRms(const SamplerZone& zone)
{
    const synth_engine::SampleFrames& s = zone.frames();
    const std::size_t n = s.size();
    if (n == 0) {
        return 0;
    }
    // Long sounds are read at intervals: 100000 frames give a step of 5 and 20000 readings. That
    // is close enough to rank zones by loudness.
    const std::size_t step = std::max<std::size_t>(1, n / 20000);
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; i += step) {
        sum += static_cast<double>(s[i]) * s[i];
        ++count;
    }
    return std::sqrt(sum / static_cast<double>(count));
}

void autoLayoutZones(std::vector<SamplerZone>& zones)
{
    if (zones.empty()) {
        return;
    }
    // Holds pointers into `zones`, which stay valid because the vector is not resized here. The
    // map also puts the roots in ascending order.
    std::map<int, std::vector<SamplerZone*>> groups;
    for (SamplerZone& zone : zones) {
        groups[zone.rootKey].push_back(&zone);
    }
    std::vector<int> roots;
    for (const auto& [root, members] : groups) {
        roots.push_back(root);
    }
    for (std::size_t j = 0; j < roots.size(); ++j) {
        // Neighbouring roots meet halfway, with the outer ones reaching 0 and 127: roots 48 and 60
        // cover 0..54 and 55..127.
        const int low = j == 0 ? 0 : (roots[j - 1] + roots[j]) / 2 + 1;
        const int high = j + 1 == roots.size() ? 127 : (roots[j] + roots[j + 1]) / 2;
        std::vector<SamplerZone*>& members = groups[roots[j]];
        std::vector<std::pair<double, SamplerZone*>> byLoudness;
        for (SamplerZone* zone : members) {
            byLoudness.emplace_back(zoneRms(*zone), zone);
        }
        // Quietest first, so louder recordings get the higher velocities. Equal loudness keeps the
        // order of the list.
        std::stable_sort(byLoudness.begin(), byLoudness.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        const int g = static_cast<int>(byLoudness.size());
        for (int k = 0; k < g; ++k) {
            SamplerZone& zone = *byLoudness[static_cast<std::size_t>(k)].second;
            zone.lowKey = low;
            zone.highKey = high;
            // Shares 128 velocities out without gaps: three zones get 0..42, 43..84 and 85..127.
            zone.lowVelocity = k == 0 ? 0 : roundToInt(k * 128.0 / g);
            zone.highVelocity = k == g - 1 ? 127 : roundToInt((k + 1) * 128.0 / g) - 1;
        }
    }
}

} // namespace brovane::sampler
