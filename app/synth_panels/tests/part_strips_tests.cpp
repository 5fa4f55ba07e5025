// The part strips' state alone, over parts of the test's own and links that stand for the window.
#include "app/synth_panels/part_strips.h"
#include "testing/screens/page_context_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace brovane::synth_panels {
namespace {

// Runs the part strips on an array of parts owned by the fixture. They read a part through one
// link, pass their own changes through another that counts them, and hand selection and patch
// choice to links that log each call in order. The links hold the fixture's address, so a test may
// edit a part after make() and the strips see it at the next question.
struct PartStripsTest : ::testing::Test {
    testing::PageContextFixture fx;
    std::array<synth_model::SynthPart, 13> parts{};
    int changes = 0;
    std::vector<std::string> calls;

    PartStrips make()
    {
        PartStrips::Links links;
        links.part = [this](int part) -> const synth_model::SynthPart& {
            return parts[static_cast<std::size_t>(part)];
        };
        // The link must run what it is given: a tap only counted here would leave the strip as it
        // was.
        links.change = [this](const std::function<void()>& change) {
            ++changes;
            change();
        };
        links.select = [this](int part) { calls.push_back("select " + std::to_string(part)); };
        // An empty patch means that a new one is to be made.
        links.choosePatch = [this](const std::optional<synth_model::SynthPatch>& patch) {
            calls.push_back(patch ? "choose " + patch->name : "choose new");
        };
        return PartStrips(fx.context, std::move(links));
    }
};

TEST_F(PartStripsTest, EachStripExpandsOnItsOwnInOneChangePerTap)
{
    auto strips = make();
    strips.toggleExpanded(3);
    strips.toggleExpanded(12);
    EXPECT_TRUE(strips.expanded(3));
    EXPECT_TRUE(strips.expanded(12));
    EXPECT_FALSE(strips.expanded(0));
    strips.toggleExpanded(3);
    EXPECT_FALSE(strips.expanded(3));
    EXPECT_TRUE(strips.expanded(12));
    // Three taps, three changes; asking whether a strip is expanded adds none.
    EXPECT_EQ(changes, 3);
}

TEST_F(PartStripsTest, MarksFollowThePartsControllersAndMono)
{
    struct Case {
        const char* what;
        std::function<void(synth_model::SynthPart&)> edit;
        bool effects;
        bool envelope;
    };
    // The effects mark covers mono and any controller off its default, even one outside the
    // default list such as 77. The envelope mark answers to 73, 75, 79 and 72 alone, so each of
    // those rows sets both marks, while 74 sets just the first.
    const std::vector<Case> cases = {
        {"defaults", [](synth_model::SynthPart&) {}, false, false},
        {"mono alone", [](synth_model::SynthPart& p) { p.voice.mono = true; }, true, false},
        {"reverb send", [](synth_model::SynthPart& p) { p.setController(91, 90); }, true, false},
        {"controller not among the defaults", [](synth_model::SynthPart& p) { p.cc.emplace_back(77, 10); }, true,
         false},
        {"attack", [](synth_model::SynthPart& p) { p.setController(73, 20); }, true, true},
        {"decay", [](synth_model::SynthPart& p) { p.setController(75, 100); }, true, true},
        {"sustain", [](synth_model::SynthPart& p) { p.setController(79, 0); }, true, true},
        {"release", [](synth_model::SynthPart& p) { p.setController(72, 127); }, true, true},
        {"filter is no envelope", [](synth_model::SynthPart& p) { p.setController(74, 10); }, true, false},
    };
    auto strips = make();
    for (const auto& c : cases) {
        // A fresh part for each row, or the edit of the row before would still set its marks.
        parts[5] = synth_model::SynthPart{};
        c.edit(parts[5]);
        EXPECT_EQ(strips.effectsChanged(5), c.effects) << c.what;
        EXPECT_EQ(strips.envelopeChanged(5), c.envelope) << c.what;
        EXPECT_FALSE(strips.effectsChanged(4)) << c.what; // another part is not marked
    }
}

TEST_F(PartStripsTest, EditingAPatchMakesItsPartCurrentFirst)
{
    auto strips = make();
    const synth_model::SynthPatch patch("Warm Pad", synth_model::SynthOscillator{}, 0.3);
    strips.editPatch(7, patch);
    strips.editPatch(2, std::nullopt);
    // The order matters: choosePatch is given no part number, so the part has to be selected
    // before the patch is chosen.
    EXPECT_EQ(calls, (std::vector<std::string>{"select 7", "choose Warm Pad", "select 2", "choose new"}));
}

} // namespace
} // namespace brovane::synth_panels
