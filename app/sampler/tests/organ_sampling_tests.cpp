#include "app/sampler/organ_sampling.h"

#include <gtest/gtest.h>

namespace brovane::sampler {
namespace {

std::string param(const StatusPart& part, const std::string& key)
{
    for (const auto& [k, v] : part.params) {
        if (k == key) {
            return v;
        }
    }
    return "<none>";
}

OrganSamplingState withOutput()
{
    OrganSamplingState state;
    state.midiOutputs = {"Pa4X MIDI 1"};
    return state;
}

TEST(OrganSampling, TheInitialPlanIsFortyTwoTakesInFourMinutes)
{
    const OrganSamplingState state = withOutput();
    const StatusPart plan = state.planLine();
    EXPECT_EQ(plan.text,
              "{n} {n|notë|nota} × {v} {v|forcë|forca} = {j} {j|regjistrim|regjistrime}, rreth {m} {m|minutë|minuta}.");
    EXPECT_EQ(param(plan, "n"), "21");
    EXPECT_EQ(param(plan, "v"), "2");
    EXPECT_EQ(param(plan, "j"), "42");
    EXPECT_EQ(param(plan, "m"), "4");
}

TEST(OrganSampling, SettingsOrderTheNotesAndCleanTheFields)
{
    OrganSamplingState state = withOutput();
    state.lowNote = 96;
    state.highNote = 36;
    state.velocitiesText = "100, 50;50 x 200";
    state.nameText = "   ";
    state.bankMsbText = "128";
    state.bankLsbText = " 7 ";
    state.programText = "x1";
    const std::optional<OrganSamplingSettings> s = state.settings();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->lowNote, 36);
    EXPECT_EQ(s->highNote, 96);
    EXPECT_EQ(s->noteCount(), 21);
    EXPECT_EQ(s->velocities, (std::vector<int>{50, 100}));
    EXPECT_EQ(s->name, "Korg");
    EXPECT_FALSE(s->bankMsb);
    EXPECT_EQ(s->bankLsb, 7);
    EXPECT_FALSE(s->program);

    for (const char* field : {"128", "-1", "letters", "", "1.5"}) {
        EXPECT_FALSE(OrganSamplingState::midiByteField(field)) << field;
    }
    EXPECT_EQ(OrganSamplingState::midiByteField("0"), 0);
    EXPECT_EQ(OrganSamplingState::midiByteField("127"), 127);
}

TEST(OrganSampling, WithoutOutputOrVelocityThePlanLineSaysWhy)
{
    OrganSamplingState state = withOutput();
    state.velocitiesText = "";
    EXPECT_FALSE(state.settings());
    EXPECT_EQ(state.planLine().text, "Shkruaj të paktën një forcë (1-127).");
    state.velocitiesText = "0 128 300";
    EXPECT_EQ(state.planLine().text, "Shkruaj të paktën një forcë (1-127).");
    OrganSamplingState none;
    EXPECT_FALSE(none.settings());
    EXPECT_EQ(none.planLine().text, "Nuk u gjet asnjë dalje MIDI. Lidh organon me USB dhe hape përsëri këtë dritare.");
}

// The fields kept in the settings file come back as they were set; a damaged or foreign entry changes nothing it
// cannot stand for, and an output past today's list is the first one.
TEST(OrganSampling, RememberedFieldsComeBackAndDamagedOnesLeaveTheDefaults)
{
    OrganSamplingState set;
    set.midiOutputs = {"USB A", "USB B"};
    set.outputIndex = 1;
    set.channel = 9;
    set.inputDeviceId = "card-2";
    set.lowNote = 40;
    set.highNote = 88;
    set.step = 4;
    set.holdSeconds = 4.5;
    set.tailSeconds = 2.2;
    set.autoLoop = false;
    set.nameText = "Strings";
    set.velocitiesText = "40, 90, 127";
    set.bankMsbText = "121";
    set.bankLsbText = "2";
    set.programText = "48";
    OrganSamplingState back;
    back.midiOutputs = set.midiOutputs;
    back.restoreRemembered(set.rememberedFields());
    EXPECT_EQ(back.rememberedFields(), set.rememberedFields());
    EXPECT_EQ(back.settings()->program, 48);

    const OrganSamplingState defaults;
    const struct {
        const char* what;
        nlohmann::ordered_json fields;
    } damaged[] = {
        {"not an object", nlohmann::ordered_json::array({1, 2})},
        {"wrong types", {{"lowNote", "40"}, {"autoLoop", 1}, {"name", 5}, {"holdSeconds", "long"}}},
        {"out of range",
         {{"channel", 16}, {"lowNote", -1}, {"highNote", 300}, {"step", 0}, {"holdSeconds", 99.0}, {"output", 3}}},
    };
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.what);
        OrganSamplingState restored;
        restored.midiOutputs = {"USB A", "USB B"};
        restored.restoreRemembered(c.fields);
        EXPECT_EQ(restored.rememberedFields(), defaults.rememberedFields());
    }
}

TEST(OrganSampling, TheMeterFallsByAFifthEachTickAndTheVerdictReadsThePeak)
{
    OrganSamplingState state = withOutput();
    state.meterTick(0.5);
    EXPECT_DOUBLE_EQ(state.level, 0.5);
    state.meterTick(0.0);
    EXPECT_DOUBLE_EQ(state.level, 0.4);
    state.meterTick(0.1);
    EXPECT_NEAR(state.level, 0.32, 1e-12);
    EXPECT_DOUBLE_EQ(state.peakHold, 0.5);

    EXPECT_EQ(param(testNoteVerdict(0.98), "p"), "98");
    EXPECT_EQ(testNoteVerdict(0.01).text, "Zëri mbërrin (niveli {p}%). Mund të nisësh.");
    EXPECT_EQ(param(testNoteVerdict(0.01), "p"), "1");
    EXPECT_EQ(testNoteVerdict(0.0099).text,
              "Nuk erdhi zë te hyrja e audios. Kontrollo kabllon e audios, hyrjen e zgjedhur dhe daljen MIDI.");
    EXPECT_EQ(testNoteVerdict(0.981).text, "Zëri vjen shumë i fortë dhe pritet. Ule volumin e organos ose të hyrjes.");
}

} // namespace
} // namespace brovane::sampler
