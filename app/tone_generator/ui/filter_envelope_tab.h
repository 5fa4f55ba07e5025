#pragma once
// The sound designer's "Filtri dhe zarfi" tab: the filter with its slope, its rows and, when it has one, its own
// envelope beside the amplitude envelope that oscillators without one of their own follow. The tab keeps nothing:
// it shows the edited tone and follows every change of it.
#include "app/tone_generator/tone_generator_state.h"

#include <QWidget>

namespace brovane::tone_generator {

QWidget* filterEnvelopeTab(ToneGeneratorState& state, QWidget* parent);

} // namespace brovane::tone_generator
