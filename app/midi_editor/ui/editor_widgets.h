// The MIDI editor page's small widgets: the text converter, its chips and its tool buttons.
#pragma once

#include <QPushButton>
#include <QString>

#include <string>

namespace brovane::midi_editor {

QString qs(const std::string& text);
QPushButton* chip(const QString& text, const QString& key, bool selected);
QPushButton* toolButton(const QString& text, const QString& key, bool highlighted);

} // namespace brovane::midi_editor
