#include "app/chord_pads/pads_panel.h"
#include "app/chord_pads/tests/melodies.h"
#include "app/shell/translate.h"

#include <gtest/gtest.h>

namespace brovane::chord_pads {
namespace {

using test::kMajorTune;
using test::quarters;

struct SmartEditor {
    std::vector<std::vector<ClipNote>> previews;
    std::vector<std::int64_t> cursorMoves;
    int redraws = 0;

    std::unique_ptr<ChordPadsPanelState> open(std::vector<ClipNote> selected = {})
    {
        ChordPadsHost host;
        host.previewNotes = [this](const std::vector<ClipNote>& notes) { previews.push_back(notes); };
        host.moveCursor = [this](std::int64_t tick) { cursorMoves.push_back(tick); };
        host.selectedNotes = std::move(selected);
        auto state = std::make_unique<ChordPadsPanelState>(std::move(host));
        state->changed = [this] { ++redraws; };
        return state;
    }
};

// The status line as the user reads it; empty without one.
std::string shownMessage(const ChordPadsPanelState& state)
{
    return state.message ? shell::translate(state.message->source, state.message->params) : std::string();
}

std::string symbolAt(const ChordPadsPanelState& state, int index)
{
    const auto& pad = state.pads[static_cast<std::size_t>(index)];
    return pad ? pad->symbol() : "";
}

TEST(SmartWriting, AKeyFillsTheFirstSevenPadsAndTheSetMovesToAnotherKey)
{
    SmartEditor editor;
    auto state = editor.open();
    const auto before = state->pads;
    state->selectedPad = 4;
    state->fillPadsWithKey();
    EXPECT_EQ(symbolAt(*state, 4), "E7");
    EXPECT_EQ(state->chordText, "E7");
    EXPECT_EQ(state->setKey, 9);
    for (int i = 7; i < kPadCount; ++i)
        EXPECT_EQ(state->pads[static_cast<std::size_t>(i)], before[static_cast<std::size_t>(i)]) << i;
    EXPECT_FALSE(state->message);

    const auto filled = state->pads;
    state->chooseKeyRoot(7);
    state->transposeSetToKey();
    for (int i = 0; i < kPadCount; ++i) {
        const auto& was = filled[static_cast<std::size_t>(i)];
        const auto& now = state->pads[static_cast<std::size_t>(i)];
        ASSERT_EQ(was.has_value(), now.has_value()) << i;
        if (was) {
            EXPECT_EQ(now->root(), (was->root() + 10) % 12) << i;
        }
    }
    EXPECT_EQ(symbolAt(*state, 0), "Gm");
    EXPECT_EQ(state->setKey, 7);
    ASSERT_TRUE(state->message);
    EXPECT_EQ(state->message->source, "Seti u transpozua n\u00EB {k}.");
    EXPECT_EQ(state->message->params, (shell::TextParams{{"k", "G"}}));
}

TEST(SmartWriting, SemitoneStepsMoveRootBassAndBothKeys)
{
    SmartEditor editor;
    auto state = editor.open();
    state->keyRoot = 11;
    state->setKey = 11;
    state->pads[3] = Chord(5, PadQuality::maj, {}, 9);
    state->progression = {3};
    state->transposeSet(+1);
    state->transposeSet(+1);
    EXPECT_EQ(state->keyRoot, 1);
    EXPECT_EQ(state->setKey, 1);
    EXPECT_EQ(symbolAt(*state, 3), "G/B");
    EXPECT_EQ(state->progression, std::vector<int>{3});
    state->transposeSet(-1);
    EXPECT_EQ(symbolAt(*state, 3), "F#/Bb");
    EXPECT_EQ(state->keyRoot, 0);
}

TEST(SmartWriting, ASuggestionFillsTheSelectedPadAndSelectsTheNext)
{
    SmartEditor editor;
    auto state = editor.open();
    state->selectedPad = 15;
    state->pads[0] = Chord(2, PadQuality::min);
    state->useSuggestion(Chord(7, PadQuality::maj, {"7"}));
    EXPECT_EQ(symbolAt(*state, 15), "G7");
    EXPECT_EQ(state->selectedPad, 0);
    EXPECT_EQ(state->chordText, "Dm");
    EXPECT_EQ(editor.previews.size(), 1u);
}

TEST(SmartWriting, TheCurrentChordIsTheProgressionsLastElseTheSelectedPad)
{
    SmartEditor editor;
    auto state = editor.open();
    state->keyRoot = 0;
    state->scaleKind = PadScale::major;
    state->pads[2] = Chord(9, PadQuality::min);
    state->pads[5] = Chord(7, PadQuality::maj, {"7"});
    state->selectedPad = 2;
    EXPECT_EQ(state->suggestions(), suggestNextChords(Chord(9, PadQuality::min), 0, PadScale::major));
    state->progression = {2, 5};
    EXPECT_EQ(state->suggestions().front(), Chord(0));
    state->progression.clear();
    state->pads[2].reset();
    EXPECT_FALSE(state->currentChord());
    EXPECT_EQ(state->suggestions(), suggestNextChords(std::nullopt, 0, PadScale::major));
}

TEST(SmartWriting, AProgressionWrapsPastTheLastPad)
{
    SmartEditor editor;
    auto state = editor.open();
    state->selectedPad = 11;
    const auto chords = keyProgressions(0, PadScale::minor)[4].chords;
    ASSERT_EQ(chords.size(), 8u);
    state->placeProgression(chords);
    EXPECT_EQ(state->progression, (std::vector<int>{11, 12, 13, 14, 15, 0, 1, 2}));
    EXPECT_EQ(symbolAt(*state, 15), "Ab");
    EXPECT_EQ(symbolAt(*state, 2), "Cm");
    EXPECT_EQ(state->selectedPad, 11);
    EXPECT_EQ(shownMessage(*state), "Progresioni u vendos te pad-et 12\u20133. Shtyp \"Shkruaj progresionin\".");
}

TEST(SmartWriting, TheMelodysKeyIsFoundButTheSetKeyStays)
{
    SmartEditor editor;
    auto empty = editor.open();
    empty->detectMelodyKey();
    EXPECT_EQ(shownMessage(*empty), "Zgjidh notat e melodis\u00EB te MIDI Editor dhe hape s\u00EBrish Chord Pads.");
    EXPECT_EQ(empty->keyRoot, 9);

    auto state = editor.open(quarters(kMajorTune));
    state->detectMelodyKey();
    EXPECT_EQ(state->keyRoot, 0);
    EXPECT_EQ(state->scaleKind, PadScale::major);
    EXPECT_EQ(state->setKey, 9);
    EXPECT_EQ(shownMessage(*state), "Tonaliteti i melodis\u00EB duket: C maxhor.");
}

TEST(SmartWriting, AHarmonisedMelodyBecomesThePadsAndTheProgression)
{
    SmartEditor editor;
    auto state = editor.open(quarters(kMajorTune, 700));
    state->keyRoot = 0;
    state->scaleKind = PadScale::major;
    state->selectedPad = 14;
    state->harmoniseEvery = PadFill::half;
    state->harmoniseMelody();
    // Starts at the grid line before the first note: 700 lies in the first half bar.
    EXPECT_EQ(editor.cursorMoves, std::vector<std::int64_t>{0});
    ASSERT_FALSE(state->progression.empty());
    EXPECT_EQ(state->progression.front(), 14);
    std::vector<int> distinct;
    for (int index : state->progression)
        if (std::ranges::find(distinct, index) == distinct.end())
            distinct.push_back(index);
    for (std::size_t k = 0; k < distinct.size(); ++k)
        EXPECT_EQ(distinct[k], static_cast<int>((14 + k) % 16));
    EXPECT_GE(distinct.size(), 4u);
    EXPECT_EQ(state->fill, PadFill::half);
    EXPECT_EQ(state->chordLength, 5);

    auto bars = editor.open(quarters(kMajorTune));
    bars->keyRoot = 0;
    bars->scaleKind = PadScale::major;
    bars->selectedPad = 3;
    bars->harmoniseMelody();
    EXPECT_EQ(bars->progression, (std::vector<int>{3, 4, 5, 3}));
    EXPECT_EQ(symbolAt(*bars, 5), "G7");
    EXPECT_EQ(bars->chordText, "C");
    EXPECT_EQ(bars->fill, PadFill::bar);
    EXPECT_EQ(bars->chordLength, 2);
    EXPECT_EQ(shownMessage(*bars),
              "Melodia u harmonizua n\u00EB C maxhor: C \u2013 F \u2013 G7 \u2013 C. Shkruaje te track-u i "
              "shoq\u00EBrimit me \"Shkruaj progresionin\" (progresioni ruhet edhe kur e mbyll dritaren).");
}

TEST(SmartWriting, AMelodyWithoutSpanOrSelectionChangesNothing)
{
    SmartEditor editor;
    auto state = editor.open({{1536, 0, 60, 100}, {1536, 0, 64, 100}});
    const auto pads = state->pads;
    state->harmoniseMelody();
    EXPECT_EQ(state->pads, pads);
    EXPECT_TRUE(state->progression.empty());
    EXPECT_TRUE(editor.cursorMoves.empty());
    EXPECT_FALSE(state->message);

    auto none = editor.open();
    none->harmoniseMelody();
    EXPECT_EQ(shownMessage(*none), "Zgjidh notat e melodis\u00EB te MIDI Editor dhe hape s\u00EBrish Chord Pads.");
    EXPECT_EQ(none->pads, pads);
    none->chooseHarmoniseEvery(PadFill::even);
    EXPECT_EQ(none->harmoniseEvery, PadFill::bar);
}

} // namespace
} // namespace brovane::chord_pads
