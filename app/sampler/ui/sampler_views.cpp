#include "app/sampler/ui/sampler_views.h"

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
    p.setRenderHint(QPainter::Antialiasing, false);
    const double keyWidth = width() / 128.0;
    const double mapHeight = height() - 8.0; // room for the root dots below
    p.fillRect(rect(), QColor(250, 250, 250));
    for (int k = 0; k < 128; ++k) {
        if (isBlackKey(k)) {
            p.fillRect(QRectF(k * keyWidth, 0, keyWidth, mapHeight), QColor(222, 222, 222));
        }
    }
    p.setPen(QColor(200, 200, 200));
    for (int k = 0; k <= 128; k += 12) {
        p.drawLine(QPointF(k * keyWidth, 0), QPointF(k * keyWidth, mapHeight));
    }
    for (std::size_t i = 0; i < zones_.size(); ++i) {
        const SamplerZone& z = zones_[i];
        const bool chosen = selected_ == i;
        QColor colour = QColor::fromHsv(static_cast<int>((i * 47) % 360), 170, 210);
        colour.setAlpha(chosen ? 220 : 110);
        const int lo = std::min(z.lowKey, z.highKey);
        const int hi = std::max(z.lowKey, z.highKey);
        const int vLo = std::min(z.lowVelocity, z.highVelocity);
        const int vHi = std::max(z.lowVelocity, z.highVelocity);
        const double top = mapHeight * (1.0 - (vHi + 1) / 128.0);
        const double bottom = std::max(top + 2.0, mapHeight * (1.0 - vLo / 128.0));
        const QRectF box(lo * keyWidth, top, (hi - lo + 1) * keyWidth, bottom - top);
        p.fillRect(box, colour);
        if (chosen) {
            p.setPen(QPen(colour.darker(160), 1.5));
            p.drawRect(box);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(colour.darker(chosen ? 170 : 130));
        p.drawEllipse(QPointF((z.rootKey + 0.5) * keyWidth, height() - 4.0), 2.5, 2.5);
    }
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
    const auto& s = zone_.frames();
    const int w = width();
    const double mid = height() / 2.0;
    if (s.empty() || w <= 0) {
        return;
    }
    const double perColumn = static_cast<double>(s.size()) / w;
    p.setPen(QColor(110, 220, 150));
    for (int x = 0; x < w; ++x) {
        const auto from = static_cast<std::size_t>(x * perColumn);
        const auto to = std::max(from + 1, std::min(s.size(), static_cast<std::size_t>((x + 1) * perColumn)));
        if (from >= s.size()) {
            break;
        }
        const auto [lo, hi] = std::minmax_element(s.begin() + static_cast<std::ptrdiff_t>(from),
                                                  s.begin() + static_cast<std::ptrdiff_t>(to));
        p.drawLine(QPointF(x, mid - *hi / 32768.0 * mid), QPointF(x, mid - *lo / 32768.0 * mid));
    }
    // Over the wave, so that the loop shows even on a dense recording.
    if (zone_.loop) {
        const double x0 = std::clamp(zone_.loopStart / perColumn, 0.0, static_cast<double>(w));
        const double x1 = std::clamp(zone_.loopEnd / perColumn, 0.0, static_cast<double>(w));
        p.fillRect(QRectF(x0, 0, std::max(1.0, x1 - x0), height()), QColor(90, 160, 255, 90));
        p.setPen(QPen(QColor(150, 200, 255), 2));
        p.drawLine(QPointF(x0, 0), QPointF(x0, height()));
        p.drawLine(QPointF(x1, 0), QPointF(x1, height()));
    }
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
