#pragma once
// The metronome's click through the sound card: one output for the whole program, opened at the first click with
// the audio settings of the moment and closed 20 s after the last one. Its two sounds (the accent and the normal
// beat) are rendered once per opening, never per click, and every rendering of a sound is the same samples, so a
// click sounds alike from one opening to the next. The players fall back to a MIDI click when this says no. UI
// thread only: the output's own refill runs there too.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brovane::players {

using ClickSound = std::vector<double>;

struct ClickSounds {
    ClickSound accent;
    ClickSound normal;
};

// The three sounds, unnormalised, of round(lengthMs x rate / 1000) samples.
ClickSound renderWoodClick(int rate, double frequency, double lengthMs);
ClickSound renderMetronomeClick(int rate, double frequency, double lengthMs);
ClickSound renderBeep(int rate, double frequency, double lengthMs);
// Scales the samples to a peak of 0.9; silence stays silence.
void normalizeClick(ClickSound& sound);
// The accent and normal sounds of `sound` (0 wood, 1 metronome, anything else the beep), normalised.
ClickSounds renderClickSounds(int rate, int sound);

// 0..1, from the setting "metronomeVolume" at first use.
double metronomeVolume();
void setMetronomeVolume(double volume);
// 0..2, from the setting "metronomeSound" at first use; a new sound is rendered again when the output is open.
int metronomeSound();
void setMetronomeSound(int sound);

// Off under test mode unless BROVANE_CLICK_AUDIO is set, so tests hear clicks only when they ask for them.
bool clickAudioEnabled();
// One click through the sound card; false when the audio click is off or its output does not open.
bool playAudioClick(bool accent);
// Opens the click output with the settings' device, rate, depth and buffer; throws what the device says.
void ensureClickOutput();
// Forgets the clicks under way and closes the output; the sounds stay rendered.
void closeClickOutput();
bool clickOutputOpen();
// The output's render callback: interleaved 16-bit stereo, every click under way mixed in, the same on both sides.
void mixClicks(std::int16_t* samples, std::size_t count);

} // namespace brovane::players
