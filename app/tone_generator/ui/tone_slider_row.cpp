/*
 * Builds a slider row that works on whole steps inside and on real values outside. The scale turns
 * the value into a step for the thumb, and each move turns the step back into a value for the text
 * and the callback. The row keeps no value besides the slider's position.
 */
#include "app/tone_generator/ui/tone_slider_row.h"

#include "app/tone_generator/tone_formats.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>

#include <cmath>

namespace brovane::tone_generator {

QWidget* toneSliderRow(const shell::PageContext& context, QWidget* parent, const std::string& key,
                       const std::string& label, std::function<void(double)> onChanged,
                       std::function<std::string(double)> valueText, double value, double min, double max,
                       ToneSliderRowOptions options)
{
    const ToneSliderScale scale{min, max, options.logarithmic};
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(QString::fromStdString(context.translate(label)), row);
    caption->setFixedWidth(options.labelWidth);
    caption->setStyleSheet("font-size:12px;");
    auto* slider = new QSlider(Qt::Horizontal, row);
    slider->setObjectName(QString::fromStdString(key));
    slider->setRange(0, toneSliderSteps);
    // Set after the range, or the slider's default maximum of 99 would cut it, and before the
    // connections, so building a row reports nothing. On a linear 0 to 127 scale, 64 lands on step
    // 5039 and reads back as about 63.995, so callers that want integers must round.
    slider->setValue(static_cast<int>(std::lround(scale.positionOf(value) * toneSliderSteps)));
    auto* shown = new QLabel(QString::fromStdString(valueText(value)), row);
    shown->setObjectName(QString::fromStdString(key + "Value"));
    shown->setFixedWidth(62);
    shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    shown->setStyleSheet("font-size:12px;");
    const auto valueOf = [scale](int position) {
        return scale.valueAt(static_cast<double>(position) / toneSliderSteps);
    };
    QObject::connect(slider, &QSlider::valueChanged, slider,
                     [slider, shown, valueOf, onChanged, valueText, options](int position) {
                         const double v = valueOf(position);
                         shown->setText(QString::fromStdString(valueText(v)));
                         // Keys and clicks on the groove move the slider without holding the thumb
                         // down, so they report at once even with reportOnRelease.
                         if (!options.reportOnRelease || !slider->isSliderDown())
                             onChanged(v);
                     });
    // Letting go does not change the value, so valueChanged alone would leave a drag unreported.
    if (options.reportOnRelease)
        QObject::connect(slider, &QSlider::sliderReleased, slider,
                         [slider, valueOf, onChanged] { onChanged(valueOf(slider->value())); });
    line->addWidget(caption);
    line->addWidget(slider, 1);
    line->addWidget(shown);
    return row;
}

} // namespace brovane::tone_generator
