// The mixer's channel strips: one card per part in use, with the part's name and the level of its channel.
#include "app/synth_panels/ui/synth_mixer_dialog.h"
#include "app/synth_panels/ui/synth_widgets.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace brovane::synth_panels {

QWidget* buildMixerStrip(SynthMixerDialog& dialog, int part, QWidget* parent)
{
    auto* strip = new QFrame(parent);
    strip->setObjectName(qs("mixStrip" + std::to_string(part)));
    strip->setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(strip);
    column->setContentsMargins(8, 8, 8, 8);
    column->addWidget(boldLabel(qs(synth_screen::partLabel(part)), strip));
    column->addWidget(dialog.levelMeter(strip, [&dialog, part] { return dialog.state().partLevel(part); }));
    column->addStretch(1);
    return strip;
}

} // namespace brovane::synth_panels
