// The road to the Chord Pads window: the home screen, the Style Editor with a set, the MIDI editor it embeds on a
// melodic track, and the MIDI output and keyboard the window plays and listens on.
#pragma once

#include "app/chord_pads/ui/chord_pads_window.h"
#include "app/devices/midi_outputs.h"
#include "app/devices/tests/recording_midi_system.h"
#include "app/midi_editor/midi_editor_state.h"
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
inline QString statusLine(QWidget& root)
{
    auto* label = shown<QLabel>(root, "padMessage");
    return label ? label->text() : QString();
}

inline void click(QWidget& root, const QString& key, Qt::MouseButton button = Qt::LeftButton)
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
    // The Style Editor from the home screen, a set opened, the MIDI editor on a melodic track.
    MidiEditorState* openMelodicTrack()
    {
        click(home, "page:styleEditor");
        QWidget* page = home.pageWidget("styleEditor");
        if (!page || ::testing::Test::HasFatalFailure())
            return nullptr;
        fx.fileDialogs.answerNext(style_editor::test::writeStyleSet(fx.folder.path()).string());
        click(*page, "seOpenSet");
        if (!editor())
            return nullptr;
        MidiEditorState* state = &editor()->view().state();
        if (!state->transport().canOpenChordPads()) {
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
        return state->transport().canOpenChordPads() ? state : nullptr;
    }
    std::size_t seen = 0;
};

} // namespace brovane::chord_pads::test
