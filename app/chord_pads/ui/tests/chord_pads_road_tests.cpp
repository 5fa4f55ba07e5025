// The Chord Pads window reached from the home screen through the MIDI editor the Style Editor embeds: a typed
// chord heard on the MIDI output, chips, a progression, a saved set, pad keys from the MIDI keyboard, and the
// session back on reopening; the key of a selected melody found, the melody harmonised and the chords written.
#include "app/chord_pads/ui/tests/chord_pads_road.h"
#include "app/shell/translator.h"

#include <set>

namespace brovane::chord_pads::test {
namespace {

TEST_F(ChordPadsRoad, PadsAreEditedHeardSavedAndBackOnReopening)
{
    MidiEditorState* state = openMelodicTrack();
    ASSERT_NE(state, nullptr);
    click(*editor(), "rollChordPadsBtn");
    ChordPadsWindow* pads = window();
    ASSERT_NE(pads, nullptr);
    ASSERT_NE(shown<QWidget>(*editor()->window(), "rollChordPadsScrim"), nullptr);
    EXPECT_EQ(pads->state().chordText, "Am");
    auto* text = shown<QLineEdit>(*pads, "padText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "Am");
    EXPECT_TRUE(testing::saveScreenshot(*pads, "chord-pads", "default-pads"));

    // A typed chord goes to the selected pad and sounds: its bass D first.
    heardNotes();
    text->setText("Bb7/D");
    QTest::keyClick(text, Qt::Key_Return);
    settle();
    EXPECT_EQ(pads->state().pads[0], parseChordSymbol("Bb7/D"));
    const auto heard = heardNotes();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front(), 38);
    text = shown<QLineEdit>(*pads, "padText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "Bb7/D");
    text->setText("H7");
    QTest::keyClick(text, Qt::Key_Return);
    auto* message = shown<QLabel>(*pads, "padMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "Akordi \"H7\" nuk u kuptua. Shembuj: Cm7, G7/b9, F/A, Ebmaj7, Bm7b5.");
    EXPECT_EQ(pads->state().pads[0], parseChordSymbol("Bb7/D"));

    // Chips: a ninth on, the bass back to the root.
    click(*pads, "padTension9");
    click(*pads, "padBassNone");
    EXPECT_EQ(pads->state().chordText, "Bb7/9");
    auto* ninth = shown<QAbstractButton>(*pads, "padTension9");
    ASSERT_NE(ninth, nullptr);
    EXPECT_TRUE(ninth->isChecked());
    EXPECT_TRUE(testing::saveScreenshot(*pads, "chord-pads", "editor-with-tensions"));

    // Right-clicks build the progression; its pads get labels.
    click(*pads, "pad0", Qt::RightButton);
    click(*pads, "pad4", Qt::RightButton);
    click(*pads, "pad4", Qt::RightButton);
    EXPECT_EQ(pads->state().progression, (std::vector<int>{0, 4, 4}));
    EXPECT_NE(shown<QLabel>(*pads, "padInv0"), nullptr);
    EXPECT_NE(shown<QLabel>(*pads, "padInv4"), nullptr);
    EXPECT_EQ(shown<QLabel>(*pads, "padInv1"), nullptr);
    EXPECT_NE(shown<QWidget>(*pads, "padChip2"), nullptr);
    EXPECT_TRUE(testing::saveScreenshot(*pads, "chord-pads", "progression-with-labels"));

    // A set saved under a name the dialog gives.
    pads->askSetName = [](const std::string& initial) {
        EXPECT_EQ(initial, "");
        return std::optional<std::string>("  Balada  ");
    };
    click(*pads, "padSaveSet");
    message = shown<QLabel>(*pads, "padMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "Seti \"Balada\" u ruajt.");
    auto* sets = shown<QComboBox>(*pads, "padSet");
    ASSERT_NE(sets, nullptr);
    EXPECT_EQ(sets->currentText(), "Balada");

    // Pad keys of the MIDI keyboard: E2 triggers pad 5, E3 stays with the editor.
    ASSERT_TRUE(keyboard);
    keyboard({0x90, 40, 100});
    settle();
    EXPECT_EQ(pads->state().selectedPad, 4);
    EXPECT_EQ(shown<QLineEdit>(*pads, "padText")->text(), "C");
    EXPECT_FALSE(heardNotes().empty());
    keyboard({0x90, 52, 100});
    settle();
    EXPECT_EQ(pads->state().selectedPad, 4);

    pads->state().feel.swing = 62;
    click(*pads, "padClose");
    EXPECT_EQ(window(), nullptr);
    EXPECT_FALSE(state->transport().hasPadKeyHandler());
    EXPECT_EQ(shown<QWidget>(*editor()->window(), "rollChordPadsScrim"), nullptr);

    click(*editor(), "rollChordPadsBtn");
    pads = window();
    ASSERT_NE(pads, nullptr);
    EXPECT_EQ(pads->state().pads[0], parseChordSymbol("Bb7/9"));
    EXPECT_EQ(pads->state().progression, (std::vector<int>{0, 4, 4}));
    EXPECT_EQ(pads->state().feel.swing, 62);
    EXPECT_EQ(pads->state().padSets.size(), 1u);
    click(*pads, "padClose");
}

TEST_F(ChordPadsRoad, TheSelectedMelodysKeyIsFoundAndHarmonised)
{
    MidiEditorState* state = openMelodicTrack();
    ASSERT_NE(state, nullptr);
    // A one-bar melody on the C major triad takes the place of the track's notes and is selected.
    const std::int64_t bar = state->document().barTicks();
    ASSERT_GE(state->document().clip()->length, bar);
    state->selectAll();
    state->deleteSelected();
    std::vector<formats::ClipNote> tune;
    for (int k = 0; k < 4; ++k)
        tune.push_back({k * bar / 4, bar / 4, std::array{60, 64, 67, 72}[static_cast<std::size_t>(k)], 100});
    ASSERT_EQ(state->document().insertNotes(tune, 0, bar, PadOverlap::cutPrevious, PadFilter::off).size(), 4u);
    state->selectAll();
    state->transport().setCursorTick(bar / 2);
    click(*editor(), "rollChordPadsBtn");
    ChordPadsWindow* pads = window();
    ASSERT_NE(pads, nullptr);
    EXPECT_EQ(shown<QWidget>(*pads, "padToKey"), nullptr);

    click(*pads, "padDetectKey");
    EXPECT_EQ(pads->state().keyRoot, 0);
    EXPECT_EQ(pads->state().scaleKind, PadScale::major);
    auto* message = shown<QLabel>(*pads, "padMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QString::fromUtf8("Tonaliteti i melodisë duket: C maxhor."));
    auto* toKey = shown<QAbstractButton>(*pads, "padToKey");
    ASSERT_NE(toKey, nullptr);
    EXPECT_EQ(toKey->text(), QString::fromUtf8("Transpozo setin nga A në C"));
    auto* key = shown<QComboBox>(*pads, "padKey");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->currentText(), "C");

    const int selected = pads->state().selectedPad;
    click(*pads, "padHarmonize");
    EXPECT_EQ(pads->state().progression, std::vector<int>{selected});
    EXPECT_EQ(pads->state().pads[static_cast<std::size_t>(selected)], Chord(0));
    EXPECT_EQ(state->transport().cursorTick(), 0);
    message = shown<QLabel>(*pads, "padMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->text().startsWith(QString::fromUtf8("Melodia u harmonizua në C maxhor: C.")))
        << message->text().toStdString();
    auto* chip = shown<QAbstractButton>(*pads, "padChip0");
    ASSERT_NE(chip, nullptr);
    EXPECT_TRUE(chip->text().startsWith("C "));
    // Written, the harmonised chord sounds over the melody's bar.
    std::set<midi_editor::NoteId> melodyIds;
    for (const auto& note : state->document().clip()->notes)
        melodyIds.insert(note.id);
    click(*pads, "padWriteProgression");
    ASSERT_GT(state->document().clip()->notes.size(), melodyIds.size());
    for (const auto& note : state->document().clip()->notes) {
        if (!melodyIds.contains(note.id)) {
            EXPECT_TRUE(note.start >= 0 && note.start < bar) << note.start;
            EXPECT_TRUE(note.pitch % 12 == 0 || note.pitch % 12 == 4 || note.pitch % 12 == 7) << note.pitch;
        }
    }
    // The suggestions follow the harmonised chord.
    auto* suggestion = shown<QAbstractButton>(*pads, "padSuggest0");
    ASSERT_NE(suggestion, nullptr);
    EXPECT_EQ(suggestion->text().toStdString(), suggestNextChords(Chord(0), 0, PadScale::major).front().symbol());
    EXPECT_TRUE(testing::saveScreenshot(*pads, "chord-pads", "smart-panel"));

    // The set follows the found key, then a semitone up takes the key along.
    click(*pads, "padToKey");
    EXPECT_EQ(pads->state().setKey, 0);
    EXPECT_EQ(shown<QWidget>(*pads, "padToKey"), nullptr);
    EXPECT_EQ(statusLine(*pads), QString::fromUtf8("Seti u transpozua në C."));
    click(*pads, "padTrUp");
    EXPECT_EQ(pads->state().keyRoot, 1);
    EXPECT_EQ(pads->state().setKey, 1);
    EXPECT_EQ(shown<QComboBox>(*pads, "padKey")->currentText(), "C#");

    // A suggestion goes on the selected pad and the next pad is selected.
    const int at = pads->state().selectedPad;
    suggestion = shown<QAbstractButton>(*pads, "padSuggest0");
    ASSERT_NE(suggestion, nullptr);
    const std::string suggested = suggestion->text().toStdString();
    click(*pads, "padSuggest0");
    ASSERT_TRUE(pads->state().pads[static_cast<std::size_t>(at)]);
    EXPECT_EQ(pads->state().pads[static_cast<std::size_t>(at)]->symbol(), suggested);
    EXPECT_EQ(pads->state().selectedPad, (at + 1) % kPadCount);

    // Another scale, its chords on pads 1 to 7, and one of its progressions.
    auto* scale = shown<QComboBox>(*pads, "padScale");
    ASSERT_NE(scale, nullptr);
    scale->setCurrentIndex(1);
    Q_EMIT scale->activated(1);
    settle();
    EXPECT_EQ(pads->state().scaleKind, PadScale::minor);
    click(*pads, "padDiatonic");
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_EQ(pads->state().pads[i], diatonicChords(1, PadScale::minor)[i]) << i;
    click(*pads, "padProgression1");
    EXPECT_EQ(pads->state().progression.size(), keyProgressions(1, PadScale::minor)[1].chords.size());
    EXPECT_TRUE(statusLine(*pads).startsWith("Progresioni u vendos te pad-et"));
    click(*pads, "padClose");
}

TEST(ChordPadsWindowSize, SixteenFromEachEdgeUpToTheLargest)
{
    EXPECT_EQ(chordPadsWindowSize({1000, 700}), QSize(968, 668));
    EXPECT_EQ(chordPadsWindowSize({2560, 1440}), QSize(1240, 780));
}

TEST(ChordPadsWindowSize, ASmallScreenShowsEveryPart)
{
    const shell::Translator translator;
    ChordPadsWindow window(ChordPadsHost{}, translator);
    window.resize(chordPadsWindowSize({1000, 700}));
    window.show();
    settle();
    for (const char* key : {"pad15", "padText", "padSaveSet", "padClose", "padKeysHint"}) {
        auto* widget = shown<QWidget>(window, key);
        ASSERT_NE(widget, nullptr) << key;
        const QRect inside(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        EXPECT_TRUE(window.rect().contains(inside)) << key;
    }
    EXPECT_TRUE(testing::saveScreenshot(window, "chord-pads", "screen-1000x700"));
    window.close();
    std::error_code ec;
    std::filesystem::remove(chordPadsFile(), ec);
}

} // namespace
} // namespace brovane::chord_pads::test
