// The Pa4X style properties: the Original Key/Chord written into every accompaniment pattern and never into the
// drums, and a chord variation's length in bars within what its meter allows.
#include "app/formats/set_style.h"
#include "app/shell/user_error.h"
#include "app/style_editor/page/head_row_actions.h"
#include "app/style_editor/style_properties.h"
#include "app/style_editor/tests/style_editor_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace brovane::style_editor::test {
namespace {

// The tail bytes (chord type, key) of the patterns each track of the chord variation references.
std::vector<std::pair<int, std::vector<std::uint8_t>>> tailsByTrack(const formats::SetStyle& style, int element, int cv)
{
    std::vector<std::pair<int, std::vector<std::uint8_t>>> tails;
    for (const formats::ChordVariationRef& ref :
         style.elements[static_cast<std::size_t>(element)].chordVariations[static_cast<std::size_t>(cv)].refs) {
        // Pattern numbers in a reference count from 1 and the vector from 0, so pattern 1 is
        // patterns[0]. A reference of 0 would turn into a huge index, and at() throws on it.
        const auto& tail = style.patterns.at(static_cast<std::size_t>(ref.pattern - 1)).tail;
        tails.emplace_back(ref.track, std::vector<std::uint8_t>(tail.begin(), tail.end()));
    }
    return tails;
}

TEST(StyleProperties, TheKeyGoesIntoEveryAccompanimentPatternAndNeverTheDrums)
{
    const formats::KorfItem style = denseStyle().item();
    const formats::SetStyle after = formats::decodeSetStyle(setStyleKey(style, 2, 7));
    int written = 0;
    for (const auto& [element, cv] : {std::pair{0, 0}, {0, 1}, {1, 0}})
        for (const auto& [track, tail] : tailsByTrack(after, element, cv)) {
            // Tracks 0 and 1 are the drums and keep their 9, 9. The call passes key 2 and then
            // chord type 7, but the tail holds the chord type first, so the other tracks read 7,
            // 2.
            const std::vector<std::uint8_t> expected =
                track < 2 ? std::vector<std::uint8_t>{9, 9} : std::vector<std::uint8_t>{7, 2};
            EXPECT_EQ(tail, expected) << element << "/" << cv << "/" << track;
            // Counts the accompaniment references seen, so the loop cannot pass by meeting drums
            // alone.
            written += track >= 2 ? 1 : 0;
        }
    EXPECT_EQ(written, 4);
    // The same key again changes nothing; a key outside 0..11 is refused.
    const formats::KorfItem keyed = setStyleKey(style, 2, 7);
    // Shared entries are how a caller can tell that nothing changed: the item comes back without
    // rewritten data.
    EXPECT_TRUE(setStyleKey(keyed, 2, 7).sharesEntriesWith(keyed));
    EXPECT_THROW(setStyleKey(style, 12, 0), shell::UserError);
}

TEST(StyleProperties, PatternsWithoutAKeyFieldAreSkipped)
{
    StyleFixture fixture = denseStyle();
    // With every tail empty there is nowhere to put a key. The call must then return the item
    // unchanged, neither adding a tail nor throwing.
    for (auto& pattern : fixture.patterns)
        pattern.tail = {};
    const formats::KorfItem style = fixture.item();
    EXPECT_TRUE(setStyleKey(style, 9, 7).sharesEntriesWith(style));
}

TEST(StyleProperties, ChordVariationLengthInBarsOfItsMeter)
{
    const formats::KorfItem style = denseStyle().item();
    struct Case {
        int measures;
        std::int64_t ticks; // 0: refused
    };
    // A bar of this style's meter is 1536 ticks, so 32 bars give 32 * 1536 = 49152. 32 and 1 are
    // the ends of the allowed range, and 33 and 0 lie just outside it.
    for (const Case c : {Case{32, 49152}, Case{1, 1536}, Case{2, 3072}, Case{33, 0}, Case{0, 0}}) {
        if (c.ticks == 0) {
            EXPECT_THROW(setCvLengthInMeasures(style, 0, 0, c.measures), shell::UserError) << c.measures;
            continue;
        }
        const formats::SetStyle after = formats::decodeSetStyle(setCvLengthInMeasures(style, 0, 0, c.measures));
        EXPECT_EQ(after.elements[0].chordVariations[0].length, c.ticks) << c.measures;
    }
    // The same length is no change.
    EXPECT_TRUE(setCvLengthInMeasures(style, 0, 0, 4).sharesEntriesWith(style));

    // 12/8: 2304 ticks a bar, 28 bars at most.
    StyleFixture twelveEight = denseStyle();
    // The numerator sits above the low three bits, and the 3 in those bits marks eighths, which
    // makes 99 for 12/8.
    twelveEight.elements[0].meterByte = 12 * 8 + 3;
    // The limit depends on the bar length: 28 bars of 2304 ticks are 64512, while 29 would be
    // 66816 and no longer fit in 16 bits.
    EXPECT_EQ(maxChordVariationMeasures(2304), 28);
    // Caught by hand because the text of the error is checked as well as its type.
    try {
        setCvLengthInMeasures(twelveEight.item(), 0, 0, 29);
        ADD_FAILURE() << "29 bars of 12/8 were accepted";
    }
    catch (const shell::UserError& e) {
        EXPECT_STREQ(e.what(), "Ky metër e lejon Chord Variation deri në 28 masa.");
    }
    EXPECT_EQ(formats::decodeSetStyle(setCvLengthInMeasures(twelveEight.item(), 0, 0, 28))
                  .elements[0]
                  .chordVariations[0]
                  .length,
              28 * 2304);
}

class StylePropertiesRoad : public ::testing::Test, protected EditorFixture {
  protected:
    // Answers for the name dialog, used from the front, one for each prompt. An empty optional
    // stands for a cancelled dialog, and so does an empty list, so an unplanned prompt renames
    // nothing.
    std::vector<std::optional<std::string>> names;

    void SetUp() override
    {
        state->dialogs.askStyleName = [this](const std::string&) -> std::optional<std::string> {
            if (names.empty())
                return std::nullopt;
            // Copied out before the erase, which destroys the front element.
            std::optional<std::string> name = names.front();
            names.erase(names.begin());
            return name;
        };
        openSet(writeStyleSet(page.folder.path()));
        ASSERT_EQ(state->body(), StyleEditorBody::pa4x);
    }
    std::string shownName() { return state->pa4xView().name; }
};

TEST_F(StylePropertiesRoad, RenameTakesOnlyAValidName)
{
    const int revision = workspace.revision();
    struct Case {
        std::optional<std::string> typed;
        std::optional<std::string> message; // none: no message
        std::string name;                   // shown afterwards
    };
    const std::string twentyEight(28, 'x');
    // Cancelling and a blank name end silently, while 29 characters or a letter with diacritics
    // bring a message. The accepted name loses its outer spaces.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "Dense"},
        {"   ", std::nullopt, "Dense"},
        {twentyEight + "y", "Emri ka më shumë se 28 shkronja", "Dense"},
        {"Këngë", "Lejohen vetëm shkronja latine pa diakritikë, shifra dhe shenja të zakonshme (ë, ç nuk lejohen)",
         "Dense"},
        {"  New Name ", std::nullopt, "New Name"},
    };
    for (const Case& c : cases) {
        // Without the reset, a message from an earlier case would still be there when a later one
        // expects none.
        state->message.reset();
        names = {c.typed};
        state->headRow().renameStyleAction();
        EXPECT_EQ(state->message, c.message) << c.typed.value_or("(cancelled)");
        EXPECT_EQ(shownName(), c.name) << c.typed.value_or("(cancelled)");
    }
    // Of the five cases only the last may count as an edit, hence one revision more.
    EXPECT_EQ(workspace.revision(), revision + 1);
    // 28 plain characters pass (the compact directory record of this set keeps fewer of them).
    names = {twentyEight};
    state->headRow().renameStyleAction();
    EXPECT_EQ(state->message, std::nullopt);
    EXPECT_EQ(workspace.revision(), revision + 2);
    EXPECT_TRUE(twentyEight.starts_with(shownName()));
}

TEST_F(StylePropertiesRoad, TempoKeyAndLengthThroughTheEditingRoad)
{
    // 29 and 251 are the nearest values outside the tempo range, and 30 and 250 are its ends,
    // which must be accepted.
    for (const int bpm : {29, 251}) {
        state->setTempo(bpm);
        EXPECT_EQ(state->message, "Tempo duhet të jetë nga 30 deri në 250.") << bpm;
    }
    for (const int bpm : {30, 250}) {
        state->setTempo(bpm);
        EXPECT_EQ(state->pa4xView().tempo, bpm);
    }
    // Key first, then chord type: 9 is A and 7 is minor, as the message confirms.
    state->headRow().setPa4xStyleKey(9, 7);
    EXPECT_EQ(state->message, "U krye: Tonaliteti La minor (Am). Zhbëj me butonin Undo.");
    EXPECT_EQ(state->pa4xView().key, (std::pair{9, 7}));
    state->headRow().setPa4xCvLength(33);
    EXPECT_EQ(state->message, "CV Length duhet të jetë nga 1 deri në 32 masa.");
    state->headRow().setPa4xCvLength(2);
    EXPECT_EQ(state->pa4xView().measures, 2);
    // The meter has to change before the next call. 29 bars are within the 32 allowed until now,
    // so the refusal shows that the limit is taken from the meter just set.
    state->setMeter(12, 8);
    state->headRow().setPa4xCvLength(29);
    EXPECT_EQ(state->message, "Ky metër e lejon Chord Variation deri në 28 masa.");
}

} // namespace
} // namespace brovane::style_editor::test
