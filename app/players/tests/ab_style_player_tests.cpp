// The A/B player on hand-made styles: side switches on the next bar or beat (and at once when stopped), a switch past
// the play length after the Variation loops, elements on one side only, solo, a fill that returns and an ending that
// stops, and the track comparison's tolerances.
#include "app/players/ab_style_player.h"
#include "app/players/tests/player_test_support.h"

#include <gtest/gtest.h>

namespace brovane::players {
namespace {

using formats::PlayableElement;
using formats::PlayableEvent;
using formats::PlayablePattern;
using formats::PlayableStyle;
using formats::PlayableTrack;
using Bytes = std::vector<std::uint8_t>;

PlayableEvent on(std::int64_t tick, int note, int velocity = 100)
{
    return {tick, 144, note, velocity, -1, 0};
}
PlayableEvent off(std::int64_t tick, int note)
{
    return {tick, 128, note, 0, -1, 0};
}

PlayableTrack track(int index, std::vector<PlayableEvent> events, std::int64_t length = 1536,
                    std::optional<formats::SoundAddress> sound = std::nullopt, int volume = 100)
{
    PlayableTrack t;
    t.index = index;
    t.sound = sound;
    t.volume = volume;
    t.expression = 120;
    t.patterns.push_back(PlayablePattern{std::move(events), length});
    return t;
}

PlayableElement element(std::string name, std::vector<PlayableTrack> tracks, std::int64_t length = 1536)
{
    PlayableElement e;
    e.name = std::move(name);
    e.length = length;
    for (PlayableTrack& t : tracks)
        e.tracks[static_cast<std::size_t>(t.index)] = std::move(t);
    return e;
}

PlayableStyle style(std::vector<PlayableElement> elements)
{
    PlayableStyle s;
    s.name = "Test";
    for (PlayableElement& e : elements)
        s.elements[e.name] = std::move(e);
    return s;
}

// A: a bass note held through the bar and a kick on every beat; B: the same with another bass sound.
AbStylePlayer pair(std::int64_t lengthA = 1536)
{
    const std::vector<PlayableEvent> kicks{on(0, 36),   off(96, 36),  on(384, 36),  off(480, 36),
                                           on(768, 36), off(864, 36), on(1152, 36), off(1248, 36)};
    PlayableStyle a = style({element(
        "Var1", {track(0, kicks, lengthA), track(2, {on(0, 48)}, lengthA, formats::SoundAddress{0, 0, 33})}, lengthA)});
    PlayableStyle b =
        style({element("Var1", {track(0, kicks), track(2, {on(0, 48)}, 1536, formats::SoundAddress{121, 2, 34}, 90)})});
    return AbStylePlayer(std::move(a), std::move(b));
}

std::vector<std::pair<std::int64_t, Bytes>> plain(const std::vector<TimedMidiMessage>& messages)
{
    std::vector<std::pair<std::int64_t, Bytes>> out;
    for (const TimedMidiMessage& m : messages)
        out.emplace_back(m.tick, Bytes(m.bytes().begin(), m.bytes().end()));
    return out;
}

TEST(AbStylePlayer, ASideSwitchLandsOnTheNextBarOrBeatWithNoteOffsThenTheNewSidesSetup)
{
    for (const auto& [quant, at] :
         {std::pair{AbQuant::bar, std::int64_t{1536}}, std::pair{AbQuant::beat, std::int64_t{1152}}}) {
        AbStylePlayer p = pair();
        p.quant = quant;
        p.start();
        (void)p.advance(1000);
        p.requestSide(AbSide::b);
        EXPECT_EQ(p.switchTick(), at);
        const auto messages = plain(p.advance(at - 1000));
        EXPECT_EQ(p.side(), AbSide::b);
        const std::vector<std::pair<std::int64_t, Bytes>> switched{{at, {0x88, 48, 0}}, {at, {0xB8, 0, 121}},
                                                                   {at, {0xB8, 32, 2}}, {at, {0xC8, 34}},
                                                                   {at, {0xB8, 7, 90}}, {at, {0xB8, 11, 120}}};
        ASSERT_GE(messages.size(), switched.size());
        // The drum track has no sound: its setup is volume and expression, before the bass.
        const std::vector<std::pair<std::int64_t, Bytes>> drumSetup{{at, {0xB9, 7, 100}}, {at, {0xB9, 11, 120}}};
        std::vector<std::pair<std::int64_t, Bytes>> tail(messages.end() - 8, messages.end());
        std::vector<std::pair<std::int64_t, Bytes>> expected{switched[0], drumSetup[0], drumSetup[1]};
        expected.insert(expected.end(), switched.begin() + 1, switched.end());
        EXPECT_EQ(tail, expected) << (quant == AbQuant::bar ? "bar" : "beat");
    }
}

TEST(AbStylePlayer, SwitchesWhileStoppedCancelledOrPastTheLength)
{
    AbStylePlayer stopped = pair();
    stopped.requestSide(AbSide::b);
    EXPECT_EQ(stopped.side(), AbSide::b);
    EXPECT_TRUE(stopped.advance(500).empty());

    AbStylePlayer cancelled = pair();
    cancelled.start();
    (void)cancelled.advance(100);
    cancelled.requestSide(AbSide::b);
    cancelled.requestSide(AbSide::a);
    EXPECT_FALSE(cancelled.pendingSide());
    EXPECT_FALSE(cancelled.switchTick());
    (void)cancelled.advance(2000);
    EXPECT_EQ(cancelled.side(), AbSide::a);

    // A plays 1,152 ticks in 4/4: the bar line lies past it, so the switch comes at 1,152 after the loop.
    AbStylePlayer past = pair(1152);
    past.start();
    (void)past.advance(1000);
    past.requestSide(AbSide::b);
    EXPECT_EQ(past.switchTick(), 1152);
    const auto messages = plain(past.advance(152));
    EXPECT_EQ(past.side(), AbSide::b);
    EXPECT_EQ(past.position(), 0);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), (std::pair<std::int64_t, Bytes>{1152, {0xB8, 11, 120}}));
}

TEST(AbStylePlayer, AnElementOnlyInBIsSilentOnASideWithBsLength)
{
    PlayableStyle a = style({element("Var1", {track(0, {on(0, 36)})})});
    PlayableStyle b = style(
        {element("Var1", {track(0, {on(0, 36)})}), element("Var2", {track(2, {on(0, 40), off(100, 40)}, 3072)}, 3072)});
    AbStylePlayer p(std::move(a), std::move(b));
    p.requestElement("Var2");
    EXPECT_TRUE(p.start().empty());
    EXPECT_EQ(p.playLength(), 3072);
    EXPECT_TRUE(p.advance(2000).empty());
    EXPECT_EQ(elementNamesOf(p.style(AbSide::a), &p.style(AbSide::b)), (std::vector<std::string>{"Var1", "Var2"}));
}

TEST(AbStylePlayer, SoloLetsOnlyItsTracksStartNotesAndClearingItSendsNothing)
{
    AbStylePlayer p = pair();
    p.start();
    (void)p.advance(10); // the bass and the first kick sound
    const auto soloed = plain(p.setSolo({2}));
    EXPECT_EQ(soloed, (std::vector<std::pair<std::int64_t, Bytes>>{{10, {0x89, 36, 0}}}));
    for (const auto& [tick, bytes] : plain(p.advance(1500)))
        EXPECT_NE(bytes[0], 0x99) << tick;
    EXPECT_TRUE(p.setSolo({}).empty());
    const auto after = plain(p.advance(100)); // the loop: the kick at 0 starts again
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](const auto& m) { return m.second[0] == 0x99; }));
}

TEST(AbStylePlayer, AFillReturnsToItsVariationAndAnEndingStops)
{
    const auto one = [](std::string name, int note) {
        return element(std::move(name), {track(2, {on(0, note), off(1000, note)})});
    };
    // The ending's note is held to its end, where the player lets it go and stops.
    PlayableStyle a =
        style({one("Var1", 40), one("Var3", 43), one("Fill1", 45), element("Ending1", {track(2, {on(0, 47)})})});
    AbStylePlayer p(a, a);
    p.start("Var3");
    (void)p.advance(500);
    p.requestElement("Fill1");
    EXPECT_EQ(p.returnElement(), "Var3");
    (void)p.advance(1035);
    EXPECT_EQ(p.element(), "Var3");
    (void)p.advance(1);
    EXPECT_EQ(p.element(), "Fill1");
    (void)p.advance(1536);
    EXPECT_EQ(p.element(), "Var3");

    p.requestElement("Ending1");
    (void)p.advance(1536);
    EXPECT_EQ(p.element(), "Ending1");
    (void)p.advance(100);
    const auto ending = plain(p.advance(1436));
    EXPECT_FALSE(p.playing());
    EXPECT_EQ(ending, (std::vector<std::pair<std::int64_t, Bytes>>{{p.absoluteTick(), {0x88, 47, 0}}}));
    EXPECT_TRUE(p.advance(1000).empty());
}

TEST(AbStylePlayer, TrackComparisonAllowsTwoTicksAndTwoVelocitiesAndFlagsOneSidedTracks)
{
    const PlayablePattern base{{on(0, 60, 100), on(384, 64, 100)}, 1536};
    const PlayablePattern near{{on(2, 60, 102), on(382, 64, 98)}, 1536};
    const PlayablePattern far{{on(3, 60, 100), on(384, 64, 100)}, 1536};
    EXPECT_TRUE(samePatternNotes(base, near, true));
    EXPECT_FALSE(samePatternNotes(base, far, true));
    PlayablePattern otherChord = base;
    otherChord.events[0].chordRoot = 2;
    PlayablePattern recorded = base;
    recorded.events[0].chordRoot = 0;
    EXPECT_FALSE(samePatternNotes(recorded, otherChord, true));
    EXPECT_TRUE(samePatternNotes(recorded, otherChord, false));

    const PlayableElement a =
        element("Var1", {track(2, {on(0, 40)}, 1536, formats::SoundAddress{0, 0, 33}), track(3, {on(0, 60)})});
    const PlayableElement b = element("Var1", {track(2, {on(1, 40)}, 1536, formats::SoundAddress{0, 0, 33})});
    const auto rows = compareElementTracks(&a, &b, 0);
    EXPECT_FALSE(rows[2].differs());
    EXPECT_TRUE(rows[3].notesDiffer);
    EXPECT_FALSE(rows[3].soundDiffers); // A's track has no sound either
    EXPECT_TRUE(rows[3].volumeDiffers);
    EXPECT_FALSE(rows[0].differs());
    EXPECT_EQ(countDifferingTracks(&a, &b, 0), 1);
    EXPECT_EQ(countDifferingTracks(&a, nullptr, 0), 2);
}

} // namespace
} // namespace brovane::players
