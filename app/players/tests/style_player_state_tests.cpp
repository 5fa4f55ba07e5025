// The Style Player's state on a hand clock with list ports and a scripted input: element labels, chord keys, the
// right hand moved to channel 16 with and without the chord split, the preview port and the playback's port never
// open together, failures of the output, and both recordings written, read back and logged.
#include "app/devices/midi_errors.h"
#include "app/players/style_player_state.h"
#include "app/players/tests/player_test_support.h"
#include "app/shell/translator.h"

#include "testing/list_midi_port.h"
#include "testing/manual_ui_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>

namespace brovane::players {
namespace {

using devices::MidiMessage;
using namespace std::chrono_literals;

class SaveAnswers final : public shell::FileDialogs {
  public:
    std::optional<std::string> pickFolder(const std::string&) override { return std::nullopt; }
    std::optional<std::string> pickFile(const std::string&) override { return std::nullopt; }
    std::optional<std::string> pickFiles(const std::string&) override { return std::nullopt; }
    std::optional<std::string> saveFile(const std::string& title, const std::string& suggestedName) override
    {
        asked.emplace_back(title, suggestedName);
        if (answers.empty())
            return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<std::optional<std::string>> answers;
    std::vector<std::pair<std::string, std::string>> asked;
};

// The failure a device reports when it is gone.
class FailingPort final : public devices::MidiOutPort {
  public:
    explicit FailingPort(bool& closed) : m_closed(closed) {}
    void send(const MidiMessage&) override
    {
        throw devices::MidiStateError("{f} dështoi ({n})", {{"f", "midiOutShortMsg"}, {"n", "7"}});
    }
    void close() override
    {
        m_closed = true;
        markClosed();
    }

  private:
    bool& m_closed;
};

struct Player {
    testing::ManualUiThread ui;
    shell::Translator translate;
    SaveAnswers dialogs;
    std::vector<std::string> outputs{"Pa4X MIDI OUT", "Microsoft GS Wavetable Synth"};
    std::vector<std::string> inputs{"Pa4X MIDI IN"};
    std::vector<MidiMessage> sent;
    std::vector<std::size_t> opened; // output index of every port opened
    std::vector<bool> held;          // one per port opened: still open
    bool failSends = false;
    bool failedClosed = false;
    std::function<void(const MidiMessage&)> input;
    int inputsClosed = 0;
    std::map<std::string, std::string> files;
    std::vector<std::string> logLines;
    std::optional<std::string> savedOut;
    std::optional<std::string> savedIn;
    std::unique_ptr<StylePlayerScreenState> state;

    explicit Player(std::string title = "Pop Ballad 2",
                    std::shared_ptr<const formats::SetStyle> style = test::kickStyle(),
                    const std::string& language = "sq")
        : translate(language)
    {
        StylePlayerDevices d;
        d.listOutputs = [this] { return outputs; };
        d.openOutput = [this](std::size_t index) -> std::unique_ptr<devices::MidiOutPort> {
            opened.push_back(index);
            if (failSends)
                return std::make_unique<FailingPort>(failedClosed);
            return std::make_unique<testing::LeaseListMidiPort>(sent, held);
        };
        d.listInputs = [this] { return inputs; };
        d.listen = [this](int, devices::MidiListener listener) {
            input = std::move(listener);
            return std::function<void()>([this] {
                ++inputsClosed;
                input = nullptr;
            });
        };
        d.inputDelayMs = [] { return 3LL; };
        d.savedOutput = [this] { return savedOut; };
        d.savedInput = [this] { return savedIn; };
        d.settingsLoaded = true;
        d.writeFile = [this](const std::filesystem::path& path, std::string_view bytes) {
            if (path.string().find("readonly") != std::string::npos)
                throw std::runtime_error("S'u shkrua: " + path.string());
            files[path.string()] = std::string(bytes);
        };
        d.readFile = [this](const std::filesystem::path& path) { return files.at(path.string()); };
        state = std::make_unique<StylePlayerScreenState>(
            ui, translate,
            StylePlayerScreen{std::move(title),
                              std::move(style),
                              &dialogs,
                              [this](const std::string& line) { logLines.push_back(line); },
                              {}},
            std::move(d));
    }
    bool anyHeld() const { return std::find(held.begin(), held.end(), true) != held.end(); }
    formats::MidiFile savedFile(const std::string& path) const
    {
        const std::string& bytes = files.at(path);
        return formats::readMidiFile(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
};

formats::StyleElement element(int index, int num, int den, std::vector<std::int64_t> lengths)
{
    formats::StyleElement e;
    e.index = index;
    int log2 = 0;
    while ((1 << log2) < den)
        ++log2;
    e.meterByte = num * 8 + log2;
    for (std::int64_t length : lengths)
        e.chordVariations.push_back(formats::StyleChordVariation{1, length, {}, {}});
    return e;
}

TEST(StylePlayerState, ElementLabelsNamesGmSynthsAndRecordingNames)
{
    shell::Translator translate;
    EXPECT_EQ(stylePlayerElementLabel(element(6, 4, 4, {1536}), translate), "Fill1 (1 m · 4/4)");
    EXPECT_EQ(stylePlayerElementLabel(element(4, 3, 4, {2880, 1152}), translate), "Intro1 (2.5 m · 3/4)");
    EXPECT_EQ(stylePlayerElementLabel(element(13, 4, 4, {}), translate), "Fill3 (bosh · 4/4)");
    EXPECT_EQ(stylePlayerElementLabel(element(1, 4, 4, {5000}), translate), "Var2 (4/4)");
    EXPECT_EQ(stylePlayerElementLabel(element(1, 6, 8, {}), translate), "Var2 (6/8)");
    shell::Translator english("en");
    EXPECT_EQ(stylePlayerElementLabel(element(13, 4, 4, {}), english), "Fill3 (empty · 4/4)");

    for (const auto& [name, gm] : std::vector<std::pair<std::string, bool>>{{"Microsoft GS Wavetable Synth", true},
                                                                            {"FLUID Synth (1234)", true},
                                                                            {"TiMidity port 0", true},
                                                                            {"Brovane Synth", false},
                                                                            {"Pa4X MIDI OUT", false}})
        EXPECT_EQ(isGmSoftSynthOutput(name), gm) << name;

    EXPECT_EQ(suggestedRecordingName("Pop Ballad 2"), "Pop Ballad 2_regjistrim.mid");
    EXPECT_EQ(suggestedRecordingName("Këngë/Rock"), "K_ng__Rock_regjistrim.mid");
}

TEST(StylePlayerState, ComputerKeysSetTheChordShiftBeforeCtrl)
{
    Player p;
    struct Case {
        char key;
        bool shift, ctrl;
        int root, type;
    };
    for (const Case& c : {Case{'D', true, false, 4, 7}, Case{'D', false, true, 4, 12}, Case{'D', true, true, 4, 7},
                          Case{'D', false, false, 4, 0}, Case{'J', true, false, 11, 7}}) {
        EXPECT_TRUE(p.state->onKey(c.key, c.shift, c.ctrl, false));
        EXPECT_EQ(std::pair(p.state->chordRoot(), p.state->chordType()), std::pair(c.root, c.type)) << c.key;
    }
    EXPECT_FALSE(p.state->onKey('K', false, false, false));
    EXPECT_EQ(p.state->chordRoot(), 11);
}

TEST(StylePlayerState, TheRightHandGoesToChannelSixteenAndTheSplitKeepsLowNotesForChords)
{
    Player p;
    p.state->selectInput(0);
    ASSERT_TRUE(p.input);
    ASSERT_TRUE(p.state->previewOpen());
    EXPECT_EQ(p.sent, (std::vector<MidiMessage>{{0xCF, 0}}));
    p.sent.clear();

    // With the split: E G B below C4 make E minor and are not heard; C4 is heard and makes no chord.
    for (int note : {52, 55, 59})
        p.input({0x90, static_cast<std::uint8_t>(note), 90});
    EXPECT_TRUE(p.sent.empty());
    EXPECT_EQ(std::pair(p.state->chordRoot(), p.state->chordType()), std::pair(4, 7));
    for (int note : {52, 55, 59})
        p.input({0x80, static_cast<std::uint8_t>(note), 0});
    p.input({0x90, 60, 90});
    p.input({0x90, 64, 90});
    p.input({0x90, 67, 90});
    EXPECT_EQ(p.sent, (std::vector<MidiMessage>{{0x9F, 60, 90}, {0x9F, 64, 90}, {0x9F, 67, 90}}));
    EXPECT_EQ(p.state->chordRoot(), 4);
    p.sent.clear();

    // Program changes and SysEx are dropped; a pitch bend on channel 3 goes out on 16.
    p.input({0xC2, 5});
    p.input({0xF0, 0x7E, 0x7F, 0xF7});
    p.input({0xE2, 0, 64});
    EXPECT_EQ(p.sent, (std::vector<MidiMessage>{{0xEF, 0, 64}}));
    p.sent.clear();

    // Without the split every note is heard and counts for chords.
    p.state->setChordsBelowC4(false);
    ASSERT_TRUE(p.input);
    p.input({0x90, 59, 90});
    p.input({0x90, 62, 90});
    p.input({0x90, 66, 90});
    EXPECT_EQ(p.sent, (std::vector<MidiMessage>{{0x9F, 59, 90}, {0x9F, 62, 90}, {0x9F, 66, 90}}));
    EXPECT_EQ(std::pair(p.state->chordRoot(), p.state->chordType()), std::pair(11, 7));
}

TEST(StylePlayerState, PreviewAndPlaybackPortsTakeTurnsOnTheChosenOutput)
{
    Player p;
    p.state->selectInput(0);
    ASSERT_EQ(p.opened, (std::vector<std::size_t>{0}));
    // Another output while idle: the preview stays where it is until the next Start.
    p.state->selectOutput(1);
    EXPECT_EQ(p.opened.size(), 1u);
    p.state->start();
    ASSERT_TRUE(p.state->hasPlayback());
    EXPECT_EQ(p.opened, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(p.held, (std::vector<bool>{false, true}));

    // While playing the right hand goes through the playback; the output cannot change.
    p.sent.clear();
    p.input({0x90, 72, 80});
    EXPECT_EQ(p.sent, (std::vector<MidiMessage>{{0x9F, 72, 80}}));
    p.state->selectOutput(0);
    EXPECT_EQ(p.state->outputIndex(), 1);

    p.state->stop();
    EXPECT_FALSE(p.state->hasPlayback());
    EXPECT_EQ(p.opened, (std::vector<std::size_t>{0, 1, 1}));
    EXPECT_EQ(p.held, (std::vector<bool>{false, false, true}));

    // Closing while playing sends the note-offs and lets every port and the input go.
    p.sent.clear();
    p.state->start();
    p.ui.advance(200ms); // inside the first kick
    const auto ons = std::count(p.sent.begin(), p.sent.end(), MidiMessage{0x99, 36, 100});
    ASSERT_GT(ons, 0);
    p.state->close();
    EXPECT_FALSE(p.anyHeld());
    EXPECT_EQ(p.inputsClosed, 1);
    const auto offs = std::count_if(p.sent.begin(), p.sent.end(), [](const MidiMessage& m) {
        return m.size() == 3 && m[1] == 36 && (m[0] == 0x89 || (m[0] == 0x99 && m[2] == 0));
    });
    EXPECT_EQ(offs, ons);
}

TEST(StylePlayerState, OutputsMissingOrFailingLeaveTheUserIdleWithTheReason)
{
    Player none;
    none.outputs.clear();
    none.state->selectInput(0);
    EXPECT_FALSE(none.state->previewOpen());
    none.state->start();
    EXPECT_FALSE(none.state->hasPlayback());
    EXPECT_EQ(none.state->errorText(), "Asnjë dalje MIDI në këtë kompjuter.");
    EXPECT_TRUE(none.opened.empty());

    // The first message fails: no playback, the port closed, the reason with what to do.
    Player failing;
    failing.failSends = true;
    failing.state->start();
    EXPECT_FALSE(failing.state->hasPlayback());
    EXPECT_TRUE(failing.failedClosed);
    EXPECT_EQ(failing.state->errorText(),
              "Dalja MIDI dështoi: midiOutShortMsg dështoi (7). Kontrollo lidhjen dhe shtyp Start përsëri.");
    // An English page reads the whole line in English, the device's failure inside it too.
    Player english("Pop Ballad 2", test::kickStyle(), "en");
    english.failSends = true;
    english.state->start();
    EXPECT_EQ(english.state->errorText(),
              "The MIDI output failed: midiOutShortMsg failed (7). Check the connection and press Start again.");

    // An input that does not open: its text, no input.
    Player other;
    StylePlayerDevices d;
    d.listOutputs = [] { return std::vector<std::string>{"X"}; };
    d.listInputs = [] { return std::vector<std::string>{"Y"}; };
    d.listen = [](int, devices::MidiListener) -> std::function<void()> {
        throw std::runtime_error("Hyrja MIDI nuk u hap (kodi 4)");
    };
    StylePlayerScreenState state(other.ui, other.translate, {"T", test::kickStyle(), nullptr, {}, {}}, std::move(d));
    state.selectInput(0);
    EXPECT_FALSE(state.inputIndex());
    EXPECT_EQ(state.errorText(), "Hyrja MIDI nuk u hap (kodi 4)");
}

TEST(StylePlayerState, SavedDevicesWinOverTheProgramsOwnOutputs)
{
    Player p;
    p.outputs = {"Pa4X MIDI OUT", "Brovane Synth", "Brovane VST"};
    p.state->applySavedDevices();
    EXPECT_EQ(p.state->outputIndex(), 2);

    Player saved;
    saved.outputs = {"Pa4X MIDI OUT", "Brovane Synth"};
    saved.savedOut = "Pa4X MIDI OUT";
    saved.savedIn = "Pa4X MIDI IN";
    saved.state->applySavedDevices();
    EXPECT_EQ(saved.state->outputIndex(), 0);
    EXPECT_FALSE(saved.state->inputIndex()); // the input follows a frame later
    saved.ui.advance(1ms);
    EXPECT_EQ(saved.state->inputIndex(), 0);

    // A program output registered after the list was read does not move the choice.
    Player late;
    late.outputs = {"Pa4X MIDI OUT"};
    (void)late.state->outputNames();
    late.outputs.push_back("Brovane VST");
    late.state->applySavedDevices();
    EXPECT_EQ(late.state->outputIndex(), 0);
}

TEST(StylePlayerState, KeyboardRecordingSavesTicksAtTheTempoWrittenAndReadBack)
{
    Player p;
    p.state->selectInput(0);

    // Only the opening program change: nothing to save, no dialog.
    p.state->toggleKeyboardRecording();
    p.state->toggleKeyboardRecording();
    EXPECT_TRUE(p.dialogs.asked.empty());

    p.state->setTempo(120);
    p.state->toggleKeyboardRecording();
    EXPECT_EQ(p.state->statusText(), "Regjistrimi nga tastiera filloi.");
    p.ui.advance(1000ms);
    p.input({0x90, 55, 90}); // kept for chords
    p.input({0x90, 67, 90});
    p.dialogs.answers.push_back("/tmp/take.mid");
    p.state->toggleKeyboardRecording();
    ASSERT_EQ(p.dialogs.asked.size(), 1u);
    EXPECT_EQ(p.dialogs.asked[0],
              (std::pair<std::string, std::string>{"Ruaj regjistrimin MIDI", "Pop Ballad 2_regjistrim.mid"}));
    const formats::MidiFile file = p.savedFile("/tmp/take.mid");
    EXPECT_EQ(file.format, 0);
    EXPECT_EQ(file.division, 480);
    ASSERT_EQ(file.tracks.size(), 1u);
    const auto& events = file.tracks[0].events;
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0], (formats::MidiEvent{0, 0xFF, {0x07, 0xA1, 0x20}, 0x51}));
    EXPECT_EQ(events[1], test::ev(0, 0xCF, {0}));
    EXPECT_EQ(events[2], test::ev(960, 0x9F, {67, 90}));
    EXPECT_EQ(p.logLines, (std::vector<std::string>{"Regjistrimi MIDI u ruajt dhe u rilexua: /tmp/take.mid"}));
    EXPECT_EQ(p.state->statusText(), p.logLines.back());

    // At 110 BPM the tempo bytes are 8, 82, 175; a file that cannot be written is an error and no log line.
    const auto at110 = keyboardRecordingFile({{0, {0xCF, 0}}, {10, {0x9F, 60, 1}}}, 110);
    ASSERT_TRUE(at110);
    EXPECT_EQ(at110->tracks[0].events[0].data, (std::vector<int>{8, 82, 175}));
    p.state->toggleKeyboardRecording();
    p.state->setUpperProgram(48);
    p.dialogs.answers.push_back("/readonly/take.mid");
    p.state->toggleKeyboardRecording();
    EXPECT_EQ(p.state->errorText(), "S'u shkrua: /readonly/take.mid");
    EXPECT_EQ(p.logLines.size(), 1u);
}

TEST(StylePlayerState, PlaybackRecordingStartsAtTickZeroWithTheTempoAtItsEnd)
{
    Player p;
    p.state->start();
    // Nothing sent since the recording began: no file, no dialog.
    p.state->togglePlaybackRecording();
    p.state->togglePlaybackRecording();
    EXPECT_TRUE(p.dialogs.asked.empty());

    p.ui.advance(500ms);
    p.state->togglePlaybackRecording();
    EXPECT_EQ(p.state->statusText(), "Regjistrimi filloi.");
    p.ui.advance(1000ms);
    p.state->setUpperProgram(24);
    p.state->setTempo(100);
    p.dialogs.answers.push_back("/tmp/style.mid");
    p.state->togglePlaybackRecording();
    const formats::MidiFile file = p.savedFile("/tmp/style.mid");
    EXPECT_EQ(file.division, 384);
    const auto& events = file.tracks.at(0).events;
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0], (formats::MidiEvent{0, 0xFF, {0x09, 0x27, 0xC0}, 0x51})); // 600,000 us: 100 BPM
    EXPECT_EQ(events[1].tick, 0);
    // The right-hand program chosen while recording is in it; the one sent at Start is not.
    const auto programs = [&](int program) {
        return std::count_if(events.begin(), events.end(), [program](const formats::MidiEvent& e) {
            return e.status == 0xCF && e.data == std::vector<int>{program};
        });
    };
    EXPECT_EQ(programs(24), 1);
    EXPECT_EQ(programs(0), 0);
    EXPECT_EQ(p.logLines.size(), 1u);
}

} // namespace
} // namespace brovane::players
