// The chord, key and tempo scan: its rules on small tables, its reduced results, and a session of FluidSynth
// renders (piano, bass and drum stems of the TimGM6mb SoundFont) whose chords, key, tempo and bars it must find.
#include "app/stems/chord_scan.h"

#include "app/stems/wav_writer.h"
#include "testing/scratch_folder.h"

#include <fluidsynth.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace brovane::stems {
namespace {

// Absolute path that render loads its instruments from; a font that can't be loaded there fails
// the test through render's own check.
constexpr const char* soundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
// Used for the synth, the frame counts and the rate passed to the scan, so all three have to
// change together.
constexpr int renderRate = 44100;

// Turns a root (0 is C, 9 is A) and a quality name into the index the tables and paths use, by
// searching chordQualities for the name. Going by name keeps the tests independent of the order of
// the quality rows.
int state(int root, std::string_view quality)
{
    const auto& rows = chordQualities();
    for (std::size_t q = 0; q < rows.size(); ++q)
        if (rows[q].name == quality)
            return chordCandidate(root, static_cast<int>(q));
    // An unknown name is reported without ending the test; 0 is returned because the function
    // needs a value that can still be used as an index.
    ADD_FAILURE() << quality;
    return 0;
}

TEST(ChordScanRules, FitInKey)
{
    struct Case {
        int tonic;
        bool minor;
        int root;
        std::string_view quality;
        double fit;
    };
    // Each row is tonic, minor, root, quality and expected fit. In C major, D minor scores 1.0 but
    // D7, with its F sharp, only 0.3. In A minor the major chord on E scores 1.0 although its G
    // sharp is outside the natural scale. The last row moves the tonic to D, so that the fit has
    // to depend on the distance from tonic to root.
    const Case cases[] = {
        {0, false, 0, "", 1.0},    {0, false, 0, "m", 0.0},    {0, false, 2, "m", 1.0},    {0, false, 2, "7", 0.3},
        {0, false, 7, "7", 1.0},   {0, false, 7, "sus4", 0.8}, {0, false, 11, "dim", 0.7}, {0, false, 10, "", 0.5},
        {0, false, 6, "", 0.0},    {9, true, 9, "m", 1.0},     {9, true, 11, "dim", 0.7},  {9, true, 11, "m7", 0.3},
        {9, true, 4, "", 1.0},     {9, true, 4, "sus2", 0.8},  {9, true, 2, "", 0.5},      {9, true, 10, "", 0.4},
        {9, true, 0, "maj7", 1.0}, {2, true, 0, "", 1.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(chordFitInKey(c.tonic, c.minor, c.root, c.quality), c.fit)
            << c.tonic << c.minor << " " << c.root << c.quality;
}

TEST(ChordScanRules, KeyFromChordsAndChroma)
{
    // One total of sounding time per chord candidate. With nothing sounding, the result must be
    // the default key, not whichever key is scored first.
    std::vector<double> time(chordCandidateCount, 0.0);
    EXPECT_EQ(keyFromChords(time), ScanKey{});
    // A minor and F major lie in the scales of both C major and A minor. The E7 set below brings
    // in G sharp, which C major lacks, and so speaks for A minor.
    time[static_cast<std::size_t>(state(9, "m"))] = 4.0;
    time[static_cast<std::size_t>(state(5, ""))] = 2.0;
    time[static_cast<std::size_t>(state(4, "7"))] = 2.0;
    EXPECT_EQ(keyFromChords(time), (ScanKey{9, true}));
    // Csus2 fits only F major and F minor, equally: the key scored first wins.
    std::vector<double> sus(chordCandidateCount, 0.0);
    sus[static_cast<std::size_t>(state(0, "sus2"))] = 3.0;
    EXPECT_EQ(keyFromChords(sus), (ScanKey{5, false}));

    // An all-zero chroma holds no evidence and must give the default key as well.
    EXPECT_EQ(keyFromChroma(Chroma{}), ScanKey{});
    // G major's scale weighted toward its triad.
    Chroma g{};
    for (const int pc : {7, 9, 11, 0, 2, 4, 6})
        g[static_cast<std::size_t>(pc)] = 1.0;
    // The scale alone can't settle it, since E minor has the same seven pitch classes. Raising G,
    // B and D from 1 to 2 is what points to G major.
    for (const int pc : {7, 11, 2})
        g[static_cast<std::size_t>(pc)] += 1.0;
    EXPECT_EQ(keyFromChroma(g), (ScanKey{7, false}));
}

TEST(ChordScanRules, QualitiesAreMadeConsistentPerRoot)
{
    // Lets a case be written as pairs of state and duration, then splits them into the two
    // parallel vectors that unifyChordQualities takes. Only the shares matter in these cases, so
    // the durations add up to about 10 and read as tenths.
    const auto unify = [](std::vector<std::pair<int, double>> run, ScanKey key) {
        std::vector<int> path;
        std::vector<double> durations;
        for (const auto& [s, d] : run) {
            path.push_back(s);
            durations.push_back(d);
        }
        return unifyChordQualities(path, durations, key);
    };
    // All three states share the root D, because qualities are weighed against each other within
    // one root.
    const int d = state(2, "");
    const int dm = state(2, "m");
    const int d7 = state(2, "7");
    // 30 % major, 70 % minor: minor everywhere, whatever the key.
    EXPECT_EQ(unify({{d, 3.0}, {dm, 7.0}}, {}), (std::vector<int>{dm, dm}));
    // The flipped seventh then falls into the minor group, where 30 % sevenths go back to the triad.
    EXPECT_EQ(unify({{d7, 3.0}, {dm, 7.0}}, {0, false}), (std::vector<int>{dm, dm}));
    // The same input without a key gives the same result: a 70 % share of minor decides before the
    // key is asked.
    EXPECT_EQ(unify({{d7, 3.0}, {dm, 7.0}}, {}), (std::vector<int>{dm, dm}));
    // 40/60: the key decides (D minor in C major, D major in G major); without a key both stay.
    EXPECT_EQ(unify({{d, 4.0}, {dm, 6.0}}, {0, false}), (std::vector<int>{dm, dm}));
    // Here the key overrules the larger share. D major has only 4 of 10, but its F sharp belongs
    // to G major, so the minor stretch is the one that flips.
    EXPECT_EQ(unify({{d, 4.0}, {dm, 6.0}}, {7, false}), (std::vector<int>{d, d}));
    EXPECT_EQ(unify({{d, 4.0}, {dm, 6.0}}, {}), (std::vector<int>{d, dm}));
    // 70 % "7" against 30 % triad: "7" everywhere; at 50 % each nothing changes.
    EXPECT_EQ(unify({{d, 3.0}, {d7, 7.0}, {noChordState, 1.0}}, {}), (std::vector<int>{d7, d7, noChordState}));
    EXPECT_EQ(unify({{d, 5.0}, {d7, 5.0}}, {}), (std::vector<int>{d, d7}));
    // 20 % sevenths fall back to the triad.
    EXPECT_EQ(unify({{d, 8.0}, {d7, 2.0}}, {}), (std::vector<int>{d, d}));
}

TEST(ChordScanRules, DecodingChangesOnlyWhenItPays)
{
    // Two segments, with every state at 0 except those set below, so that only states 5 and 7
    // compete.
    Emissions emissions(2);
    for (auto& row : emissions)
        row.fill(0.0);
    emissions[0][5] = 10.0;
    emissions[1][5] = 9.0;
    emissions[1][7] = 11.0; // better by 2: worth a change that costs 1, not one that costs 3
    const std::vector<double> bias(chordStateCount, 0.0);
    // Staying on 5 scores 10 + 9 = 19. Changing to 7 scores 10 + 11 - 3 = 18, so the path stays.
    EXPECT_EQ(decodeChordPath(emissions, {3.0, 3.0}, bias), (std::vector<int>{5, 5}));
    // The second cost is the price of changing on entry to the second segment. At 1 the change
    // scores 10 + 11 - 1 = 20 and beats 19.
    EXPECT_EQ(decodeChordPath(emissions, {3.0, 1.0}, bias), (std::vector<int>{5, 7}));
    // A key bias that favours the change tips it.
    std::vector<double> favour(chordStateCount, 0.0);
    // With the bias added to the emission, changing scores 10 + 13 - 3 = 20 against 19 for
    // staying. State 7 throughout reaches only 2 + 13 = 15, so the first segment keeps 5.
    favour[7] = 2.0;
    EXPECT_EQ(decodeChordPath(emissions, {3.0, 3.0}, favour), (std::vector<int>{5, 7}));
    // A silent segment's -6 takes no bias.
    Emissions silent(1);
    // The shape of a silent segment: -6 for the chords and 0 for no chord.
    silent[0].fill(-6.0);
    silent[0][noChordState] = 0.0;
    std::vector<double> lift(chordStateCount, 10.0);
    // With the lift applied, state 3 would read 4. It has to stay at exactly -6, so that a strong
    // key bias can't name a chord in silence.
    EXPECT_EQ(chordEmission(silent, lift, 0, 3), -6.0);
    EXPECT_EQ(decodeChordPath(silent, {3.0}, lift), (std::vector<int>{noChordState}));
}

TEST(ChordScan, SilenceGivesOneNoChordSegment)
{
    // No input at all, a fragment of 1000 frames and three full seconds, so that empty and very
    // short input take the same way out as long silence.
    for (const std::size_t frames : {std::size_t{0}, std::size_t{1000}, std::size_t{renderRate * 3}}) {
        const ChordScan scan = scanHarmony(std::vector<float>(frames * 2, 0.0f), 2, renderRate);
        // The scan's length counts whole groups of four input frames: 1000 frames become 250 at
        // scanRate. With 0 frames the segment has no length, yet the list still holds that one
        // segment.
        const double duration = std::floor(static_cast<double>(frames) / 4.0) / scanRate;
        ASSERT_EQ(scan.chords.size(), 1u) << frames;
        EXPECT_EQ(scan.chords[0], (ChordSegment{0.0, duration, -1, "", -1}));
        EXPECT_EQ(scan.tempo, 0.0);
        EXPECT_TRUE(scan.beats.empty());
        EXPECT_EQ(scan.tuning, 0.0);
        // A missing key or downbeat is -1 because 0 is a valid value for both: the key of C and
        // the first beat.
        EXPECT_EQ(scan.key, -1);
        EXPECT_FALSE(scan.minor);
        EXPECT_EQ(scan.downbeat, -1);
        EXPECT_EQ(scan.keyName(), "");
    }
}

// An A major triad (A3, C#4, E4) of six harmonics each, sounding over each of `spans` (seconds) with 20 ms
// ramps, silent elsewhere: stereo at 44.1 kHz.
std::vector<float> aMajorTriad(double seconds, const std::vector<std::pair<double, double>>& spans)
{
    const auto frames = static_cast<std::size_t>(seconds * renderRate);
    // Starts out as zeros, so that the stretches between the spans are true digital silence.
    std::vector<float> out(2 * frames, 0.0f);
    for (const auto& [from, to] : spans)
        for (auto i = static_cast<std::size_t>(from * renderRate); i < std::min(frames, std::size_t(to * renderRate));
             ++i) {
            // Time runs from the start of the song, not of the span, so the ramp can be compared
            // with `from` and `to` directly.
            const double t = static_cast<double>(i) / renderRate;
            // The smallest of the three terms wins: 10 ms after the start the ramp is 0.5, in the
            // middle 1, and it falls back towards 0 at the end. Without it the hard edges would
            // click and spread energy over all pitches.
            const double ramp = std::min({1.0, (t - from) / 0.02, (to - t) / 0.02});
            double v = 0.0;
            // MIDI keys relative to 69, which is 440 Hz: key 57 gives 440 * 2^(-12/12) = 220 Hz.
            // Harmonic h has amplitude 1/h.
            for (const int key : {57, 61, 64})
                for (int h = 1; h <= 6; ++h)
                    v += std::sin(2.0 * M_PI * 440.0 * std::pow(2.0, (key - 69) / 12.0) * h * t) / h;
            // The six amplitudes 1/h add up to 2.45 per note and to 7.35 for the triad, so the
            // factor 0.08 keeps the peak below 0.59. Both channels get the same sample.
            out[2 * i] = out[2 * i + 1] = static_cast<float>(0.08 * ramp * v);
        }
    return out;
}

TEST(ChordScan, AOneChordSongYieldsThatChordAndItsKey)
{
    struct Case {
        const char* name;
        double seconds;
        std::vector<std::pair<double, double>> spans;
        std::vector<std::string> labels; // of the segments in order
        std::vector<double> starts;
    };
    const std::vector<Case> cases = {
        {"held throughout", 10.0, {{0.0, 10.0}}, {"A"}, {0.0}},
        {"after a silent start", 8.0, {{1.5, 8.0}}, {"N", "A"}, {0.0, 1.5}},
        {"struck twice with a pause", 12.0, {{0.0, 4.0}, {7.0, 12.0}}, {"A", "N", "A"}, {0.0, 4.0, 7.0}},
    };
    for (const Case& c : cases) {
        const ChordScan scan = scanHarmony(aMajorTriad(c.seconds, c.spans), 2, renderRate);
        std::vector<std::string> labels;
        for (const ChordSegment& segment : scan.chords)
            labels.push_back(segment.label());
        // Compares the whole list, so a spurious chord or one stretch split in two fails as well
        // as a wrong name.
        EXPECT_EQ(labels, c.labels) << c.name;
        EXPECT_EQ(scan.keyName(), "A") << c.name;
        EXPECT_NEAR(scan.tuning, 0.0, 10.0) << c.name;
        ASSERT_FALSE(scan.chords.empty());
        EXPECT_NEAR(scan.chords.back().end, c.seconds, 0.01) << c.name;
        // Each stretch starts within half a second of where the triad starts or stops.
        for (std::size_t i = 0; i < scan.chords.size() && i < c.starts.size(); ++i) {
            // The loop is bounded by both lists because a mismatch in the labels above doesn't
            // stop the test.
            EXPECT_NEAR(scan.chords[i].start, c.starts[i], 0.5) << c.name << " " << i;
        }
    }
}

// ---- FluidSynth renders -------------------------------------------------------------------------------------

struct Note {
    int channel;
    // MIDI key number; on the drum channel it picks the instrument, not a pitch.
    int key;
    double start;
    double end;
    int velocity;
};

// Interleaved stereo at 44.1 kHz; channel 9 plays the standard kit, the others the programs given.
std::vector<float> render(const std::vector<Note>& notes, const std::vector<std::pair<int, int>>& programs,
                          double seconds)
{
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", renderRate);
    // Reverb and chorus are switched off so that one chord doesn't ring on into the next bar and
    // blur the expected borders.
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    const int font = fluid_synth_sfload(synth, soundFont, 1);
    EXPECT_NE(font, FLUID_FAILED);
    // Percussion presets sit in bank 128 of a SoundFont and melodic ones in bank 0, hence the
    // special case for channel 9.
    for (const auto& [channel, program] : programs)
        fluid_synth_program_select(synth, channel, font, channel == 9 ? 128 : 0, program);
    struct Event {
        double time;
        bool on;
        Note note;
    };
    std::vector<Event> events;
    for (const Note& note : notes) {
        events.push_back({note.start, true, note});
        events.push_back({note.end, false, note});
    }
    // At equal times note-offs go before note-ons. Otherwise a key struck again at the moment its
    // last note ends would be silenced at once by the old note's off.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.time < b.time || (a.time == b.time && !a.on && b.on);
    });
    const auto total = static_cast<std::size_t>(seconds * renderRate);
    std::vector<float> left(total), right(total);
    std::size_t done = 0;
    // Renders from the frames already done up to `until`, writing both channels with stride 1. A
    // target that is not ahead renders nothing, and `done` can't move backwards.
    const auto run = [&](std::size_t until) {
        if (until > done)
            fluid_synth_write_float(synth, static_cast<int>(until - done), left.data() + done, 0, 1,
                                    right.data() + done, 0, 1);
        done = std::max(done, until);
    };
    for (const Event& event : events) {
        // The audio before an event is rendered first and the event applied after it, which places
        // it on its exact frame: 0.6 s is frame 26460. Capping at `total` keeps events past the
        // end from writing beyond the buffers.
        run(std::min(total, static_cast<std::size_t>(std::llround(event.time * renderRate))));
        if (event.on)
            fluid_synth_noteon(synth, event.note.channel, event.note.key, event.note.velocity);
        else
            fluid_synth_noteoff(synth, event.note.channel, event.note.key);
    }
    // Renders what follows the last event, including the release of the last notes.
    run(total);
    // The synth goes before its settings, because it still refers to them while it lives.
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    std::vector<float> out(total * 2);
    for (std::size_t i = 0; i < total; ++i) {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
    }
    return out;
}

// One bar of a progression: `quality` has to match a name in chordQualities, and `label` is the
// text the scan is expected to give.
struct SongChord {
    int root;
    std::string_view quality;
    std::string label;
};

// The three stems are interleaved stereo of equal length, so they can be summed sample by sample.
// `seconds` includes a tail after the last bar, which `bars` doesn't cover.
struct Song {
    std::vector<float> piano, bass, drums;
    double seconds = 0.0;
    double bar = 0.0;
    std::vector<std::string> bars; // the label of each bar
};

// Four beats a bar, one chord a bar: piano chords on every beat, the root in the bass, a rock beat on the kit. The
// song ends as songs do, on a bar of its first chord.
Song renderSong(std::vector<SongChord> progression, double bpm, int cycles)
{
    Song song;
    // At 100 BPM a beat is 0.6 s and a bar 2.4 s.
    const double beat = 60.0 / bpm;
    song.bar = 4 * beat;
    std::vector<Note> piano, bass, drums;
    int barIndex = 0;
    std::vector<SongChord> bars;
    for (int cycle = 0; cycle < cycles; ++cycle)
        bars.insert(bars.end(), progression.begin(), progression.end());
    // Three cycles of four chords therefore make 13 bars.
    bars.push_back(progression.front());
    for (const SongChord& chord : bars) {
        const double start = barIndex * song.bar;
        song.bars.push_back(chord.label);
        std::vector<int> tones;
        for (const ChordQuality& q : chordQualities())
            if (q.name == chord.quality)
                tones = q.intervals;
        for (int b = 0; b < 4; ++b) {
            const double t = start + b * beat;
            // The modulo folds the chord into the octave above key 60: for F (root 5) the fifth is
            // 5 + 7 = 12, which becomes key 60. The piano thus often plays inversions, and the
            // bass part supplies the root below. Ending at 0.95 of a beat releases the key before
            // it is struck again.
            for (const int interval : tones)
                piano.push_back({0, 60 + (chord.root + interval) % 12, t, t + beat * 0.95, 90});
            bass.push_back({1, 36 + chord.root, t, t + beat * 0.9, 100});
            drums.push_back({9, b % 2 == 0 ? 36 : 38, t, t + 0.1, 110});
            drums.push_back({9, 42, t, t + 0.05, 80});
            drums.push_back({9, 42, t + beat / 2, t + beat / 2 + 0.05, 70});
        }
        ++barIndex;
    }
    // One second more lets the last notes die away: 13 bars of 2.4 s give 32.2 s.
    song.seconds = barIndex * song.bar + 1.0;
    // Each part gets a synth of its own, so no stem contains sound from another.
    song.piano = render(piano, {{0, 0}}, song.seconds);
    song.bass = render(bass, {{1, 33}}, song.seconds);
    song.drums = render(drums, {{9, 0}}, song.seconds);
    return song;
}

void writeFloats(const std::filesystem::path& path, const std::vector<float>& samples)
{
    // Raw 32-bit floats without a header; rate and length are known only through the session.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
}

StemsSession writeSession(const testing::ScratchFolder& folder, const Song& song)
{
    StemsSession session;
    session.folder = folder.path();
    session.rate = renderRate;
    session.frames = static_cast<std::int64_t>(song.piano.size() / 2);
    session.seconds = song.seconds;
    // The file is named after the stem's kind, so a second stem of the same kind would overwrite
    // the first.
    const auto add = [&](StemKind kind, const std::string& label, const std::vector<float>& samples) {
        const std::string file = std::string(memberName(kind)) + ".f32";
        writeFloats(folder / file, samples);
        session.stems.push_back({kind, label, file, 0.5, false});
    };
    // The order matters: a later test picks the bass as stems[1].
    add(StemKind::drums, "Drums", song.drums);
    add(StemKind::bass, "Bass", song.bass);
    add(StemKind::piano, "Acc 1", song.piano);
    std::vector<float> mix(song.piano.size());
    for (std::size_t i = 0; i < mix.size(); ++i)
        mix[i] = song.piano[i] + song.bass[i] + song.drums[i];
    writeFloats(folder / mixFileName, mix);
    return session;
}

// The tempo of aubio's beat tracker (aubio-tools) on the file: the median beat interval.
double aubioTempo(const std::filesystem::path& wav)
{
    std::vector<double> beats;
    const std::string command = "aubio beat -i '" + wav.string() + "' 2>/dev/null";
    // The pipe closes itself on every return. If the program is missing, the shell prints nothing
    // to standard output, so no beats are read and the result is 0.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    double value = 0.0;
    while (pipe && std::fscanf(pipe.get(), "%lf", &value) == 1)
        beats.push_back(value);
    // 0 stands for no usable result; the caller checks for it before comparing tempi.
    if (beats.size() < 8)
        return 0.0;
    std::vector<double> intervals;
    for (std::size_t i = 1; i < beats.size(); ++i)
        intervals.push_back(beats[i] - beats[i - 1]);
    // The median ignores a few missed or doubled beats that would shift a mean. Only the middle
    // element is in its sorted place afterwards, which is why the same index is read below: 0.6 s
    // gives 100 BPM.
    std::nth_element(intervals.begin(), intervals.begin() + static_cast<long>(intervals.size() / 2), intervals.end());
    return 60.0 / intervals[intervals.size() / 2];
}

// The share of the song's bars (from the first downbeat to the last bar's end) that the scan names right.
double rightShare(const ChordScan& scan, const Song& song)
{
    const double end = song.bar * static_cast<double>(song.bars.size());
    int right = 0;
    int total = 0;
    // Samples the middle of each 10 ms step, which keeps clear of the bar lines. Stopping at `end`
    // leaves out the tail and keeps the bar index in range: t = 2.405 with a bar of 2.4 is bar 1.
    for (double t = 0.005; t < end; t += 0.01) {
        ++total;
        const std::string expected = song.bars[static_cast<std::size_t>(t / song.bar)];
        for (const ChordSegment& segment : scan.chords)
            if (t >= segment.start && t < segment.end && segment.label() == expected)
                ++right;
    }
    return static_cast<double>(right) / total;
}

void expectBarsFound(const ChordScan& scan, const Song& song)
{
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_GE(scan.downbeat, 0);
    ASSERT_GT(scan.beats.size(), static_cast<std::size_t>(scan.downbeat));
    for (std::size_t i = static_cast<std::size_t>(scan.downbeat); i < scan.beats.size(); i += 4) {
        // Signed distance to the nearest bar line. A beat at 4.78 s with a bar of 2.4 gives 5.98
        // mod 2.4 = 1.18, less 1.2 is -0.02. A plain remainder would give 2.38 and make a slightly
        // early beat look a whole bar off.
        const double place = std::fmod(scan.beats[i] + song.bar / 2, song.bar) - song.bar / 2;
        EXPECT_NEAR(place, 0.0, 0.08) << scan.beats[i];
    }
}

TEST(ChordScanRender, SessionInCMajor)
{
    const Song song = renderSong({{0, "", "C"}, {9, "m", "Am"}, {5, "", "F"}, {7, "", "G"}}, 100.0, 3);
    testing::ScratchFolder folder;
    const ChordScan scan = scanSessionHarmony(writeSession(folder, song));
    std::string labels;
    for (const ChordSegment& segment : scan.chords)
        labels += segment.toString() + "; ";
    // A tenth of the 31.2 s may be wrong, which leaves room for borders that come somewhat early
    // or late.
    EXPECT_GE(rightShare(scan, song), 0.9) << labels;
    EXPECT_EQ(scan.keyName(), "C") << labels;
    EXPECT_NEAR(scan.tempo, 100.0, 1.0);
    EXPECT_NEAR(scan.tuning, 0.0, 10.0);
    expectBarsFound(scan, song);
    // The chords lie gap-free from 0 to the end.
    ASSERT_FALSE(scan.chords.empty());
    // Compared exactly: each segment must take over its predecessor's end, not a value computed
    // separately.
    EXPECT_EQ(scan.chords.front().start, 0.0);
    for (std::size_t i = 1; i < scan.chords.size(); ++i) {
        EXPECT_EQ(scan.chords[i].start, scan.chords[i - 1].end);
        EXPECT_NE(scan.chords[i].label(), scan.chords[i - 1].label());
    }
    EXPECT_NEAR(scan.chords.back().end, song.seconds, 0.001);

    // aubio, a tracker of its own, hears the same tempo in the mix.
    const auto wav = folder / "mix.wav";
    std::vector<float> mix(song.piano.size());
    for (std::size_t i = 0; i < mix.size(); ++i)
        mix[i] = song.piano[i] + song.bass[i] + song.drums[i];
    // aubio needs a file with a header, so the raw mix in the session folder won't do.
    saveWav(wav, mix, renderRate);
    const double theirs = aubioTempo(wav);
    // Separates a tool that didn't run from a real disagreement about the tempo.
    ASSERT_GT(theirs, 0.0) << "aubio beat (aubio-tools) ran";
    EXPECT_NEAR(scan.tempo, theirs, 0.02 * theirs);
}

TEST(ChordScanRender, AQuietBassLeavesTheBassToTheHarmonyMix)
{
    const Song song = renderSong({{0, "", "C"}, {9, "m", "Am"}, {5, "", "F"}, {7, "", "G"}}, 100.0, 2);
    testing::ScratchFolder folder;
    StemsSession session = writeSession(folder, song);
    for (StemInfo& info : session.stems)
        if (info.kind == StemKind::bass)
            info.quiet = true;
    // The quiet bass is never read: a file that is gone does no harm.
    std::filesystem::remove(folder / "bass.f32");
    const ChordScan scan = scanSessionHarmony(session);
    EXPECT_GE(rightShare(scan, song), 0.9);
    EXPECT_EQ(scan.keyName(), "C");
}

TEST(ChordScanRender, SessionInAMinorWithASeventh)
{
    // All four chords use only notes of C major's scale, which natural A minor shares, so the
    // notes alone can't settle the key. A minor opens and closes the song and holds 4 of its 13
    // bars.
    const Song song = renderSong({{9, "m", "Am"}, {5, "", "F"}, {0, "", "C"}, {7, "7", "G7"}}, 100.0, 3);
    testing::ScratchFolder folder;
    const ChordScan scan = scanSessionHarmony(writeSession(folder, song));
    std::string labels;
    for (const ChordSegment& segment : scan.chords)
        labels += segment.toString() + "; ";
    EXPECT_GE(rightShare(scan, song), 0.9) << labels;
    EXPECT_EQ(scan.keyName(), "Am");
    EXPECT_NEAR(scan.tempo, 100.0, 1.0);
    expectBarsFound(scan, song);
}

TEST(ChordScanRender, GivenBeatsAreUsedFromEightOnAndReturnedUnchanged)
{
    const Song song = renderSong({{0, "", "C"}, {7, "", "G"}}, 100.0, 2);
    std::vector<float> mix(song.piano.size());
    for (std::size_t i = 0; i < mix.size(); ++i)
        mix[i] = song.piano[i] + song.bass[i];
    // Seven beats are ignored: tempo and beats come from the signal.
    const std::vector<double> seven = {0.6, 1.2, 1.8, 2.4, 3.0, 3.6, 4.2};
    // Passes tempo 90 and downbeat 1 along with too few beats; the checks below expect all three
    // to be dropped together.
    const ChordScan tracked = scanHarmony(mix, 2, renderRate, nullptr, &seven, 90.0, 1);
    EXPECT_NE(tracked.beats, seven);
    EXPECT_NE(tracked.tempo, 90.0);
    EXPECT_EQ(tracked.downbeat, -1);
    // Beats at 0 s and past the end start no segment but come back as given; the tempo from their spacing.
    std::vector<double> given = {0.0};
    for (double t = 0.6; t < 9.0; t += 0.6)
        given.push_back(t);
    // Lies 5 s past the end of the audio, to show that such a beat is kept in the result but
    // starts no chord.
    given.push_back(song.seconds + 5.0);
    const ChordScan scan = scanHarmony(mix, 2, renderRate, nullptr, &given);
    EXPECT_EQ(scan.beats, given);
    // The tempo is the average spacing from first to last beat, so the far outlier pulls it to
    // roughly half of the song's 100 BPM.
    EXPECT_NEAR(scan.tempo, 60.0 / ((given.back() - given.front()) / static_cast<double>(given.size() - 1)), 1e-9);
    const double lastInside = given[given.size() - 2];
    // One scan frame of slack allows for a beat being rounded to the frame grid.
    for (const ChordSegment& segment : scan.chords)
        EXPECT_LE(segment.start, lastInside + 1.0 / scanFps);
}

TEST(ChordScanRender, OnlyDrumsAndVocalsScanTheMix)
{
    const Song song = renderSong({{0, "", "C"}, {5, "", "F"}}, 100.0, 2);
    testing::ScratchFolder folder;
    StemsSession session = writeSession(folder, song);
    // Leaves the drums as the only stem that isn't quiet, so the chords can come only from the mix
    // file.
    for (StemInfo& info : session.stems)
        if (info.kind != StemKind::drums)
            info.quiet = true;
    const ChordScan scan = scanSessionHarmony(session);
    // A lower bar than for separate stems, since the drums now sound over the harmony.
    EXPECT_GE(rightShare(scan, song), 0.8);
    // A stem file that is gone fails the scan.
    session.stems[1].quiet = false;
    // This is the bass. It had to be made audible first, because a quiet stem isn't read and its
    // missing file would go unnoticed.
    std::filesystem::remove(folder / session.stems[1].file);
    EXPECT_ANY_THROW(scanSessionHarmony(session));
}

} // namespace
} // namespace brovane::stems
