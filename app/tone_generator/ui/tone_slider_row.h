#pragma once
// One parameter row of the sound designer and of the screens that borrow it: the label, a continuous slider that
// carries the row's key, and the value text keyed by the key followed by "Value". The slider shows the value kept
// inside its range; the text shows the value as it is, so a stored value outside the range reads true with the
// thumb at the end. A logarithmic row moves on natural logarithms.
#include "app/shell/page_context.h"

#include <QWidget>

#include <functional>
#include <string>

namespace brovane::tone_generator {

struct ToneSliderRowOptions {
    bool logarithmic = false;
    int labelWidth = 92;
    // Report only when the thumb is let go (or moved by keys), for a screen that rebuilds itself on every report;
    // the value text follows the drag all the same.
    bool reportOnRelease = false;
};

// The slider's steps: fine enough to read as continuous.
inline constexpr int toneSliderSteps = 10000;

// The label goes through the context's translation; valueText gives the value's text.
QWidget* toneSliderRow(const shell::PageContext& context, QWidget* parent, const std::string& key,
                       const std::string& label, std::function<void(double)> onChanged,
                       std::function<std::string(double)> valueText, double value, double min, double max,
                       ToneSliderRowOptions options = {});

} // namespace brovane::tone_generator
