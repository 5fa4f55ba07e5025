#pragma once
// The oscillator tab of the sound designer: the count line with its groups, the overview strip, the three cards
// of the shown group, and the four dedicated oscillators with their help and card. The tab is rebuilt from the
// state on every change; every edit goes through ToneGeneratorState::update, so the preview follows.
#include "app/midi_editor/ui/screen_painters.h"
#include "app/tone_generator/oscillator_editor.h"
#include "app/tone_generator/tone_generator_state.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace brovane::tone_generator {

// The small wave picture of an oscillator card.
using WavePreviewPainter = midi_editor::WaveThumbnailPainter;

// What the widgets keep across rebuilds: which cards have their dynamics section open (by key prefix), and the
// dialogs the cards ask through. It lives as long as the sound designer; a sampler answering later finds it gone.
struct OscillatorTabView {
    std::set<std::string> openDynamics;
    ToneGeneratorDialogs* dialogs = nullptr;
    std::shared_ptr<const bool> alive = std::make_shared<const bool>(true);
};

QWidget* oscillatorsTab(ToneGeneratorState& state, OscillatorTabView& view, QWidget* parent);

// One card; the title defaults to "OSC {n}" and the key prefix to "toneOsc" + n.
QWidget* oscillatorEditor(ToneGeneratorState& state, OscillatorTabView& view, int number, const OscillatorSlot& slot,
                          QWidget* parent, std::optional<std::string> title = std::nullopt,
                          std::optional<std::string> keyPrefix = std::nullopt);

} // namespace brovane::tone_generator
