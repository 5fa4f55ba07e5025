// The separation job on the real library and the stand-in separation model, with songs the program's own WAV
// reader takes (no engine library: one channel).
#include "stems_job_harness.h"

#include <atomic>
#include <cmath>
#include <future>
#include <iterator>

namespace brovane::stems {
namespace {

using testing::JobEnvironment;
using testing::runJob;
using testing::songValues;
using testing::writeWav;

// A path that cannot be opened gives an empty string and no error, so the caller has to know that
// the file exists.
std::string readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the library gives for the stand-in's position source over a chunk of `frames` frames: each model segment
// counts 0, 1, 2 ... and overlapping segments are cross-faded by the library's own weights.
std::vector<double> positionSource(std::int64_t frames)
{
    // Neighbouring segments start 257,985 frames apart and share 85,995 frames, a quarter of a
    // segment.
    constexpr std::int64_t segment = 343980, fade = 85995, step = segment - fade;
    // This is (frames - fade) / step rounded up, since 171,989 = step - 1 - fade; the segments
    // then reach the end of the chunk. For 2,028,600 frames it gives 2,200,589 / 257,985 = 8, and
    // the eighth segment starts at 1,805,895 with 222,705 frames left. A very short chunk still
    // gets one segment.
    const std::int64_t segments = std::max<std::int64_t>(1, (frames + 171989) / step);
    std::vector<double> sum(static_cast<std::size_t>(frames), 0.0), weight(sum.size(), 0.0);
    for (std::int64_t i = 0; i < segments; ++i) {
        // The last segment is cut at the end of the chunk, which also keeps the writes below
        // inside the two vectors.
        const std::int64_t start = i * step, length = std::min(frames - start, segment);
        for (std::int64_t k = 0; k < length; ++k) {
            double g = 1.0;
            // The first segment has no fade in and the last no fade out, as nothing lies beside
            // them. At offset j of an overlap the outgoing weight is (85,995 - j) / 85,996 and the
            // incoming one (j + 1) / 85,996, which add up to 1.
            if (k < fade && i > 0)
                g = float(k + 1) / 85996.0f;
            else if (k >= segment - fade && !(i == segments - 1 && k >= step))
                g = float(segment - k) / 85996.0f;
            sum[static_cast<std::size_t>(start + k)] += g * double(k);
            weight[static_cast<std::size_t>(start + k)] += g;
        }
    }
    // Dividing by the summed weight takes out the float rounding of the fades; a frame without
    // weight is skipped, as it would divide by zero.
    for (std::size_t t = 0; t < sum.size(); ++t)
        if (weight[t] > 0)
            sum[t] /= weight[t];
    return sum;
}

// The expected stems are worked out from the job's own mix.f32 and not from the song values. The
// test therefore checks normalising, separating and joining, while the mix itself is compared in
// length only.
TEST(SeparationJob, TwoChunksFollowTheCrossFadeFrameForFrame)
{
    JobEnvironment env;
    // More than one chunk of 1,984,500 frames and less than two, so two chunks are due.
    const std::int64_t frames = 3000000;
    const auto song = env.scratch / "song.wav";
    writeWav(song, songValues(frames), 1, 44100);
    std::vector<int> chunks;
    setSeparationChunkHook([&](int chunk) { chunks.push_back(chunk); });
    const auto run = runJob(song);
    // The hook refers to the local vector, so it is cleared before the first ASSERT, which can
    // leave the test early.
    setSeparationChunkHook({});
    ASSERT_TRUE(run.session) << run.errorText();
    EXPECT_EQ(chunks, (std::vector<int>{0, 1}));

    const auto& session = *run.session;
    EXPECT_EQ(session.frames, frames);
    EXPECT_EQ(session.rate, 44100);
    EXPECT_DOUBLE_EQ(session.seconds, frames / 44100.0);
    EXPECT_EQ(session.source, song.string());
    EXPECT_EQ(session.folder, stemsFolderFor(song));

    const auto mix = readFloatFile(session.folder / "mix.f32");
    // The loops below index the mix without a check, so a wrong length has to end the test here.
    ASSERT_EQ(mix.size(), std::size_t(2 * frames));
    double sum = 0;
    // Mean and deviation are those of the average of left and right. They are summed in double, as
    // a float sum of three million values would lose digits.
    for (std::int64_t f = 0; f < frames; ++f)
        sum += (double(mix[2 * f]) + mix[2 * f + 1]) * 0.5;
    const double mean = sum / frames;
    double squares = 0;
    for (std::int64_t f = 0; f < frames; ++f)
        squares += std::pow((double(mix[2 * f]) + mix[2 * f + 1]) * 0.5 - mean, 2);
    // The divisor is frames - 1, the sample deviation. The same value scales the model's input
    // down and its output back up.
    const double deviation = std::sqrt(squares / (frames - 1));

    // Chunk 0 separates 0..2,028,599 and keeps 1,940,400 on as its fading tail; chunk 1 separates 1,940,400 on.
    const std::int64_t s0[] = {0, 1940400}, length[] = {2028600, frames - 1940400};
    // The position source starts anew in each chunk: song frame 1,940,400 lies deep in chunk 0 but
    // is frame 0 of chunk 1, which has 1,059,600 frames and four segments. A chunk cut at the
    // wrong place therefore shows up in this source.
    const std::vector<double> position[] = {positionSource(length[0]), positionSource(length[1])};
    // The value one chunk should give for a source at song frame l. Source 5 is the position; the
    // others are the normalised input times source + 1, so swapped outputs do not pass for each
    // other. Scaling back multiplies by the deviation and adds a sixth of the mean, one share per
    // source. With deviation 0.1, mean 0.06 and input 0.5, source 2 gives 0.5 * 3 * 0.1 + 0.01 =
    // 0.16.
    const auto model = [&](int chunk, int source, std::int64_t l, int c) {
        const std::int64_t f = l - s0[chunk];
        if (source == 5)
            return position[chunk][std::size_t(f)] * deviation + mean / 6;
        // The cast rounds the normalised sample to float before it is multiplied, so the
        // expectation starts from an input of float precision.
        const double input = float((mix[std::size_t(2 * l + c)] - mean) / deviation);
        return input * (source + 1) * deviation + mean / 6;
    };
    for (int k = 0; k < 6; ++k) {
        // The file is picked by the kind at place k of the output order, so a stem saved under
        // another kind's name fails the comparison.
        const StemKind kind = modelOutputOrder[std::size_t(k)];
        const auto stem = readFloatFile(session.folder / stemFileName(kind));
        ASSERT_EQ(stem.size(), std::size_t(2 * frames)) << memberName(kind);
        double stemSquares = 0;
        for (std::int64_t l = 0; l < frames; ++l)
            for (int c = 0; c < 2; ++c) {
                double expected;
                if (l < 1940400)
                    expected = model(0, k, l, c);
                else if (l < 2028600) {
                    // The weight of chunk 1 rises from 0 at frame 1,940,400 through 0.5 at
                    // 1,984,500 to 88,199 / 88,200 at the last shared frame, so the step to chunk
                    // 1 alone makes no jump.
                    const double w = double(l - 1940400) / 88200;
                    expected = w * model(1, k, l, c) + (1 - w) * model(0, k, l, c);
                }
                else
                    expected = model(1, k, l, c);
                const double got = stem[std::size_t(2 * l + c)];
                stemSquares += got * got;
                // The tolerance grows with the value, because the position source reaches far
                // larger numbers than audio: 0.00002 around 0, but about 0.02 around 1000. ASSERT
                // stops at the first wrong sample, where EXPECT could report millions.
                ASSERT_NEAR(got, expected, 2e-5 * std::abs(expected) + 2e-5)
                    << memberName(kind) << " frame " << l << " channel " << c;
            }
        const auto info =
            std::find_if(session.stems.begin(), session.stems.end(), [&](const StemInfo& s) { return s.kind == kind; });
        // The iterator is dereferenced next, so a kind the session does not list has to end the
        // test here.
        ASSERT_NE(info, session.stems.end());
        // The stored level is the root mean square over both channels, worked out again from the
        // samples in the file; hence the division by 2 * frames.
        EXPECT_NEAR(info->level, std::sqrt(stemSquares / (2.0 * frames)), 1e-9 * (1 + info->level));
    }
    // Display order, and in it the accompaniment labels.
    std::vector<std::string> labels;
    for (const auto& s : session.stems)
        labels.push_back(std::string(memberName(s.kind)) + ":" + s.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"vocals:Vocal", "drums:Drums", "bass:Bass", "piano:Acc 1",
                                                "guitar:Acc 2", "other:Acc 3"}));
    EXPECT_FALSE(std::filesystem::exists(session.folder / "mix.f32.part"));

    // Phases in order; the fraction stays in 0..1 and never falls back.
    ASSERT_GE(run.progress.size(), 3u);
    EXPECT_EQ(run.progress[0], (SeparationProgress{"decode", 0}));
    EXPECT_EQ(run.progress[1], (SeparationProgress{"load", 0}));
    EXPECT_EQ(run.progress[2], (SeparationProgress{"separate", 0}));
    // Entry 2 is the first "separate" report and the one that entry 3 is compared with, so the
    // loop starts at 3.
    for (std::size_t i = 3; i < run.progress.size(); ++i) {
        EXPECT_EQ(run.progress[i].phase, "separate");
        EXPECT_GE(run.progress[i].fraction, run.progress[i - 1].fraction);
        EXPECT_LE(run.progress[i].fraction, 1.0);
    }

    // Asked again with reuse, the stored session comes back at once and no worker starts.
    setSeparationChunkHook([&](int) { ADD_FAILURE() << "separated again"; });
    // The last argument asks for reuse; the hook set above turns a second separation into a
    // failure.
    const auto reused = runJob(song, nullptr, true);
    setSeparationChunkHook({});
    EXPECT_TRUE(reused.finishedAtOnce);
    ASSERT_TRUE(reused.session);
    EXPECT_EQ(reused.session->stems, session.stems);
    EXPECT_TRUE(reused.progress.empty());
}

TEST(SeparationJob, SongLengthsAndRates)
{
    struct Case {
        const char* name;
        std::int64_t frames;
        int rate;
        std::int64_t storedFrames; // 0: refused as too short
        std::vector<int> chunks;
    };
    // The limit of one second goes by time and not by the file's frame count: 22,050 frames at
    // 22,050 Hz are taken and stored as 44,100, while 44,099 at 44,100 Hz are refused. A chunk
    // takes 1,984,500 frames, which is 45 seconds, and a single frame more starts a second chunk.
    const std::vector<Case> cases = {
        {"one second", 44100, 44100, 44100, {0}},
        {"a frame short of a second", 44099, 44100, 0, {}},
        {"one second at 22,050 Hz", 22050, 22050, 44100, {0}},
        {"exactly one chunk", 1984500, 44100, 1984500, {0}},
        {"a frame more", 1984501, 44100, 1984501, {0, 1}},
    };
    for (const auto& c : cases) {
        // The cases share the name song.wav, so each gets its own environment; the refused one
        // expects to find no stems folder.
        JobEnvironment env;
        const auto song = env.scratch / "song.wav";
        writeWav(song, songValues(c.frames), 1, c.rate);
        std::vector<int> chunks;
        setSeparationChunkHook([&](int chunk) { chunks.push_back(chunk); });
        const auto run = runJob(song);
        setSeparationChunkHook({});
        EXPECT_EQ(chunks, c.chunks) << c.name;
        const auto folder = stemsFolderFor(song);
        // The refused case has no session to look at and leaves before the ASSERT below. Its empty
        // chunk list, compared above, shows that the refusal came before the first chunk.
        if (c.storedFrames == 0) {
            EXPECT_EQ(run.errorText(), tooShortText) << c.name;
            EXPECT_FALSE(std::filesystem::exists(folder)) << c.name << ": nothing written";
            continue;
        }
        ASSERT_TRUE(run.session) << c.name << ": " << run.errorText();
        EXPECT_EQ(run.session->frames, c.storedFrames) << c.name;
        const auto mix = readFloatFile(folder / "mix.f32");
        ASSERT_EQ(mix.size(), std::size_t(2 * c.storedFrames)) << c.name;
        // Exact equality, because the one channel is copied to both sides and not computed twice.
        for (std::size_t f = 0; f < mix.size(); f += 2)
            ASSERT_EQ(mix[f], mix[f + 1]) << c.name << ": one channel on both sides";
        // A stereo frame takes 8 bytes, two floats of 4, so one second comes to 352,800 bytes.
        for (const auto& stem : run.session->stems)
            EXPECT_EQ(std::filesystem::file_size(folder / stem.file), std::uintmax_t(8 * c.storedFrames)) << c.name;
    }
}

// Silence has mean 0 and deviation 0, where the plain formula of the two-chunk test would divide
// by zero. The job still has to give six stems, and the position source too must come out quiet.
TEST(SeparationJob, ASilentSongHasOnlyQuietStems)
{
    JobEnvironment env;
    const auto song = env.scratch / "silence.wav";
    writeWav(song, std::vector<int>(88200, 0), 1, 44100);
    const auto run = runJob(song);
    ASSERT_TRUE(run.session) << run.errorText();
    std::vector<std::string> labels;
    for (const auto& stem : run.session->stems) {
        labels.push_back(stem.label);
        EXPECT_TRUE(stem.quiet) << stem.file;
    }
    // Unlike "Acc 1" to "Acc 3" in the two-chunk test, the quiet accompaniment stems carry no
    // number.
    EXPECT_EQ(labels, (std::vector<std::string>{"Vocal", "Drums", "Bass", "Acc", "Acc", "Acc"}));
}

// An earlier session of the song, as a separation would have left it.
StemsSession storeEarlierSession(const std::filesystem::path& song)
{
    StemsSession earlier;
    earlier.source = song.string();
    earlier.folder = stemsFolderFor(song);
    // Two frames match the four floats written to each file below, so the session and its files
    // agree in length.
    earlier.frames = 2;
    earlier.seconds = 2 / 44100.0;
    std::filesystem::create_directories(earlier.folder);
    writeFloatFile(earlier.folder / "mix.f32", {0.5f, 0.5f, 0.25f, 0.25f});
    for (StemKind kind : stemDisplayOrder) {
        writeFloatFile(earlier.folder / stemFileName(kind), {0.1f, 0.2f, 0.3f, 0.4f});
        // The separations in the tests above give no label "Earlier", so comparing the stems tells
        // this session from a new one.
        earlier.stems.push_back(StemInfo{kind, "Earlier", stemFileName(kind), 0.25, false});
    }
    writeStemsSession(earlier);
    return earlier;
}

TEST(SeparationJob, ACancelInTheFourthOfFiveChunksLeavesTheEarlierSessionWhole)
{
    JobEnvironment env;
    const auto song = env.scratch / "long.wav";
    // Four full chunks and 1,000 frames make five chunks, so a cancel in the fourth leaves one
    // that must not start.
    writeWav(song, songValues(4 * 1984500 + 1000), 1, 44100);
    const auto earlier = storeEarlierSession(song);
    const auto before = brovane::testing::readTree(earlier.folder);

    // The hook raises `held` and waits; the progress callback sees `held`, cancels and fulfils the
    // promise. The wait has no time limit, so the callback has to reach set_value or the test
    // hangs.
    std::promise<void> cancelled;
    auto released = cancelled.get_future().share();
    std::vector<int> chunks;
    // Atomic, because the hook sets it on the held worker while the progress callback reads it on
    // another thread.
    std::atomic<bool> held{false};
    setSeparationChunkHook([&](int chunk) {
        chunks.push_back(chunk);
        if (chunk == 3) {
            held = true;
            released.wait(); // held at the start of the fourth chunk until the page cancels
        }
    });
    auto token = std::make_shared<CancelToken>();
    bool sent = false;
    // Reuse is off, as a readable session of this song is already stored and the job has to
    // separate again.
    const auto run = runJob(song, token, false, [&](const SeparationProgress& p) {
        if (held && p.phase == "separate" && !sent) {
            EXPECT_DOUBLE_EQ(p.fraction, 0.6) << "three of five chunks done";
            // A promise can be fulfilled only once and a second set_value would throw, so `sent`
            // closes this block after its first run.
            sent = true;
            // The cancel comes before the release, so the worker finds the token cancelled when it
            // goes on.
            token->cancel();
            cancelled.set_value();
        }
    });
    setSeparationChunkHook({});
    EXPECT_TRUE(run.cancelled()) << run.errorText();
    EXPECT_EQ(chunks, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(brovane::testing::readTree(earlier.folder), before) << "the earlier session untouched, no leftovers";
    const auto still = readStemsSession(earlier.folder);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->stems, earlier.stems);
}

TEST(SeparationJob, ACancelBeforeDecodingWritesNothing)
{
    JobEnvironment env;
    const auto song = env.scratch / "song.wav";
    // 50,000 frames are more than a second, so a refusal for length cannot be the reason that
    // nothing is written.
    writeWav(song, songValues(50000), 1, 44100);
    auto token = std::make_shared<CancelToken>();
    token->cancel();
    const auto run = runJob(song, token);
    EXPECT_TRUE(run.cancelled());
    EXPECT_FALSE(std::filesystem::exists(stemsFolderFor(song)));
}

TEST(SeparationJob, FailuresReachTheCallerAndKeepTheEarlierSession)
{
    struct Case {
        const char* name;
        std::function<void(JobEnvironment&)> arrange;
        std::string text;       // empty: the library's own text, whatever it is
        // The default lets a case leave this out, and then no name is looked for.
        std::string names = {}; // a part the text must hold
    };
    const std::vector<Case> cases = {
        {"no library", [](JobEnvironment&) { ::unsetenv("BROVANE_STEMS_DLL"); }, "brovane_stems.dll mungon"},
        {"a model that does not load",
         [](JobEnvironment& e) {
             // The temporary stream closes at the end of this statement, so the file is complete
             // before its path is handed to the job.
             std::ofstream(e.scratch / "bad.onnx") << "no model";
             ::setenv("BROVANE_STEMS_MODEL", (e.scratch / "bad.onnx").c_str(), 1);
         },
         ""},
        {"a chunk the model fails on",
         [](JobEnvironment&) {
             ::setenv("BROVANE_STEMS_MODEL", testing::standInModel("separation_7.onnx").c_str(), 1);
         },
         ""},
        {"a hybrid model of another shape",
         [](JobEnvironment&) {
             ::setenv("BROVANE_STEMS_MODEL", testing::standInModel("hybrid_short.onnx").c_str(), 1);
         },
         "", testing::standInModel("hybrid_short.onnx").string()},
        {"a cut model file",
         [](JobEnvironment& e) {
             // Half of a real model begins as a valid file and breaks off, unlike "bad.onnx",
             // which is no model from its first byte.
             const std::string whole = readBytes(testing::standInModel("hybrid_4.onnx"));
             std::ofstream(e.scratch / "cut.onnx", std::ios::binary) << whole.substr(0, whole.size() / 2);
             ::setenv("BROVANE_STEMS_MODEL", (e.scratch / "cut.onnx").c_str(), 1);
         },
         "", "cut.onnx"},
    };
    for (const auto& c : cases) {
        JobEnvironment env;
        const auto song = env.scratch / "song.wav";
        writeWav(song, songValues(60000), 1, 44100);
        const auto earlier = storeEarlierSession(song);
        const auto before = brovane::testing::readTree(earlier.folder);
        // This comes after the tree is read and before the job starts, so `before` is the state to
        // be kept and the job meets the changed variables.
        c.arrange(env);
        const auto run = runJob(song);
        ASSERT_TRUE(run.error) << c.name;
        // A cancel also ends without a session, so the failure must not be taken for one.
        EXPECT_FALSE(run.cancelled()) << c.name;
        if (!c.text.empty())
            EXPECT_EQ(run.errorText(), c.text) << c.name;
        else
            EXPECT_FALSE(run.errorText().empty()) << c.name;
        if (!c.names.empty()) {
            EXPECT_NE(run.errorText().find(c.names), std::string::npos) << c.name << ": " << run.errorText();
        }
        EXPECT_EQ(brovane::testing::readTree(earlier.folder), before) << c.name;
    }
}

TEST(SeparationJob, UnreadableOrUnwritablePlacesFailWithTheirText)
{
    JobEnvironment env;
    const auto mp3 = env.scratch / "song.mp3";
    std::ofstream(mp3) << "no audio at all";
    EXPECT_EQ(runJob(mp3).errorText(), noDecoderText) << "without the engine only WAV and AIFF are read";
    // A song that does not exist has to fail at once, with a text that names the file.
    const auto gone = runJob(env.scratch / "gone.wav");
    EXPECT_TRUE(gone.finishedAtOnce);
    EXPECT_NE(gone.errorText().find("gone.wav"), std::string::npos) << gone.errorText();

    const auto song = env.scratch / "song.wav";
    writeWav(song, songValues(50000), 1, 44100);
    // "file" is a plain file, so no data folder can be made below it and the system's own text for
    // that comes through.
    std::ofstream(env.scratch / "file") << "x";
    ::setenv("BROVANE_DATA", (env.scratch / "file" / "data").c_str(), 1);
    const auto run = runJob(song);
    ASSERT_TRUE(run.error);
    EXPECT_NE(run.errorText().find("Not a directory"), std::string::npos) << run.errorText();
}

} // namespace
} // namespace brovane::stems

namespace brovane::stems {
namespace {

TEST(SeparationJob, ASessionThatCannotBeReadBackFailsTheJob)
{
    JobEnvironment env;
    const auto song = env.scratch / "song.wav";
    writeWav(song, songValues(50000), 1, 44100);
    // The task runner is given this object by reference, so it is declared first and destroyed
    // last.
    brovane::testing::ManualUiThread ui;
    shell::ThreadTaskRunner tasks(ui);
    // Unset means the callback did not run, an empty text means the job succeeded, and other text
    // is the failure. The comparison at the end tells the three apart.
    std::optional<std::string> failure;
    runSeparationJob(tasks, ui, song, std::make_shared<CancelToken>(), {}, false,
                     [&](shell::TaskResult<StemsSession> result) {
                         try {
                             result.get();
                             failure = "";
                         }
                         catch (const std::exception& error) {
                             failure = error.what();
                         }
                     });
    // The worker ends and its posts wait on the UI thread; meanwhile a stem goes from the folder.
    tasks.waitForAll();
    // The worker has already written the session file, so the failure expected below can come only
    // from the step still pending on the UI thread.
    ASSERT_TRUE(std::filesystem::exists(stemsSessionFile(stemsFolderFor(song))));
    std::filesystem::remove(stemsFolderFor(song) / "guitar.f32");
    // The pending posts run now, after the stem is gone; reading the session back fails and the
    // callback gets the error in place of a session.
    ui.runPending();
    EXPECT_EQ(failure, sessionNotSavedText);
    EXPECT_EQ(ui.activeTimers(), 0u);
}

} // namespace
} // namespace brovane::stems

namespace brovane::stems {
namespace {

// A model of four sources through the job: the session keeps six stems, guitar and piano silent and marked quiet,
// from a song of one second (one short segment) to one of three chunks.
TEST(SeparationJobHybrid, FourSourcesGiveSixStemsTheLastTwoSilent)
{
    // The second length gives two joins between chunks, which the sample comparison at the end
    // then covers as well.
    for (const std::int64_t frames : {std::int64_t{44100}, 2 * chunkFrames + 30000}) {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        testing::JobEnvironment env("hybrid_4.onnx");
        const auto song = env.scratch / "song.wav";
        writeWav(song, songValues(frames), 1, 44100);
        const auto run = testing::runJob(song);
        ASSERT_FALSE(run.error) << run.errorText();
        ASSERT_TRUE(run.session);
        ASSERT_EQ(run.session->stems.size(), 6u);
        const auto mix = readFloatFile(run.session->folder / mixFileName);
        for (const StemInfo& info : run.session->stems) {
            const auto stem = readFloatFile(run.session->folder / info.file);
            ASSERT_EQ(stem.size(), mix.size()) << info.file;
            const bool absent = info.kind == StemKind::guitar || info.kind == StemKind::piano;
            // Compared both ways: guitar and piano must be quiet, and the other four must not be.
            EXPECT_EQ(info.quiet, absent) << info.file;
            if (absent) {
                EXPECT_EQ(rootMeanSquare(stem), 0.0) << info.file;
            }
        }
        // The first source is the audio itself through the spectrogram and back, with a quarter of the mean.
        double mean = 0.0;
        // Summing the interleaved values gives the same mean as averaging the two channels of each
        // frame first.
        for (float value : mix)
            mean += value;
        mean /= static_cast<double>(mix.size());
        // Normalising takes the mean off and scaling back adds a quarter of it, one share for each
        // of four sources. Drums are thus the mix less 0.75 of the mean: a sample of 0.5 with mean
        // 0.04 becomes 0.47.
        const auto drums = readFloatFile(run.session->folder / stemFileName(StemKind::drums));
        double worst = 0.0;
        // Leaves out 8,192 values, or 4,096 stereo frames, at both ends; one second of 88,200
        // values still has 71,816 compared. The sum stands on the left because size() - 8192 would
        // wrap round for a shorter mix.
        for (std::size_t i = 8192; i + 8192 < mix.size(); ++i)
            worst = std::max(worst, std::abs(drums[i] - (mix[i] - 0.75 * mean)));
        EXPECT_LT(worst, 0.01);
    }
}

} // namespace
} // namespace brovane::stems
