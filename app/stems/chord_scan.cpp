#include "app/stems/chord_scan.h"

#include "app/stems/beat_grid.h"
#include "app/stems/drum_transcription.h"
#include "app/stems/pitch_transcription.h"
#include "app/stems/transcription_job.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace brovane::stems {

namespace {

using Template = std::array<double, 12>;

constexpr std::array<double, 12> majorProfile = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09,
                                                 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr std::array<double, 12> minorProfile = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53,
                                                 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

int rowOf(std::string_view quality)
{
    const auto& rows = chordQualities();
    for (std::size_t q = 0; q < rows.size(); ++q)
        if (rows[q].name == quality)
            return static_cast<int>(q);
    return 0;
}

std::string_view qualityOf(int state)
{
    return chordQualities()[static_cast<std::size_t>(state / 12)].name;
}

double dot(const Chroma& a, const Chroma& b)
{
    return std::inner_product(a.begin(), a.end(), b.begin(), 0.0);
}

Chroma unit(Chroma v)
{
    const double length = std::sqrt(dot(v, v));
    if (length > 0.0)
        for (double& x : v)
            x /= length;
    return v;
}

std::size_t firstMax(const Chroma& v)
{
    return static_cast<std::size_t>(std::max_element(v.begin(), v.end()) - v.begin());
}

const std::vector<Template>& candidateTemplates()
{
    static const std::vector<Template> templates = [] {
        struct Partial {
            int offset;
            double amplitude;
        };
        constexpr std::array<Partial, 6> partials = {{{0, 1.0}, {0, 0.6}, {7, 0.36}, {0, 0.22}, {4, 0.13}, {7, 0.08}}};
        std::vector<Template> out(chordCandidateCount);
        for (int state = 0; state < chordCandidateCount; ++state) {
            const int root = state % 12;
            Template t{};
            for (const int interval : chordQualities()[static_cast<std::size_t>(state / 12)].intervals) {
                const double toneWeight = interval == 0 ? 1.15 : 1.0;
                for (const Partial& partial : partials)
                    t[static_cast<std::size_t>((root + interval + partial.offset) % 12)] +=
                        toneWeight * partial.amplitude;
            }
            out[static_cast<std::size_t>(state)] = unit(t);
        }
        return out;
    }();
    return templates;
}

bool isSus(std::string_view quality)
{
    return quality.find("sus") != std::string_view::npos;
}

// One channel layout and rate to mono at the analysis rate.
std::vector<float> analysisSignal(const std::vector<float>& samples, int channels, double sampleRate)
{
    return resampleTo11025(downmixChannels(samples, std::max(1, channels)), sampleRate);
}

std::string_view flipped(std::string_view quality)
{
    if (quality == "" || quality == "aug")
        return "m";
    if (quality == "7" || quality == "maj7")
        return "m7";
    if (quality == "m" || quality == "dim")
        return "";
    if (quality == "m7")
        return "7";
    return quality;
}

} // namespace

double chordFitInKey(int tonic, bool minor, int root, std::string_view quality)
{
    const int d = ((root - tonic) % 12 + 12) % 12;
    const bool maj = isMajorQuality(quality);
    const bool min = isMinorQuality(quality);
    const bool sus = isSus(quality);
    if (!minor) {
        switch (d) {
        case 0:
            return maj ? 1.0 : 0.0;
        case 2:
        case 4:
            return min ? 1.0 : maj ? 0.3 : 0.0;
        case 5:
            return maj ? 1.0 : 0.0;
        case 7:
            return maj ? 1.0 : sus ? 0.8 : 0.0;
        case 9:
            return min ? 1.0 : 0.0;
        case 10:
            return maj ? 0.5 : 0.0;
        case 11:
            return quality == "dim" ? 0.7 : 0.0;
        default:
            return 0.0;
        }
    }
    switch (d) {
    case 0:
        return min ? 1.0 : 0.0;
    case 1:
        return maj ? 0.4 : 0.0;
    case 2:
        return quality == "dim" ? 0.7 : min ? 0.3 : 0.0;
    case 3:
        return maj ? 1.0 : 0.0;
    case 5:
        return min ? 1.0 : maj ? 0.5 : 0.0;
    case 7:
        return min || maj ? 1.0 : sus ? 0.8 : 0.0;
    case 8:
    case 10:
        return maj ? 1.0 : 0.0;
    default:
        return 0.0;
    }
}

ScanKey keyFromChords(const std::vector<double>& chordTime)
{
    const double total = std::accumulate(chordTime.begin(), chordTime.end(), 0.0);
    if (total <= 0.0)
        return {};
    ScanKey best;
    double bestScore = -1.0;
    for (int index = 0; index < 24; ++index) {
        const int tonic = index / 2;
        const bool minor = index % 2 == 1;
        double score = 0.0;
        for (int state = 0; state < chordCandidateCount && state < static_cast<int>(chordTime.size()); ++state) {
            const double time = chordTime[static_cast<std::size_t>(state)];
            if (time == 0.0)
                continue;
            const std::string_view quality = qualityOf(state);
            const bool tonicChord = state % 12 == tonic && (minor ? isMinorQuality(quality) : isMajorQuality(quality));
            score += time * (chordFitInKey(tonic, minor, state % 12, quality) + (tonicChord ? 0.6 : 0.0));
        }
        if (score > bestScore + 1e-9) {
            bestScore = score;
            best = {tonic, minor};
        }
    }
    return best;
}

ScanKey keyFromChroma(const Chroma& summed)
{
    if (std::all_of(summed.begin(), summed.end(), [](double v) { return v == 0.0; }))
        return {};
    const auto correlation = [](const std::array<double, 12>& a, const std::array<double, 12>& b) {
        const double ma = std::accumulate(a.begin(), a.end(), 0.0) / 12.0;
        const double mb = std::accumulate(b.begin(), b.end(), 0.0) / 12.0;
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (std::size_t i = 0; i < 12; ++i) {
            ab += (a[i] - ma) * (b[i] - mb);
            aa += (a[i] - ma) * (a[i] - ma);
            bb += (b[i] - mb) * (b[i] - mb);
        }
        return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
    };
    ScanKey best;
    double bestCorrelation = -2.0;
    for (int tonic = 0; tonic < 12; ++tonic) {
        Chroma rotated{};
        for (std::size_t i = 0; i < 12; ++i)
            rotated[i] = summed[(static_cast<std::size_t>(tonic) + i) % 12];
        for (const bool minor : {false, true}) {
            const double r = correlation(minor ? minorProfile : majorProfile, rotated);
            if (r > bestCorrelation) {
                bestCorrelation = r;
                best = {tonic, minor};
            }
        }
    }
    return best;
}

double chordEmission(const Emissions& emissions, const std::vector<double>& bias, std::size_t segment, int state)
{
    const double o = emissions[segment][static_cast<std::size_t>(state)];
    return o > -6.0 ? o + bias[static_cast<std::size_t>(state)] : o;
}

std::vector<int> decodeChordPath(const Emissions& emissions, const std::vector<double>& changePenalty,
                                 const std::vector<double>& bias)
{
    const std::size_t count = emissions.size();
    if (count == 0)
        return {};
    std::array<double, chordStateCount> delta{};
    for (int state = 0; state < chordStateCount; ++state)
        delta[static_cast<std::size_t>(state)] = chordEmission(emissions, bias, 0, state);
    std::vector<std::array<int, chordStateCount>> from(count);
    for (std::size_t s = 1; s < count; ++s) {
        const auto h = static_cast<int>(std::max_element(delta.begin(), delta.end()) - delta.begin());
        const double switched = delta[static_cast<std::size_t>(h)] - changePenalty[s];
        std::array<double, chordStateCount> next{};
        for (int state = 0; state < chordStateCount; ++state) {
            const auto at = static_cast<std::size_t>(state);
            const bool change = switched > delta[at];
            from[s][at] = change ? h : state;
            next[at] = (change ? switched : delta[at]) + chordEmission(emissions, bias, s, state);
        }
        delta = next;
    }
    std::vector<int> path(count);
    path[count - 1] = static_cast<int>(std::max_element(delta.begin(), delta.end()) - delta.begin());
    for (std::size_t s = count - 1; s > 0; --s)
        path[s - 1] = from[s][static_cast<std::size_t>(path[s])];
    return path;
}

std::vector<int> unifyChordQualities(std::vector<int> path, const std::vector<double>& durations, ScanKey key)
{
    const auto timeOf = [&](int root, std::string_view quality) {
        double sum = 0.0;
        for (std::size_t s = 0; s < path.size(); ++s)
            if (path[s] < chordCandidateCount && path[s] % 12 == root && qualityOf(path[s]) == quality)
                sum += durations[s];
        return sum;
    };
    for (int root = 0; root < 12; ++root) {
        if (std::none_of(path.begin(), path.end(),
                         [&](int state) { return state < chordCandidateCount && state % 12 == root; }))
            continue;
        double maj = 0.0;
        double min = 0.0;
        for (std::size_t s = 0; s < path.size(); ++s) {
            if (path[s] >= chordCandidateCount || path[s] % 12 != root)
                continue;
            if (isMajorQuality(qualityOf(path[s])))
                maj += durations[s];
            else if (isMinorQuality(qualityOf(path[s])))
                min += durations[s];
        }
        int direction = 0; // -1 to minor, +1 to major
        if (maj > 0.0 && min > 0.0) {
            if (maj < 0.35 * (maj + min))
                direction = -1;
            else if (min < 0.35 * (maj + min))
                direction = 1;
            else if (key.key >= 0) {
                const double asMinor = chordFitInKey(key.key, key.minor, root, "m");
                const double asMajor = chordFitInKey(key.key, key.minor, root, "");
                direction = asMinor > asMajor ? -1 : asMinor < asMajor ? 1 : 0;
            }
        }
        for (int& state : path) {
            if (state >= chordCandidateCount || state % 12 != root)
                continue;
            const std::string_view quality = qualityOf(state);
            if ((direction < 0 && isMajorQuality(quality)) || (direction > 0 && isMinorQuality(quality)))
                state = chordCandidate(root, rowOf(flipped(quality)));
        }
        struct SeventhGroup {
            std::string_view base;
            std::vector<std::string_view> sevenths;
        };
        static const std::array<SeventhGroup, 2> groups = {{{"", {"7", "maj7"}}, {"m", {"m7"}}}};
        for (const SeventhGroup& group : groups) {
            const double base = timeOf(root, group.base);
            double sevenths = 0.0;
            std::string_view leading;
            double leadingTime = -1.0;
            for (const std::string_view seventh : group.sevenths) {
                const double time = timeOf(root, seventh);
                sevenths += time;
                if (time > leadingTime) {
                    leadingTime = time;
                    leading = seventh;
                }
            }
            if (base <= 0.0 || sevenths <= 0.0)
                continue;
            std::string_view target;
            if (sevenths >= 0.6 * (base + sevenths))
                target = leading;
            else if (sevenths <= 0.4 * (base + sevenths))
                target = group.base;
            else
                continue;
            const auto inGroup = [&](std::string_view quality) {
                return quality == group.base ||
                       std::find(group.sevenths.begin(), group.sevenths.end(), quality) != group.sevenths.end();
            };
            for (int& state : path)
                if (state < chordCandidateCount && state % 12 == root && inGroup(qualityOf(state)))
                    state = chordCandidate(root, rowOf(target));
        }
    }
    return path;
}

ChordScan scanHarmony(const std::vector<float>& samples, int channels, double sampleRate,
                      const std::vector<float>* bassSamples, const std::vector<double>* beatTimes,
                      std::optional<double> beatTempo, int backbeatParity)
{
    ChordScan result;
    // Preparation.
    const std::vector<float> signal = analysisSignal(samples, channels, sampleRate);
    const double duration = static_cast<double>(signal.size()) / scanRate;
    const std::vector<MagnitudeFrame> frames = magnitudeFrames(signal);
    const std::size_t frameCount = frames.size();
    result.tuning = estimateTuning(frames);
    std::vector<ChromaFrame> chroma = chromaFrames(frames, result.tuning);
    if (bassSamples != nullptr) {
        const std::vector<ChromaFrame> bass =
            chromaFrames(magnitudeFrames(analysisSignal(*bassSamples, channels, sampleRate)), result.tuning);
        for (std::size_t f = 0; f < frameCount; ++f)
            chroma[f].bass = f < bass.size() ? bass[f].bass : Chroma{};
    }
    const std::vector<double> onsets = onsetEnvelope(frames);

    // Rhythm.
    const bool usableBeats = beatTimes != nullptr && beatTimes->size() >= 8;
    if (usableBeats)
        result.tempo =
            beatTempo ? *beatTempo
                      : 60.0 / ((beatTimes->back() - beatTimes->front()) / static_cast<double>(beatTimes->size() - 1));
    else
        result.tempo = estimateTempo(onsets);
    std::vector<std::pair<std::int64_t, int>> beatFrames; // frame, index in the beat list
    if (usableBeats) {
        for (std::size_t i = 0; i < beatTimes->size(); ++i) {
            const auto frame = static_cast<std::int64_t>(std::round(((*beatTimes)[i] - scanFrameCentre) * scanFps));
            if (frame > 0 && frame < static_cast<std::int64_t>(frameCount))
                beatFrames.emplace_back(frame, static_cast<int>(i));
        }
    }
    else {
        const std::vector<int> tracked = trackBeats(onsets, result.tempo);
        for (std::size_t i = 0; i < tracked.size(); ++i)
            beatFrames.emplace_back(tracked[i], static_cast<int>(i));
        for (const int frame : tracked)
            result.beats.push_back(scanFrameTime(static_cast<std::size_t>(frame)));
    }
    if (usableBeats)
        result.beats = *beatTimes;

    // Segments.
    std::vector<std::int64_t> bounds{0};
    std::vector<int> beatIndex{-1};
    const auto frameTotal = static_cast<std::int64_t>(frameCount);
    if (beatFrames.size() < 4) {
        for (std::int64_t f = 11; f < frameTotal; f += 11) {
            bounds.push_back(f);
            beatIndex.push_back(-1);
        }
    }
    else {
        for (const auto& [frame, index] : beatFrames) {
            if (frame > bounds.back() + 1) {
                bounds.push_back(frame);
                beatIndex.push_back(index);
            }
        }
    }
    if (bounds.back() < frameTotal)
        bounds.push_back(frameTotal);
    const std::size_t segmentCount = bounds.size() - 1;
    std::vector<Chroma> treble(segmentCount);
    std::vector<Chroma> bass(segmentCount);
    std::vector<double> energy(segmentCount);
    std::vector<double> durations(segmentCount);
    double loudest = 0.0;
    for (std::size_t s = 0; s < segmentCount; ++s) {
        const auto first = static_cast<std::size_t>(bounds[s]);
        const auto end = static_cast<std::size_t>(bounds[s + 1]);
        for (std::size_t f = first; f < end; ++f)
            for (std::size_t c = 0; c < 12; ++c) {
                treble[s][c] += chroma[f].treble[c];
                bass[s][c] += chroma[f].bass[c];
            }
        const double n = std::max<double>(1.0, static_cast<double>(end - first));
        for (std::size_t c = 0; c < 12; ++c) {
            treble[s][c] /= n;
            bass[s][c] /= n;
        }
        energy[s] = std::accumulate(treble[s].begin(), treble[s].end(), 0.0) +
                    std::accumulate(bass[s].begin(), bass[s].end(), 0.0);
        loudest = std::max(loudest, energy[s]);
        durations[s] = static_cast<double>(end - first) / scanFps;
    }

    // Downbeat phase: bars begin where the harmony changes most.
    if (usableBeats && segmentCount > 16) {
        std::array<double, 4> sum{};
        std::array<int, 4> counted{};
        for (std::size_t s = 1; s < segmentCount; ++s) {
            if (beatIndex[s] < 0 || energy[s] < 0.08 * loudest)
                continue;
            double change = 1.0 - dot(unit(treble[s - 1]), unit(treble[s]));
            if (firstMax(bass[s - 1]) != firstMax(bass[s]))
                change += 0.35;
            sum[static_cast<std::size_t>(beatIndex[s] % 4)] += change;
            ++counted[static_cast<std::size_t>(beatIndex[s] % 4)];
        }
        double bestAverage = 0.0;
        for (int phase = 0; phase < 4; ++phase) {
            const auto at = static_cast<std::size_t>(phase);
            if (counted[at] == 0 || (backbeatParity >= 0 && (phase + 1) % 2 != backbeatParity))
                continue;
            const double average = sum[at] / counted[at];
            if (result.downbeat < 0 || average > bestAverage) {
                bestAverage = average;
                result.downbeat = phase;
            }
        }
    }
    std::vector<double> changePenalty(segmentCount, 3.0);
    if (result.downbeat >= 0)
        for (std::size_t s = 0; s < segmentCount; ++s) {
            if (beatIndex[s] < 0)
                continue;
            const int place = ((beatIndex[s] - result.downbeat) % 4 + 4) % 4;
            changePenalty[s] = place == 0 ? 1.65 : place == 2 ? 3.0 : 5.4;
        }

    // Chord decoding.
    const double bassWeight = bassSamples != nullptr ? 0.2 : 0.12;
    const auto& templates = candidateTemplates();
    Emissions emissions(segmentCount);
    for (std::size_t s = 0; s < segmentCount; ++s) {
        const bool silent = loudest <= 0.0 || energy[s] < 0.04 * loudest;
        if (silent) {
            emissions[s].fill(-6.0);
            emissions[s][noChordState] = 0.0;
            continue;
        }
        const double mean = std::accumulate(treble[s].begin(), treble[s].end(), 0.0) / 12.0;
        Chroma w{};
        for (std::size_t c = 0; c < 12; ++c)
            w[c] = std::max(0.0, treble[s][c] - 0.5 * mean);
        w = unit(w);
        const Chroma y = unit(bass[s]);
        const double g = std::clamp(durations[s] / 0.4, 0.6, 3.0);
        for (int state = 0; state < chordCandidateCount; ++state) {
            const double weight = chordQualities()[static_cast<std::size_t>(state / 12)].weight;
            emissions[s][static_cast<std::size_t>(state)] =
                18.0 * g *
                (weight * dot(w, templates[static_cast<std::size_t>(state)]) +
                 bassWeight * y[static_cast<std::size_t>(state % 12)]);
        }
        emissions[s][noChordState] = 8.1 * g;
    }
    std::vector<double> bias(chordStateCount, 0.0);
    std::vector<int> path = decodeChordPath(emissions, changePenalty, bias);
    std::vector<double> chordTime(chordCandidateCount, 0.0);
    for (std::size_t s = 0; s < segmentCount; ++s)
        if (path[s] < chordCandidateCount)
            chordTime[static_cast<std::size_t>(path[s])] += durations[s];
    ScanKey key = keyFromChords(chordTime);
    if (std::accumulate(chordTime.begin(), chordTime.end(), 0.0) <= 0.0) {
        Chroma summed{};
        for (const Chroma& t : treble)
            for (std::size_t c = 0; c < 12; ++c)
                summed[c] += t[c];
        key = keyFromChroma(summed);
    }
    if (key.key >= 0) {
        for (int state = 0; state < chordCandidateCount; ++state)
            bias[static_cast<std::size_t>(state)] =
                0.63 * chordFitInKey(key.key, key.minor, state % 12, qualityOf(state));
        path = decodeChordPath(emissions, changePenalty, bias);
    }
    result.key = key.key;
    result.minor = key.minor;
    path = unifyChordQualities(std::move(path), durations, key);

    // Runs of one state become segments; neighbours of one name merge.
    std::vector<ChordSegment> runs;
    for (std::size_t s = 0; s < segmentCount;) {
        std::size_t next = s + 1;
        while (next < segmentCount && path[next] == path[s])
            ++next;
        ChordSegment segment;
        segment.start = scanFrameTime(static_cast<std::size_t>(bounds[s]));
        segment.end = next < segmentCount ? scanFrameTime(static_cast<std::size_t>(bounds[next])) : duration;
        if (path[s] < chordCandidateCount) {
            segment.root = path[s] % 12;
            segment.quality = std::string(qualityOf(path[s]));
            Chroma q{};
            for (std::size_t i = s; i < next; ++i)
                for (std::size_t c = 0; c < 12; ++c)
                    q[c] += bass[i][c];
            const std::size_t top = firstMax(q);
            const double total = std::accumulate(q.begin(), q.end(), 0.0);
            const std::vector<int> tones = segment.pitchClasses();
            const auto topClass = static_cast<int>(top);
            if (topClass != segment.root && std::find(tones.begin(), tones.end(), topClass) != tones.end() &&
                total > 0.0 && q[top] > 0.3 * total && q[top] > 1.6 * q[static_cast<std::size_t>(segment.root)])
                segment.bass = topClass;
        }
        runs.push_back(std::move(segment));
        s = next;
    }
    for (ChordSegment& segment : runs) {
        if (!result.chords.empty() && result.chords.back().label() == segment.label()) {
            result.chords.back().end = segment.end;
        }
        else {
            result.chords.push_back(std::move(segment));
        }
    }
    return result;
}

ChordScan scanSessionHarmony(const StemsSession& session)
{
    std::vector<const StemInfo*> harmony;
    const StemInfo* bassStem = nullptr;
    const StemInfo* drumStem = nullptr;
    for (const StemInfo& info : session.stems) {
        if (info.quiet)
            continue;
        if (info.kind == StemKind::bass) {
            if (bassStem == nullptr)
                bassStem = &info;
        }
        else if (info.kind == StemKind::drums) {
            if (drumStem == nullptr)
                drumStem = &info;
        }
        else if (info.kind != StemKind::vocals) {
            harmony.push_back(&info);
        }
    }
    const bool bassApart = bassStem != nullptr && !harmony.empty();
    if (bassStem != nullptr && !bassApart)
        harmony.push_back(bassStem);
    std::vector<std::filesystem::path> mixFiles;
    for (const StemInfo* info : harmony)
        mixFiles.push_back(session.folder / info->file);
    if (mixFiles.empty())
        mixFiles.push_back(session.folder / session.mix);

    std::vector<float> mix;
    for (std::size_t i = 0; i < mixFiles.size(); ++i) {
        const std::vector<float> stem = readStemSamples(mixFiles[i]);
        if (i == 0) {
            mix = stem;
            continue;
        }
        const std::size_t n = std::min(mix.size(), stem.size());
        for (std::size_t k = 0; k < n; ++k)
            mix[k] += stem[k];
    }
    std::optional<std::vector<float>> bass;
    if (bassApart)
        bass = readStemSamples(session.folder / bassStem->file);
    std::optional<DrumBeatGrid> grid;
    if (drumStem != nullptr)
        grid = drumBeatGrid(transcribeDrums(readStemSamples(session.folder / drumStem->file), session.rate),
                            session.seconds);
    return scanHarmony(mix, 2, session.rate, bass ? &*bass : nullptr, grid ? &grid->beats : nullptr,
                       grid ? std::optional<double>(grid->tempo) : std::nullopt, grid ? grid->backbeatParity : -1);
}

} // namespace brovane::stems
