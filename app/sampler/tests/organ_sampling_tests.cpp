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
    EXPECT_EQ(plan.text, "{n} nota × {v} forca = {j} regjistrime, rreth {m} minuta.");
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
