#pragma once
// What the mixer's channel strips do with a part: the insert kinds and the velocity curves as the strip lists
// them, the strip presets (built-in tiles and the user's own), the equaliser and insert edits, and the rules of
// the playback section's ranges. Every edit changes the part in place and reaches the running synth at once; the
// strips hold nothing of their own and are drawn again from the part after each change. UI thread.
#include "app/synth_model/voice_glide_presets.h"
#include "app/synth_window/mixer_actions.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::synth_panels {

// An insert kind of the strip's drop-down: the stored kind, its display name and the caption of its second row
// (both source texts; "Haas" and an empty caption are shown as they are).
struct InsertKindName {
    std::string_view kind;
    std::string_view name;
    std::string_view speedCaption;
};
// The 25 kinds in drop-down order, "none" first.
const std::vector<InsertKindName>& insertKindNames();
// The second row's caption of a kind; empty for "none" and for a kind not in the list.
std::string_view insertSpeedCaption(std::string_view kind);
// "mixInsert", "mixAmount" and "mixSpeed" end with this and the part: nothing for slot 1, else the slot number.
std::string insertKeySuffix(int slot);
// The vowel a "vowel" insert's amount stands at: A, E, I, O or U.
char vowelLetter(double amount);

struct VelocityCurveName {
    std::string_view curve;
    std::string_view caption;
};
// "soft", "normal", "hard", "fixed", in menu order.
const std::vector<VelocityCurveName>& velocityCurveNames();

// Below 90 the percent, from 90 on "Bend".
std::string formatGlideDepth(int depth);
// The second portamento's one-line summary is the voice settings' own.
using synth_model::portamento2Summary;

// The second portamento's velocity pair: raising the low end drags a lower high end along unless the high end is
// off (0); lowering the high end drags the low end down with it.
void setPortamento2Low(synth_engine::VoiceGlideSettings& settings, int value);
void setPortamento2High(synth_engine::VoiceGlideSettings& settings, int value);
// The velocity window and the key zone never cross: each end stops at the other.
void setVelocityLow(synth_model::SynthPart& part, int value);
void setVelocityHigh(synth_model::SynthPart& part, int value);
void setZoneLow(synth_model::SynthPart& part, int note);
void setZoneHigh(synth_model::SynthPart& part, int note);

// One change of a part's strip in one state change, then the strip into the synth.
void applyStripChange(synth_window::MixerActions& mixer, int part,
                      const std::function<void(synth_engine::MixerStrip&)>& change);
// One change of the part's own fields (MixerActions::updatePart).
void changePart(synth_window::MixerActions& mixer, int part,
                const std::function<void(synth_model::SynthPart&)>& change);
// A copy of the part's voice and glide settings, changed and handed to the window (all notes off when mono
// changed).
void changePartVoiceGlide(synth_window::MixerActions& mixer, int part,
                          const std::function<void(synth_engine::VoiceGlideSettings&)>& change);

// A built-in preset replaces the whole strip but its mute and solo; an unknown name does nothing.
void applyFactoryStripPreset(synth_window::MixerActions& mixer, int part, std::string_view name);
// The user's presets ("fxPresets"), in the order they were saved.
std::vector<std::string> userStripPresetNames(const shell::AppSettings& settings);
// A user preset likewise (its third insert included); a name no longer stored, or a stored map that does not
// read as a strip, changes nothing.
void applyUserStripPreset(synth_window::MixerActions& mixer, int part, const std::string& name);
// Removes it at once and writes the settings; a failed write shows on the status line (false).
bool deleteUserStripPreset(synth_window::MixerActions& mixer, const std::string& name);
// The kind of insert slot 0..2 through InsertEffect::setKind: amount and speed stay, the old kind's state goes.
void setInsertKind(synth_window::MixerActions& mixer, int part, int slot, const std::string& kind);

// The Upper presets ("trackPresets") the strip's menu lists, in stored order.
std::vector<std::string> upperPresetNames(const shell::AppSettings& settings);
// The part's own bend settings, copied from the app-wide ones, or none again so that those apply.
void setOwnBend(synth_window::MixerActions& mixer, int part, bool own);

} // namespace brovane::synth_panels
