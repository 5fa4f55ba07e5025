#include "app/viewers/ui/multisample_key_map_view.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/synth_engine/synth_zone.h"

#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QToolTip>
#include <QVBoxLayout>

namespace brovane::viewers {

namespace {

QColor colourOf(std::uint32_t rgb)
{
    return QColor::fromRgb(static_cast<QRgb>(rgb));
}

QIcon zoneDot(std::uint32_t rgb)
{
    QPixmap dot(14, 14);
    dot.fill(Qt::transparent);
    QPainter p(&dot);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colourOf(rgb));
    p.drawEllipse(QRectF(1, 1, 12, 12));
    return QIcon(dot);
}

} // namespace

KeyStrip::KeyStrip(const MultisampleKeyMapModel& model, QWidget* parent) : QWidget(parent), m_keys(model.keys)
{
    setObjectName("sndKeyStrip");
    setFixedHeight(kHeight);
    setMinimumWidth(256);
    setMouseTracking(true);
}

int KeyStrip::keyAt(QPoint point) const
{
    if (width() <= 0 || point.x() < 0 || point.x() >= width())
        return -1;
    const double keyWidth = width() / 128.0;
    const int key = static_cast<int>(point.x() / keyWidth);
    if (key > 127)
        return -1;
    if (isBlackKey(key)) {
        const int top = (kHeight - kBlackKeyHeight) / 2;
        if (point.y() < top || point.y() >= top + kBlackKeyHeight)
            return -1;
    }
    return key;
}

void KeyStrip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double keyWidth = width() / 128.0;
    QPen border(QColor(0, 0, 0, 102));
    border.setWidthF(0.5);
    for (int k = 0; k < 128; ++k) {
        const bool black = isBlackKey(k);
        const double height = black ? kBlackKeyHeight : kHeight;
        const QRectF key(k * keyWidth, (kHeight - height) / 2.0, keyWidth, height);
        p.fillRect(key, colourOf(m_keys[static_cast<std::size_t>(k)].colour));
        p.setPen(border);
        p.drawLine(key.topRight(), key.bottomRight());
    }
}

bool KeyStrip::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int key = keyAt(help->pos());
        if (key < 0)
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), QString::fromStdString(m_keys[static_cast<std::size_t>(key)].tooltip),
                               this);
        return true;
    }
    return QWidget::event(event);
}

MultisampleKeyMapView::MultisampleKeyMapView(const formats::Multisample& multisample, const merge::ResourceIndex& index,
                                             const shell::Translator& translate, QWidget* parent)
    : QWidget(parent)
{
    setObjectName("sndKeyMap");
    const MultisampleKeyMapModel model =
        multisampleKeyMapModel(multisample, index, [&](std::string_view text, const shell::TextParams& params) {
            return translate(text, params);
        });
    auto* layout = new QVBoxLayout(this);

    auto* heading = new QLabel(QString::fromStdString(model.heading), this);
    heading->setObjectName("sndKeyMapHeading");
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);

    auto* legend = new QLabel(
        QString::fromStdString(translate("Harta e 128 tasteve: çdo ngjyrë = një zonë (sample). Gri = pa zonë.")), this);
    legend->setObjectName("sndKeyMapLegend");
    QFont small = legend->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    legend->setFont(small);
    legend->setWordWrap(true);
    layout->addWidget(legend);

    layout->addWidget(new KeyStrip(model, this));

    auto* zones = new QListWidget(this);
    zones->setObjectName("sndZoneList");
    zones->setSelectionMode(QAbstractItemView::NoSelection);
    zones->setSpacing(3);
    for (const KeyMapZone& zone : model.zones) {
        auto* item =
            new QListWidgetItem(zoneDot(zone.colour), QString::fromStdString(zone.title + "\n" + zone.subtitle), zones);
        item->setToolTip(QString::fromStdString(zone.subtitle));
    }
    layout->addWidget(zones, 1);
}

} // namespace brovane::viewers
