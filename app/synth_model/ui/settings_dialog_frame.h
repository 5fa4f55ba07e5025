#pragma once
// The frame the synth's settings dialogs share: a scrolling column that is rebuilt after every change, a reset
// action on the left and "Mbyll" on the right, headers and labelled rows.
#include <QString>

#include <functional>

class QDialog;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace brovane::synth_model {

// Lays the scroll area and the actions out in the dialog; "Mbyll" accepts it.
QScrollArea* buildSettingsDialogFrame(QDialog& dialog, const QString& resetText, const char* resetKey,
                                      const QString& closeText, const char* closeKey, std::function<void()> reset);
// Puts freshly built content in place of the old at the same scroll position. The old content may hold the control
// whose signal caused the rebuild, so it is deleted once control is back in the event loop.
void replaceSettingsContent(QScrollArea& scroll, QWidget* content, int scrolledTo);
QLabel* addSettingsHeader(QVBoxLayout& column, QWidget* content, const QString& text);
// A row with its label (at least, or exactly when `fixed`, `labelWidth` wide); the caller adds the controls.
QHBoxLayout* addSettingsRow(QVBoxLayout& column, QWidget* content, const QString& text, int labelWidth, bool fixed);

} // namespace brovane::synth_model
