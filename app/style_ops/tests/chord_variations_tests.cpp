/*
 * Exercises the edits of chord variations, their patterns, lengths, original chords and chord
 * tables, and the editor view of a track, on small styles built by StyleFixture. The edits work in
 * place on a parsed StyleContent, so loops that edit build or copy a new content per case. Two
 * conventions run through the checks: the dirty flag tells whether an edit touched the content,
 * and a reference's poolIndex counts from 1 while patternPool is indexed from 0. Refusals are
 * expected as UserError, in several places with their exact text, so rewording a message means
 * changing it here too.
 */
#include "app/shell/user_error.h"
#include "app/style_ops/chord_variations.h"
#include "app/style_ops/editor_tracks.h"

#include "app/formats/style_layout.h"

#include "testing/style_fixtures.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace brovane::style_ops {
namespace {

using formats::ChordVariation;
using formats::PatternEvent;
using formats::StyleContent;
using testing::styleNoteOff;
using testing::styleNoteOn;

// One note lasting 96 ticks, short enough to end inside the smallest pattern used here, 384 ticks.
std::vector<PatternEvent> note(std::int64_t tick, int key)
{
    return {styleNoteOn(tick, key, 100), styleNoteOff(tick + 96, key)};
}

// Reduces a pattern to start and pitch, so comparisons made through it say nothing about note
// lengths or velocities.
std::vector<std::pair<std::int64_t, int>> notesOf(const formats::PatternData& p)
{
    std::vector<std::pair<std::int64_t, int>> out;
    for (const auto& n : editorTrackFromPattern(p).notes)
        out.emplace_back(n.start, n.pitch);
    return out;
}

// Var1 holds CVs 0 and 2 (mask 0b101); Var2 is 6/8 without variations, Var3 8/4, Var4 has a meter byte below 8.
StyleContent maskedContent()
{
    testing::StyleFixture fixture;
    // Pattern 1 is the Drum's and both variations of Var1 refer to it; pattern 2 belongs to track
    // 3 and carries the two tail bytes. The references below read type, track, pattern number.
    fixture.patterns = {{0x0200, 1536, note(0, 36), {}}, {0x0400, 1536, note(0, 60), {5, 7}}};
    testing::FixtureElement var1;
    var1.chordVariations = {{1536, {{0, 0, 1}, {2, 3, 2}}}, {1536, {{0, 0, 1}}}};
    fixture.elements[0] = var1;
    fixture.elements[1].meterByte = 51;
    fixture.elements[2].meterByte = 66;
    fixture.elements[3].meterByte = 5;
    StyleContent content = formats::parseStyleContent(fixture.dataPayload());
    // Renumber the second part as CV 2.
    content.elements[0].infoChunk()->bytes[formats::kElementInfoMask] = 0b101;
    return content;
}

TEST(ChordVariations, CreatedVariationTakesItsPlaceInTheMask)
{
    StyleContent content = maskedContent();
    const ChordVariation* second = &chordVariationAt(content, 0, 2);
    EXPECT_EQ(second->refs.size(), 1u);
    EXPECT_FALSE(hasChordVariation(content, 0, 1));
    EXPECT_THROW(chordVariationAt(content, 0, 1), shell::UserError);

    // CV 1 falls between the two present ones, so its part has to go in at position 1. Appended at
    // the end under mask 0b111, it would be read as CV 2 and the old CV 2 as CV 1.
    ChordVariation& made = ensureChordVariation(content, 0, 1);
    EXPECT_TRUE(content.dirty);
    EXPECT_EQ(chordVariationMask(content.elements[0]), 0b111);
    EXPECT_TRUE(made.refs.empty());
    EXPECT_EQ(made.metaTrack.length, 1536);
    for (const PatternEvent& e : made.metaTrack.events) // no sequence command copied from the model
        EXPECT_NE(e.metaType, formats::kStyleMetaSequenceCommand);
    EXPECT_EQ(chordVariationAt(content, 0, 2).refs.size(), 1u); // the old CV 2 is now the third part
    // With the mask full from bit 0, position and variation number agree, so position 1 must be
    // the new, empty part.
    EXPECT_EQ(content.elements[0].chordVariations()[1]->refs.size(), 0u);
}

TEST(ChordVariations, NewVariationIsOneBarOfItsMeter)
{
    // At 384 ticks to a quarter, 6/8 gives 6 x 192 = 1152 and 8/4 gives 8 x 384 = 3072. Element
    // 3's meter byte of 5 falls back to 1536, the length of a 4/4 bar. These elements hold no
    // variation themselves, so creating one must also work with a model from another element.
    const struct {
        int element;
        std::int64_t ticks;
    } cases[] = {{1, 1152}, {2, 3072}, {3, 1536}, {4, 1536}};
    for (const auto& c : cases) {
        StyleContent content = maskedContent();
        EXPECT_EQ(ensureChordVariation(content, c.element, 0).metaTrack.length, c.ticks) << c.element;
    }
    StyleContent content = maskedContent();
    // An explicit length replaces the computed bar; 777 is a value no meter here would produce.
    EXPECT_EQ(ensureChordVariation(content, 5, 1, 777).metaTrack.length, 777);
    EXPECT_THROW(ensureChordVariation(content, 5, 2), shell::UserError); // an Intro holds two

    // No element of this fixture has a variation, so there is nothing to model a new one on.
    testing::StyleFixture bare;
    StyleContent none = formats::parseStyleContent(bare.dataPayload());
    try {
        ensureChordVariation(none, 0, 0);
        FAIL();
    }
    catch (const shell::UserError& e) {
        EXPECT_STREQ(e.what(), "Ky stil s'ka asnjë Chord Variation për model.");
    }
}

TEST(ChordVariations, SharedPatternsAreCopiedOnWrite)
{
    StyleContent content = maskedContent();
    ChordVariation& first = chordVariationAt(content, 0, 0);
    EXPECT_EQ(patternReferenceCount(content, 1), 2);
    // CV 0 and CV 2 both use pattern 1, so asking for it unshared appends a copy as pattern 3 and
    // repoints this one reference. Without the copy, an edit of CV 0 would also change CV 2.
    formats::TrackPattern& copy = unsharedPattern(content, first.refs[0]);
    EXPECT_EQ(content.patternPool.size(), 3u);
    EXPECT_EQ(first.refs[0].poolIndex, 3);
    EXPECT_EQ(copy.data, content.patternPool[0].data);

    // Cleared so that the next call has to raise the flag itself: a pattern with a single user is
    // handed out without a copy, yet the content counts as changed.
    content.dirty = false;
    unsharedPattern(content, first.refs[1]); // the only user
    EXPECT_TRUE(content.dirty);
    EXPECT_EQ(content.patternPool.size(), 3u);
    EXPECT_EQ(first.refs[1].poolIndex, 2);
}

TEST(ChordVariations, DetachingRenumbersTheCommandsOfTheOthers)
{
    testing::StyleFixture fixture;
    fixture.patterns = {
        {0x0400, 384, note(0, 60)}, {0x0400, 384, note(0, 62)}, {0x0400, 384, note(0, 64)}, {0x0400, 384, note(0, 67)}};
    testing::FixtureElement var1;
    // Track 3 plays through two references, pattern 1 up to tick 768 and pattern 3 from there on.
    // Track 4 sits between them at position 1 and track 5 after them at position 3.
    var1.chordVariations = {{1536, {{2, 3, 1, 0, 768}, {2, 4, 2}, {2, 3, 3, 768, std::nullopt}, {2, 5, 4}}}};
    fixture.elements[0] = var1;
    StyleContent content = formats::parseStyleContent(fixture.dataPayload());
    ChordVariation& cv = chordVariationAt(content, 0, 0);
    // This is not a start command, and 9 is no position in the list, so detaching must pass it
    // through unchanged.
    cv.metaTrack.events.insert(cv.metaTrack.events.begin(),
                               testing::styleMeta(0, formats::kStyleMetaSequenceCommand, {2, 9, 0, 0}));

    // The two references of track 3 merge into one at position 0. Track 5 thereby moves from
    // position 3 to 2, and its start command has to follow or it would name a reference that is
    // gone.
    detachTrackPattern(content, cv, 3);
    ASSERT_EQ(cv.refs.size(), 3u);
    EXPECT_EQ(cv.refs[0].track, 3);
    EXPECT_EQ(cv.refs[1].track, 4);
    EXPECT_EQ(cv.refs[2].track, 5);
    std::vector<std::vector<std::uint8_t>> commands;
    for (const PatternEvent& e : cv.metaTrack.events)
        if (e.metaType == formats::kStyleMetaSequenceCommand)
            commands.emplace_back(e.data.begin(), e.data.end());
    // The start commands of track 3 are gone; the remaining ones belong to track 4 at position 1
    // and track 5 at position 2.
    EXPECT_EQ(commands, (std::vector<std::vector<std::uint8_t>>{{2, 9, 0, 0}, {3, 1, 0, 0}, {3, 2, 0, 0}}));
    // The merged pattern holds what was heard before: pattern 1, 384 ticks long, fills 0 to 768
    // twice, then pattern 3 fills 768 to 1536 twice.
    EXPECT_EQ(notesOf(content.patternPool[static_cast<std::size_t>(cv.refs[0].poolIndex - 1)].data),
              (std::vector<std::pair<std::int64_t, int>>{{0, 60}, {384, 60}, {768, 64}, {1152, 64}}));

    cv.metaTrack.events.insert(cv.metaTrack.events.begin(),
                               testing::styleMeta(0, formats::kStyleMetaSequenceCommand, {3, 7, 0, 0}));
    // The inserted start command names position 7 among three references, and detaching refuses
    // instead of guessing a new number for it.
    EXPECT_THROW(detachTrackPattern(content, cv, 4), shell::UserError);
}

TEST(ChordVariations, LengthRepeatsOrCutsTheMusic)
{
    testing::StyleFixture fixture;
    fixture.patterns = {{0x0400, 1536, note(0, 60)}, {0x0200, 768, note(0, 36)}};
    testing::FixtureElement var1;
    var1.chordVariations = {{1536, {{2, 3, 1}, {0, 0, 2}}}};
    fixture.elements[0] = var1;
    StyleContent content = formats::parseStyleContent(fixture.dataPayload());
    ChordVariation& cv = chordVariationAt(content, 0, 0);
    // Doubling the length plays the 1536-tick pattern twice and the 768-tick one four times, at 0,
    // 768, 1536 and 2304.
    setChordVariationLength(content, cv, 3072);
    EXPECT_EQ(cv.metaTrack.length, 3072);
    using Notes = std::vector<std::pair<std::int64_t, int>>;
    EXPECT_EQ(notesOf(renderTrackPattern(content, cv, 3, 3072)), (Notes{{0, 60}, {1536, 60}}));
    EXPECT_EQ(notesOf(renderTrackPattern(content, cv, 0, 3072)), (Notes{{0, 36}, {768, 36}, {1536, 36}, {2304, 36}}));
    // Going back cuts what starts at or after tick 1536, which leaves two of the four Drum notes.
    setChordVariationLength(content, cv, 1536);
    EXPECT_EQ(notesOf(renderTrackPattern(content, cv, 0, 1536)), (Notes{{0, 36}, {768, 36}}));
    // The last event of the meta track has to move with the length, or the variation would end at
    // its old tick.
    EXPECT_EQ(cv.metaTrack.events.back().tick, 1536);
}

TEST(ChordVariations, OriginalChordAndChordTableRefusals)
{
    // The arguments after the content are element, variation, track, key and chord for
    // setOriginalChord, and element, chord type and variation for setChordTableEntry. A refused
    // case breaks one rule, so the message shows which check caught it.
    struct Case {
        const char* what;
        std::function<void(StyleContent&)> edit;
        const char* message; // none: accepted
    } cases[] = {
        {"root 12", [](StyleContent& c) { setOriginalChord(c, 0, 0, 3, 12, 0); }, "Tonalitet i panjohur."},
        {"drum track", [](StyleContent& c) { setOriginalChord(c, 0, 0, 0, 2, 0); },
         "Drum dhe Perc s'kanë Original Key/Chord."},
        {"missing variation", [](StyleContent& c) { setOriginalChord(c, 0, 1, 3, 2, 0); },
         "Ky Chord Variation është bosh te ky element."},
        {"intro cv 2", [](StyleContent& c) { setChordTableEntry(c, 4, 0, 2); },
         "Chord Variation i palejuar për këtë element."},
        {"index at the count", [](StyleContent& c) { setChordTableEntry(c, 0, 24, 0); }, "Akord i panjohur te tabela."},
        {"track without a pattern", [](StyleContent& c) { setOriginalChord(c, 0, 0, 5, 2, 0); }, nullptr},
    };
    for (const Case& c : cases) {
        StyleContent content = maskedContent();
        // CV 0 has no pattern on track 5: the edit is accepted but has nothing to write, so the
        // content must not become dirty.
        if (c.message == nullptr) {
            c.edit(content);
            EXPECT_FALSE(content.dirty) << c.what;
            continue;
        }
        try {
            c.edit(content);
            ADD_FAILURE() << c.what;
        }
        catch (const shell::UserError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.what;
            // A refusal has to come before the content is marked as changed.
            EXPECT_FALSE(content.dirty) << c.what;
        }
    }

    StyleContent content = maskedContent();
    setOriginalChord(content, 0, 0, 3, 9, 7);
    const formats::TrackPattern& p =
        content.patternPool[static_cast<std::size_t>(chordVariationAt(content, 0, 0).refs[1].poolIndex - 1)];
    // The tail stores the chord before the key, the reverse of the argument order: key 9 and chord
    // 7 give {7, 9}.
    EXPECT_EQ(p.tail, (formats::ByteVector{7, 9}));
    setChordTableEntry(content, 4, 23, 1);
    const auto base = static_cast<std::size_t>(*content.elements[4].chordTableBase());
    // The entries begin two bytes after the base, so chord type 23, the last of 24, lies at base +
    // 25.
    EXPECT_EQ(content.elements[4].infoChunk()->bytes[base + 2 + 23], 1);
}

TEST(ChordVariations, LookupsWithoutAThrowAgreeWithTheRefusals)
{
    const StyleContent content = maskedContent();
    // Under mask 0b101 CV 1 is absent. The rows with -1, 8 or 15 lie outside the valid numbers and
    // must yield null, just as the throwing lookup refuses them.
    const struct {
        int element;
        int cv;
        bool present;
    } variations[] = {{0, 0, true},  {0, 2, true},  {0, 1, false},  {0, -1, false},
                      {0, 8, false}, {1, 0, false}, {-1, 0, false}, {15, 0, false}};
    for (const auto& c : variations) {
        const ChordVariation* found = chordVariationIfPresent(content, c.element, c.cv);
        EXPECT_EQ(found != nullptr, c.present) << c.element << "/" << c.cv;
        // Compares addresses: both lookups must return the same object inside the content, not
        // equal copies.
        if (c.present)
            EXPECT_EQ(found, &chordVariationAt(content, c.element, c.cv)) << c.element << "/" << c.cv;
        else
            EXPECT_THROW(chordVariationAt(content, c.element, c.cv), shell::UserError) << c.element << "/" << c.cv;
    }

    // Whether setOriginalChord takes the track, and that it then writes without a refusal.
    const struct {
        int element;
        int cv;
        int track;
        bool takes;
    } chords[] = {{0, 0, 3, true},  {0, 0, 5, true},  {0, 0, 0, false},
                  {0, 2, 0, false}, {0, 1, 3, false}, {15, 0, 3, false}};
    // Track 5 counts as taken although CV 0 has no pattern for it, since the edit then passes
    // without writing. Track 0 is turned down as the Drum even where it has a pattern.
    for (const auto& c : chords) {
        EXPECT_EQ(takesOriginalChord(content, c.element, c.cv, c.track), c.takes) << c.element << "/" << c.track;
        // Editing a copy keeps content as parsed, so later rows are not affected by earlier ones.
        StyleContent edited = content;
        if (c.takes)
            EXPECT_NO_THROW(setOriginalChord(edited, c.element, c.cv, c.track, 2, 0)) << c.element << "/" << c.track;
        else
            EXPECT_THROW(setOriginalChord(edited, c.element, c.cv, c.track, 2, 0), shell::UserError)
                << c.element << "/" << c.track;
    }

    const struct {
        int element;
        int chordType;
        bool holds;
    } tables[] = {{0, 0, true}, {0, 23, true}, {0, 24, false}, {4, 23, true}, {0, -1, false}};
    for (const auto& c : tables) {
        EXPECT_EQ(holdsChordTableEntry(content, c.element, c.chordType), c.holds) << c.element << "/" << c.chordType;
        StyleContent edited = content;
        // Variation 1 is allowed in the Variations and in the other elements, so a refusal here
        // can only come from the chord type.
        if (c.holds)
            EXPECT_NO_THROW(setChordTableEntry(edited, c.element, c.chordType, 1)) << c.element << "/" << c.chordType;
        else
            EXPECT_THROW(setChordTableEntry(edited, c.element, c.chordType, 1), shell::UserError)
                << c.element << "/" << c.chordType;
    }
}

TEST(ChordVariations, TrackPatternIsInstalledOrRefusedWithoutAModel)
{
    StyleContent content = maskedContent();
    ChordVariation& cv = chordVariationAt(content, 0, 0);
    // A track without a pattern gets a new one modelled on the first pattern of any track (here the Drum's).
    setTrackPattern(content, cv, 6, loopPatternData(formats::PatternData{384, note(0, 70)}, 1536), nullptr, 2);
    ASSERT_EQ(cv.refs.size(), 3u);
    EXPECT_EQ(cv.refs[2].track, 6);
    // The type fits track 6 and is not taken over from the Drum model, whose reference has type 0.
    EXPECT_EQ(cv.refs[2].type, 2);
    EXPECT_EQ(cv.refs[2].poolIndex, 3);
    // A 384-tick pattern looped to 1536 ticks repeats its single note four times.
    EXPECT_EQ(notesOf(content.patternPool[2].data).size(), 4u);

    // Here the variation exists but the pool is empty, so a new pattern has no model and the edit
    // is refused.
    testing::StyleFixture bare;
    testing::FixtureElement var1;
    var1.chordVariations = {{1536, {}}};
    bare.elements[0] = var1;
    StyleContent none = formats::parseStyleContent(bare.dataPayload());
    try {
        setTrackPattern(none, chordVariationAt(none, 0, 0), 3, emptyPatternData(1536));
        FAIL();
    }
    catch (const shell::UserError& e) {
        EXPECT_STREQ(e.what(), "Ky stil s'ka asnjë pattern për model.");
    }
}

TEST(ChordVariations, EditorTrackOfAVariation)
{
    testing::StyleFixture fixture;
    fixture.patterns = {{0x0400, 768, note(0, 60)}};
    testing::FixtureElement var1;
    var1.chordVariations = {{1536, {{2, 3, 1}}}};
    fixture.elements[0] = var1;
    // The 768-tick pattern is laid out over the 1536 ticks of the variation, which turns its one
    // note into two.
    const formats::NoteClip clip = chordVariationEditorTrack(fixture.item(), 0, 0, 3);
    EXPECT_EQ(clip.length, 1536);
    EXPECT_EQ(clip.notes.size(), 2u);
    EXPECT_THROW(chordVariationEditorTrack(fixture.item(), 0, 1, 3), shell::UserError);

    const struct {
        int element;
        int cv;
        bool present;
    } cases[] = {{0, 0, true}, {0, 1, false}, {1, 0, false}, {-1, 0, false}};
    for (const auto& c : cases) {
        // The lookup that does not throw must return the same clip for a present variation, and no
        // value for a missing variation or an element out of range.
        const std::optional<formats::NoteClip> found =
            chordVariationEditorTrackIfPresent(fixture.item(), c.element, c.cv, 3);
        ASSERT_EQ(found.has_value(), c.present) << c.element << "/" << c.cv;
        if (c.present) {
            EXPECT_EQ(found->length, clip.length);
            EXPECT_EQ(found->notes.size(), clip.notes.size());
        }
    }
}

} // namespace
} // namespace brovane::style_ops
