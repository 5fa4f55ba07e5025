#include "app/sampler/ui/sampler_views.h"

#include "app/midi_editor/ui/screen_painters.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brovane::sampler {

namespace {

bool isBlackKey(int note)
{
    const int pc = note % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

constexpr int firstPreviewKey = 36;
constexpr int lastPreviewKey = 84;

constexpr int sliderSteps = 1000;

int sliderPosition(const SliderSpec& s, double value)
{
    value = std::clamp(value, s.min, s.max);
    const double t =
        s.logarithmic ? std::log(value / s.min) / std::log(s.max / s.min) : (value - s.min) / (s.max - s.min);
    return static_cast<int>(std::lround(t * sliderSteps));
}

double sliderValue(const SliderSpec& s, int position)
{
    const double t = static_cast<double>(position) / sliderSteps;
    return s.logarithmic ? s.min * std::pow(s.max / s.min, t) : s.min + t * (s.max - s.min);
}

} // namespace

SamplerKeyMapView::SamplerKeyMapView(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(46);
    setMinimumWidth(256);
}

void SamplerKeyMapView::setZones(std::vector<SamplerZone> zones, std::optional<std::size_t> selected)
{
    zones_ = std::move(zones);
    selected_ = selected;
    update();
}

void SamplerKeyMapView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(24, 28, 36));
    midi_editor::ZoneMapPainter map;
    map.selected = selected_;
    for (const SamplerZone& z : zones_)
        map.zones.push_back({std::min(z.lowKey, z.highKey), std::max(z.lowKey, z.highKey), z.rootKey,
                             std::min(z.lowVelocity, z.highVelocity), std::max(z.lowVelocity, z.highVelocity)});
    map.paint(p, QSizeF(size()));
}

SamplerWaveView::SamplerWaveView(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(90);
}

void SamplerWaveView::setZone(const SamplerZone& zone)
{
    zone_ = zone;
    update();
}

void SamplerWaveView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(24, 28, 36));
    midi_editor::SampleWavePainter{zone_.frames(), zone_.loop, zone_.loopStart, zone_.loopEnd}.paint(p, QSizeF(size()));
}

SamplerPreviewKeys::SamplerPreviewKeys(std::function<void(int, int, bool)> play, QWidget* parent)
    : QWidget(parent), play_(std::move(play))
{
    setFixedHeight(56);
    setMinimumWidth(400);
}

std::optional<int> SamplerPreviewKeys::noteAt(QPointF point) const
{
    const double keyWidth = width() / static_cast<double>(lastPreviewKey - firstPreviewKey + 1);
    const int note = firstPreviewKey + static_cast<int>(point.x() / keyWidth);
    if (note < firstPreviewKey || note > lastPreviewKey) {
        return std::nullopt;
    }
    return note;
}

void SamplerPreviewKeys::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const double keyWidth = width() / static_cast<double>(lastPreviewKey - firstPreviewKey + 1);
    for (int n = firstPreviewKey; n <= lastPreviewKey; ++n) {
        const QRectF key((n - firstPreviewKey) * keyWidth, 0, keyWidth, height() - 1);
        const bool black = isBlackKey(n);
        QColor colour = black ? QColor(40, 40, 40) : QColor(252, 252, 252);
        if (held_ == n) {
            colour = QColor(255, 190, 90);
        }
        p.fillRect(key, colour);
        p.setPen(QColor(160, 160, 160));
        p.drawRect(key);
    }
}

void SamplerPreviewKeys::mousePressEvent(QMouseEvent* event)
{
    held_ = noteAt(event->position());
    if (held_ && play_) {
        play_(*held_, 100, true);
    }
    update();
}

void SamplerPreviewKeys::mouseReleaseEvent(QMouseEvent*)
{
    if (held_ && play_) {
        play_(*held_, 0, false);
    }
    held_.reset();
    update();
}

void toneSliderRow(QVBoxLayout* column, QWidget* parent, const shell::PageContext& context, const SliderSpec& spec,
                   int labelWidth)
{
    auto* row = new QHBoxLayout();
    auto* label = new QLabel(QString::fromStdString(context.translate(spec.label)), parent);
    label->setFixedWidth(labelWidth);
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(spec.key);
    slider->setRange(0, sliderSteps);
    slider->setValue(sliderPosition(spec, spec.value));
    auto* shown = new QLabel(QString::fromStdString(spec.show(spec.value)), parent);
    shown->setObjectName(QString(spec.key) + "Value");
    shown->setFixedWidth(70);
    shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QObject::connect(slider, &QSlider::valueChanged, slider, [slider, shown, spec](int position) {
        shown->setText(QString::fromStdString(spec.show(sliderValue(spec, position))));
        if (!slider->isSliderDown()) {
            spec.commit(sliderValue(spec, position));
        }
    });
    QObject::connect(slider, &QSlider::sliderReleased, slider,
                     [slider, spec] { spec.commit(sliderValue(spec, slider->value())); });
    row->addWidget(label);
    row->addWidget(slider, 1);
    row->addWidget(shown);
    column->addLayout(row);
}

} // namespace brovane::sampler
