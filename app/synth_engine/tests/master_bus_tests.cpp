#include "app/synth_engine/master_bus.h"
#include "app/synth_engine/stored_record_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

namespace brovane::synth_engine {
namespace {

using Json = nlohmann::ordered_json;

struct Block {
    std::vector<double> left, right;
};

Block noise(std::size_t frames, double amplitude = 10000)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> value(-amplitude, amplitude);
    Block b{std::vector<double>(frames), std::vector<double>(frames)};
    for (std::size_t j = 0; j < frames; ++j) {
        b.left[j] = value(random);
        b.right[j] = value(random);
    }
    return b;
}

void process(MasterBusSettings& bus, Block& b, double rate = 48000)
{
    for (std::size_t done = 0; done < b.left.size(); done += 512)
        bus.process(b.left.data() + done, b.right.data() + done, std::min<std::size_t>(512, b.left.size() - done),
                    rate);
}

TEST(MasterBusSettings, ReadingSetsEveryKeyAndClamps)
{
    MasterBusSettings bus;
    bus.applyJson(Json::parse(R"({"eqOn": true, "compOn": true, "excOn": true, "width": 0.5, "out": 3})"));
    ASSERT_TRUE(bus.isActive());
    // A partial map puts everything it lacks back to the defaults.
    bus.applyJson(Json::parse(R"({"limOn": true, "ceiling": -3, "limRel": 200})"));
    EXPECT_TRUE(bus.limOn);
    EXPECT_EQ(bus.ceiling, -3);
    EXPECT_EQ(bus.limRel, 200);
    EXPECT_FALSE(bus.eqOn);
    EXPECT_FALSE(bus.compOn);
    EXPECT_FALSE(bus.excOn);
    EXPECT_EQ(bus.width, 1);
    EXPECT_EQ(bus.out, 0);

    bus.applyJson(Json::parse(R"({"ratio": 0.5, "thr": 6, "ceiling": -20, "width": 3, "lowF": 5, "att": 1000})"));
    EXPECT_EQ(bus.ratio, 1);
    EXPECT_EQ(bus.thr, 0);
    EXPECT_EQ(bus.ceiling, -12);
    EXPECT_EQ(bus.width, 2);
    EXPECT_EQ(bus.lowF, 30);
    EXPECT_EQ(bus.att, 100);

    bus.applyJson(Json::object());
    const Json defaults = bus.toJson();
    EXPECT_EQ(defaults.size(), 23U);
    EXPECT_EQ(defaults.begin().key(), "eqOn");
    EXPECT_EQ((--defaults.end()).key(), "out");
    EXPECT_FALSE(bus.isActive());
    EXPECT_TRUE(defaults["eqOn"].is_boolean());
    EXPECT_TRUE(defaults["lowF"].is_number_float());
}

TEST(MasterBusSettings, AValueOfTheWrongKindChangesNothing)
{
    MasterBusSettings bus;
    bus.applyJson(Json::parse(R"({"compOn": true, "thr": -30})"));
    const Json before = bus.toJson();
    for (const char* bad : {R"({"lowF": 200, "eqOn": 1})", R"({"thr": "-10"})", R"({"limOn": "yes"})", "[1]"}) {
        try {
            bus.applyJson(Json::parse(bad));
            ADD_FAILURE() << bad;
        }
        catch (const synth_engine::StoredRecordError& error) {
            if (std::string(bad).find("eqOn") != std::string::npos) {
                EXPECT_NE(std::string(error.what()).find("eqOn"), std::string::npos);
            }
        }
        EXPECT_EQ(bus.toJson(), before) << bad;
    }
}

TEST(MasterBusSettings, WidthMakesMonoOrDoublesTheSide)
{
    for (double width : {0.0, 2.0}) {
        MasterBusSettings bus;
        bus.width = width;
        const Block in = noise(512);
        Block out = in;
        process(bus, out);
        for (std::size_t j = 0; j < in.left.size(); ++j) {
            const double mid = (in.left[j] + in.right[j]) / 2;
            const double side = (in.left[j] - in.right[j]) / 2;
            EXPECT_NEAR(out.left[j], mid + side * width, 1e-9);
            EXPECT_NEAR(out.right[j], mid - side * width, 1e-9);
        }
    }
}

TEST(MasterBusSettings, CompressorRatioOneLeavesTheGainAndTheMeterAlone)
{
    MasterBusSettings bus;
    bus.compOn = true;
    bus.ratio = 1;
    bus.thr = -40;
    Block b = noise(4096, 30000);
    const Block in = b;
    process(bus, b);
    EXPECT_EQ(bus.compReduction, 0);
    EXPECT_EQ(b.left, in.left);

    // A real ratio over a loud signal reduces and says so.
    bus.ratio = 8;
    process(bus, b);
    EXPECT_GT(bus.compReduction, 6);
}

TEST(MasterBusSettings, TheLimiterDelaysByItsLookAhead)
{
    struct Case {
        double rate;
        std::size_t lookAhead;
    };
    for (const Case c : {Case{48000, 72}, Case{8000, 16}}) {
        EXPECT_EQ(MasterBusSettings::lookAheadFrames(c.rate), c.lookAhead);
        MasterBusSettings bus;
        bus.limOn = true;
        bus.ceiling = 0;
        Block b{std::vector<double>(1024), std::vector<double>(1024)};
        b.left[3] = 1000;
        b.right[3] = -500;
        process(bus, b, c.rate);
        EXPECT_EQ(b.left[3 + c.lookAhead], 1000) << c.rate;
        EXPECT_EQ(b.right[3 + c.lookAhead], -500) << c.rate;
        EXPECT_EQ(std::count_if(b.left.begin(), b.left.end(), [](double v) { return v != 0; }), 1);
        EXPECT_EQ(bus.limReduction, 0);
    }
}

TEST(MasterBusSettings, TheLimiterKeepsAFullScaleSquareInsideItsCeiling)
{
    MasterBusSettings bus;
    bus.limOn = true;
    bus.ceiling = -6;
    bus.out = 6; // before the limiter: the square arrives above full scale
    const double C = std::pow(10.0, -6.0 / 20) * 32768;
    Block b{std::vector<double>(48000), std::vector<double>(48000)};
    for (std::size_t j = 0; j < b.left.size(); ++j)
        b.left[j] = b.right[j] = (j / 50) % 2 == 0 ? 32768 : -32768;
    process(bus, b);
    for (std::size_t j = 0; j < b.left.size(); ++j)
        ASSERT_LE(std::abs(b.left[j]), C) << j;
    EXPECT_GT(std::abs(b.left.back()), 0.9 * C);
    EXPECT_GT(bus.limReduction, 6);
}

TEST(MasterBusSettings, EqualiserRunsOnlyTheBandsWithGain)
{
    MasterBusSettings bus;
    bus.eqOn = true;
    const Block in = noise(2048);
    Block flat = in;
    process(bus, flat);
    EXPECT_EQ(flat.left, in.left);

    bus.hmG = 6;
    Block lifted = in;
    process(bus, lifted);
    BiquadState band;
    band.design("peak", 48000, 2500, 6, 1);
    Block expected = in;
    band.process(expected.left.data(), expected.right.data(), expected.left.size());
    EXPECT_EQ(lifted.left, expected.left);
}

TEST(MasterBusSettings, ExciterAddsTopAndLeavesTheBassAlone)
{
    const auto gain = [](double hz) {
        MasterBusSettings bus;
        bus.excOn = true;
        bus.excAmt = 1;
        Block b{std::vector<double>(9600), std::vector<double>(9600)};
        for (std::size_t j = 0; j < b.left.size(); ++j)
            b.left[j] = b.right[j] = 3000 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(j) / 48000);
        const Block in = b;
        process(bus, b);
        double num = 0, den = 0;
        for (std::size_t j = 4800; j < b.left.size(); ++j) {
            num += b.left[j] * b.left[j];
            den += in.left[j] * in.left[j];
        }
        return std::sqrt(num / den);
    };
    EXPECT_LT(gain(40), 1.01);
    EXPECT_GT(gain(8000), 1.1);
}

} // namespace
} // namespace brovane::synth_engine
