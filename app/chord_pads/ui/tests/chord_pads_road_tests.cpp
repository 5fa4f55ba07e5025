// The Chord Pads window reached from the home screen through the MIDI editor the Style Editor embeds: a typed
// chord heard on the MIDI output, chips, a progression, a saved set, pad keys from the MIDI keyboard, and the
// session back on reopening.
#include "app/chord_pads/ui/chord_pads_window.h"
#include "app/devices/midi_outputs.h"
#include "app/devices/tests/recording_midi_system.h"
#include "app/midi_editor/ui/midi_editor_view.h"
#include "app/shell/ui/home_screen.h"
#include "app/style_editor/tests/style_editor_fixture.h"
#include "app/style_editor/ui/style_editor_page.h"
#include "app/style_editor/ui/tests/screen_steps.h"

#include "testing/qt/screenshots.h"
#include "testing/screens/page_context_fixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace brovane::chord_pads::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using midi_editor::EmbeddedMidiEditor;
using midi_editor::MidiEditorState;
using style_editor::test::settle;

template <class W> W* shown(QWidget& root, const QString& key)
{
    settle();
    for (W* widget : root.findChildren<W*>(key))
        if (widget->isVisible())
            return widget;
    return nullptr;
}

// The window's status line; empty when none is shown.
QString statusLine(QWidget& root)
{
    auto* label = shown<QLabel>(root, "padMessage");
    return label ? label->text() : QString();
}

void click(QWidget& root, const QString& key, Qt::MouseButton button = Qt::LeftButton)
{
    auto* widget = shown<QWidget>(root, key);
    ASSERT_NE(widget, nullptr) << key.toStdString();
    QTest::mouseClick(widget, button, {}, QPoint(widget->width() / 2, widget->height() / 2));
    settle();
}

struct ChordPadsRoad : ::testing::Test {
    testing::PageContextFixture fx;
    devices::test::RecordingMidiSystem system;
    std::unique_ptr<devices::MidiOutputs> outputs;
    devices::MidiListener keyboard;
    std::shared_ptr<merge::MergeWorkspace> workspace =
        std::make_shared<merge::MergeWorkspace>(fx.folder / "sesioni.json", false);
    shell::HomeScreen home{fx.context};

    void SetUp() override
    {
        std::error_code ec;
        fs::remove(chordPadsFile(), ec);
        system.outputs = {{"Port A"}};
        outputs = std::make_unique<devices::MidiOutputs>(
            devices::MidiOutputs::Options{&system, &fx.uiThread, [] { return std::optional<std::string>(); }});
        midi_editor::setEditorMidiDevices([this](midi_editor::MidiEditorServices& services) {
            services.midiOutputs = outputs.get();
            services.midiInputNames = [] { return std::vector<std::string>{"Keys In"}; };
            services.listenMidiInput = [this](int, devices::MidiListener listener) {
                keyboard = std::move(listener);
                return devices::MidiInputSubscription{};
            };
        });
        home.resize(1400, 860);
        home.show();
        style_editor::registerStyleEditorPage(home, workspace);
    }
    void TearDown() override
    {
        midi_editor::setEditorMidiDevices(nullptr);
        std::error_code ec;
        fs::remove(chordPadsFile(), ec);
    }

    EmbeddedMidiEditor* editor()
    {
        settle();
        QWidget* page = home.pageWidget("styleEditor");
        return page ? shown<EmbeddedMidiEditor>(*page, "midiEditorEmbedded") : nullptr;
    }
    // The home screen to the style editor's MIDI editor on a track that offers the chord pads.
    MidiEditorState* openMelodicTrack()
    {
        click(home, "page:styleEditor");
        QWidget* page = home.pageWidget("styleEditor");
        if (!page)
            return nullptr;
        fx.fileDialogs.answerNext(style_editor::test::writeStyleSet(fx.folder.path()).string());
        click(*page, "seOpenSet");
        if (!editor())
            return nullptr;
        MidiEditorState* state = &editor()->view().state();
        if (!state->canOpenChordPads()) {
            // A drum track offers no chord pads: the next track is melodic.
            EXPECT_EQ(shown<QWidget>(*editor(), "rollChordPadsBtn"), nullptr);
            auto* part = shown<QWidget>(*page, "sePart2");
            if (!part)
                return nullptr;
            QTest::mouseClick(part, Qt::LeftButton, {}, QPoint(8, 8));
            fx.uiThread.runPending();
            settle();
            state = &editor()->view().state();
        }
        return state->canOpenChordPads() ? state : nullptr;
    }
    ChordPadsWindow* window()
    {
        settle();
        return editor() ? shown<ChordPadsWindow>(*editor(), "chordPadsDialog") : nullptr;
    }
    // The note-ons of the output since the last look.
    std::vector<int> heardNotes()
    {
        fx.uiThread.advance(3000ms);
        settle();
        std::vector<int> notes;
        for (; seen < system.calls.size(); ++seen) {
            const std::string& call = system.calls[seen];
            // "short vvnnss": velocity, note and status.
            if (call.size() == 14 && call.starts_with("short ") && call[12] == '9' && call.substr(8, 2) != "00")
                notes.push_back(std::stoi(call.substr(10, 2), nullptr, 16));
        }
        return notes;
    }
    std::size_t seen = 0;
};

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
    EXPECT_FALSE(state->padKeyHandler);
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
    const std::int64_t bar = state->barTicks();
    ASSERT_GE(state->clip->length, bar);
    state->selectAll();
    state->deleteSelected();
    std::vector<formats::ClipNote> tune;
    for (int k = 0; k < 4; ++k)
        tune.push_back({k * bar / 4, bar / 4, std::array{60, 64, 67, 72}[static_cast<std::size_t>(k)], 100});
    ASSERT_EQ(state->insertNotes(tune, 0, bar, PadOverlap::cutPrevious, PadFilter::off).size(), 4u);
    state->selectAll();
    state->cursorTick = bar / 2;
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
    EXPECT_EQ(state->cursorTick, 0);
    message = shown<QLabel>(*pads, "padMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->text().startsWith(QString::fromUtf8("Melodia u harmonizua në C maxhor: C.")))
        << message->text().toStdString();
    auto* chip = shown<QAbstractButton>(*pads, "padChip0");
    ASSERT_NE(chip, nullptr);
    EXPECT_TRUE(chip->text().startsWith("C "));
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
