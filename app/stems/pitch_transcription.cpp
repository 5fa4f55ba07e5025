/*
 * Turns a stem's samples into notes with pitch, velocity, start and end, plus bends in mono mode.
 * transcribePitched drives the chain: the audio becomes mono at the model's rate, the model runs
 * window by window, its activations are traced into notes, and cleanup passes chosen by the mode
 * thin them out. The rows handed from step to step are views into buffers held by
 * PitchActivations, so that object has to outlive the tracing. Positions stay frame numbers until
 * notes and bends are built, when pitchFrameTime turns them into seconds.
 */
#include "app/stems/pitch_transcription.h"

#include "app/shell/text_helpers.h"
#include "platform/system.h"
#include "platform/worker_pool.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace brovane::stems {
namespace {

// Per-frame maxima of the remaining note energy in a tree, so the leftover pass finds the first cell of the overall
// maximum in logarithmic time instead of rescanning the matrix for each note.
class FrameMaxima {
  public:
    // Holds a reference to cells, so the matrix must outlive this object and keep its size. After
    // a row changes, update(row) has to run before the maximum is read again, or the tree still
    // reports the old value.
    explicit FrameMaxima(const std::vector<double>& cells, std::size_t rows) : m_cells(cells), m_rows(rows)
    {
        // Leaves sit at size_ + row and node i has the children 2i and 2i + 1, so the root is node
        // 1. With 5 rows size_ is 8, the leaves are 8 to 12, and 13 to 15 stay at minus infinity.
        // With a single row that leaf is itself the root.
        size_ = 1;
        while (size_ < std::max<std::size_t>(rows, 1))
            size_ *= 2;
        m_tree.assign(2 * size_, Entry{});
        for (std::size_t row = 0; row < rows; ++row)
            m_tree[size_ + row] = rowMaximum(row);
        for (std::size_t node = size_ - 1; node >= 1; --node)
            m_tree[node] = better(m_tree[2 * node], m_tree[2 * node + 1]);
    }

    void update(std::size_t row)
    {
        std::size_t node = size_ + row;
        m_tree[node] = rowMaximum(row);
        for (node /= 2; node >= 1; node /= 2)
            m_tree[node] = better(m_tree[2 * node], m_tree[2 * node + 1]);
    }

    double value() const { return m_tree[1].value; }
    std::size_t row() const { return m_tree[1].row; }
    std::size_t pitch() const { return m_tree[1].pitch; }

  private:
    struct Entry {
        double value = -std::numeric_limits<double>::infinity();
        std::size_t row = 0;
        std::size_t pitch = 0;
    };
    // The >= keeps the last of equal cells, hence the higher pitch, while better() keeps its left
    // argument on a tie, so children must be passed in frame order.
    Entry rowMaximum(std::size_t row) const
    {
        Entry best{-std::numeric_limits<double>::infinity(), row, 0};
        for (std::size_t p = 0; p < pitchCount; ++p)
            if (m_cells[row * pitchCount + p] >= best.value)
                best = Entry{m_cells[row * pitchCount + p], row, p};
        return best;
    }
    // Of equal cells the earlier frame wins, and within a frame the higher pitch.
    static Entry better(const Entry& a, const Entry& b) { return b.value > a.value ? b : a; }

    const std::vector<double>& m_cells;
    std::size_t m_rows;
    std::size_t size_ = 1;
    std::vector<Entry> m_tree;
};

struct RecordedNote {
    std::size_t start;
    std::size_t end;
    std::size_t pitch;
    double amplitude;
};

// Averages over [from, to). Callers pass the model's own note rows, not the remaining energy,
// which is already zeroed where notes were traced.
double meanOver(const ActivationRows& rows, std::size_t from, std::size_t to, std::size_t pitch)
{
    double sum = 0.0;
    for (std::size_t row = from; row < to; ++row)
        sum += rows[row][pitch];
    return to > from ? sum / static_cast<double>(to - from) : 0.0;
}

// Follows the contour peak near the note and records its offset in semitones, adding a point only
// when it moves by a bin or more. Times are positions in the stem, not relative to the note.
std::vector<std::pair<double, double>> bendsOf(const ActivationRows& contourRows, std::size_t start, std::size_t end,
                                               std::size_t pitch)
{
    const int centre = static_cast<int>(3 * pitch);
    std::vector<std::pair<double, double>> bends;
    double last = 0.0;
    bool moved = false;
    for (std::size_t t = start; t < end && t < contourRows.size(); ++t) {
        double best = -1.0;
        int bin = centre;
        // Looks 25 bins either way, a little over eight semitones, clipped to the matrix. The bell
        // curve with a width of 5 bins favours the note's own pitch: at equal activation a bin 5
        // away scores about 0.61 of the centre.
        for (int b = std::max(centre - 25, 0); b < std::min(centre + 26, static_cast<int>(contourBins)); ++b) {
            const double distance = (b - centre) / 5.0;
            const double score = contourRows[t][static_cast<std::size_t>(b)] * std::exp(-0.5 * distance * distance);
            if (score > best) {
                best = score;
                bin = b;
            }
        }
        const double offset = (bin - centre) / 3.0;
        // One bin is a third of a semitone. The limit lies just under 1/3 so that a step of
        // exactly one bin still counts after rounding. The first frame is always recorded, giving
        // later offsets something to be compared with.
        if (t == start || std::abs(offset - last) >= 0.3333333323333333) {
            bends.emplace_back(pitchFrameTime(t), offset);
            last = offset;
            moved = moved || offset != 0.0;
        }
    }
    // A note whose recorded offsets are all zero has no bend, so its lone starting point is
    // dropped too.
    if (!moved)
        bends.clear();
    return bends;
}

bool byStartThenPitch(const TranscribedNote& a, const TranscribedNote& b)
{
    return a.start != b.start ? a.start < b.start : a.pitch < b.pitch;
}

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

// The last two values are onset threshold, then frame threshold. notesFromActivations takes them
// in the opposite order, so take care when passing them on.
PitchSettings pitchSettingsFor(StemKind kind)
{
    switch (kind) {
    case StemKind::vocals:
        return PitchSettings{40, 96, 0.4, 0.25};
    case StemKind::bass:
        return PitchSettings{24, 67, 0.5, 0.3};
    default:
        return PitchSettings{0, 127, 0.5, 0.3};
    }
}

std::filesystem::path pitchModelPath()
{
    if (const auto value = platform::environmentVariable("BROVANE_PITCH_MODEL"))
        return std::filesystem::path(*value);
    return platform::executableFolder() / "models" / "basic_pitch_nmp.onnx";
}

std::vector<TranscribedNote> transcribePitched(const std::vector<float>& samples, int sampleRate, TranscribeMode mode,
                                               StemKind kind)
{
    // Loaded outside the try: if loading throws there is no model to free. From here on both the
    // normal path and the catch free it once the work ends.
    StemsModel model = loadStemsModel(pitchModelPath());
    try {
        const PitchSettings settings = pitchSettingsFor(kind);
        const bool mono = mode == TranscribeMode::mono;
        PitchActivations activations = runPitchModel(model, preparePitchInput(samples, sampleRate));
        std::vector<TranscribedNote> notes = notesFromActivations(
            activations.noteRows, activations.onsetRows, activations.contourRows, mono, settings.lowestPitch,
            settings.highestPitch, settings.frameThreshold, settings.onsetThreshold);
        // A single voice is reduced to one note at a time; a polyphonic stem only loses its
        // overtones. Short quiet notes go last because the mono pass changes lengths by cutting
        // and joining.
        notes = mono ? keepStrongestMonophonic(notes) : removeHarmonicGhosts(notes);
        notes = dropShortQuietNotes(notes);
        freeStemsModel(model);
        return notes;
    }
    catch (...) {
        freeStemsModel(model);
        throw;
    }
}

std::vector<float> downmixChannels(const std::vector<float>& samples, int channels)
{
    if (channels <= 1)
        return samples;
    const std::size_t width = static_cast<std::size_t>(channels);
    // The division drops an incomplete last frame: 7 interleaved stereo samples give 3 mono ones.
    // Each piece writes only its own range of mono, so pieces need no lock.
    std::vector<float> mono(samples.size() / width);
    // Whole songs: the pool takes pieces of the song, each sample computed as a loop over all of it would. Nothing
    // in a piece throws.
    constexpr std::size_t piece = 1 << 18;
    platform::runOnWorkerPool((mono.size() + piece - 1) / piece, [&](std::size_t i) {
        const std::size_t end = std::min(mono.size(), (i + 1) * piece);
        for (std::size_t j = i * piece; j < end; ++j) {
            double sum = 0.0;
            for (std::size_t c = 0; c < width; ++c)
                sum += samples[j * width + c];
            mono[j] = static_cast<float>(sum / static_cast<double>(width));
        }
    });
    return mono;
}

// Always averages pairs, so the input must be interleaved stereo even when both channels are
// equal. A rate of zero or less skips resampling.
std::vector<float> preparePitchInput(const std::vector<float>& samples, int sampleRate)
{
    std::vector<float> mono = downmixChannels(samples, 2);
    if (sampleRate == pitchModelRate || sampleRate <= 0)
        return mono;
    const double ratio = static_cast<double>(sampleRate) / pitchModelRate;
    // Cutoff in cycles per input sample, a little under half the output rate to keep aliasing
    // down. From 44,100 Hz the ratio is 2 and the cutoff 0.235. The Hann-shaped window would reach
    // zero at k = 33, just past the last tap.
    const double cutoff = 0.47 / ratio;
    double taps[65];
    for (int k = -32; k <= 32; ++k) {
        const double tap =
            k == 0 ? 2.0 * cutoff : std::sin(2.0 * std::numbers::pi * cutoff * k) / (std::numbers::pi * k);
        taps[k + 32] = tap * (0.5 + 0.5 * std::cos(std::numbers::pi * k / 33.0));
    }
    const auto n = static_cast<std::int64_t>(mono.size());
    std::vector<float> output(static_cast<std::size_t>(std::floor(static_cast<double>(n) / ratio)));
    for (std::size_t j = 0; j < output.size(); ++j) {
        // Output positions usually fall between input samples, so the filter runs over linearly
        // interpolated values. From 48,000 Hz output 1 lies at about 2.177, which gives base 2 and
        // fraction 0.177. Terms reaching outside the input count as zero.
        const double position = static_cast<double>(j) * ratio;
        const auto base = static_cast<std::int64_t>(std::floor(position));
        const double fraction = position - static_cast<double>(base);
        double sum = 0.0;
        for (int k = -32; k <= 32; ++k) {
            const std::int64_t i = base + k;
            if (i >= 0 && i + 1 < n)
                sum += taps[k + 32] * (mono[static_cast<std::size_t>(i)] * (1.0 - fraction) +
                                       mono[static_cast<std::size_t>(i + 1)] * fraction);
        }
        output[j] = static_cast<float>(sum);
    }
    return output;
}

// Runs the model on overlapping windows and strings together the middle rows of each. Window k
// begins pitchLeadIn samples before input sample k * pitchHop; as 3840 is 15 rows of 256 samples,
// the first kept row of window 0 falls on the first input sample.
PitchActivations runPitchModel(StemsModel model, const std::vector<float>& input)
{
    const std::vector<std::string> names = modelOutputNames(model);
    const std::size_t n = input.size();
    const std::size_t padded = n + pitchLeadIn;
    const std::size_t windows = std::max<std::size_t>(1, (padded + pitchHop - 1) / pitchHop);
    // The model gives 86 frames a second, a little more than one per 256 samples; the count follows the model.
    const std::size_t frames = n * 86 / pitchModelRate;
    // The contour size, the largest of the three, is passed for every output because their roles
    // are worked out only after the run.
    const std::vector<std::int64_t> capacities(names.size(), static_cast<std::int64_t>(pitchContourSize));
    PitchActivations result;
    result.buffers.reserve(3 * windows);
    std::vector<float> window(pitchWindow);
    for (std::size_t k = 0; k < windows; ++k) {
        for (std::size_t j = 0; j < pitchWindow; ++j) {
            const std::size_t at = k * pitchHop + j;
            window[j] = at >= pitchLeadIn && at < padded ? input[at - pitchLeadIn] : 0.0f;
        }
        std::vector<std::vector<float>> outputs = stemsInfer(model, window, capacities);
        int note = -1;
        int onset = -1;
        int contour = -1;
        // The contour is known by its size alone. The other two are told apart by name, in lower
        // case, or by a trailing ":2" for onset and ":1" for note.
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            const std::string name = shell::lowerAscii(i < names.size() ? names[i] : std::string());
            if (outputs[i].size() == pitchContourSize)
                contour = static_cast<int>(i);
            else if (name.find("onset") != std::string::npos || endsWith(name, ":2"))
                onset = static_cast<int>(i);
            else if (name.find("note") != std::string::npos || endsWith(name, ":1"))
                note = static_cast<int>(i);
        }
        // If names leave a role open and exactly two outputs have the note size, their order
        // decides: first note, then onset. Only roles still open are filled.
        if (note < 0 || onset < 0 || contour < 0) {
            std::vector<int> plain;
            for (std::size_t i = 0; i < outputs.size(); ++i)
                if (outputs[i].size() == pitchNoteSize)
                    plain.push_back(static_cast<int>(i));
            if (plain.size() == 2) {
                if (note < 0)
                    note = plain[0];
                if (onset < 0)
                    onset = plain[1];
            }
        }
        const auto fits = [&](int index, std::size_t size) {
            return index >= 0 && outputs[static_cast<std::size_t>(index)].size() >= size;
        };
        if (note < 0 || onset < 0 || contour < 0 || !fits(note, pitchNoteSize) || !fits(onset, pitchNoteSize)) {
            std::string joined;
            for (const std::string& name : names)
                joined += (joined.empty() ? "" : ", ") + name;
            throw StemsError(pitchOutputsUnknownText, {{"n", joined}});
        }
        // Moving an output into buffers keeps its floats where they are, so the pointers and the
        // spans built on them stay valid as buffers grows. A copied PitchActivations would still
        // have spans into the original's buffers.
        result.buffers.push_back(std::move(outputs[static_cast<std::size_t>(note)]));
        const float* noteData = result.buffers.back().data();
        result.buffers.push_back(std::move(outputs[static_cast<std::size_t>(onset)]));
        const float* onsetData = result.buffers.back().data();
        result.buffers.push_back(std::move(outputs[static_cast<std::size_t>(contour)]));
        const float* contourData = result.buffers.back().data();
        // Rows at the window's edges are left out, and the frame limit cuts the zero-padded tail
        // of the last window.
        for (std::size_t row = pitchFirstKeptRow;
             row < pitchFirstKeptRow + pitchKeptRows && result.noteRows.size() < frames; ++row) {
            result.noteRows.emplace_back(noteData + row * pitchCount, pitchCount);
            result.onsetRows.emplace_back(onsetData + row * pitchCount, pitchCount);
            result.contourRows.emplace_back(contourData + row * contourBins, contourBins);
        }
    }
    return result;
}

// Rows are 256 samples apart inside a window, but each window starts pitchHop after the last.
// Frame 141 lies at sample 36,096 and frame 142 at 36,164, only 68 later, so a plain frame * 256
// would drift further with each window.
double pitchFrameTime(std::size_t frame)
{
    return static_cast<double>((frame / pitchKeptRows) * pitchHop + (frame % pitchKeptRows) * 256) / pitchModelRate;
}

// Traces notes in two passes over one shared copy of the note energy: forward from onset peaks,
// then outwards from the strongest cells left. Energy used by one note is zeroed and cannot feed
// another. frameThreshold must not be negative, since zeroed cells would then stay above it and
// the second pass would not end.
std::vector<TranscribedNote> notesFromActivations(const ActivationRows& noteRows, const ActivationRows& onsetRows,
                                                  const ActivationRows& contourRows, bool withBends, int lowestPitch,
                                                  int highestPitch, double frameThreshold, double onsetThreshold)
{
    const std::size_t n = std::min(noteRows.size(), onsetRows.size());
    if (n < 3)
        return {};
    const std::size_t width = pitchCount;
    std::vector<double> remaining(n * width);
    std::vector<double> onset(n * width);
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t p = 0; p < width; ++p) {
            remaining[k * width + p] = noteRows[k][p];
            onset[k * width + p] = onsetRows[k][p];
        }
    double largestOnset = -std::numeric_limits<double>::infinity();
    double largestInferred = 0.0;
    std::vector<double> inferred(n * width, 0.0);
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t p = 0; p < width; ++p) {
            largestOnset = std::max(largestOnset, onset[k * width + p]);
            if (k >= 2) {
                const double here = noteRows[k][p];
                // The energy has to exceed both earlier frames: 0.1, 0.2, 0.7 gives a rise of 0.5,
                // the smaller of 0.5 and 0.6.
                const double rise = std::min(here - noteRows[k - 1][p], here - noteRows[k - 2][p]);
                inferred[k * width + p] = std::max(0.0, rise);
                largestInferred = std::max(largestInferred, inferred[k * width + p]);
            }
        }
    // Scales the rises so that the largest equals the model's largest onset, then keeps the
    // stronger of the two. With maxima of 0.8 and 0.4, a rise of 0.3 becomes 0.6. This finds
    // starts the onset output missed.
    if (largestInferred > 0.0)
        for (std::size_t cell = 0; cell < n * width; ++cell)
            onset[cell] = std::max(onset[cell], inferred[cell] * largestOnset / largestInferred);

    struct Candidate {
        std::size_t frame;
        std::size_t pitch;
    };
    // Peaks over time above the threshold, the first frame compared with the second alone; the last frame cannot
    // start a note. Tracked from the last frame back, and within a frame from the highest pitch down: a note takes
    // its neighbours' energy, so the order decides which of two neighbouring onsets keeps the note.
    std::vector<Candidate> candidates;
    for (std::size_t k = 0; k + 1 < n; ++k)
        for (std::size_t p = 0; p < width; ++p) {
            const double value = onset[k * width + p];
            if (value > onsetThreshold && (k == 0 || value > onset[(k - 1) * width + p]) &&
                value > onset[(k + 1) * width + p])
                candidates.push_back({k, p});
        }
    std::reverse(candidates.begin(), candidates.end());

    const auto cell = [&](std::size_t row, std::size_t p) -> double& { return remaining[row * width + p]; };
    // Clears the neighbouring semitones too, so that energy spilling over from a note is not
    // traced as another. It does not touch the FrameMaxima tree; the second pass must update the
    // row itself.
    const auto zeroAround = [&](std::size_t row, std::size_t p) {
        cell(row, p) = 0.0;
        if (p > 0)
            cell(row, p - 1) = 0.0;
        if (p + 1 < width)
            cell(row, p + 1) = 0.0;
    };

    std::vector<RecordedNote> recorded;
    for (const Candidate& candidate : candidates) {
        const std::size_t s = candidate.frame;
        const std::size_t p = candidate.pitch;
        if (s >= n - 1)
            continue;
        std::size_t e = s + 1;
        std::size_t quiet = 0;
        // Gaps under 11 frames are bridged. For s = 100 with quiet from frame 130 on, e stops at
        // 141 and stepping back 11 gives 130, the first quiet frame, as exclusive end.
        while (e < n - 1 && quiet < 11) {
            quiet = cell(e, p) < frameThreshold ? quiet + 1 : 0;
            ++e;
        }
        e -= quiet;
        // A note needs at least 12 frames, about 0.14 s. A shorter one is left with its energy in
        // place, so the second pass can still pick it up.
        if (e - s <= 11)
            continue;
        for (std::size_t row = s; row < e; ++row)
            zeroAround(row, p);
        recorded.push_back({s, e, p, meanOver(noteRows, s, e, p)});
    }

    FrameMaxima maxima(remaining, n);
    while (maxima.value() > frameThreshold) {
        const std::size_t m = maxima.row();
        const std::size_t p = maxima.pitch();
        // Clears the peak before walking on, so each round removes at least one cell above the
        // threshold and the loop ends.
        cell(m, p) = 0.0;
        maxima.update(m);
        std::size_t i = m + 1;
        std::size_t quiet = 0;
        while (i < n - 1 && quiet < 11) {
            // The cell must be read before zeroAround clears it, or every frame would count as
            // quiet.
            quiet = cell(i, p) < frameThreshold ? quiet + 1 : 0;
            zeroAround(i, p);
            maxima.update(i);
            ++i;
        }
        // With quiet running from 220 to 230, i stops at 231 and end is 219. Signed arithmetic is
        // needed because back is -1 when the peak lies in frame 0, which makes start 0.
        const std::ptrdiff_t end = static_cast<std::ptrdiff_t>(i) - 1 - static_cast<std::ptrdiff_t>(quiet);
        std::ptrdiff_t back = static_cast<std::ptrdiff_t>(m) - 1;
        quiet = 0;
        while (back > 0 && quiet < 11) {
            const auto row = static_cast<std::size_t>(back);
            quiet = cell(row, p) < frameThreshold ? quiet + 1 : 0;
            zeroAround(row, p);
            maxima.update(row);
            --back;
        }
        const std::ptrdiff_t start = back + 1 + static_cast<std::ptrdiff_t>(quiet);
        // Unlike in the first pass, the energy is already gone when a note proves too short, so it
        // is dropped for good.
        if (end - start > 11)
            recorded.push_back({static_cast<std::size_t>(start), static_cast<std::size_t>(end), p,
                                meanOver(noteRows, static_cast<std::size_t>(start), static_cast<std::size_t>(end), p)});
    }

    std::vector<TranscribedNote> notes;
    for (const RecordedNote& note : recorded) {
        // Column 0 is MIDI 21. The range is applied only after tracing, so notes outside it have
        // still claimed their energy from neighbours.
        const int pitch = static_cast<int>(note.pitch) + 21;
        if (pitch < lowestPitch || pitch > highestPitch)
            continue;
        TranscribedNote made;
        made.pitch = pitch;
        made.velocity = static_cast<int>(std::clamp<long>(std::lround(note.amplitude * 127.0), 1, 127));
        made.start = pitchFrameTime(note.start);
        made.end = pitchFrameTime(note.end);
        if (withBends)
            made.bends = bendsOf(contourRows, note.start, note.end, note.pitch);
        notes.push_back(std::move(made));
    }
    std::stable_sort(notes.begin(), notes.end(), byStartThenPitch);
    return notes;
}

// Picks notes greedily by velocity times length, so a long soft note can beat a short loud one.
// The survivors are then put in time order, cut at the next start, and joined where one pitch
// resumes at once.
std::vector<TranscribedNote> keepStrongestMonophonic(const std::vector<TranscribedNote>& notes)
{
    std::vector<TranscribedNote> order = notes;
    const auto weight = [](const TranscribedNote& note) { return note.velocity * (note.end - note.start); };
    std::stable_sort(order.begin(), order.end(),
                     [&](const TranscribedNote& a, const TranscribedNote& b) { return weight(a) > weight(b); });
    std::vector<TranscribedNote> kept;
    for (const TranscribedNote& note : order) {
        const bool covered = std::any_of(kept.begin(), kept.end(), [&](const TranscribedNote& other) {
            const double overlap = std::min(note.end, other.end) - std::max(note.start, other.start);
            const double shorter = std::min(note.end - note.start, other.end - other.start);
            // Small overlaps are tolerated: a 0.5 s note overlapping a longer one by 0.1 s stays,
            // as 30 percent of it is 0.15 s. The cut below then removes the overlap.
            return overlap > 0.03 && overlap > 0.3 * shorter;
        });
        if (!covered)
            kept.push_back(note);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const TranscribedNote& a, const TranscribedNote& b) { return a.start < b.start; });
    std::vector<TranscribedNote> emitted;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        TranscribedNote note = kept[i];
        if (i + 1 < kept.size())
            note.end = std::min(note.end, kept[i + 1].start);
        if (!emitted.empty() && emitted.back().pitch == note.pitch && note.start - emitted.back().end < 0.06) {
            TranscribedNote& previous = emitted.back();
            previous.end = note.end;
            previous.velocity = std::max(previous.velocity, note.velocity);
            previous.bends.insert(previous.bends.end(), note.bends.begin(), note.bends.end());
        }
        else {
            emitted.push_back(std::move(note));
        }
    }
    return emitted;
}

std::vector<TranscribedNote> removeHarmonicGhosts(const std::vector<TranscribedNote>& notes)
{
    std::vector<TranscribedNote> kept;
    for (const TranscribedNote& a : notes) {
        // The intervals are harmonics 2 to 6 rounded to semitones. Over a note of velocity 100, an
        // octave at 50 goes and one at 60 stays. The search runs over all input notes, not those
        // kept, so the result does not depend on their order.
        const bool ghost = std::any_of(notes.begin(), notes.end(), [&](const TranscribedNote& b) {
            const int interval = a.pitch - b.pitch;
            const bool harmonic =
                interval == 12 || interval == 19 || interval == 24 || interval == 28 || interval == 31;
            return harmonic && std::abs(a.start - b.start) < 0.05 && a.end <= b.end + 0.05 &&
                   a.velocity <= 0.55 * b.velocity;
        });
        if (!ghost)
            kept.push_back(a);
    }
    return kept;
}

// A note goes only if it is both under 0.06 s and at velocity 39 or less; either length or
// loudness saves it.
std::vector<TranscribedNote> dropShortQuietNotes(const std::vector<TranscribedNote>& notes)
{
    std::vector<TranscribedNote> kept;
    std::copy_if(notes.begin(), notes.end(), std::back_inserter(kept),
                 [](const TranscribedNote& note) { return note.end - note.start >= 0.06 || note.velocity > 39; });
    return kept;
}

} // namespace brovane::stems
