// The "Mikser" tab of both views: one strip per track with its Sound, mute and solo, Expression and Volume faders
// heard live while they move, Pan and the dynamics buttons; the Pa4X tab adds the chord-variation controls.
#pragma once

#include "app/formats/kst_style.h"
#include "app/formats/set_style.h"
#include "app/style_editor/mixer_strips.h"
#include "app/style_editor/style_editor_types.h"

#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>

namespace brovane::style_editor {

class StyleEditorState;

// The commits of one strip; all absent on read-only sources.
struct StripActions {
    std::function<void(int)> expression;
    std::function<void(int)> volume;
    std::function<void(int)> pan;
    std::function<void(int)> velocity;    // delta
    std::function<void(double)> dynamics; // factor
};

// The "M" or "S" toggle of a track, as the strips and the PARTS rows show it.
QPushButton* trackMarkButton(const QString& key, bool solo, bool on, QWidget* parent);
QWidget* buildStripFader(const QString& key, const QString& label, std::optional<int> value,
                         std::function<void(int)> commit, std::function<void(int)> live, QWidget* parent);
QWidget* trackSoundBadge(StyleEditorState& state, const std::optional<formats::SoundAddress>& sound, QWidget* parent);
QWidget* buildTrackStrip(StyleEditorState& state, const StripInputs& inputs, const StripActions& actions,
                         QWidget* parent);
QWidget* buildMixerTab(StyleEditorState& state, const formats::SetStyle& style, QWidget* parent);
QWidget* buildKstMixerTab(StyleEditorState& state, const formats::KstElement& element, QWidget* parent);

} // namespace brovane::style_editor
