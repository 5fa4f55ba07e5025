#pragma once
// The synth mixer's channel strips: one card per part in use with its name and sound, the Upper preset menu and
// save, the level bar, mute and solo, volume and pan, the playback section, the strip presets, the equaliser, three
// inserts and the sends. A strip keeps nothing of its own: it is built from the part on every rebuild of the mixer,
// and every change goes to the part, the running synth and the MIDI output at once, then asks for the rebuild.
#include "app/synth_panels/ui/synth_mixer_dialog.h"

class QWidget;

namespace brovane::synth_panels {

// The playback settings of a part under "LUAJTJA": voice mode, hold, harmony, scale, the two portamentos, the
// velocity window and curve, the key zone and the part's own bend.
QWidget* mixerPlaybackSection(SynthMixerDialog& dialog, int part, QWidget* parent);
// Insert slot 1..3 of a part: its kind and, for any kind but "none", the amount and the second row.
QWidget* mixerInsertSlot(SynthMixerDialog& dialog, int part, int slot, QWidget* parent);

} // namespace brovane::synth_panels
