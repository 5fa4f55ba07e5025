#include "app/synth_panels/ui/synth_widgets.h"

#include "app/shell/ui/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QToolButton>

namespace brovane::synth_panels {

QString buttonText(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QHBoxLayout* valueSpinner(QWidget* parent, const std::string& prefix, const QString& label, const QString& value,
                          std::function<void()> down, std::function<void()> up)
{
    auto* row = new QHBoxLayout();
    row->setSpacing(4);
    if (!label.isEmpty())
        row->addWidget(new QLabel(label, parent));
    auto* minus = new QToolButton(parent);
    minus->setObjectName(qs(prefix + "Down"));
    minus->setText("-");
    auto* shown = new QLabel(value, parent);
    shown->setObjectName(qs(prefix + "Value"));
    shown->setAlignment(Qt::AlignCenter);
    shown->setMinimumWidth(34);
    auto* plus = new QToolButton(parent);
    plus->setObjectName(qs(prefix + "Up"));
    plus->setText("+");
    QObject::connect(minus, &QToolButton::clicked, minus, [down = std::move(down)] { down(); });
    QObject::connect(plus, &QToolButton::clicked, plus, [up = std::move(up)] { up(); });
    row->addWidget(minus);
    row->addWidget(shown);
    row->addWidget(plus);
    return row;
}

QAbstractButton* switchChip(QWidget* parent, const std::string& key, const QString& label, bool on,
                            std::function<void(bool)> changed)
{
    auto* chip = new QToolButton(parent);
    chip->setObjectName(qs(key));
    chip->setText(label);
    chip->setCheckable(true);
    chip->setChecked(on);
    chip->setToolButtonStyle(Qt::ToolButtonTextOnly);
    chip->setStyleSheet("QToolButton{border:1px solid #8a8a8a;border-radius:10px;padding:2px 10px;}"
                        "QToolButton:checked{background:#E0A030;color:black;}");
    QObject::connect(chip, &QToolButton::toggled, chip, [changed = std::move(changed)](bool value) { changed(value); });
    return chip;
}

QSlider* valueSlider(QWidget* parent, const std::string& key, int min, int max, int value,
                     std::function<void(int)> moved, std::function<void(bool)> dragging)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(qs(key));
    slider->setRange(min, max);
    slider->setValue(value);
    QObject::connect(slider, &QSlider::valueChanged, slider, [moved = std::move(moved)](int v) { moved(v); });
    if (dragging) {
        QObject::connect(slider, &QSlider::sliderPressed, slider, [dragging] { dragging(true); });
        QObject::connect(slider, &QSlider::sliderReleased, slider, [dragging] { dragging(false); });
    }
    return slider;
}

QPixmap lockIcon(bool closed)
{
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(closed ? "#E0A030" : "#909090"), 2));
    // The shackle: shut it reaches down into the body on both sides, open it stands lifted on the left.
    QPainterPath shackle;
    if (closed) {
        shackle.moveTo(6, 10);
        shackle.lineTo(6, 6);
        shackle.arcTo(6, 2, 8, 8, 180, -180);
        shackle.lineTo(14, 10);
    }
    else {
        shackle.moveTo(14, 10);
        shackle.lineTo(14, 5);
        shackle.arcTo(6, 0, 8, 8, 0, 180);
        shackle.lineTo(6, 6);
    }
    p.drawPath(shackle);
    p.setBrush(QColor(closed ? "#E0A030" : "#909090"));
    p.drawRoundedRect(QRectF(4, 10, 12, 8), 2, 2);
    return pixmap;
}

} // namespace brovane::synth_panels
