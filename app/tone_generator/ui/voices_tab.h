#pragma once
// The sound designer's "Zërat dhe Glide" tab: the voice and glide settings on the left (their editor goes into the
// container keyed "toneVoiceGlideSlot"), the unison voices with their detune and stereo spread and the breath
// noise on the right. The tab keeps nothing: it shows the edited tone and follows every change of it.
#include "app/tone_generator/tone_generator_state.h"

#include <QWidget>

namespace brovane::tone_generator {

QWidget* voicesTab(ToneGeneratorState& state, QWidget* parent);

} // namespace brovane::tone_generator
