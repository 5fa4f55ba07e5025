#include "app/stems/beat_grid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace brovane::stems {
namespace {

struct Onset {
    double time;
    double weight;
};

double positiveMod(double x, double m)
{
    const double r = std::fmod(x, m);
    return r < 0 ? r + m : r;
}

double foldedDistance(double time, double period, double phase)
{
    const double d = positiveMod(time - phase, period);
    return d > period / 2 ? period - d : d;
}

int positiveModInt(long long k, int m)
{
    const long long r = k % m;
    return static_cast<int>(r < 0 ? r + m : r);
}

// The phase of `steps` tried phases over `period` with the least weighted squared distance, and that sum.
std::pair<double, double> bestPhase(const std::vector<Onset>& onsets, double period, int steps)
{
    double bestError = std::numeric_limits<double>::infinity();
    double best = 0.0;
    for (int k = 0; k < steps; ++k) {
        const double phase = k * period / steps;
        double error = 0.0;
        for (const Onset& onset : onsets) {
            const double d = foldedDistance(onset.time, period, phase);
            error += onset.weight * d * d;
        }
        if (error < bestError) {
            bestError = error;
            best = phase;
        }
    }
    return {bestError, best};
}

bool isBackbeatFamily(int pitch)
{
    return pitch >= 35 && pitch <= 40;
}

std::vector<TranscribedNote> drumNotesOf(const std::vector<StemTranscription>& transcriptions)
{
    std::vector<TranscribedNote> notes;
    for (const StemTranscription& transcription : transcriptions)
        if (transcription.mode == TranscribeMode::drums)
            notes.insert(notes.end(), transcription.notes.begin(), transcription.notes.end());
    return notes;
}

double latestStart(const std::vector<TranscribedNote>& notes)
{
    double latest = 0.0;
    for (const TranscribedNote& note : notes)
        latest = std::max(latest, note.start);
    return latest;
}

// Tempos from `centre` - 1.5 to `centre` + 1.5 in steps of 0.02, the end included.
template <class Fn> void aroundTempo(double centre, Fn fn)
{
    for (int i = 0;; ++i) {
        const double tempo = centre - 1.5 + i * 0.02;
        if (tempo > centre + 1.5 + 1e-9)
            break;
        fn(tempo);
    }
}

} // namespace

std::optional<double> estimateDrumTempo(const std::vector<TranscribedNote>& drumNotes)
{
    if (drumNotes.size() < 16)
        return std::nullopt;
    const double latest = latestStart(drumNotes);
    const auto bins = static_cast<std::size_t>(std::ceil(latest / 0.005)) + 2;
    std::vector<double> histogram(bins, 0.0);
    for (const TranscribedNote& note : drumNotes) {
        const long long bin = std::llround(note.start / 0.005);
        if (bin >= 0 && static_cast<std::size_t>(bin) < bins)
            histogram[static_cast<std::size_t>(bin)] += note.pitch == 36 || note.pitch == 38 ? 2.0 : 1.0;
    }
    double bestScore = -1.0;
    double bestTempo = 0.0;
    for (int step = 0; step <= 280; ++step) {
        const double tempo = 60.0 + step * 0.5;
        const double d = (60.0 / tempo) / 0.005;
        const auto p = static_cast<std::size_t>(std::llround(d));
        const auto q = static_cast<std::size_t>(std::llround(2 * d));
        const auto e = static_cast<std::size_t>(std::llround(4 * d));
        double score = 0.0;
        for (std::size_t j = 0; j + e < bins; ++j)
            if (histogram[j] != 0.0)
                score += histogram[j] * (histogram[j + p] + 0.5 * histogram[j + q] + 0.5 * histogram[j + e]);
        if (score > bestScore) {
            bestScore = score;
            bestTempo = tempo;
        }
    }
    if (bestScore <= 0.0)
        return std::nullopt;
    while (bestTempo > 145.0)
        bestTempo /= 2.0;
    while (bestTempo < 72.0)
        bestTempo *= 2.0;
    return bestTempo;
}

std::optional<DrumBeatGrid> drumBeatGrid(const std::vector<TranscribedNote>& drumNotes, double endTime)
{
    const std::optional<double> guess = estimateDrumTempo(drumNotes);
    if (!guess)
        return std::nullopt;
    std::vector<Onset> onsets;
    for (const TranscribedNote& note : drumNotes)
        if (isBackbeatFamily(note.pitch))
            onsets.push_back({note.start, 3.0});
    if (onsets.size() < 16) {
        onsets.clear();
        for (const TranscribedNote& note : drumNotes)
            onsets.push_back({note.start, isBackbeatFamily(note.pitch) ? 3.0 : 1.0});
    }
    double total = 0.0;
    for (const Onset& onset : onsets)
        total += onset.weight;
    const auto fit = [&](double tempo) {
        const double sixteenth = 15.0 / tempo;
        const auto [error, phase] = bestPhase(onsets, sixteenth, 48);
        return std::pair{std::sqrt(error / total) / sixteenth, phase};
    };
    // Plain variables, not a structured binding: the lambda below captures them, which clang before 16 refuses.
    const auto guessed = fit(*guess);
    double bestError = guessed.first;
    double bestPhaseValue = guessed.second;
    double bestTempo = *guess;
    aroundTempo(*guess, [&](double tempo) {
        const auto [error, phase] = fit(tempo);
        if (error < bestError - 1e-12) {
            bestError = error;
            bestPhaseValue = phase;
            bestTempo = tempo;
        }
    });
    if (bestError > 0.2)
        return std::nullopt;
    const double tempo = std::round(bestTempo * 100.0) / 100.0;
    const double beat = 60.0 / tempo;
    const double sixteenth = 15.0 / tempo;
    std::array<int, 4> counters{};
    for (const Onset& onset : onsets) {
        if (onset.weight < 3.0)
            continue;
        const double a = onset.time - bestPhaseValue;
        const long long k = std::llround(a / sixteenth);
        if (std::abs(a - static_cast<double>(k) * sixteenth) <= sixteenth / 4)
            ++counters[static_cast<std::size_t>(positiveModInt(k, 4))];
    }
    const auto w = static_cast<int>(std::max_element(counters.begin(), counters.end()) - counters.begin());
    double first = bestPhaseValue + w * sixteenth;
    while (first - beat >= 0)
        first -= beat;
    DrumBeatGrid grid;
    grid.tempo = tempo;
    std::array<int, 2> parity{};
    for (const TranscribedNote& note : drumNotes) {
        if (note.pitch < 37 || note.pitch > 40)
            continue;
        const double c = (note.start - first) / beat;
        const long long k = std::llround(c);
        if (std::abs(c - static_cast<double>(k)) <= 0.12)
            ++parity[static_cast<std::size_t>(positiveModInt(k, 2))];
    }
    if (parity[0] + parity[1] >= 12)
        grid.backbeatParity = parity[0] > 2 * parity[1] ? 0 : parity[1] > 2 * parity[0] ? 1 : -1;
    for (double t = first; t < endTime; t += beat)
        grid.beats.push_back(t);
    return grid;
}

double estimateSongTempoFromDrums(const std::vector<StemTranscription>& transcriptions, double fallbackTempo)
{
    const std::vector<TranscribedNote> notes = drumNotesOf(transcriptions);
    if (notes.size() >= 16)
        if (const auto grid = drumBeatGrid(notes, latestStart(notes) + 1.0))
            return grid->tempo;
    const std::optional<double> guess = estimateDrumTempo(notes);
    if (!guess)
        return fallbackTempo;
    std::vector<Onset> onsets;
    for (const TranscribedNote& note : notes)
        onsets.push_back({note.start, note.pitch == 36 || note.pitch == 38 ? 3.0 : 1.0});
    if (onsets.size() < 16)
        return *guess;
    const auto error = [&](double tempo) {
        const double eighth = 30.0 / tempo;
        return bestPhase(onsets, eighth, 48).first / (eighth * eighth);
    };
    double bestError = error(*guess);
    double bestTempo = *guess;
    aroundTempo(*guess, [&](double tempo) {
        const double e = error(tempo);
        if (e < bestError - 1e-12) {
            bestError = e;
            bestTempo = tempo;
        }
    });
    return std::round(bestTempo * 100.0) / 100.0;
}

double gridPhase(const std::vector<StemTranscription>& transcriptions, double tempo)
{
    const double eighth = 30.0 / tempo;
    const std::vector<TranscribedNote> drums = drumNotesOf(transcriptions);
    if (drums.size() >= 16)
        if (const auto grid = drumBeatGrid(drums, latestStart(drums) + 1.0))
            if (std::abs(grid->tempo - tempo) < 0.3 && !grid->beats.empty())
                return positiveMod(grid->beats.front(), eighth);
    std::vector<Onset> onsets;
    for (const StemTranscription& transcription : transcriptions)
        for (const TranscribedNote& note : transcription.notes) {
            double weight = 0.5;
            if (transcription.mode == TranscribeMode::drums)
                weight = note.pitch == 36 || note.pitch == 38 ? 3.0 : 1.0;
            onsets.push_back({note.start, weight});
        }
    if (onsets.empty())
        return 0.0;
    return bestPhase(onsets, eighth, 96).second;
}

int detectGridDivision(const std::vector<StemTranscription>& transcriptions, double tempo)
{
    if (tempo <= 20.0 || tempo >= 300.0)
        return 16;
    std::vector<TranscribedNote> notes = drumNotesOf(transcriptions);
    if (notes.size() < 24) {
        notes.clear();
        for (const StemTranscription& transcription : transcriptions)
            notes.insert(notes.end(), transcription.notes.begin(), transcription.notes.end());
    }
    if (notes.size() < 24)
        return 16;
    const double phase = gridPhase(transcriptions, tempo);
    const double beat = 60.0 / tempo;
    const auto offBeatError = [&](double step) {
        double sum = 0.0;
        int counted = 0;
        for (const TranscribedNote& note : notes) {
            const double a = note.start - phase;
            if (std::abs(a / beat - std::round(a / beat)) * beat < 0.03)
                continue;
            sum += std::abs(a / step - std::round(a / step)) * step;
            ++counted;
        }
        return counted >= 8 ? sum / counted : std::numeric_limits<double>::infinity();
    };
    const double e16 = offBeatError(beat / 4);
    const double e12 = offBeatError(beat / 3);
    return std::isfinite(e12) && e12 < 0.6 * e16 ? 12 : 16;
}

std::vector<StemTranscription> quantizeTranscriptions(const std::vector<StemTranscription>& transcriptions,
                                                      int gridDivision, double tempo)
{
    if (tempo <= 20.0 || tempo >= 300.0)
        return transcriptions;
    const double step = 4.0 * (60.0 / tempo) / gridDivision;
    const double phase = gridPhase(transcriptions, tempo);
    const double eighth = 30.0 / tempo;
    const double shift = phase < eighth / 2 ? -phase : eighth - phase;
    const auto snap = [&](double t) { return std::round((t + shift) / step) * step; };
    std::vector<StemTranscription> result;
    for (const StemTranscription& transcription : transcriptions) {
        StemTranscription quantized{transcription.label, transcription.stem, transcription.mode, {}};
        for (const TranscribedNote& note : transcription.notes) {
            double start = snap(note.start);
            if (start < -step / 2)
                continue;
            const double duration = note.end - note.start;
            double end = 0.0;
            if (transcription.mode == TranscribeMode::drums)
                end = start + duration;
            else if (duration < 0.75 * step)
                end = start + std::max(duration, step / 2);
            else
                end = std::max(start + step / 2, snap(note.end));
            start = std::max(0.0, start);
            TranscribedNote moved{start, end, note.pitch, note.velocity, {}};
            for (const auto& [time, semitones] : note.bends)
                moved.bends.emplace_back(std::max(0.0, time + shift), semitones);
            quantized.notes.push_back(std::move(moved));
        }
        std::stable_sort(quantized.notes.begin(), quantized.notes.end(),
                         [](const TranscribedNote& a, const TranscribedNote& b) {
                             return a.start != b.start ? a.start < b.start : a.pitch < b.pitch;
                         });
        std::vector<TranscribedNote> kept;
        for (TranscribedNote& note : quantized.notes) {
            if (!kept.empty() && kept.back().pitch == note.pitch &&
                std::abs(note.start - kept.back().start) < step / 4) {
                if (note.velocity > kept.back().velocity)
                    kept.back() = std::move(note);
                continue;
            }
            kept.push_back(std::move(note));
        }
        quantized.notes = std::move(kept);
        result.push_back(std::move(quantized));
    }
    return result;
}

} // namespace brovane::stems
