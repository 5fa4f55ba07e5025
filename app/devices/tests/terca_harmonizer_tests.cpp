#include "app/devices/terca_harmonizer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace brovane::devices {
namespace {

using ::testing::ElementsAre;
using Messages = std::vector<MidiMessage>;

TercaHarmonizer harmonyOn()
{
    TercaHarmonizer model;
    model.on = true;
    return model;
}

TEST(TercaHarmonizer, NotesComeBackWithTheirHarmonyVoice)
{
    struct Case {
        const char* what;
        std::function<void(TercaHarmonizer&)> setup;
        MidiMessage in;
        Messages out;
    };
    const Case cases[] = {
        {"a third above in C major", {}, {0x90, 60, 100}, {{0x90, 64, 80}}},
        {"pass echoes the note first",
         [](auto& m) { m.pass = true; },
         {0x90, 60, 100},
         {{0x90, 60, 100}, {0x90, 64, 80}}},
        {"pass echoes other messages", [](auto& m) { m.pass = true; }, {0xB0, 7, 100}, {{0xB0, 7, 100}}},
        {"other messages without pass", {}, {0xB0, 7, 100}, {}},
        {"B gives D", {}, {0x90, 71, 100}, {{0x90, 74, 80}}},
        {"C sharp moves as C does", {}, {0x90, 61, 100}, {{0x90, 65, 80}}},
        {"below", [](auto& m) { m.upper = false; }, {0x90, 60, 100}, {{0x90, 57, 80}}},
        {"an octave down", [](auto& m) { m.octave = -1; }, {0x90, 60, 100}, {{0x90, 52, 80}}},
        {"tonic D snaps C to the B below", [](auto& m) { m.tonic = 2; }, {0x90, 60, 100}, {{0x90, 63, 80}}},
        {"past 127: only the echo", [](auto& m) { m.pass = true; }, {0x90, 126, 100}, {{0x90, 126, 100}}},
        {"seven steps is the octave", [](auto& m) { m.steps = 7; }, {0x90, 60, 100}, {{0x90, 72, 80}}},
        {"seven steps an octave down is the note",
         [](auto& m) {
             m.steps = 7;
             m.octave = -1;
         },
         {0x90, 60, 100},
         {}},
        {"half a velocity step rounds up", [](auto& m) { m.level = 50; }, {0x90, 60, 1}, {{0x90, 64, 1}}},
        {"the loudest", [](auto& m) { m.level = 127; }, {0x90, 60, 127}, {{0x90, 64, 127}}},
        {"another output channel", [](auto& m) { m.outChannel = 3; }, {0x90, 60, 100}, {{0x93, 64, 80}}},
        {"another input channel: only the echo",
         [](auto& m) {
             m.inChannel = 1;
             m.pass = true;
         },
         {0x90, 60, 100},
         {{0x90, 60, 100}}},
        {"below the split", [](auto& m) { m.split = 60; }, {0x90, 59, 100}, {}},
        {"at the split", [](auto& m) { m.split = 60; }, {0x90, 60, 100}, {{0x90, 64, 80}}},
        {"harmony off", [](auto& m) { m.on = false; }, {0x90, 60, 100}, {}},
        {"empty", [](auto& m) { m.pass = true; }, {}, {}},
        {"short note echoed", [](auto& m) { m.pass = true; }, {0x90, 60}, {{0x90, 60}}},
        {"system exclusive echoed", [](auto& m) { m.pass = true; }, {0xF0, 0x7E, 0xF7}, {{0xF0, 0x7E, 0xF7}}},
        {"short note without pass", {}, {0x90, 60}, {}},
    };
    for (const auto& c : cases) {
        TercaHarmonizer model = harmonyOn();
        if (c.setup) {
            c.setup(model);
        }
        EXPECT_EQ(model.process(c.in), c.out) << c.what;
    }
}

TEST(TercaHarmonizer, TheAddedNoteIsReleasedWithItsNoteOnItsChannel)
{
    for (const MidiMessage& release : {MidiMessage{0x80, 60, 0}, MidiMessage{0x90, 60, 0}}) {
        TercaHarmonizer model = harmonyOn();
        model.process({0x90, 60, 100});
        EXPECT_EQ(model.process(release), (Messages{{0x80, 64, 0}}));
        EXPECT_TRUE(model.sounding.empty());
        EXPECT_TRUE(model.process(release).empty()); // released once only
    }

    TercaHarmonizer model = harmonyOn();
    model.outChannel = 3;
    model.process({0x90, 60, 100});
    EXPECT_EQ(model.process({0x80, 60, 0}), (Messages{{0x83, 64, 0}}));

    TercaHarmonizer twice = harmonyOn();
    twice.process({0x90, 60, 100});
    EXPECT_EQ(twice.process({0x90, 60, 100}), (Messages{{0x80, 64, 0}, {0x90, 64, 80}}));
    EXPECT_EQ(twice.sounding.size(), 1u);

    TercaHarmonizer all = harmonyOn();
    all.process({0x90, 60, 100});
    all.process({0x92, 62, 100});
    EXPECT_EQ(all.sounding, (std::vector<std::pair<int, int>>{{60, 64}, {2 * 256 + 62, 65}}));
    EXPECT_EQ(all.releaseAll(), (Messages{{0x80, 64, 0}, {0x82, 65, 0}}));
    EXPECT_TRUE(all.sounding.empty());
    EXPECT_TRUE(all.releaseAll().empty());
}

TEST(TercaHarmonizer, TheHarmonyScanBuildsAScaleFromTheNotesPressed)
{
    TercaHarmonizer model = harmonyOn();
    model.switchHarmonyScan(true);
    for (int note : {62, 66, 69}) {
        EXPECT_TRUE(model.process({0x90, static_cast<std::uint8_t>(note), 100}).empty());
    }
    EXPECT_EQ(model.tonic, 2);
    EXPECT_THAT(model.scanNotes, ElementsAre(2, 6, 9));
    EXPECT_THAT(model.scanDegrees, ElementsAre(0, 4, 7));
    EXPECT_EQ(model.scale, "Scan");
    EXPECT_EQ(model.changeCount, 3);
    EXPECT_EQ(model.scaleChoices().back(), "Scan");

    model.process({0x90, 66, 100}); // pressed again: out of the scale
    EXPECT_THAT(model.scanDegrees, ElementsAre(0, 7));
    model.process({0x90, 74, 100}); // the first note's pitch class changes nothing
    EXPECT_THAT(model.scanNotes, ElementsAre(2, 9));
    EXPECT_THAT(model.scanDegrees, ElementsAre(0, 7));
    EXPECT_EQ(model.changeCount, 5);

    // Note-offs still sound through, and the scanned scale is what the harmony uses once the scan ends.
    EXPECT_TRUE(model.process({0x80, 66, 0}).empty());
    model.switchHarmonyScan(false);
    EXPECT_THAT(model.scalePitchClasses(), ElementsAre(2, 9));
    model.steps = 1;
    EXPECT_EQ(model.process({0x90, 62, 100}), (Messages{{0x90, 69, 80}}));
}

TEST(TercaHarmonizer, TheMicroScanTogglesAQuarterToneOnEachPitchClass)
{
    TercaHarmonizer model = harmonyOn();
    model.switchHarmonyScan(true);
    model.switchMicroScan(true);
    EXPECT_FALSE(model.tercaScan);
    EXPECT_TRUE(model.process({0x90, 64, 100}).empty());
    EXPECT_EQ(model.cents[4], -50);
    EXPECT_TRUE(model.centsChanged);
    EXPECT_TRUE(model.process({0x90, 76, 100}).empty());
    EXPECT_EQ(model.cents[4], 0);
    EXPECT_EQ(model.changeCount, 2);
    EXPECT_TRUE(model.sounding.empty());
}

TEST(TercaHarmonizer, ScalesByNameAndTheDegreesOfScannedNotes)
{
    TercaHarmonizer model;
    EXPECT_THAT(model.scalePitchClasses(), ElementsAre(0, 2, 4, 5, 7, 9, 11));
    model.tonic = 2;
    EXPECT_THAT(model.scalePitchClasses(), ElementsAre(1, 2, 4, 6, 7, 9, 11));
    model.tonic = 0;
    model.scale = "Hijaz";
    EXPECT_THAT(model.scalePitchClasses(), ElementsAre(0, 1, 4, 5, 7, 8, 10));
    model.scale = "Scan"; // without a scanned scale: Major
    EXPECT_THAT(model.scalePitchClasses(), ElementsAre(0, 2, 4, 5, 7, 9, 11));
    model.scale = "no such scale";
    EXPECT_THAT(model.scalePitchClasses(), ElementsAre(0, 2, 4, 5, 7, 9, 11));

    EXPECT_THAT(scaleDegreesFromNotes({9, 2, 6, 2}, 2), ElementsAre(0, 4, 7));
    EXPECT_THAT(scaleDegreesFromNotes({}, 5), ElementsAre(0));

    const auto choices = model.scaleChoices();
    EXPECT_EQ(choices.size(), 16u);
    EXPECT_EQ(choices[3], "Melodic minor");
    EXPECT_EQ(choices[4], "Rast");
    EXPECT_EQ(choices.back(), "Nikriz");
}

TEST(TercaHarmonizer, TheSavedRecordLoadsBackWithBadValuesBroughtIntoRange)
{
    TercaHarmonizer model = harmonyOn();
    model.cents[3] = 25;
    model.steps = 4;
    model.scale = "Saba";
    model.scanDegrees = {0, 3};
    const nlohmann::ordered_json saved = model.toSettings();
    std::vector<std::string> keys;
    for (const auto& item : saved.items()) {
        keys.push_back(item.key());
    }
    EXPECT_THAT(keys,
                ElementsAre("cents", "tercaOn", "tonic", "scale", "upper", "steps", "octave", "level", "outChannel",
                            "inChannel", "split", "splitBelow", "pass", "scanDegrees", "microStep"));
    EXPECT_EQ(TercaHarmonizer::fromSettings(saved).toSettings(), saved);

    const auto odd = TercaHarmonizer::fromSettings(
        nlohmann::ordered_json::parse(R"({"steps": 9, "level": 0, "tonic": -1, "cents": [5]})"));
    EXPECT_EQ(odd.steps, 7);
    EXPECT_EQ(odd.level, 1);
    EXPECT_EQ(odd.tonic, 11);
    EXPECT_EQ(odd.cents, std::vector<int>(12, 0));

    const auto wrong = TercaHarmonizer::fromSettings(nlohmann::ordered_json::parse(
        R"({"steps": "three", "tercaOn": 1, "scale": 5, "octave": -7.9, "split": 200, "outChannel": 2.7,
            "cents": [1,2,3,4,5,6,7,8,9,10,11,"x"], "scanDegrees": [14, -1, "a", 2.5], "microStep": -1e300,
            "inChannel": null})"));
    EXPECT_EQ(wrong.steps, 2);
    EXPECT_FALSE(wrong.on);
    EXPECT_EQ(wrong.scale, "Major");
    EXPECT_EQ(wrong.octave, -1);
    EXPECT_EQ(wrong.split, 127);
    EXPECT_EQ(wrong.outChannel, 2);
    EXPECT_EQ(wrong.cents, std::vector<int>(12, 0));
    EXPECT_THAT(wrong.scanDegrees, ElementsAre(2, 11));
    EXPECT_EQ(wrong.microStep, -63);
    EXPECT_EQ(wrong.inChannel, -1);

    const auto clamped = TercaHarmonizer::fromSettings(
        nlohmann::ordered_json::parse(R"({"cents": [100,-100,3.9,0,0,0,0,0,0,0,0,-3.9]})"));
    EXPECT_THAT(clamped.cents, ElementsAre(63, -63, 3, 0, 0, 0, 0, 0, 0, 0, 0, -3));
    EXPECT_EQ(TercaHarmonizer::fromSettings(nlohmann::ordered_json::array()).toSettings(),
              TercaHarmonizer().toSettings());
}

} // namespace
} // namespace brovane::devices
