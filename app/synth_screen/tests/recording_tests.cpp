// The synth window's record button: no take without the synth, the sustain held into a new take, the take time
// redrawn while recording, and what Stop reports.
#include "app/synth_screen/tests/synth_screen_fixture.h"

namespace brovane::synth_screen {
namespace {

using namespace fixture;

TEST_F(SynthScreenTest, RecordingNeedsTheSynthAndReportsItsTake)
{
    auto& s = make();
    s.recording().toggleRecording();
    EXPECT_FALSE(s.window().play().recorder().isRecording());
    EXPECT_EQ(s.statusLine(), "Ndize VexSynth që të regjistrosh.");

    on();
    s.recording().toggleRecording();
    s.recording().toggleRecording();
    EXPECT_EQ(s.statusLine(), "Regjistrimi është bosh.");

    s.keyboard().setSustain(true);
    sent.clear();
    s.recording().toggleRecording();
    EXPECT_TRUE(s.window().play().recorder().isRecording());
    EXPECT_EQ(s.statusLine(), "Po regjistrohet: luaj dhe shtyp sërish Stop.");
    EXPECT_TRUE(sent.empty()); // the held sustain is recorded, not sent again
    std::vector<synth_model::SynthRecorder::Event> expected;
    for (const int channel : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13})
        expected.push_back({0, {0xB0 | channel, 64, 127}});
    EXPECT_EQ(s.window().play().recorder().events(), expected);

    int before = s.window().revision();
    fx.uiThread.advance(std::chrono::milliseconds(250));
    EXPECT_EQ(s.window().revision(), before + 1); // the take time moves on
    fx.uiThread.advance(std::chrono::milliseconds(12090));
    s.window().emitMidi({0x90, 60, 100});
    s.recording().toggleRecording();
    EXPECT_FALSE(s.window().play().recorder().isRecording());
    EXPECT_EQ(s.window().play().recorder().recordingLength(), 12340000);
    EXPECT_EQ(s.statusLine(), "U regjistruan 12.3 sekonda. Ruaje si WAV ose si MIDI për organon.");
    before = s.window().revision();
    fx.uiThread.advance(std::chrono::seconds(1));
    EXPECT_EQ(s.window().revision(), before); // stopped: no more redraws
}

} // namespace
} // namespace brovane::synth_screen
