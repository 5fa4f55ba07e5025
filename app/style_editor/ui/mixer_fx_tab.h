// The Pa4X view's "Mixer/FX" tab: the sound parameters of the style's tracks or of one STS, its effect processors and
// the Drum Edit values of DRUM and PERC, every cell an edit through the page's Pa4X road.
#pragma once

#include "app/formats/korf_types.h"
#include "app/formats/set_style.h"
#include "app/shell/ui/widgets.h"
#include "app/style_editor/style_editor_types.h"

#include <QLabel>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brovane::style_editor {

class StyleEditorState;

// One byte value: a number box that hands on a new whole number, "—" when the value is missing; without a callback
// (read-only sides) the box is disabled.
QWidget* valueCell(const QString& key, std::optional<int> value, std::function<void(int)> onChanged, QWidget* parent);

// A drop-down over choices with the current value first, then the others in their order; a number shows as its
// decimal text. Disabled without a callback.
using Choice = std::variant<int, std::string>;
QWidget* choiceDropdown(const std::vector<Choice>& choices, const Choice& current, const QString& key,
                        std::function<void(const Choice&)> onChanged, QWidget* parent);

// A label in the bold face of the tabs' headings.
using shell::boldLabel;
// A frameless scroll area of that object name whose content follows its width.
QScrollArea* tabScrollArea(const QString& key, QWidget* parent);

QWidget* buildMixerFxTab(StyleEditorState& state, const formats::KorfItem& style, const formats::SetStyle* decoded,
                         QWidget* parent);

} // namespace brovane::style_editor
