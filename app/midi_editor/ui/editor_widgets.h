// The MIDI editor page's own chips and tool buttons, and the shared text converter under the name the page uses.
#pragma once

#include "app/shell/ui/widgets.h"

#include <QPushButton>
#include <QString>

namespace brovane::midi_editor {

using shell::qs;

QPushButton* chip(const QString& text, const QString& key, bool selected);
QPushButton* toolButton(const QString& text, const QString& key, bool highlighted);
// A tool button's text (its tip too) and highlight set again on the same widget.
void setToolButton(QPushButton& button, const QString& text, bool highlighted);

} // namespace brovane::midi_editor
