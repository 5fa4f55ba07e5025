// One model run: outputs by name, buffer capacities and the run's failures.

#include "stems_native/tests/stems_library.h"

#include <numeric>

namespace brovane::stems_native::testing {
namespace {

// The pitch model takes kWindow values and gives kNote each for note and onset and kContour, 3 ×
// 15136, for contour. The contour is thus 1564 values longer than the input.
constexpr std::int64_t kWindow = 43844;
constexpr std::int64_t kNote = 15136;
constexpr std::int64_t kContour = 45408;

class StemsInference : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(stems.open()) << stems.library.lastError();
        pitch = stems.loadModel(modelPath("pitch_standin.onnx"));
        ASSERT_NE(pitch, nullptr) << utf8(stems.lastError());
        input.resize(kWindow);
        // A ramp from -0.5 to 0.499 that repeats every 1000 values: neighbours differ, so an
        // output shifted by one sample does not match.
        for (std::size_t i = 0; i < input.size(); ++i)
            input[i] = static_cast<float>(i % 1000) * 0.001f - 0.5f;
    }
    void TearDown() override { stems.free(pitch); }

    // The number of outputs asked for is `outs.size()`, and `capacities` needs at least as many
    // entries. Capacities are passed apart from the vectors so that a test can state less room
    // than there is. The data is the fixture's `input` whatever `shape` says.
    std::int64_t infer(std::vector<std::vector<float>>& outs, const std::vector<std::int64_t>& capacities,
                       std::int64_t* counts, const std::vector<std::int64_t>& shape = {1, kWindow, 1})
    {
        std::vector<float*> pointers;
        for (auto& out : outs)
            pointers.push_back(out.data());
        return stems.infer(pitch, input.data(), shape.data(), static_cast<std::int32_t>(shape.size()), pointers.data(),
                           capacities.data(), counts, static_cast<std::int32_t>(outs.size()));
    }

    StemsLibrary stems;
    StSession pitch = nullptr;
    std::vector<float> input;
};

// The filler -9 cannot come from the model, whose values here stay between -1 and 1. Each buffer
// has room for the contour, so the note output must report its own smaller count and leave the
// rest as it was.
TEST_F(StemsInference, OutputsCarryTheModelsValuesInOrder)
{
    std::vector<std::vector<float>> outs{std::vector<float>(kContour, -9.0f), std::vector<float>(kContour, -9.0f),
                                         std::vector<float>(kContour, -9.0f)};
    std::int64_t counts[3] = {0, 0, 0};
    ASSERT_EQ(infer(outs, {kContour, kContour, kContour}, counts), 0) << utf8(stems.lastError());
    EXPECT_EQ(counts[0], kNote);
    EXPECT_EQ(counts[1], kNote);
    EXPECT_EQ(counts[2], kContour);
    for (std::int64_t i = 0; i < kNote; i += 97) {
        EXPECT_EQ(outs[0][i], input[i]);
        EXPECT_EQ(outs[1][i], 2.0f * input[kNote + i]);
    }
    // The contour outruns the input, which then starts again: i = 43935 is compared with
    // input[91].
    for (std::int64_t i = 0; i < kContour; i += 101)
        EXPECT_EQ(outs[2][i], input[i % kWindow]);
    EXPECT_EQ(outs[0][kNote], -9.0f) << "nothing is written past the output's own size";

    // Fewer outputs run the model for the first ones only; the count array may be null.
    std::vector<std::vector<float>> first{std::vector<float>(kNote)};
    EXPECT_EQ(infer(first, {kNote}, nullptr), 0);
    EXPECT_EQ(first[0][123], input[123]);
}

TEST_F(StemsInference, TooSmallBufferIsReportedAndTheRestStillCopied)
{
    // Exactly the size fits.
    std::vector<std::vector<float>> exact{std::vector<float>(kNote)};
    EXPECT_EQ(infer(exact, {kNote}, nullptr), 0);

    // Both vectors really hold kNote values; only the capacity stated for the first is one short.
    // A copy that ignored it would change the filler instead of running past the buffer.
    std::vector<std::vector<float>> outs{std::vector<float>(kNote, -9.0f), std::vector<float>(kNote, -9.0f)};
    std::int64_t counts[2] = {0, 0};
    // -4 does not mean that all outputs are lost: the second one is complete, and both counts are
    // filled in.
    EXPECT_EQ(infer(outs, {kNote - 1, kNote}, counts), -4);
    EXPECT_EQ(utf8(stems.lastError()), "Dalja e modelit më e madhe se buferi");
    EXPECT_EQ(counts[0], kNote) << "the count tells the size needed";
    EXPECT_EQ(counts[1], kNote);
    EXPECT_EQ(outs[0][0], -9.0f) << "the oversized output's buffer is untouched";
    EXPECT_EQ(outs[1][5], 2.0f * input[kNote + 5]);
}

TEST_F(StemsInference, BadArgumentsAndFailedRuns)
{
    // This load is meant to fail: it leaves an error text against which the calls below can be
    // compared.
    stems.loadModel("/nonexistent/model.onnx");
    const std::u16string before = stems.lastError();
    std::vector<float> buffer(kContour);
    // Four entries for a model of three outputs, so that in the last case the count alone is wrong
    // and no array is read past its end.
    float* outputs[4] = {buffer.data(), buffer.data(), buffer.data(), buffer.data()};
    const std::int64_t capacities[4] = {kContour, kContour, kContour, kContour};
    const std::int64_t shape[3] = {1, kWindow, 1};
    struct Case {
        const char* name;
        StSession session;
        const float* input;
        const std::int64_t* shape;
        std::int32_t rank;
        std::int32_t outputs;
    };
    // Each case spoils one argument and keeps the others valid, so the -1 can be traced to that
    // argument.
    const Case cases[] = {
        {"null session", nullptr, input.data(), shape, 3, 1},
        {"null input", pitch, nullptr, shape, 3, 1},
        {"null shape", pitch, input.data(), nullptr, 3, 1},
        {"rank 0", pitch, input.data(), shape, 0, 1},
        {"no outputs", pitch, input.data(), shape, 3, 0},
        {"more outputs than the model", pitch, input.data(), shape, 3, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stems.infer(c.session, c.input, c.shape, c.rank, outputs, capacities, nullptr, c.outputs), -1)
            << c.name;
    EXPECT_EQ(stems.lastError(), before) << "bad arguments leave the text alone";

    // A shape the model does not take fails the run, naming the shape given and the one the model declares.
    std::vector<std::vector<float>> outs{std::vector<float>(kContour)};
    // -3 is a failed run, while the -2 below is a tensor that could not be made. Both come after
    // the argument checks, which answer -1.
    EXPECT_EQ(infer(outs, {kContour}, nullptr, {1, 1000, 1}), -3);
    EXPECT_NE(stems.lastError().find(u"pritej hyrja [1, 1000, 1]; u gjet [1, 43844, 1]"), std::u16string::npos);
    EXPECT_NE(stems.lastError(), before);
    // A shape whose data does not match its product cannot become a tensor.
    EXPECT_EQ(infer(outs, {kContour}, nullptr, {1, -5, 1}), -2);

    // st_run knows only the separation model's shape, so the pitch model fails it.
    std::vector<float> segment(2 * 343980), separated(6 * 2 * 343980);
    // `run` answers 1 for a null session as well as for a failed run, where `infer` tells them
    // apart as -1 and -3.
    EXPECT_EQ(stems.run(pitch, segment.data(), separated.data()), 1);
    EXPECT_EQ(stems.run(nullptr, segment.data(), separated.data()), 1);
}

TEST_F(StemsInference, OutputNames)
{
    EXPECT_EQ(stems.outputs(pitch), 3);
    EXPECT_EQ(stems.outputs(nullptr), 0);
    const char16_t* expected[] = {u"note", u"onset", u"contour"};
    for (std::int32_t i = 0; i < 3; ++i) {
        char16_t name[32] = {};
        ASSERT_EQ(stems.outputName(pitch, i, name, 32), 0);
        EXPECT_EQ(std::u16string(name), expected[i]);
    }
    // Room for 3 units gives two letters and the terminating null, and a shortened name still
    // counts as success. With room for 0 nothing is written, not even the null, and the result is
    // again 0.
    char16_t cut[4] = {u'#', u'#', u'#', u'#'};
    EXPECT_EQ(stems.outputName(pitch, 2, cut, 3), 0);
    EXPECT_EQ(std::u16string(cut), u"co");
    char16_t untouched[2] = {u'#', u'#'};
    EXPECT_EQ(stems.outputName(pitch, 0, untouched, 0), 0);
    EXPECT_EQ(untouched[0], u'#');
    EXPECT_EQ(stems.outputName(pitch, 3, cut, 4), -1);
    EXPECT_EQ(stems.outputName(pitch, -1, cut, 4), -1);
    EXPECT_EQ(stems.outputName(nullptr, 0, cut, 4), -1);
}

TEST_F(StemsInference, RunFeedsOneSeparationSegment)
{
    StSession separation = stems.loadModel(modelPath("separation_standin.onnx"));
    ASSERT_NE(separation, nullptr);
    std::vector<float> segment(2 * 343980);
    // The period of 777 does not divide the plane length, so the channels differ at the same
    // frame: frame 1000 is 223/777 on the left and 769/777 on the right. Reading the wrong plane
    // would therefore show.
    for (std::size_t i = 0; i < segment.size(); ++i)
        segment[i] = static_cast<float>(i % 777) / 777.0f;
    std::vector<float> out(6 * 2 * 343980, -1.0f);
    ASSERT_EQ(stems.run(separation, segment.data(), out.data()), 0);
    // Source 2 of channel 1 is three times the right plane; source 5 is the position.
    EXPECT_EQ(out[(2 * 2 + 1) * 343980 + 1000], 3.0f * segment[343980 + 1000]);
    // The output is planar, at (source × 2 + channel) × 343980 + frame. Source 5 of channel 0 is
    // plane 10, so frame 4321 lies at 3444121, and its value is the frame number itself.
    EXPECT_EQ(out[(5 * 2 + 0) * 343980 + 4321], 4321.0f);
    stems.free(separation);
}

} // namespace
} // namespace brovane::stems_native::testing
