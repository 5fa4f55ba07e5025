#pragma once
// Small controls the synth window's panels share: translated texts, steppers, switch chips and sliders that commit
// without rebuilding the page under the pointer.
#include "app/shell/page_context.h"
#include "app/shell/ui/widgets.h"

#include <QPixmap>
#include <QString>

#include <functional>
#include <string>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QSlider;
class QWidget;

namespace brovane::synth_panels {

using shell::qs;
// A name as a button shows it: each "&" doubled, so that Qt draws it rather than underlining the next letter as a
// shortcut ("Bass & Drums").
QString buttonText(QString text);
using shell::boldLabel;
// "{label} [-] value [+]" keyed prefix + "Down", "Value", "Up".
QHBoxLayout* valueSpinner(QWidget* parent, const std::string& prefix, const QString& label, const QString& value,
                          std::function<void()> down, std::function<void()> up);
// A checkable chip keyed `key`.
QAbstractButton* switchChip(QWidget* parent, const std::string& key, const QString& label, bool on,
                            std::function<void(bool)> changed);
// A slider min..max keyed `key`; `moved` hears every value (also while dragged), `dragging` the press and release.
QSlider* valueSlider(QWidget* parent, const std::string& key, int min, int max, int value,
                     std::function<void(int)> moved, std::function<void(bool)> dragging = {});
// A padlock, shut (amber) or open (grey), drawn for the lock switches.
QPixmap lockIcon(bool closed);

} // namespace brovane::synth_panels
